#include "PluginTypes.h"
#include "roll/RollHistory.h"

#include "TestSupport.h"

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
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

    // the file is read once per process: editing it now changes nothing
    getRollHistoryFile().replaceWithText ("<VANTRELROLLHISTORY><MAKERS>late</MAKERS></VANTRELROLLHISTORY>");
    EXPECT_TRUE (getRollHistorySnapshot().makers.isEmpty());

    recordRoll (makeType ("New", "Fx", "Maker", "/p/New.vst3"), 0);
    snapshot = getRollHistorySnapshot();
    EXPECT_EQ (snapshot.rizazaz,
               juce::StringArray (juce::String ("/p/new.vst3|new"), keys[0], keys[1], keys[2]));
}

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
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary left";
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
