#pragma once

#include "StateSnapshot.h"
#include "VendorPresetFinders.h"

#include <limits>

// Applies one of the maker's own presets found on disk; the empty answer when none took.
PresetChoice applyVendorPreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                                const StateSnapshot& reference, juce::Random& random);

// The most that the two states of an NKS file may hold together: the state document made from them
// (JUCE's base64 text, four characters for every three bytes, and a few hundred more) must fit
// in an int for setStateInformation. A larger chunk is passed over unread.
constexpr juce::uint64 maxNksStateBytes = ((juce::uint64) std::numeric_limits<int>::max() - 1024) / 4 * 3;

// The VST3 component and controller states of an NKS file's first usable "PCHK" chunk.
bool readNksChunks (const juce::File& file, juce::MemoryBlock& component, juce::MemoryBlock& controller);
bool readNksChunks (juce::InputStream& in, juce::MemoryBlock& component, juce::MemoryBlock& controller);

// The state document that JUCE's VST3 hosting writes and reads, for the two states (the
// controller's left out when empty), wrapped for setStateInformation.
juce::MemoryBlock makeHostedVst3State (const juce::MemoryBlock& component, const juce::MemoryBlock& controller);

// Each hands the preset to the instance; true when something was handed over (the state, or at
// least one parameter value), whether or not the instance changed.
bool applyNksPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset);
bool applyParameterListPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset);
bool applyXmlPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset);
bool applyJsonPresetValues (juce::AudioPluginInstance& instance, const VendorPreset& preset);

// One value of a parameter-list preset: its parameter's name key and the value's text.
struct ParameterListValue
{
    juce::String key;
    juce::String text;
};

// The root attributes of a parameter-list preset that may name a parameter, in document order.
std::vector<ParameterListValue> readParameterList (const juce::XmlElement& root);

// The preset's "Preset" element inside a document's root, numbered as the finders number them.
const juce::XmlElement* findPresetElement (const juce::XmlElement& root, int index);
