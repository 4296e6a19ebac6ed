#include "LocaleSupport.h"
#include "PlainRollHistoryQuoting.h"
#include "PluginTypes.h"
#include "roll/RollHistory.h"
#include "roll/SettingsFolder.h"
#include "roll/WeightedChoice.h"

#include "TestSupport.h"

#include <fstream>
#include <iterator>
#include <string>

#if JUCE_LINUX
 #include <csignal>
 #include <fcntl.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
#endif

using namespace vantrel::test;

namespace
{
TEST (RollHistoryRecord, MovesToTheFrontAndKeepsTheListsShort)
{
    RollHistory h;
    for (const auto* key : {"a", "b", "c", "d"})
        h.record (key, "", EffectKind::reverb, 4);
    EXPECT_EQ (h.rizazaz, juce::StringArray ({"d", "c", "b", "a"}));

    h.record ("b", "", EffectKind::reverb, 4);
    EXPECT_EQ (h.rizazaz, juce::StringArray ({"b", "d", "c", "a"}));

    h.record ("e", "", EffectKind::reverb, 4);
    EXPECT_EQ (h.rizazaz, juce::StringArray ({"e", "b", "d", "c"}));

    // a key differing only in case is another key
    h.record ("E", "", EffectKind::reverb, 4);
    EXPECT_EQ (h.rizazaz, juce::StringArray ({"E", "e", "b", "d"}));

    for (const auto maxLength : {0, -3})
    {
        h.record ("f", "", EffectKind::reverb, maxLength);
        EXPECT_EQ (h.rizazaz, juce::StringArray ({"f"}));
    }
}

TEST (RollHistoryRecord, MakersAndFamiliesKeepThree)
{
    RollHistory h;
    h.record ("k1", "m1", EffectKind::reverb, 10);
    h.record ("k2", "m2", EffectKind::delay, 10);
    h.record ("k3", "m3", EffectKind::eq, 10);
    h.record ("k4", "m4", EffectKind::analysis, 10);
    EXPECT_EQ (h.makers, juce::StringArray ({"m4", "m3", "m2"}));
    EXPECT_EQ (h.families, juce::StringArray ({"analysis", "eq", "delay"}));

    // an empty maker leaves the makers alone; the family always moves, and an empty key adds nothing
    h.record ("", "", EffectKind::delay, 10);
    EXPECT_EQ (h.makers, juce::StringArray ({"m4", "m3", "m2"}));
    EXPECT_EQ (h.families, juce::StringArray ({"delay", "analysis", "eq"}));
    EXPECT_EQ (h.rizazaz.size(), 4);

    h.record ("k5", "m5", static_cast<EffectKind> (99), 10);
    EXPECT_EQ (h.families[0], "other");
}

TEST (RollHistoryKeys, AreLowerCasedAndOnlyTheMakerTrimmed)
{
    const auto d = makeType (" Big Verb", "Fx|Reverb", "  Acme AUDIO ", "/Plugins/Acme.vst3");
    EXPECT_EQ (makeRollHistoryKey (d), "/plugins/acme.vst3| big verb");
    EXPECT_EQ (makeMakerKey (d), "acme audio");
}

TEST (RollHistoryLength, IsAQuarterClampedToFourToForty)
{
    const std::pair<int, int> cases[] = {{-1, 4}, {0, 4}, {19, 4}, {20, 5}, {100, 25}, {163, 40}, {1000, 40}};
    for (const auto& [count, length] : cases)
        EXPECT_EQ (getRollHistoryLength (count), length) << count;
}

TEST (RollHistoryFile, RecordWritesTheFileAndTheNextProcessReadsItBack)
{
    const auto reverb = makeType ("Hall", "Fx|Reverb", "Acme ", "/p/Hall.vst3");
    const auto delay = makeType ("Echo", "Fx|Delay", "", "/p/Echo.vst3");
    recordRoll (reverb, 8);
    recordRoll (delay, 8);

    const auto file = getRollHistoryFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), vantrel::test::getTestSettingsFolder (false));

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VANTRELROLLHISTORY"));
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "RIZAZAZ");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "MAKERS");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "FAMILIES");
    EXPECT_EQ (xml->getChildElement (0)->getAllSubText().replace ("\r\n", "\n"),
               "/p/echo.vst3|echo\n/p/hall.vst3|hall");
    EXPECT_EQ (xml->getChildElement (1)->getAllSubText().trim(), "acme");
    EXPECT_EQ (xml->getChildElement (2)->getAllSubText().replace ("\r\n", "\n"), "delay\nreverb");

    const auto snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz, juce::StringArray ({"/p/echo.vst3|echo", "/p/hall.vst3|hall"}));
    EXPECT_EQ (snapshot.makers, juce::StringArray ({"acme"}));
    EXPECT_EQ (snapshot.families, juce::StringArray ({"delay", "reverb"}));

    // deleting the file changes nothing until the next record writes memory out again
    file.deleteFile();
    EXPECT_EQ (getRollHistorySnapshot().rizazaz.size(), 2);
    recordRoll (reverb, 8);
    EXPECT_EQ (juce::parseXML (file)->getChildElement (0)->getAllSubText().replace ("\r\n", "\n"),
               "/p/hall.vst3|hall\n/p/echo.vst3|echo");
}

