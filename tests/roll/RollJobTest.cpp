#include "HelperRun.h"
#include "TestSupport.h"
#include "processor/DiagnosticLog.h"
#include "processor/VantrelProcessor.h"
#include "roll/Catalogue.h"
#include "roll/RollJob.h"
#include "roll/SettingsFolder.h"

#include <thread>

using namespace vantrel::test;

namespace
{
// A roll that loads as soon as it has its choice, with no background preparation in the way.
struct QuickRolls
{
    ScopedEnv spin{"VANTREL_MIN_SPIN_MS", juce::String ("0")};
    ScopedEnv prefetch{"VANTREL_PREFETCH", juce::String ("0")};
};

// Rolls and waits until the roll installed something or reported an error.
bool rollAndWait (VantrelProcessor& p, int timeoutMs = 30000)
{
    const auto serial = p.getStatusSnapshot().serial;
    p.requestRoll();
    return pumpUntil (
        [&]
        {
            const auto s = p.getStatusSnapshot();
            return s.serial != serial || s.phase == 4;
        },
        timeoutMs);
}

// Rolls and waits; a success only when the roll ended in an install.
testing::AssertionResult rollToInstall (VantrelProcessor& p)
{
    if (! rollAndWait (p))
        return testing::AssertionFailure() << "the roll did not end";

    const auto s = p.getStatusSnapshot();
    if (s.phase != 3)
        return testing::AssertionFailure() << "phase " << s.phase << ": " << s.title << " / " << s.detail;

    return testing::AssertionSuccess();
}

juce::StringArray linesStartingWith (const juce::StringArray& lines, const juce::String& start, int from = 0)
{
    juce::StringArray found;
    for (int i = juce::jmax (0, from); i < lines.size(); ++i)
        if (lines[i].startsWith (start))
            found.add (lines[i]);
    return found;
}

int lastIndexStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (start))
            return i;
    return -1;
}

void makeEmptyBundles (const juce::String& prefix, int count)
{
    for (int i = 0; i < count; ++i)
        getTestHome()
            .getChildFile (".vst3")
            .getChildFile (prefix + juce::String (i).paddedLeft ('0', 2) + ".vst3")
            .createDirectory();
}
} // namespace

TEST (LiveScanThreshold, FallsFromPointSixToZero)
{
    EXPECT_DOUBLE_EQ (getLiveScanThreshold (0, 48), 0.6);
    EXPECT_DOUBLE_EQ (getLiveScanThreshold (47, 48), 0.0);
    EXPECT_DOUBLE_EQ (getLiveScanThreshold (0, 1), 0.6);
    EXPECT_DOUBLE_EQ (getLiveScanThreshold (1, 2), 0.0);

    // a compressor (0.55) untouched by the history is refused at steps 0 to 3 of 48, accepted from 4
    for (int step = 0; step <= 3; ++step)
        EXPECT_GT (getLiveScanThreshold (step, 48), 0.55) << step;
    EXPECT_NEAR (getLiveScanThreshold (1, 48), 0.587, 0.001);
    EXPECT_NEAR (getLiveScanThreshold (4, 48), 0.549, 0.001);
    EXPECT_LE (getLiveScanThreshold (4, 48), (double)0.55f);
}

TEST (LiveScanAcceptance, AcceptsAtTheThresholdAndKeepsTheHeaviestEarliestMiss)
{
    const auto named = [] (const char* name)
    {
        juce::PluginDescription d;
        d.name = name;
        return d;
    };

    LiveScanAcceptance scan (48);
    EXPECT_TRUE (scan.offer (named ("reverb"), 1.0, 0));
    EXPECT_FALSE (scan.getFallback().has_value());

    EXPECT_FALSE (scan.offer (named ("compressor"), 0.55, 0));
    EXPECT_FALSE (scan.offer (named ("same weight later"), 0.55, 1));
    EXPECT_EQ (scan.getFallback()->name, "compressor");
    EXPECT_FALSE (scan.offer (named ("lighter"), 0.2, 2));
    EXPECT_FALSE (scan.offer (named ("heavier"), 0.56, 3));
    EXPECT_EQ (scan.getFallback()->name, "heavier");
    EXPECT_TRUE (scan.offer (named ("compressor at step 4"), (double) 0.55f, 4));
    EXPECT_TRUE (scan.offer (named ("anything at the last step"), 1.0e-6, 47));

    // one bundle: its threshold is 0.6, and a miss is the fallback the scan ends with
    LiveScanAcceptance single (1);
    EXPECT_FALSE (single.offer (named ("meter"), 0.1, 0));
    EXPECT_EQ (single.getFallback()->name, "meter");
}

