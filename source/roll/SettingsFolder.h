#pragma once

#include <juce_core/juce_core.h>

// "Qelm Vantrel" in the user's application-data folder, worked out afresh on every call.
juce::File getSettingsFolder();

// The files of the settings folder; none of these paths is cached.
juce::File getCatalogueFile();   // "plugin-cache.xml"
juce::File getInflightFile();    // "scan-inflight.txt"
juce::File getStrikesFile();     // "scan-strikes.txt"
juce::File getQuarantineFile();  // "scan-quarantine.txt"
juce::File getScanPathsFile();   // "scan-paths.txt"

// Writes a settings file whole: the parent folder is created when missing, the text goes to a
// temporary file that then replaces the old one, so a crash leaves either the old or the new file.
// UTF-8 without byte-order mark, every line end CR LF. False when the write failed.
bool writeSettingsFile (const juce::File& file, const juce::String& text);

// The same for bytes that are written as they are (line ends included).
bool writeSettingsFileBytes (const juce::File& file, const void* data, size_t size);