TEST (RollHistoryFile, MalformedUtf8InNamesReadsBackAsWritten)
{
    // JUCE keeps such bytes in a juce::String and decodes them to values past U+10FFFF, which its
    // writer turns into character references.
    for (const auto* bytes : { "\xf6\xb1\xb2\xb3", "\xf8\x88\x80\x80", "\xf4\x90\x80\x80" })
    {
        const juce::String odd (juce::CharPointer_UTF8 { bytes });
        recordRoll (makeType ("Verb " + odd, "Fx|Reverb", odd + " Audio", "/p/" + odd + ".vst3"), 8);
    }

    const auto written = getRollHistorySnapshot();
    RollHistory read;
    readRollHistoryText (getRollHistoryFile().loadFileAsString(), read);

    for (const auto& [writtenList, readList] : { std::pair (&written.rizazaz, &read.rizazaz),
                                                 std::pair (&written.makers, &read.makers),
                                                 std::pair (&written.families, &read.families) })
    {
        EXPECT_EQ (readList->size(), writtenList->size());

        for (int i = 0; i < writtenList->size(); ++i)
            EXPECT_EQ ((*readList)[i].toStdString(), (*writtenList)[i].toStdString());
    }

    EXPECT_EQ (read.rizazaz.size(), 3);
    EXPECT_EQ (read.makers.size(), 3);
}

// Byte for byte: a juce::String compares equal to one with other bytes for some malformed UTF-8.
void expectSameNames (const juce::StringArray& read, const juce::StringArray& written, const char* list)
{
    ASSERT_EQ (read.size(), written.size()) << list;

    for (int i = 0; i < written.size(); ++i)
        EXPECT_EQ (read[i].toStdString(), written[i].toStdString()) << list << " " << i;
}

void expectSameHistory (const RollHistory& read, const RollHistory& written)
{
    expectSameNames (read.rizazaz, written.rizazaz, "rizazaz");
    expectSameNames (read.makers, written.makers, "makers");
    expectSameNames (read.families, written.families, "families");
}

// The lists as a reader that knows nothing of quoted names takes them.
juce::StringArray readWithoutQuoting (const juce::String& text, const char* tag)
{
    juce::StringArray lines;
    if (const auto xml = juce::parseXML (text))
        if (const auto* child = xml->getChildByName (tag))
            lines.addLines (child->getAllSubText().trim());

    lines.removeEmptyStrings (true);
    lines.trim();
    return lines;
}

