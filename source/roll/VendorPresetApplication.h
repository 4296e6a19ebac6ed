#pragma once

#include "PresetChoice.h"

// Applies one of the maker's own presets found on disk; the empty answer when none took.
PresetChoice applyVendorPreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                                const StateSnapshot& reference, juce::Random& random);
