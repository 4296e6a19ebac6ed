#include "VendorPresetApplication.h"

// No maker's own preset format is read yet: every effect goes on to its programs and files.
PresetChoice applyVendorPreset (juce::AudioPluginInstance&, const juce::PluginDescription&, const StateSnapshot&,
                                juce::Random&)
{
    return {};
}