// Names that a line of the file cannot hold as they stand, then names that it can.
const juce::StringArray& namesThatMustReadBack (bool needingQuotes)
{
    static const juce::String odd (juce::CharPointer_UTF8 ("\xf6\xb1\xb2\xb3"));
    static const juce::StringArray quoted {
        " lead", "trail ", "\tboth\t", "\v", "\f", " ", "", "line\nbreak", "cr\rin", "crlf\r\nin", "\n", "\r\n",
        juce::String::fromUTF8 ("caf\xc3\xa9\nbar"), odd + " ", "\r" + odd,
        // white space only under a locale that knows it (and a wordspace only under Amharic)
        juce::String::fromUTF8 ("\xe3\x80\x80wide"), juce::String::fromUTF8 ("em\xe2\x80\x83"),
        juce::String::fromUTF8 ("\xe1\x8d\xa1")
    };
    static const juce::StringArray asTheyStand {
        // no white space anywhere
        juce::String::fromUTF8 ("\xc2\xa0no-break\xc2\x85"), "\x01start", "end\x1f", "mid\x07dle",
        // the escape and the quotes, also where they look like a quoted name
        "back\\slash", "\\", "\\n", "\"", "\"\"", "\" lead\"", "\"line\\nbreak\"", "\" \\\\ \"",
        "/p/plain.vst3|plain", odd
    };
    return needingQuotes ? quoted : asTheyStand;
}

juce::StringArray allNamesThatMustReadBack()
{
    auto names = namesThatMustReadBack (true);
    names.addArray (namesThatMustReadBack (false));
    return names;
}

// Whether each name is written quoted, as a reader that knows nothing of quoting sees them.
std::vector<bool> findQuotedNames (const juce::StringArray& names)
{
    RollHistory history;
    history.rizazaz = names;
    const auto older = readWithoutQuoting (writeRollHistoryText (history), "RIZAZAZ");
    std::vector<bool> quoted;

    // Each name once, and those that need no quoting as they are.
    EXPECT_EQ (older.size(), names.size());
    for (int i = 0; i < juce::jmin (older.size(), names.size()); ++i)
    {
        quoted.push_back (older[i].toStdString() != names[i].toStdString());
        EXPECT_TRUE (! quoted.back() || (older[i].startsWithChar ('"') && older[i].endsWithChar ('"'))) << i;
    }

    return quoted;
}

TEST (RollHistoryFile, NamesReadBackExactlyAsWritten)
{
    RollHistory written;
    written.rizazaz = allNamesThatMustReadBack();
    written.makers = allNamesThatMustReadBack();
    written.families = juce::StringArray ({ "\n", "reverb", " " });

    ASSERT_TRUE (writeSettingsFile (getRollHistoryFile(), writeRollHistoryText (written)));
    expectSameHistory (getRollHistorySnapshot(), written);

    std::vector<bool> quoted ((size_t) namesThatMustReadBack (true).size(), true);
    quoted.resize ((size_t) written.rizazaz.size(), false);
    EXPECT_EQ (findQuotedNames (written.rizazaz), quoted);
}

TEST (RollHistoryFile, PlainAsciiNamesAreQuotedAsAnyOther)
{
    // Each name of two characters or more again with a letter beyond ASCII inside it.
    juce::StringArray names, beyondAscii;
    for (const auto& name : allNamesThatMustReadBack())
    {
        if (name.length() >= 2)
        {
            names.add (name);
            beyondAscii.add (name.substring (0, 1) + juce::String::fromUTF8 ("\xc3\xa9") + name.substring (1));
        }
    }

    EXPECT_EQ (findQuotedNames (names), findQuotedNames (beyondAscii));
}

