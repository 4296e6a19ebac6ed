#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// What the editors read of the search folders.
struct ScanFolderSnapshot
{
    juce::StringArray standardFolders;
    juce::StringArray userFolders;
    juce::StringArray missingFolders;
    bool useStandardFolders = true;
    int bundleCount = -1;
};

// The content of "scan-paths.txt".
struct ScanFolderSettings
{
    juce::StringArray userFolders;  // normalised, absolute, no two alike, in the order given
    bool useStandardFolders = true;
};

// Trims, drops one pair of enclosing quotes and every trailing separator (a drive root keeps its one).
juce::String normaliseFolderPath (const juce::String& path);

// Adds a normalised copy of each folder that is absolute and not yet in the list; order kept.
juce::StringArray keepAbsoluteDistinctFolders (const juce::StringArray& folders);

// Reads the text of "scan-paths.txt"; any line-end style.
ScanFolderSettings parseScanPaths (const juce::String& text);

// The text that saveScanFolderSettings writes (lines separated by "\n").
juce::String formatScanPaths (const ScanFolderSettings& settings);

// The process-wide folder settings; the file is read at most once per process.
ScanFolderSettings loadScanFolderSettings();

// Replaces the settings in memory and writes the file whole; the caller that changes the folders
// also forgets the bundles discovered in the old ones.
void saveScanFolderSettings (const ScanFolderSettings& settings);

// The standard VST3 folders of the platform, whether or not they exist or are searched.
juce::StringArray getStandardVst3Folders();

// The standard folders (when switched on) and the user's, without redundant or missing folders.
juce::FileSearchPath getSearchPath();
juce::Array<juce::File> getSearchFolders();

// True when the bundle is one of the folders or lies inside one.
bool isInSearchFolders (const juce::String& bundlePath, const juce::Array<juce::File>& folders);
// The same for a path given as UTF-8 bytes, such as a catalogue key.
bool isInSearchFoldersUtf8 (std::string_view bundlePathUtf8, const juce::Array<juce::File>& folders);
