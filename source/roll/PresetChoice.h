#pragma once

#include "StateSnapshot.h"

// Puts a freshly created, not yet installed instance into a state that differs from its default,
// or back into its default; the answer always has chosen true.
PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                           double sampleRate, int blockSize);