TEST (RollHistoryFile, ANameReadsBackUnderAnotherLocale)
{
    if (! hasLocale ("C.UTF-8"))
        GTEST_SKIP() << "C.UTF-8 is not installed";

    // Written where U+3000 and U+2003 are no white space, read where they are.
    RollHistory written;
    written.rizazaz.add (juce::String::fromUTF8 ("/p/a.vst3|wide\xe3\x80\x80"));
    written.rizazaz.add (juce::String::fromUTF8 ("\xe2\x80\x83/p/b.vst3|em"));
    ScopedProcessLocale locale;
    ASSERT_TRUE (locale.set ("C"));
    const auto text = writeRollHistoryText (written);

    ASSERT_TRUE (locale.set ("C.UTF-8"));
    RollHistory read;
    readRollHistoryText (text, read);
    expectSameHistory (read, written);
}

TEST (RollHistoryFile, AnEffectWithBlankEndsOrALineBreakIsHeldBackAfterARestart)
{
    for (const auto* name : { " Verb ", "Two\nLines" })
    {
        const auto type = makeType (name, "Fx|Reverb", "Acme\t", juce::String ("/p/") + name + ".vst3");
        recordRoll (type, 8);

        RollHistory nextProcess;
        readRollHistoryText (getRollHistoryFile().loadFileAsString(), nextProcess);
        EXPECT_DOUBLE_EQ (computeRollWeight (type, nextProcess), computeRollWeight (type, getRollHistorySnapshot()))
            << name;
        EXPECT_LT (computeRollWeight (type, nextProcess), 0.1) << name;
    }
}

TEST (RollHistoryFile, OldFilesReadAsBeforeAndOrdinaryNamesAreWrittenAsBefore)
{
    // As the writer has always written names that look quoted or escaped: they are names as they stand.
    const juce::String ordinary ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VANTRELROLLHISTORY version=\"1\">\r\n"
                                 "  <RIZAZAZ>&quot; a&quot;\n&quot;&quot;\n/p/x.vst3|back\\nslash\n"
                                 "/p/&quot;y&quot;.vst3|y</RIZAZAZ>\r\n"
                                 "  <MAKERS>&quot;\\\\&quot;</MAKERS>\r\n"
                                 "  <FAMILIES>delay\nreverb</FAMILIES>\r\n"
                                 "</VANTRELROLLHISTORY>\r\n");
    RollHistory read;
    readRollHistoryText (ordinary, read);
    expectSameHistory (read, RollHistory { { "\" a\"", "\"\"", "/p/x.vst3|back\\nslash", "/p/\"y\".vst3|y" },
                                           { "\"\\\\\"" },
                                           { "delay", "reverb" } });
    EXPECT_EQ (writeRollHistoryText (read).toStdString(), ordinary.toStdString());

    // The old writer wrote blank ends and line breaks as they were; they read as they always did.
    RollHistory old;
    readRollHistoryText ("<VANTRELROLLHISTORY version=\"1\"><RIZAZAZ>\r\n  /p/a.vst3| padded \r\n"
                         "/p/b.vst3|two\r\nlines\r\n</RIZAZAZ><MAKERS>\t\r\n</MAKERS></VANTRELROLLHISTORY>",
                         old);
    expectSameHistory (old, RollHistory { { "/p/a.vst3| padded", "/p/b.vst3|two", "lines" }, {}, {} });
}

TEST (RollHistoryFile, QuotedPositionsFromOutsideAreCheckedOneByOne)
{
    // Positions out of range, not numbers, or listed twice; lines listed that are no quoted names.
    RollHistory read;
    readRollHistoryText ("<VANTRELROLLHISTORY><RIZAZAZ quoted=\"  1 2  2 3 4 5 6 x -7 99 2.0 +3 \">"
                         "&quot;not listed&quot;\n&quot; a&quot;\n&quot;&quot;twice&quot;&quot;\n"
                         "&quot;\\\\\\n\\r&quot;\n&quot;bad \\q&quot;\nunquoted\n&quot;"
                         "</RIZAZAZ></VANTRELROLLHISTORY>",
                         read);
    expectSameNames (read.rizazaz,
                     { "\"not listed\"", " a", "\"twice\"", "\\\n\r", "\"bad \\q\"", "unquoted", "\"" }, "rizazaz");
}

