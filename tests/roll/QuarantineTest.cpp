// Crash safety: the in-flight marker, strikes and quarantine, within one process start and across
// processes that really die inside an enumeration.

#include "ScanHelperRun.h"
#include "TestSupport.h"
#include "roll/Quarantine.h"
#include "roll/SettingsFolder.h"

#include <optional>

using namespace vantrel::test;

namespace
{
// Bundle paths used only as file contents; no bundle is loaded from them.
const juce::String bad = "/opt/vst3/Bad Effect.vst3";
const juce::String other = "/opt/vst3/Other.vst3";

juce::String quarantineLine (const juce::String& bundle)
{
    // The exact log line expected when a second strike moves a bundle to quarantine; it includes
    // the quarantine file's full path.
    return "scan: QUARANTINED \"" + bundle
           + "\" - the second time cataloguing it did not return, so it takes this host down with it. It will not "
             "be enumerated again. Delete its line from "
           + getQuarantineFile().getFullPathName() + " to retry it.";
}

// nullopt for a missing file, otherwise its raw text. A case can then tell an absent file from an
// empty one and check line endings and spaces exactly as written.
std::optional<juce::String> readRaw (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
}

// The markers of processes other than this one, by content.
juce::StringArray readOtherMarkers()
{
    juce::StringArray contents;

    // The content of each marker is the bundle path that helper process was enumerating.
    for (const auto& file : getTestSettingsFolder().findChildFiles (juce::File::findFiles, false, "scan-inflight-*.txt"))
        contents.add (file.loadFileAsString());

    return contents;
}

void writeRaw (const juce::File& file, const std::optional<juce::String>& text)
{
    // nullopt writes nothing, so that file stays absent.
    if (text.has_value())
        ASSERT_TRUE (file.replaceWithText (*text));
}


// The files before recovery (nullopt means absent), the files expected afterwards, whether bad
// counts as quarantined, and which log lines must appear.
struct RecoveryCase
{
    const char* name;
    std::optional<juce::String> marker, strikes, quarantine;
    std::optional<juce::String> strikesAfter, quarantineAfter;
    bool badQuarantined;
    bool strikeLogged, quarantineLogged;
};

// Lets gtest print a case by its name.
void PrintTo (const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// FirstStrikeJoinsOthers: marker "bad\n" with strikes "other\r\n\r\n" gives "other\r\nbad". Lines
// are trimmed, blank ones dropped, and the rest joined by CRLF with no trailing break.
// SecondStrikeQuarantines moves bad from strikes to quarantine. AlreadyQuarantined leaves the
// quarantine file byte for byte, spaces included, with no strike. A blank marker is dropped
// without a log line.
const RecoveryCase recoveryCases[] = {
    { "NothingToRecover", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, false },
    { "FirstStrike", bad, std::nullopt, std::nullopt, bad, std::nullopt, false, true, false },
    { "FirstStrikeJoinsOthers", bad + "\n", other + "\r\n\r\n", std::nullopt, other + "\r\n" + bad, std::nullopt,
      false, true, false },
    { "SecondStrikeQuarantines", bad, other + "\r\n" + bad, other, other, other + "\r\n" + bad, true, false, true },
    { "AlreadyQuarantined", bad, std::nullopt, "  " + bad + "  \r\n", std::nullopt, "  " + bad + "  \r\n", true,
      false, false },
    { "BlankMarker", " \r\n\t", other, std::nullopt, other, std::nullopt, false, false, false },
    { "QuarantineAloneIsRead", std::nullopt, std::nullopt, "\r\n" + bad + "\r\n", std::nullopt, "\r\n" + bad + "\r\n",
      true, false, false },
};

class Recovery : public testing::TestWithParam<RecoveryCase>
{
};
} // namespace

TEST_P (Recovery, MarkerBecomesStrikeOrQuarantine)
{
    const auto& c = GetParam();
    getTestSettingsFolder();
    writeRaw (getInflightFile(), c.marker);
    writeRaw (getStrikesFile(), c.strikes);
    writeRaw (getQuarantineFile(), c.quarantine);

    // The first isQuarantined call runs recovery. Matching trims surrounding spaces but keeps
    // letter case.
    EXPECT_EQ (isQuarantined (bad), c.badQuarantined);
    EXPECT_EQ (isQuarantined ("  " + bad + " "), c.badQuarantined);
    EXPECT_FALSE (isQuarantined (bad.toUpperCase()));

    // The marker is deleted in every case, including a blank one.
    EXPECT_FALSE (getInflightFile().exists());
    EXPECT_EQ (readRaw (getStrikesFile()), c.strikesAfter);
    EXPECT_EQ (readRaw (getQuarantineFile()), c.quarantineAfter);

    juce::StringArray expectedLines;
    if (c.strikeLogged)
        expectedLines.add (strikeLine (bad));
    if (c.quarantineLogged)
        expectedLines.add (quarantineLine (bad));
    // The log lines starting with "scan:" must be exactly the expected ones, in order.
    EXPECT_EQ (readLogTexts ("scan:"), expectedLines);

    // Once per process: a marker written now is not looked at again.
    const juce::String third = "/opt/vst3/Third.vst3";
    ASSERT_TRUE (getInflightFile().replaceWithText (third));
    EXPECT_FALSE (isQuarantined (third));
    // The new marker survives, which shows recovery runs only once per process.
    EXPECT_TRUE (getInflightFile().exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, Recovery, testing::ValuesIn (recoveryCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Quarantine, MarkerStaysUntilItsVerdictIsWritten)
{
    getTestSettingsFolder();
    ASSERT_TRUE (getInflightFile().replaceWithText (bad));
    // Putting a child inside the strikes path makes it a directory, so the strike cannot be
    // written. The marker is then kept rather than lost.
    ASSERT_TRUE (getStrikesFile().getChildFile ("blocker").create());

    EXPECT_FALSE (isQuarantined (bad));
    EXPECT_EQ (readRaw (getInflightFile()), juce::String (bad));
}

TEST (Quarantine, CleanEnumerationClearsOnlyItsStrike)
{
    getTestSettingsFolder();
    ASSERT_TRUE (getStrikesFile().replaceWithText (other + "\r\n" + bad + "\r\n"));

    // An unknown path leaves the file byte for byte.
    clearStrike ("/opt/vst3/Unknown.vst3");
    EXPECT_EQ (readRaw (getStrikesFile()), juce::String (other + "\r\n" + bad + "\r\n"));

    clearStrike (" " + bad);
    // The leading space is trimmed before matching. The remaining line keeps no trailing break.
    EXPECT_EQ (readRaw (getStrikesFile()), juce::String (other));

    clearStrike (other);
    EXPECT_EQ (readRaw (getStrikesFile()), juce::String());

    getStrikesFile().deleteFile();
    // With the file missing, clearing a strike does not create it.
    clearStrike (bad);
    EXPECT_FALSE (getStrikesFile().exists());
}

// Each helper run is a process start: it recovers from the previous one, then enumerates.
TEST (Quarantine, BundleThatKillsTheHostIsQuarantinedAtItsSecondStrike)
{
    // Test Crasher aborts inside enumeration unless VANTREL_FIXTURE_CRASH is 0.
    const auto crasher = getRawFixtureBundle ("Test Crasher").getFullPathName();
    const auto loadedLine = "scan: loaded Test Crasher.vst3 -> 0 type(s) in ";

    auto dies = [&]
    {
        const auto run = runScanHelper ({ "enumerate", crasher });
        // A process killed by SIGABRT is reported as 128 plus the signal number. Its marker,
        // naming the crasher, is left behind.
        EXPECT_EQ (run.exitStatus, 128 + SIGABRT);
        EXPECT_EQ (readOtherMarkers(), juce::StringArray (crasher));
    };

    auto enumeratesCleanly = [&]
    {
        const ScopedEnv noCrash ("VANTREL_FIXTURE_CRASH", juce::String ("0"));
        const auto run = runScanHelper ({ "enumerate", crasher });
        EXPECT_EQ (run.exitStatus, 0);
        EXPECT_EQ (run.lines, juce::StringArray ("types=0 fromCatalogue=0"));
    };

    auto isQuarantinedNextStart = [&]
    {
        // A fresh helper start that only asks. Recovery runs first, so the answer reflects the
        // marker the last death left, and that marker is consumed.
        const auto run = runScanHelper ({ "quarantined", crasher });
        EXPECT_EQ (run.exitStatus, 0);
        EXPECT_EQ (readOtherMarkers(), juce::StringArray());
        return run.lines == juce::StringArray ("quarantined=1");
    };

    dies();
    EXPECT_FALSE (isQuarantinedNextStart());
    EXPECT_EQ (readRaw (getStrikesFile()), crasher);
    EXPECT_EQ (readLogTexts ("scan:"), juce::StringArray (strikeLine (crasher)));

    // A clean enumeration clears the strike, so only consecutive deaths add up to a quarantine.
    enumeratesCleanly();
    EXPECT_EQ (readRaw (getStrikesFile()), juce::String());
    EXPECT_EQ (readLogTexts (loadedLine).size(), 1);

    // Interrupted, clean, interrupted again: one strike again, not a quarantine.
    dies();
    EXPECT_FALSE (isQuarantinedNextStart());
    EXPECT_EQ (readRaw (getStrikesFile()), crasher);
    EXPECT_EQ (readLogTexts (strikeLine (crasher)).size(), 2);

    // The second death in a row moves the bundle to quarantine and empties the strikes file.
    dies();
    EXPECT_TRUE (isQuarantinedNextStart());
    EXPECT_EQ (readRaw (getQuarantineFile()), crasher);
    EXPECT_EQ (readRaw (getStrikesFile()), juce::String());
    EXPECT_EQ (readLogTexts ("scan:").strings.getLast(), quarantineLine (crasher));

    // Never enumerated again: the process lives, no marker, no load line.
    const auto quarantined = runScanHelper ({ "enumerate", crasher });
    EXPECT_EQ (quarantined.exitStatus, 0);
    EXPECT_EQ (quarantined.lines, juce::StringArray ("types=0 fromCatalogue=0"));
    EXPECT_EQ (readOtherMarkers(), juce::StringArray());
    // The load line count stays at 1 because the quarantined bundle was never loaded.
    EXPECT_EQ (readLogTexts (loadedLine).size(), 1);

    // Until the user deletes its line.
    ASSERT_TRUE (getQuarantineFile().replaceWithText (""));
    enumeratesCleanly();
    EXPECT_EQ (readLogTexts (loadedLine).size(), 2);
}