TEST (RollJob, LiveScanEnumeratesTracesSelectsAndInstalls)
{
    QuickRolls quick;
    const auto trace = getTestHome().getChildFile ("trace.txt");
    trace.replaceWithText ("earlier record\r\n");
    ScopedEnv traceEnv ("VANTREL_SCAN_TRACE_FILE", " " + trace.getFullPathName() + " ");

    // Whatever the shuffled order, the reverb (weight 1) is accepted where it is met and the
    // compressor (0.55) from the second step on; the instrument is never a candidate.
    copyBundleToUserVst3 (getFixtureBundle ("Test Programs"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Instrument"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rollToInstall (p));

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.title, "A vantrel occurred");
    EXPECT_TRUE (s.pluginName == "Test Programs" || s.pluginName == "Test Gain") << s.pluginName;
    auto* hosted = p.getHostedInstance();
    ASSERT_NE (hosted, nullptr);
    const auto installed = hosted->getPluginDescription();
    EXPECT_TRUE (
        installed.fileOrIdentifier.startsWith (getTestHome().getChildFile (".vst3").getFullPathName()));

    const auto log = readLogTexts();
    const auto enumerating = linesStartingWith (log, "scan: enumerating [");
    const auto enumerated = linesStartingWith (log, "scan: enumerated  [");
    ASSERT_GE (enumerating.size(), 1);
    ASSERT_EQ (enumerated.size(), enumerating.size());
    for (int i = 0; i < enumerating.size(); ++i)
    {
        EXPECT_TRUE (enumerating[i].startsWith ("scan: enumerating [" + juce::String (i + 1) + "/3] " +
                                                getTestHome().getChildFile (".vst3").getFullPathName()))
            << enumerating[i];
        EXPECT_EQ (enumerated[i], "scan: enumerated  [" + juce::String (i + 1) + "/3] 1 type(s)");
    }

    const auto selected = linesStartingWith (log, "scan: selected ");
    ASSERT_EQ (selected.size(), 1);
    EXPECT_EQ (selected[0], "scan: selected \"" + installed.name + "\" | Fixture Works | " +
                                installed.category + " | " + vantrel::test::getBundleOf (*hosted));
    EXPECT_TRUE (linesStartingWith (log, "scan: chose ").isEmpty());

    // The trace: what was there, one type line per enumerated type, the selection, the preset.
    juce::MemoryBlock bytes;
    trace.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));
    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 1 + enumerating.size() + 2) << text;
    EXPECT_EQ (lines[0], "earlier record");
    for (int i = 1; i <= enumerating.size(); ++i)
    {
        // Channel counts are what JUCE's enumeration reported (0 when it read the bundle's module info).
        const auto name = lines[i].fromFirstOccurrenceOf ("name=", false, false).upToFirstOccurrenceOf ("|", false, false);
        const auto described = vantrel::test::describeFixture (name);
        EXPECT_TRUE (lines[i].startsWith ("name=Test ")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("|manufacturer=Fixture Works|category=")) << lines[i];
        EXPECT_TRUE (lines[i].endsWith (juce::String ("|instrument=") + (name == "Test Instrument" ? "1" : "0")
                                        + "|inputs=" + juce::String (described.numInputChannels)
                                        + "|outputs=" + juce::String (described.numOutputChannels)))
            << lines[i];
    }
    const auto family = installed.name == "Test Programs" ? "reverb" : "dynamics";
    EXPECT_EQ (lines[enumerating.size() + 1],
               "SELECTED name=" + installed.name + "|category=" + installed.category + "|family=" + family);
    EXPECT_TRUE (lines[enumerating.size() + 2].startsWith ("PRESET plugin=" + installed.name + "|preset="))
        << lines[enumerating.size() + 2];

    // The scan's enumerations were saved to the catalogue.
    const auto cache = juce::parseXML (getTestSettingsFolder (false).getChildFile ("plugin-cache.xml"));
    ASSERT_NE (cache, nullptr);
    EXPECT_EQ (cache->getNumChildElements(), enumerating.size());
}

TEST (RollJob, ABundleThatThrowsOnlyMovesTheScanOn)
{
    QuickRolls quick;

    // Two steps: the compressor (0.55) misses the first threshold (0.6), so both bundles are
    // loaded whatever the shuffled order, and the compressor is taken at the second step or as
    // the fallback.
    copyBundleToUserVst3 (getRawFixtureBundle ("Test Throwing Module"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rollToInstall (p));

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.pluginName, "Test Gain");

    const auto log = readLogTexts();
    EXPECT_EQ (linesStartingWith (log, "scan: FAILED to load Test Throwing Module.vst3 - it threw ").size(), 1);
    EXPECT_EQ (linesStartingWith (log, "scan: enumerating [").size(), 2);
    EXPECT_EQ (getStrikesFile().loadFileAsString(),
               getTestHome().getChildFile (".vst3/Test Throwing Module.vst3").getFullPathName());
}