// The bytes as a failure message shows them.
std::string printable (const std::string& bytes)
{
    std::string shown;

    for (const auto c : bytes)
    {
        const auto byte = (unsigned char) c;

        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            shown += c;
        else
            shown += "\\x" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toStdString();
    }

    return shown;
}

std::string describe (const std::optional<juce::String>& name)
{
    return name.has_value() ? "name " + printable (name->toStdString()) : "no name";
}

// The characters as JUCE's decoder reads them.
std::u32string charactersOf (const juce::String& text)
{
    std::u32string characters;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        characters += (char32_t) p.getAndAdvance();

    return characters;
}

// A name of any bytes: quoted as the plain form quotes it, and read back from that line, byte for
// byte when JUCE's encoder could have written it, otherwise character for character (a malformed
// sequence that the decoder reads as a backslash, CR or LF comes back as that character).
void expectQuotedAsPlainAndReadBack (const std::string& bytes)
{
    const auto name = vantrel::plain::stringOfBytes (bytes);
    const auto quoted = quoteRollHistoryName (name);
    EXPECT_EQ (printable (quoted.toStdString()), printable (vantrel::plain::quoteRollHistoryName (name).toStdString()));

    const auto back = unquoteRollHistoryName (quoted);
    ASSERT_TRUE (back.has_value()) << printable (bytes);
    EXPECT_TRUE (charactersOf (*back) == charactersOf (name)) << printable (bytes) << " read back as " << describe (back);

    if (vantrel::plain::isJuceEncoding (bytes))
    {
        EXPECT_EQ (printable (back->toStdString()), printable (bytes));
        EXPECT_EQ (describe (back), describe (vantrel::plain::unquoteRollHistoryName (quoted)));
    }
}

// A line as a file's text holds it, bare and between quotes: read as the plain form reads it.
void expectUnquotedAsPlain (const std::string& bytes)
{
    for (const auto& line : { bytes, "\"" + bytes + "\"" })
    {
        const auto text = vantrel::plain::stringOfBytes (line);
        EXPECT_EQ (describe (unquoteRollHistoryName (text)), describe (vantrel::plain::unquoteRollHistoryName (text)))
            << printable (line);
    }
}

// Every string of up to maxLength pieces, each one of the alphabet.
template <typename Check>
void forEachString (const std::vector<std::string>& alphabet, int maxLength, Check&& check)
{
    std::vector<size_t> digits;

    for (;;)
    {
        std::string text;
        for (const auto d : digits)
            text += alphabet[d];

        check (text);

        size_t i = 0;
        while (i < digits.size() && ++digits[i] == alphabet.size())
            digits[i++] = 0;

        if (i == digits.size())
        {
            if ((int) digits.size() == maxLength)
                return;

            digits.push_back (0);
        }
    }
}

// Single bytes that JUCE's decoder and its steppers read in different ways when malformed: lone
// continuation bytes (0x8a and 0x9c decode to LF and backslash), lead bytes cut short or overlong,
// besides the characters that quoting is about.
const std::vector<std::string>& oddBytes()
{
    static const std::vector<std::string> bytes { "a", "\\", "n", "\n", "\r", "\"", "\x80", "\x8a", "\x9c", "\xae",
                                                  "\xc1", "\xc3", "\xe0", "\xe2", "\xf0", "\xff" };
    return bytes;
}

// Characters in JUCE's encoding, as a file's text holds them once read: besides the ones that
// quoting is about, a surrogate and values past U+10FFFF, which character references give.
const std::vector<std::string>& wholeCharacters()
{
    static const std::vector<std::string> characters { "\\", "n", "r", "q", "\"", "\n", "\r", " ", "\xc3\xa9",
                                                       "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff\xbf\xbf\xbf" };
    return characters;
}

