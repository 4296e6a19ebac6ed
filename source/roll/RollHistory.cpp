#include "RollHistory.h"

#include "AsciiText.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"
#include "SettingsFolder.h"

namespace
{
RollHistory rollHistory;
bool rollHistoryLoaded = false;
juce::CriticalSection rollHistoryLock;

void moveToFront (juce::StringArray& list, const juce::String& key, int maxEntries)
{
    list.removeString (key);
    list.insert (0, key);
    while (list.size() > juce::jmax (maxEntries, 1))
        list.remove (list.size() - 1);
}

void appendEntries (juce::StringArray& list, const juce::XmlElement& root, const char* tag)
{
    if (const auto* child = root.getChildByName (tag))
        list.addLines (child->getAllSubText().trim());

    list.removeEmptyStrings (true);
    list.trim();
}

// Caller holds rollHistoryLock. A missing or broken file is never read a second time.
void loadRollHistory()
{
    if (rollHistoryLoaded)
        return;
    rollHistoryLoaded = true;

    const auto file = getRollHistoryFile();
    if (file.existsAsFile())
        readRollHistoryText (file.loadFileAsString(), rollHistory);
}

// Caller holds rollHistoryLock. A failed write leaves memory as it is; the next save tries again.
void saveRollHistory()
{
    const auto file = getRollHistoryFile();
    if (! writeSettingsFile (file, writeRollHistoryText (rollHistory)))
        logLine ("roll: could not write " + file.getFullPathName());
}
} // namespace

void RollHistory::record (const juce::String& pluginKey, const juce::String& maker, EffectKind kind,
                          int maxLength)
{
    if (pluginKey.isNotEmpty())
        moveToFront (rizazaz, pluginKey, maxLength);

    if (maker.isNotEmpty())
        moveToFront (makers, maker, 3);

    moveToFront (families, getEffectKindName (kind), 3);
}

bool writeRollHistoryKeyBytes (const juce::PluginDescription& description, std::string& key)
{
    const auto path = asciitext::bytesOf (description.fileOrIdentifier);
    const auto name = asciitext::bytesOf (description.name);

    if (! (asciitext::isPlain (path) && asciitext::isPlain (name) && asciitext::foldsPlainly()))
        return false;

    key.clear();
    key.reserve (path.size() + 1 + name.size());
    asciitext::appendLower (key, path);
    key += '|';
    asciitext::appendLower (key, name);
    return true;
}

bool writeMakerKeyBytes (const juce::PluginDescription& description, std::string& key)
{
    // Printable ends leave nothing to trim, and no trimmed copy is needed.
    const auto whole = asciitext::bytesOf (description.manufacturerName);
    const bool trimmed = whole.empty() || (whole.front() > ' ' && whole.back() > ' ');
    const auto trimmedCopy = trimmed ? juce::String() : description.manufacturerName.trim();
    const auto bytes = trimmed ? whole : asciitext::bytesOf (trimmedCopy);

    if (! (asciitext::isPlain (bytes) && asciitext::foldsPlainly()))
        return false;

    key.clear();
    asciitext::appendLower (key, bytes);
    return true;
}

juce::String makeRollHistoryKey (const juce::PluginDescription& description)
{
    if (std::string key; writeRollHistoryKeyBytes (description, key))
        return juce::String::fromUTF8 (key.data(), (int) key.size());

    return (description.fileOrIdentifier + "|" + description.name).toLowerCase();
}

juce::String makeMakerKey (const juce::PluginDescription& description)
{
    if (std::string key; writeMakerKeyBytes (description, key))
        return juce::String::fromUTF8 (key.data(), (int) key.size());

    return description.manufacturerName.trim().toLowerCase();
}

int getRollHistoryLength (int eligibleCount)
{
    return juce::jlimit (4, 40, eligibleCount / 4);
}

juce::String writeRollHistoryText (const RollHistory& history)
{
    juce::XmlElement root ("VANTRELROLLHISTORY");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("RIZAZAZ")->addTextElement (history.rizazaz.joinIntoString ("\n"));
    root.createNewChildElement ("MAKERS")->addTextElement (history.makers.joinIntoString ("\n"));
    root.createNewChildElement ("FAMILIES")->addTextElement (history.families.joinIntoString ("\n"));
    return root.toString();
}

void readRollHistoryText (const juce::String& text, RollHistory& history)
{
    const auto xml = parseXmlWithinDepth (text, maxXmlNesting, CData::allowed);
    if (xml == nullptr || ! xml->hasTagName ("VANTRELROLLHISTORY"))
        return;

    appendEntries (history.rizazaz, *xml, "RIZAZAZ");
    appendEntries (history.makers, *xml, "MAKERS");
    appendEntries (history.families, *xml, "FAMILIES");
}

juce::File getRollHistoryFile()
{
    return getSettingsFolder().getChildFile ("roll-history.xml");
}

RollHistory getRollHistorySnapshot()
{
    const juce::ScopedLock sl (rollHistoryLock);
    loadRollHistory();
    return rollHistory;
}

void recordRoll (const juce::PluginDescription& description, int eligibleCount)
{
    const juce::ScopedLock sl (rollHistoryLock);
    loadRollHistory();

    const auto kind = classifyEffect (description.name, description.category);
    rollHistory.record (makeRollHistoryKey (description), makeMakerKey (description), kind,
                        getRollHistoryLength (eligibleCount));
    saveRollHistory();
}
