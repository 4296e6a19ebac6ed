#pragma once

#include <juce_core/juce_core.h>

// What the editors read of the search folders.
struct ScanFolderSnapshot
{
    juce::StringArray standardFolders;
    juce::StringArray userFolders;
    juce::StringArray missingFolders;
    bool useStandardFolders = true;
    int bundleCount = -1;
};