TEST (RollHistoryQuoting, EdgeCasesGiveThePlainAnswers)
{
    const std::string names[] = {
        "", "a", "\\", "\\\\", "\n", "\r", "\r\n", "\n\r", "ends in a backslash\\", "\\starts", "\"", "\"\"",
        "\"\\\"", "back\\nslash", "tab\tand space ", " lead", "caf\xc3\xa9\n", "\xe2\x80\xa8 line separator",
        // surrogates, alone and paired as UTF-16 would, and the largest values JUCE encodes
        "\xed\xa0\x80", "\xed\xbf\xbf\\", "\xed\xa0\xbd\xed\xb8\x80", "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80\n",
        "\xf7\xbf\xbf\xbf", "\xff\xbf\xbf\xbf\r",
        // malformed: read as LF, CR and backslash, overlong, cut short, or decoding to 0
        "\x8a", "a\x8d", "\x9c\\", "\xc0\x8a", "\xc1\x9c", "\\\xc1\xae", "\xdc", "x\xe2", "\xe2\\", "\xf0\x9f\x98",
        "\xf0\x9f\x98\\n", "\xf8\x88\x80\x80", "a\xe0\x80zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\x80 after",
        "\xc3", "\\\xc3", "\xc3\\", "\xe2\x80", "\xe2\x80\n"
    };

    for (const auto& name : names)
    {
        expectQuotedAsPlainAndReadBack (name);

        if (vantrel::plain::isJuceEncoding (name))
            expectUnquotedAsPlain (name);
    }
}

TEST (RollHistoryQuoting, LinesThatAreNoQuotedNameOrEndCutShort)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "\"\"", "" }, { "\"", std::nullopt }, { "", std::nullopt }, { "\"abc", std::nullopt },
        { "abc\"", std::nullopt }, { "\"\\\"", std::nullopt }, { "\"a\\\"", std::nullopt },
        { "\"\\q\"", std::nullopt }, { "\"\\N\"", std::nullopt }, { "\"\\\\\"", "\\" },
        { "\"\\n\\r\\\\\"", "\n\r\\" }, { "\"a\"b\"", "a\"b" }, { "\"\\\\n\"", "\\n" },
        // an escape that the decoder reads from an overlong n is one
        { "\"x\\\xc1\xae\"", "x\n" },
        // A lead byte cut short before the closing quote stays in the name; the quote does not.
        // (Stepping over its sequence without looking ran past the quote and the string's end.)
        { "\"ab\xe2\"", "ab\xe2" }, { "\"\xf0\"", "\xf0" }, { "\"\\n\xff\"", "\n\xff" },
        // a quote that only a malformed sequence decodes to is none
        { "\xa2" "abc\"", std::nullopt }, { "\xc0\xa2" "abc\"", std::nullopt }
    };

    for (const auto& [line, expected] : cases)
    {
        const auto read = unquoteRollHistoryName (vantrel::plain::stringOfBytes (line));
        EXPECT_EQ (describe (read), describe (expected ? std::optional (vantrel::plain::stringOfBytes (*expected))
                                                       : std::nullopt))
            << printable (line);
    }
}

TEST (RollHistoryQuoting, EveryShortStringGivesThePlainAnswers)
{
    forEachString (oddBytes(), 4, expectQuotedAsPlainAndReadBack);
    forEachString (wholeCharacters(), 4, expectUnquotedAsPlain);
}

TEST (RollHistoryQuoting, LongRandomStringsGiveThePlainAnswers)
{
    juce::Random random (0x5eed);

    const auto randomString = [&random] (const std::vector<std::string>& alphabet)
    {
        std::string text;
        for (int i = random.nextInt (200); --i >= 0;)
            text += alphabet[(size_t) random.nextInt ((int) alphabet.size())];
        return text;
    };

    for (int i = 0; i < 3000; ++i)
    {
        expectQuotedAsPlainAndReadBack (randomString (oddBytes()));
        expectUnquotedAsPlain (randomString (wholeCharacters()));
    }
}