TEST (RollJob, ChoosesFromTheCatalogueOnceItIsLargeEnough)
{
    QuickRolls quick;

    // 14 analysers (weight 0.1): the first live scan accepts one only at step 11, where the
    // threshold (2/13 x 0.6) drops below 0.1, so it catalogues 12 bundles of 14.
    for (int i = 1; i <= 14; ++i)
        copyBundleToUserVst3 (getFixtureBundle ("Test No Outputs"),
                              "Test No Outputs " + juce::String (i).paddedLeft ('0', 2));

    VantrelProcessor p;
    ASSERT_TRUE (rollToInstall (p));

    auto log = readLogTexts();
    EXPECT_EQ (linesStartingWith (log, "scan: enumerating [").size(), 12);
    EXPECT_EQ (linesStartingWith (log, "scan: enumerating [12/14] ").size(), 1);
    EXPECT_TRUE (linesStartingWith (log, "scan: cache covers ").isEmpty());

    // 12 eligible types (between 12 and 149) and 12 of 14 bundles catalogued: the catalogue is used.
    ASSERT_TRUE (rollToInstall (p));
    EXPECT_EQ (p.getStatusSnapshot().serial, 2);

    log = readLogTexts();
    const auto second = lastIndexStartingWith (log, "---- roll requested (gen 2)");
    ASSERT_GE (second, 0);
    EXPECT_EQ (
        linesStartingWith (log, "scan: cache covers 12/14 bundle(s), 12 plug-in(s) - rolling from it", second)
            .size(),
        1);
    EXPECT_EQ (linesStartingWith (
                   log, "scan: chose \"Test No Outputs\" from the cache - no enumeration needed", second)
                   .size(),
               1);
    EXPECT_TRUE (linesStartingWith (log, "scan: enumerating", second).isEmpty());
    EXPECT_TRUE (linesStartingWith (log, "scan: loaded ", second).isEmpty());

    // A plug-in filter switches the catalogue off: the roll scans live, every matching bundle, and
    // finds the catalogued ones unchanged.
    {
        ScopedEnv filter ("VANTREL_PLUGIN_FILTER", juce::String ("no outputs"));
        ASSERT_TRUE (rollAndWait (p));
    }
    log = readLogTexts();
    const auto third = lastIndexStartingWith (log, "---- roll requested (gen 3)");
    EXPECT_TRUE (linesStartingWith (log, "scan: chose ", third).isEmpty());
    EXPECT_FALSE (linesStartingWith (log, "scan: enumerating [1/14] ", third).isEmpty());
    EXPECT_FALSE (linesStartingWith (log, "scan: enumerated  [1/14] 1 type(s)", third).isEmpty());
}

TEST (RollJob, NothingToRollIsReportedAsAnError)
{
    QuickRolls quick;
    struct Case
    {
        int instrumentCopies;
        const char* title;
        const char* detail;
    } cases[] = {
        { 0, "No plug-ins in the folders being searched", "Open the gear and add the folder your VST3s are in." },
        { 2, "The roll came up empty", "No eligible audio effect was found. Try Roll Again." },
    };

    for (const auto& c : cases)
    {
        resetTestHome();  // an empty walk is not cached: the next roll walks again
        for (int i = 0; i < c.instrumentCopies; ++i)
            copyBundleToUserVst3 (getFixtureBundle ("Test Instrument"), "Synth " + juce::String (i));

        VantrelProcessor p;
        ASSERT_TRUE (rollAndWait (p));

        const auto s = p.getStatusSnapshot();
        EXPECT_EQ (s.phase, 4);
        EXPECT_EQ (s.title, c.title);
        EXPECT_EQ (s.detail, c.detail);
        EXPECT_EQ (p.getHostedInstance(), nullptr);
        EXPECT_EQ (linesStartingWith (readLogTexts(), "scan: enumerated  [").size(), c.instrumentCopies);

        // an empty roll does not write the catalogue
        EXPECT_FALSE (getTestSettingsFolder (false).getChildFile ("plugin-cache.xml").exists());
    }
}

