#pragma once

#include <juce_core/juce_core.h>

// What the editors read of the roll and install status.
struct StatusSnapshot
{
    int phase = 0; // 0 idle, 1 rolling, 2 loading, 3 ready, 4 error
    juce::String title;
    juce::String detail;
    juce::String pluginName;
    juce::String manufacturer;
    juce::String presetName;
    int presetIndex = 0;
    int presetCount = 0;
    juce::int64 serial = 0;
};