TEST (RollHistoryFile, LoadsWhateverTheFileHoldsOnceAndCutsAtTheNextRecord)
{
    juce::StringArray keys;
    for (int i = 0; i < 12; ++i)
        keys.add ("/p/k" + juce::String (i) + ".vst3|k");

    getRollHistoryFile().getParentDirectory().createDirectory();
    getRollHistoryFile().replaceWithText ("<?xml version=\"1.0\"?>\n<VANTRELROLLHISTORY version=\"7\">\n"
                                          "<OTHER>ignored</OTHER>\n<RIZAZAZ>\n  " +
                                          keys.joinIntoString ("\r\n  ") +
                                          "\n\n   \n</RIZAZAZ>\n<FAMILIES>eq\rdelay</FAMILIES>\n"
                                          "</VANTRELROLLHISTORY>\n");

    auto snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz, keys);
    EXPECT_TRUE (snapshot.makers.isEmpty());
    EXPECT_EQ (snapshot.families, juce::StringArray ({"eq", "delay"}));

    recordRoll (makeType ("New", "Fx", "Maker", "/p/New.vst3"), 0);
    snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz,
               juce::StringArray (juce::String ("/p/new.vst3|new"), keys[0], keys[1], keys[2]));

    // A snapshot reads the file once per process: editing it now changes none. The next record
    // reads it again, as it would after another process's write, and records on top of it.
    getRollHistoryFile().replaceWithText ("<VANTRELROLLHISTORY><MAKERS>late</MAKERS></VANTRELROLLHISTORY>");
    EXPECT_EQ (getRollHistorySnapshot().makers, juce::StringArray ("maker"));

    recordRoll (makeType ("Newer", "Fx|Delay", "Other", "/p/Newer.vst3"), 0);
    snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz, juce::StringArray ("/p/newer.vst3|newer"));
    EXPECT_EQ (snapshot.makers, juce::StringArray ("other", "late"));
    EXPECT_EQ (snapshot.families, juce::StringArray ("delay"));
}

#if JUCE_LINUX
// Another process's write is told by the file it leaves: here one that keeps the file's number and
// size and is made within the same second, as when the system gives a new file the number of one
// just removed. Its time, to the nanosecond, still tells it apart, and the next record takes it in.
TEST (RollHistoryFile, AWriteOfTheSameSizeWithinTheSameSecondIsTakenIn)
{
    recordRoll (makeType ("Hall", "Fx|Reverb", "Acme", "/p/Hall.vst3"), 8);

    const auto path = getRollHistoryFile().getFullPathName().toStdString();
    struct stat before {};
    ASSERT_EQ (::stat (path.c_str(), &before), 0);

    std::string bytes;
    {
        std::ifstream in (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), {});
    }
    const auto maker = bytes.find ("acme");
    ASSERT_NE (maker, std::string::npos);
    bytes.replace (maker, 4, "zeta");
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    const timespec times[2] { before.st_atim, { before.st_mtim.tv_sec, (before.st_mtim.tv_nsec + 1) % 1000000000 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ (::stat (path.c_str(), &after), 0);
    ASSERT_EQ (after.st_ino, before.st_ino);
    ASSERT_EQ (after.st_size, before.st_size);

    recordRoll (makeType ("Echo", "Fx|Delay", "Other", "/p/Echo.vst3"), 8);
    EXPECT_EQ (getRollHistorySnapshot().makers, juce::StringArray ("other", "zeta"));
}
#endif

TEST (RollHistoryFile, ReadsWhatJucesParserReads)
{
    // A CDATA section, references with leading zeros and a vertical tab between attributes.
    const juce::String text ("<VANTRELROLLHISTORY\vversion=\"1\"\fother='x'><RIZAZAZ><![CDATA[/p/a.vst3|a]]>"
                             "&#0000000010;/p/&#x00000062;.vst3|b</RIZAZAZ><FAMILIES>eq</FAMILIES>"
                             "</VANTRELROLLHISTORY>");
    ASSERT_NE (juce::parseXML (text), nullptr);

    getRollHistoryFile().getParentDirectory().createDirectory();
    getRollHistoryFile().replaceWithText (text);
    const auto snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz, juce::StringArray ({"/p/a.vst3|a", "/p/b.vst3|b"}));
    EXPECT_EQ (snapshot.families, juce::StringArray ({"eq"}));
}

