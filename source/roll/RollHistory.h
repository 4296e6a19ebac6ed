#pragma once

#include "Classification.h"

#include <optional>
#include <string>

// What was rolled recently, most recent first, without duplicates. Process-wide, kept in
// "roll-history.xml" in the settings folder so that it survives from one run of the host to the next
// and is shared by the processes that roll at the same time.
struct RollHistory
{
    juce::StringArray rizazaz;  // history keys, at most the history length
    juce::StringArray makers;   // maker keys, at most 3
    juce::StringArray families; // kind names, at most 3

    // Moves each key to the front (an empty key or maker leaves its list alone) and cuts the lists.
    void record (const juce::String& pluginKey, const juce::String& maker, EffectKind kind, int maxLength);
};

// The bundle path, "|" and the name, lower-cased; nothing trimmed.
juce::String makeRollHistoryKey (const juce::PluginDescription& description);

// The maker trimmed and lower-cased; may be empty.
juce::String makeMakerKey (const juce::PluginDescription& description);

// The two keys' UTF-8 bytes written into key without building strings, where that gives the same
// text: plain ASCII under a locale that folds it as usual. False, key left undefined, otherwise.
bool writeRollHistoryKeyBytes (const juce::PluginDescription& description, std::string& key);
bool writeMakerKeyBytes (const juce::PluginDescription& description, std::string& key);

// A quarter of the eligible count, clamped to 4..40.
int getRollHistoryLength (int eligibleCount);

juce::File getRollHistoryFile();

// A name that a line of the file cannot hold as it stands, as its line holds it: between double
// quotes, its backslashes, CRs and LFs escaped.
juce::String quoteRollHistoryName (const juce::String& name);

// The name of a line that quoteRollHistoryName wrote; nullopt for a line it does not write.
std::optional<juce::String> unquoteRollHistoryName (const juce::String& line);

// The text of "roll-history.xml" for the history, before its line ends become CR LF.
juce::String writeRollHistoryText (const RollHistory& history);

// Appends the lists of a "roll-history.xml" text to the history: the names as writeRollHistoryText
// was given them, and any other line trimmed, without blank ones; nothing, and false, for text that
// is not that document or nests deeper than it does.
bool readRollHistoryText (const juce::String& text, RollHistory& history);

// A copy of the history, read from the file on first use in the process.
RollHistory getRollHistorySnapshot();

// Records one installed type and rewrites the file, on top of what another process wrote there since
// this one last read or wrote it. The eligible count (countEligibleRizazaz) must be taken before:
// the catalogue lock is never taken inside the history lock.
void recordRoll (const juce::PluginDescription& description, int eligibleCount);