TEST (RollJob, LiveScanLimitsAndFilters)
{
    QuickRolls quick;
    makeEmptyBundles ("Empty ", 60);
    VantrelProcessor p;

    struct Case
    {
        std::optional<juce::String> pluginFilter, bundleFilter;
        int steps;
        const char* everyPathContains;
    } cases[] = {
        {std::nullopt, std::nullopt, 48, "Empty "},
        // a bundle filter that matches nothing keeps the whole shuffled list, still at most 48
        {std::nullopt, juce::String ("nothing like it"), 48, "Empty "},
        {std::nullopt, juce::String ("empty 1"), 10, "Empty 1"},
        // the plug-in filter lifts the limit and is the bundle filter too
        {juce::String ("zzz"), std::nullopt, 60, "Empty "},
        {juce::String ("zzz"), juce::String ("EMPTY 2"), 10, "Empty 2"},
    };

    for (const auto& c : cases)
    {
        ScopedEnv plugin ("VANTREL_PLUGIN_FILTER", c.pluginFilter);
        ScopedEnv bundle ("VANTREL_BUNDLE_FILTER", c.bundleFilter);
        ASSERT_TRUE (rollAndWait (p));
        EXPECT_EQ (p.getStatusSnapshot().title, "The roll came up empty");

        const auto log = readLogTexts();
        const auto steps = linesStartingWith (log, "scan: enumerating [",
                                              lastIndexStartingWith (log, "---- roll requested"));
        const auto expectedSteps = juce::String (c.steps);
        ASSERT_EQ (steps.size(), c.steps)
            << c.pluginFilter.value_or ("-") << " " << c.bundleFilter.value_or ("-");
        EXPECT_TRUE (steps[c.steps - 1].startsWith ("scan: enumerating [" + expectedSteps + "/" +
                                                    expectedSteps + "] "));
        for (const auto& line : steps)
            EXPECT_TRUE (line.contains (c.everyPathContains)) << line;
    }
}

TEST (RollJob, ANewerRollStopsTheOlderJobWhileItWaitsForAnEnumeration)
{
    QuickRolls quick;
    copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));

    VantrelProcessor p;
    p.requestRoll();

    // The message thread is not pumped: the first job stays inside its enumeration wait.
    const auto countEnumerating = []
    { return linesStartingWith (readLogTexts(), "scan: enumerating [1/1] ").size(); };
    for (int i = 0; i < 500 && countEnumerating() < 1; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (countEnumerating(), 1);
    juce::Thread::sleep (250);

    // Only the cancel test can end that wait: the second job starts once it did.
    p.requestRoll();
    for (int i = 0; i < 300 && countEnumerating() < 2; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (countEnumerating(), 2);

    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusSnapshot().phase == 3; }, 30000));
    EXPECT_EQ (p.getStatusSnapshot().serial, 1);
    EXPECT_EQ (linesStartingWith (readLogTexts(), "scan: selected ").size(), 1);
}

TEST (RollJob, ACrashingBundleIsSurvivedAcrossProcessRestarts)
{
    const auto crasher = copyBundleToUserVst3 (getRawFixtureBundle ("Test Crasher"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    // Two bundles: the compressor (0.55) misses the first step's 0.6, so the crasher is always
    // enumerated until it is quarantined. The status line the host printed is empty when it died.
    const auto statusLine = [] (const HelperRun& run)
    {
        for (const auto& line : run.lines)
            if (line.startsWith ("phase="))
                return line;
        return juce::String();
    };
    constexpr int abortedBySignal = 128 + 6;

    auto run = runHelperProgram ("RollHelper", { "roll" });
    EXPECT_EQ (run.exitStatus, abortedBySignal);
    EXPECT_EQ (statusLine (run), juce::String());
    EXPECT_EQ (getTestSettingsFolder (false).findChildFiles (juce::File::findFiles, false, "scan-inflight-*.txt").size(), 1);

    run = runHelperProgram ("RollHelper", { "roll" });
    EXPECT_EQ (run.exitStatus, abortedBySignal);
    EXPECT_EQ (statusLine (run), juce::String());
    EXPECT_TRUE (readLogTexts().contains (
        "scan: \"" + crasher.getFullPathName() +
        "\" was being catalogued when this host last died."
        " Noted, not blocked - a force-quit looks the same from here. If it happens again with the"
        " same bundle, that bundle is quarantined."));

    run = runHelperProgram ("RollHelper", { "roll" });
    EXPECT_EQ (run.exitStatus, 0);
    const auto third = statusLine (run);
    EXPECT_TRUE (third.startsWith ("phase=3|title=A vantrel occurred|plugin=Test Gain|")) << third;
    const auto log = readLogTexts();
    EXPECT_GE (lastIndexStartingWith (log, "scan: QUARANTINED \"" + crasher.getFullPathName() + "\""), 0);
    EXPECT_GE (lastIndexStartingWith (log, "scan: skipping blacklisted bundle (hangs enumeration): " +
                                               crasher.getFullPathName()),
               0);
    EXPECT_TRUE (getTestSettingsFolder (false)
                     .getChildFile ("scan-quarantine.txt")
                     .loadFileAsString()
                     .contains (crasher.getFullPathName()));
}