TEST (RollHistoryFile, OnlyMakersFillsOnlyMakers)
{
    getRollHistoryFile().getParentDirectory().createDirectory();
    getRollHistoryFile().replaceWithText ("<VANTRELROLLHISTORY><MAKERS>a\nb</MAKERS></VANTRELROLLHISTORY>");
    const auto snapshot = getRollHistorySnapshot();
    EXPECT_TRUE (snapshot.rizazaz.isEmpty());
    EXPECT_EQ (snapshot.makers, juce::StringArray ({"a", "b"}));
    EXPECT_TRUE (snapshot.families.isEmpty());
}

// One process per case: the file is read only once per process.
class RollHistoryUnreadableFile : public testing::TestWithParam<const char*>
{
};

TEST_P (RollHistoryUnreadableFile, LeavesTheHistoryEmpty)
{
    getRollHistoryFile().getParentDirectory().createDirectory();
    getRollHistoryFile().replaceWithText (GetParam());
    const auto snapshot = getRollHistorySnapshot();
    EXPECT_TRUE (snapshot.rizazaz.isEmpty());
    EXPECT_TRUE (snapshot.makers.isEmpty());
    EXPECT_TRUE (snapshot.families.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Files, RollHistoryUnreadableFile,
                          testing::Values ("not xml at all <<<",
                                           "<OTHERROOT><RIZAZAZ>x</RIZAZAZ></OTHERROOT>", "",
                                           // JUCE's parser would go round this one for good.
                                           "<VANTRELROLLHISTORY><RIZAZAZ>x</RIZAZAZ><?x?>y</VANTRELROLLHISTORY>"));

#if JUCE_LINUX
// A file-size limit makes writes come up short the way a full disk does.
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST (RollHistoryFile, AShortWriteKeepsTheOldFile)
{
    // Both files are far larger than the log line the failure writes under the same limit.
    const auto folders = juce::String::repeatedString ("deep/", 200);
    recordRoll (makeType ("Hall", "Fx|Reverb", "Acme", "/p/" + folders + "Hall.vst3"), 8);
    const auto file = getRollHistoryFile();
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.contains ("hall.vst3|hall"));

    {
        const ScopedFileSizeLimit limit ((rlim_t) file.getSize() + 500);
        recordRoll (makeType ("Echo", "Fx|Delay", "Acme", "/p/" + folders + "Echo.vst3"), 8);
    }

    EXPECT_EQ (file.loadFileAsString(), before) << "the old history stays whole";
    EXPECT_EQ (getRollHistorySnapshot().rizazaz.size(), 2);
    EXPECT_TRUE (readLogTexts().contains ("roll: could not write " + file.getFullPathName()));
    juce::StringArray files;
    for (const auto& child : file.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        files.add (child.getFileName());
    files.sort (false);
    EXPECT_EQ (files, juce::StringArray ("roll-history.xml", "settings-files.lock")) << "no temporary left";
}
#endif

TEST (RollHistoryFile, AFailedWriteIsLoggedAndMemoryKept)
{
    // a non-empty folder where the file should be makes the write fail
    getRollHistoryFile().getChildFile ("keep").create();
    recordRoll (makeType ("Hall", "Fx|Reverb", "Acme", "/p/Hall.vst3"), 8);
    EXPECT_EQ (getRollHistorySnapshot().rizazaz.size(), 1);

    const auto log = vantrel::test::getTestSettingsFolder (false).getChildFile ("logs/vantrel.log");
    EXPECT_TRUE (
        log.loadFileAsString().contains ("roll: could not write " + getRollHistoryFile().getFullPathName()));
}
} // namespace
