#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The preset chooser's answer to the install.
struct PresetChoice
{
    bool chosen = false;
    juce::String presetName;
    int index = 0;
    int count = 0;
    juce::String via;
};

// Puts a freshly created, not yet installed instance into a state other than its default when
// something takes; the answer names the state the instance was left in.
PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                           double sampleRate, int blockSize);

// The program's trimmed name, or "Default state" / "Program N" when it has none.
juce::String getProgramNameOrFallback (juce::AudioPluginInstance& instance, int programNumber);
