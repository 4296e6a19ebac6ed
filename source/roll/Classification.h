#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The effect family of a plug-in type. 0..10 shape the sound; 11..14 are utilities, which give way
// to a sound-shaping kind named in the same category text.
enum class EffectKind : int
{
    reverb = 0,
    delay = 1,
    modulation = 2,
    distortion = 3,
    pitch = 4,
    filter = 5,
    exotic = 6,
    spatial = 7,
    dynamics = 8,
    eq = 9,
    other = 10,
    mastering = 11,
    tools = 12,
    restoration = 13,
    analysis = 14
};

struct KeywordKind
{
    const char* keyword;
    EffectKind kind;
};

// VST3 sub-category words (lower case), matched by exact equality with a trimmed category token.
extern const KeywordKind categoryTokenKinds[20];

// Name keywords (lower case), tried in this order; the first that occurs in the name decides.
extern const KeywordKind nameKeywordKinds[71];

// The category wins over the name, and a sound-shaping kind anywhere in the category wins over a
// utility kind; with neither, the name's keywords decide, else "other".
EffectKind classifyEffect (const juce::String& name, const juce::String& category);

// "reverb" ... "analysis"; "other" for any value outside the enumeration.
const char* getEffectKindName (EffectKind kind);

// The instrument flag, the category's instrument words (unless a token is "fx"), or "Kick 3".
bool isInstrument (const juce::PluginDescription& description);

// One room-emulation product family that must never be rolled.
bool isVirtualMixRoom (const juce::PluginDescription& description);
// Whether a roll may draw the type: not the plug-in itself, not a blacklisted bundle, matching the
// name filter (when not empty), not an instrument. Takes the quarantine lock.
bool isEligible (const juce::PluginDescription& description, const juce::String& nameFilter);

// The two halves of isEligible, for callers that test many types of one bundle: the bundle (not
// the plug-in's own, not blacklisted) and the type (the name, the filter, no instrument, no mix room).
bool isEligibleBundle (const juce::String& bundlePath);
bool isEligibleType (const juce::PluginDescription& description, const juce::String& nameFilter);

// An empty filter passes every name; otherwise the name must contain it, ignoring case.
bool matchesNameFilter (const juce::PluginDescription& description, const juce::String& nameFilter);
