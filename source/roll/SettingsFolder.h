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

// A settings file as a process last read or wrote it. Every write replaces the file by a new one,
// so another process's write since then shows as a change: a new file, though the system may give
// it the number of one that was removed, and its time to the nanosecond, so that writes within one
// second tell apart.
struct SettingsFileFingerprint
{
    juce::uint64 identifier = 0;
    juce::int64 size = -1;
    juce::int64 modifiedNs = 0;

    bool operator== (const SettingsFileFingerprint& other) const
    {
        return identifier == other.identifier && size == other.size && modifiedNs == other.modifiedNs;
    }

    bool operator!= (const SettingsFileFingerprint& other) const { return ! operator== (other); }
};

// The file as it is now; the default fingerprint when it is missing or no file.
SettingsFileFingerprint getSettingsFileFingerprint (const juce::File& file);

// Writes a settings file whole: the parent folder is created when missing, the text goes to a
// temporary file that then replaces the old one, so a crash leaves either the old or the new file.
// UTF-8 without byte-order mark, every line end CR LF. False when the write failed.
bool writeSettingsFile (const juce::File& file, const juce::String& text);

// The same for bytes that are written as they are (line ends included).
bool writeSettingsFileBytes (const juce::File& file, const void* data, size_t size);
