#include "RollHistory.h"

#include "AsciiText.h"
#include "../platform/RegularFile.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"
#include "SettingsFilesLock.h"
#include "SettingsFolder.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{
RollHistory rollHistory;
bool rollHistoryLoaded = false;
juce::CriticalSection rollHistoryLock;

// "roll-history.xml" as this process last read or wrote it; guarded by rollHistoryLock.
SettingsFileFingerprint rollHistoryFileSeen;

void moveToFront (juce::StringArray& list, const juce::String& key, int maxEntries)
{
    list.removeString (key);
    list.insert (0, key);
    while (list.size() > juce::jmax (maxEntries, 1))
        list.remove (list.size() - 1);
}

// A name that a line of the file cannot hold as it stands (empty, with a line break, or with an end
// that a reader would trim) is written between double quotes, its backslashes, CRs and LFs escaped,
// and its position among the element's lines is listed in the element's "quoted" attribute. Every
// other name is written as it always was; a reader that knows nothing of the attribute takes a
// quoted name for a name of its own, and an old file's lines read as they always did.
const char* const quotedAttribute = "quoted";

// White space to JUCE's trim under some locale: glibc's space class (the Ethiopic wordspace only
// under Amharic and Tigrinya), and whatever this thread's locale adds. The file may be read under
// another locale than the one it was written under.
bool mayBeTrimmed (juce::juce_wchar c)
{
    return (c >= 9 && c <= 13) || c == ' ' || c == 0x1361 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006)
           || (c >= 0x2008 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x205f || c == 0x3000
           || juce::CharacterFunctions::isWhitespace (c);
}

bool needsQuoting (const juce::String& name)
{
    // Plain ASCII, the usual name, on its bytes: each is the character that JUCE's decoder reads.
    // Beyond ASCII the characters are stepped through: a malformed sequence may decode to a CR or LF.
    const auto bytes = asciitext::bytesOf (name);
    unsigned char allBits = 0;

    for (const auto byte : bytes)
        allBits |= (unsigned char) byte;

    if (allBits < 0x80)
        return bytes.empty() || mayBeTrimmed ((unsigned char) bytes.front()) || mayBeTrimmed ((unsigned char) bytes.back())
               || std::memchr (bytes.data(), '\n', bytes.size()) != nullptr
               || std::memchr (bytes.data(), '\r', bytes.size()) != nullptr;

    auto p = name.getCharPointer();

    if (p.isEmpty() || mayBeTrimmed (*p))
        return true;

    juce::juce_wchar last = 0;

    while (! p.isEmpty())
    {
        last = p.getAndAdvance();

        if (last == '\n' || last == '\r')
            return true;
    }

    return mayBeTrimmed (last);
}

// The bytes from one position of a string to another, appended as they are.
void appendBytes (std::string& out, juce::CharPointer_UTF8 from, juce::CharPointer_UTF8 to)
{
    out.append (from.getAddress(), (size_t) (to.getAddress() - from.getAddress()));
}

// A juce::String of the bytes as they are: not decoded and encoded again, so that a malformed
// sequence stays as it was, and not sized by decoding, which falls short for some of them.
juce::String stringOfBytes (const std::string& bytes)
{
    return { juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()) };
}
} // namespace

// Built in one buffer: appending to a juce::String one escape at a time copies the whole name again
// at each escape, which a damaged file's long line makes take seconds. The characters are stepped
// through as JUCE's decoder reads them, so a malformed sequence that decodes to a backslash, CR or
// LF is escaped as that character; the runs between escapes are copied as the bytes they are.
juce::String quoteRollHistoryName (const juce::String& name)
{
    std::string quoted;
    quoted.reserve (asciitext::bytesOf (name).size() + 2);
    quoted += '"';

    auto p = name.getCharPointer();
    auto run = p;

    while (! p.isEmpty())
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        const char* escape = c == '\\' ? "\\\\" : (c == '\n' ? "\\n" : (c == '\r' ? "\\r" : nullptr));

        if (escape != nullptr)
        {
            appendBytes (quoted, run, here);
            quoted += escape;
            run = p;
        }
    }

    appendBytes (quoted, run, p);
    quoted += '"';
    return stringOfBytes (quoted);
}

std::optional<juce::String> unquoteRollHistoryName (const juce::String& line)
{
    // The quotes are the line's first and last bytes, as quoteRollHistoryName writes them.
    const auto bytes = asciitext::bytesOf (line);

    if (bytes.size() < 2 || bytes.front() != '"' || bytes.back() != '"')
        return std::nullopt;

    // Stepped through in place: the closing quote is no continuation byte, so no sequence of the
    // name runs into it, and an escape at the end reads it and fails.
    const juce::CharPointer_UTF8 end (bytes.data() + bytes.size() - 1);
    juce::CharPointer_UTF8 p (bytes.data() + 1);
    auto run = p;
    std::string name;
    name.reserve (bytes.size() - 2);

    while (p < end)
    {
        const auto here = p;

        if (p.getAndAdvance() != '\\')
            continue;

        const auto escaped = p.getAndAdvance();
        const char c = escaped == '\\' ? '\\' : (escaped == 'n' ? '\n' : (escaped == 'r' ? '\r' : 0));

        if (c == 0)
            return std::nullopt;

        appendBytes (name, run, here);
        name += c;
        run = p;
    }

    appendBytes (name, run, end);
    return stringOfBytes (name);
}

