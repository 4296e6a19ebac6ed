#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What a saved state holds, read from the host's bytes with nothing applied yet: each part only
// when its element was there.
struct SavedStateContents
{
    struct Bands
    {
        float lowHz = 200.0f;
        float highHz = 2000.0f;
        int mask = 7;
        int slopeIndex = 2;
    };

    std::optional<bool> peakMatchEnabled;
    std::optional<Bands> bands;                         // the last "BANDS"
    std::optional<juce::PluginDescription> description; // the last child that describes an effect
    juce::MemoryBlock hostedState;                      // the last usable "HOSTED_STATE"; empty without one
};

// The "VANTREL_STATE" document wrapped as copyXmlToBinary writes it; nullopt for bytes that are not
// one, or whose document nests deeper than any saved state does (refused before JUCE parses it).
std::optional<SavedStateContents> readSavedState (const void* data, int sizeInBytes);

// The text of a "HOSTED_STATE": the byte count in decimal, a point, then MemoryBlock's own 6-bit
// characters. Decoded only when the count is plain digits and no more than the characters after
// the point can hold; nullopt otherwise, so that no count makes the decoder allocate beyond the text.
std::optional<juce::MemoryBlock> decodeHostedState (const juce::String& text);

// "slope" in dB per octave to the band slope index, and "mask" to the band mask (0 is every band).
int slopeIndexFromSavedDb (int db);
int maskFromSaved (int mask);