namespace
{
void addList (juce::XmlElement& root, const char* tag, const juce::StringArray& names)
{
    auto* element = root.createNewChildElement (tag);
    std::vector<int> quoted;

    for (int i = 0; i < names.size(); ++i)
        if (needsQuoting (names[i]))
            quoted.push_back (i);

    if (quoted.empty())
    {
        element->addTextElement (names.joinIntoString ("\n"));
        return;
    }

    auto lines = names;
    juce::StringArray positions;

    for (const auto i : quoted)
    {
        lines.set (i, quoteRollHistoryName (names[i]));
        positions.add (juce::String (i));
    }

    element->setAttribute (quotedAttribute, positions.joinIntoString (" "));
    element->addTextElement (lines.joinIntoString ("\n"));
}

// The listed positions that are whole numbers within the lines; each marked once.
std::vector<bool> readQuotedPositions (const juce::String& listed, int lineCount)
{
    std::vector<bool> quoted ((size_t) lineCount, false);

    for (const auto& token : juce::StringArray::fromTokens (listed, false))
        if (token.isNotEmpty() && token.length() <= 9 && token.containsOnly ("0123456789"))
            if (const auto position = token.getIntValue(); position < lineCount)
                quoted[(size_t) position] = true;

    return quoted;
}

void appendEntries (juce::StringArray& list, const juce::XmlElement& root, const char* tag)
{
    const auto* child = root.getChildByName (tag);

    if (child == nullptr)
        return;

    juce::StringArray lines;
    lines.addLines (child->getAllSubText().trim());
    lines.removeEmptyStrings (true);
    lines.trim();

    if (child->hasAttribute (quotedAttribute))
    {
        const auto quoted = readQuotedPositions (child->getStringAttribute (quotedAttribute), lines.size());

        for (int i = 0; i < lines.size(); ++i)
            if (quoted[(size_t) i])
                if (auto name = unquoteRollHistoryName (lines[i]))
                    lines.set (i, *name);
    }

    list.addArray (lines);
}

// What the file holds joins the history; false when it holds none (missing, unreadable, or another
// document).
bool readRollHistoryFile (const juce::File& file, RollHistory& history)
{
    return readRollHistoryText (vantrel::platform::loadRegularFileAsString (file), history);
}

// Caller holds rollHistoryLock. A missing or broken file is never read a second time here.
void loadRollHistory()
{
    if (rollHistoryLoaded)
        return;
    rollHistoryLoaded = true;

    // Taken before the read: a write by another process in between only makes the next record read
    // the file again.
    const auto file = getRollHistoryFile();
    rollHistoryFileSeen = getSettingsFileFingerprint (file);
    readRollHistoryFile (file, rollHistory);
}

// Caller holds rollHistoryLock and the settings files' lock. A process that recorded a roll since
// this one last read or wrote the file wrote its whole history there, recorded on top of what it
// found there: that history replaces this one, and the next roll goes on top of it. A file that is
// gone or holds no history leaves memory as it is, to be written again from it.
void readRollHistoryAgainIfChanged()
{
    const auto file = getRollHistoryFile();
    const auto now = getSettingsFileFingerprint (file);

    if (now == rollHistoryFileSeen)
        return;

    rollHistoryFileSeen = now;

    if (RollHistory onDisk; readRollHistoryFile (file, onDisk))
        rollHistory = std::move (onDisk);
}

// Caller holds rollHistoryLock and the settings files' lock. A failed write leaves memory as it
// is; the next save tries again.
void saveRollHistory()
{
    const auto file = getRollHistoryFile();

    if (writeSettingsFile (file, writeRollHistoryText (rollHistory)))
        rollHistoryFileSeen = getSettingsFileFingerprint (file);
    else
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
    addList (root, "RIZAZAZ", history.rizazaz);
    addList (root, "MAKERS", history.makers);
    addList (root, "FAMILIES", history.families);
    return root.toString();
}

bool readRollHistoryText (const juce::String& text, RollHistory& history)
{
    const auto xml = parseXmlWithinDepth (text, maxXmlNesting, CData::allowed);
    if (xml == nullptr || ! xml->hasTagName ("VANTRELROLLHISTORY"))
        return false;

    appendEntries (history.rizazaz, *xml, "RIZAZAZ");
    appendEntries (history.makers, *xml, "MAKERS");
    appendEntries (history.families, *xml, "FAMILIES");
    return true;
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

    const auto key = makeRollHistoryKey (description);
    const auto maker = makeMakerKey (description);
    const auto kind = classifyEffect (description.name, description.category);

    // Processes that roll at the same time share the file: each records on top of what the file
    // holds and writes it back in one step, so that none drops another's rolls.
    const ScopedSettingsFilesLock files (true);
    readRollHistoryAgainIfChanged();
    rollHistory.record (key, maker, kind, getRollHistoryLength (eligibleCount));
    saveRollHistory();
}
