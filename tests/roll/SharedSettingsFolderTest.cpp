// Several processes at once on one settings folder: enumerations that overlap, a process that dies
// while others are inside an enumeration, and catalogues, quarantine lists and roll histories
// written by each.

#include "RolledType.h"
#include "RunningHelper.h"
#include "ScanHelperRun.h"
#include "TestSupport.h"
#include "roll/Catalogue.h"
#include "roll/Quarantine.h"
#include "roll/RollHistory.h"
#include "roll/SettingsFolder.h"

using namespace vantrel::test;

namespace
{
// The lines of a strike or quarantine file, trimmed; none when it is missing.
juce::StringArray listOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.trim();
    lines.removeEmptyStrings();
    return lines;
}

// Whatever crash markers and their companions lie in the settings folder.
juce::StringArray markerFiles()
{
    juce::StringArray names;

    for (const auto& file : getTestSettingsFolder().findChildFiles (juce::File::findFiles, false, "scan-inflight*"))
        names.add (file.getFileName());

    return names;
}

// A copy of a bundle under a name of its own, outside every folder that a roll walks.
juce::String copyBundleAside (const juce::File& bundle, const juce::String& name)
{
    return copyBundle (bundle, getTestHome().getChildFile ("aside").getChildFile (name + ".vst3")).getFullPathName();
}

// The hanging fixture as a slow bundle: the processes started while this gate is set up note when
// they are inside it, and all return from it once it is opened.
class SlowBundleGate
{
public:
    SlowBundleGate()
        : releaseFile (getTestHome().getChildFile ("release-" + juce::String (++gates))),
          releaseEnv ("VANTREL_FIXTURE_HANG_RELEASE", releaseFile.getFullPathName()),
          enteredEnv ("VANTREL_FIXTURE_HANG_ENTERED", getEnteredFolder().getFullPathName())
    {
    }

    ~SlowBundleGate() { open(); }

    void open() { releaseFile.create(); }

    // Until that many processes in all have gone inside a slow bundle.
    static bool waitForInside (int processes)
    {
        for (int i = 0; i < 600; ++i)
        {
            if (getEnteredFolder().getNumberOfChildFiles (juce::File::findFiles) >= processes)
                return true;

            juce::Thread::sleep (50);
        }

        return false;
    }

private:
    static juce::File getEnteredFolder()
    {
        const auto folder = getTestHome().getChildFile ("inside-slow-bundles");
        folder.createDirectory();
        return folder;
    }

    static inline int gates = 0;
    juce::File releaseFile;
    ScopedEnv releaseEnv, enteredEnv;
};

void expectEnumeratedNothing (RunningHelper& helper)
{
    const auto run = helper.finish();
    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_EQ (run.lines, juce::StringArray ("types=0 fromCatalogue=0"));
}

bool isQuarantinedAtNextStart (const juce::String& bundle)
{
    const auto run = runScanHelper ({ "quarantined", bundle });
    EXPECT_EQ (run.exitStatus, 0);
    return run.lines == juce::StringArray ("quarantined=1");
}
} // namespace

// One slow bundle, whose module takes its time to load, and processes started while others are
// still inside it: nothing crashed, so nothing is struck or quarantined.
TEST (SharedSettingsFolder, AnEnumerationStillRunningInAnotherProcessIsNoCrash)
{
    const auto slow = getRawFixtureBundle ("Test Hang").getFullPathName();
    SlowBundleGate gate;

    RunningHelper first ("ScanHelper", { "enumerate", slow });
    ASSERT_TRUE (SlowBundleGate::waitForInside (1));
    RunningHelper second ("ScanHelper", { "enumerate", slow });
    ASSERT_TRUE (SlowBundleGate::waitForInside (2));

    EXPECT_FALSE (isQuarantinedAtNextStart (slow));

    gate.open();
    expectEnumeratedNothing (first);
    expectEnumeratedNothing (second);

    EXPECT_FALSE (isQuarantinedAtNextStart (slow));
    EXPECT_EQ (listOf (getStrikesFile()), juce::StringArray());
    EXPECT_EQ (listOf (getQuarantineFile()), juce::StringArray());
    EXPECT_EQ (readLogTexts ("scan: \""), juce::StringArray());
    EXPECT_EQ (readLogTexts ("scan: QUARANTINED"), juce::StringArray());
    EXPECT_EQ (markerFiles(), juce::StringArray());
}

// A process dies inside one bundle while another finishes a different one: the death is recorded
// against the bundle it died in, and the other bundle gets nothing.
TEST (SharedSettingsFolder, AProcessKilledInsideAnEnumerationIsStruckWhateverOthersDid)
{
    const auto hang = getRawFixtureBundle ("Test Hang");
    const auto finishing = copyBundleAside (hang, "Slow Finishing");
    const auto killedIn = copyBundleAside (hang, "Slow Killed In");

    std::unique_ptr<RunningHelper> finisher, victim;
    auto finisherGate = std::make_unique<SlowBundleGate>();
    finisher = std::make_unique<RunningHelper> ("ScanHelper", juce::StringArray { "enumerate", finishing });
    ASSERT_TRUE (SlowBundleGate::waitForInside (1));

    {
        const SlowBundleGate victimGate; // never opened before the kill
        victim = std::make_unique<RunningHelper> ("ScanHelper", juce::StringArray { "enumerate", killedIn });
        ASSERT_TRUE (SlowBundleGate::waitForInside (2));

        finisherGate->open();
        expectEnumeratedNothing (*finisher);
        victim->kill();
    }

    EXPECT_FALSE (isQuarantinedAtNextStart (killedIn));
    EXPECT_EQ (listOf (getStrikesFile()), juce::StringArray (killedIn));
    EXPECT_EQ (readLogTexts ("scan: \""), juce::StringArray (strikeLine (killedIn)));
    EXPECT_EQ (markerFiles(), juce::StringArray());
}

// This process read the quarantine list at its start; another process quarantines a bundle after
// that, and then this one quarantines one of its own. Both stay quarantined.
TEST (SharedSettingsFolder, AQuarantineAnotherProcessWroteIsKept)
{
    const auto crasher = getRawFixtureBundle ("Test Crasher").getFullPathName();
    const auto thrower = getRawFixtureBundle ("Test Throwing Module").getFullPathName();

    EXPECT_FALSE (isQuarantined (thrower));

    // Two deaths, each judged by the next process to start.
    for (int death = 0; death < 2; ++death)
    {
        EXPECT_EQ (runScanHelper ({ "enumerate", crasher }).exitStatus, 128 + SIGABRT);
        EXPECT_EQ (isQuarantinedAtNextStart (crasher), death == 1);
    }

    ASSERT_EQ (listOf (getQuarantineFile()), juce::StringArray (crasher));

    // Its module throws here twice: the second failure quarantines it.
    bool fromCatalogue = false;
    getBundleTypes (thrower, fromCatalogue, {});
    getBundleTypes (thrower, fromCatalogue, {});
    ASSERT_TRUE (isQuarantined (thrower));

    EXPECT_EQ (listOf (getQuarantineFile()), juce::StringArray (crasher, thrower));
    EXPECT_TRUE (isQuarantinedAtNextStart (crasher));
    EXPECT_TRUE (isQuarantinedAtNextStart (thrower));
}

// This process loaded the catalogue before another one catalogued bundles of its own; its save
// keeps them. For a bundle both catalogued, the entry of the bundle as it is now wins.
TEST (SharedSettingsFolder, CatalogueKeepsWhatAnotherProcessAdded)
{
    const auto mine = copyBundleAside (getFixtureBundle ("Test Gain"), "Mine");
    const auto theirs = copyBundleAside (getFixtureBundle ("Test Mono"), "Theirs");
    const auto both = copyBundleAside (getFixtureBundle ("Test Gain"), "Both");

    bool fromCatalogue = true;
    ASSERT_EQ (getBundleTypes (both, fromCatalogue, {}).size(), 1);
    const auto touched = juce::File (both).getLastModificationTime() + juce::RelativeTime::seconds (10);
    ASSERT_TRUE (juce::File (both).setLastModificationTime (touched));

    for (const auto& bundle : { theirs, both })
    {
        const auto run = runScanHelper ({ "enumerate", bundle, "save" });
        EXPECT_EQ (run.lines, juce::StringArray ("types=1 fromCatalogue=0"));
    }

    ASSERT_EQ (getBundleTypes (mine, fromCatalogue, {}).size(), 1);
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }

    CatalogueMap saved;
    CatalogueFileCounts counts;
    ASSERT_TRUE (readCatalogueFile (getCatalogueFile(), saved, counts));
    EXPECT_EQ (counts.stale, 0);
    ASSERT_EQ (saved.size(), 3u);
    EXPECT_EQ (saved.at (theirs.toStdString()).types[0].name, "Test Mono");
    EXPECT_EQ (saved.at (mine.toStdString()).types[0].name, "Test Gain");
    EXPECT_EQ (saved.at (both.toStdString()).modTimeMs, touched.toMilliseconds());

    // And this process has them too: they are not enumerated again here.
    const auto enumerated = readLogTexts ("scan: loaded ").size();
    EXPECT_EQ (getBundleTypes (theirs, fromCatalogue, {})[0].name, "Test Mono");
    EXPECT_TRUE (fromCatalogue);
    getBundleTypes (both, fromCatalogue, {});
    EXPECT_TRUE (fromCatalogue);
    EXPECT_EQ (readLogTexts ("scan: loaded ").size(), enumerated);
}

// Two processes inside the same slow bundle, each cataloguing more afterwards; one dies inside
// another bundle meanwhile, and a host rolls from the user's folder. No healthy bundle is struck or
// quarantined, the death is recorded once, and every process's catalogue entries are on disk.
TEST (SharedSettingsFolder, ProcessesEnumeratingRollingAndCrashingAtOnce)
{
    const auto slow = copyBundleAside (getRawFixtureBundle ("Test Hang"), "Slow");
    const auto crasher = getRawFixtureBundle ("Test Crasher").getFullPathName();

    juce::StringArray healthy;
    for (const auto* name : { "Gain One", "Gain Two", "Gain Three", "Gain Four" })
        healthy.add (copyBundleToUserVst3 (getFixtureBundle ("Test Gain"), name).getFullPathName());

    SlowBundleGate gate;
    RunningHelper first ("ScanHelper", { "enumerate-each", slow, healthy[0], healthy[1] });
    RunningHelper second ("ScanHelper", { "enumerate-each", slow, healthy[2], healthy[3] });
    ASSERT_TRUE (SlowBundleGate::waitForInside (2));

    EXPECT_EQ (runScanHelper ({ "enumerate", crasher }).exitStatus, 128 + SIGABRT);

    const auto roll = runHelperProgram ("RollHelper", { "roll" });
    ASSERT_EQ (roll.lines.size(), 1);
    EXPECT_TRUE (roll.lines[0].startsWith ("phase=3|")) << roll.lines[0];

    gate.open();

    for (auto* helper : { &first, &second })
    {
        const auto run = helper->finish();
        EXPECT_EQ (run.exitStatus, 0);
        EXPECT_EQ (run.lines.size(), 3);
    }

    EXPECT_FALSE (isQuarantinedAtNextStart (slow));
    EXPECT_EQ (listOf (getStrikesFile()), juce::StringArray (crasher));
    EXPECT_EQ (listOf (getQuarantineFile()), juce::StringArray());
    EXPECT_EQ (readLogTexts ("scan: \""), juce::StringArray (strikeLine (crasher)));
    EXPECT_EQ (readLogTexts ("scan: QUARANTINED"), juce::StringArray());
    EXPECT_EQ (markerFiles(), juce::StringArray());

    juce::StringArray catalogued;
    for (const auto& line : runScanHelper ({ "catalogue" }).lines)
        catalogued.add (line.upToFirstOccurrenceOf ("|", false, false));

    healthy.add (slow);
    for (const auto& bundle : healthy)
        EXPECT_TRUE (catalogued.contains (bundle)) << bundle;
}

// Three processes catalogue bundles at once, each saving after every bundle, so their reads,
// merges and writes of the catalogue meet: none of them loses another's entries.
TEST (SharedSettingsFolder, SavesAtTheSameTimeLoseNoEntry)
{
    constexpr int processes = 3, bundlesEach = 40;
    juce::StringArray all;
    std::vector<std::unique_ptr<RunningHelper>> helpers;

    for (int p = 0; p < processes; ++p)
    {
        juce::StringArray arguments ("enumerate-each");

        for (int b = 0; b < bundlesEach; ++b)
        {
            const auto bundle = getTestHome().getChildFile ("empty").getChildFile (juce::String (p) + "-" + juce::String (b) + ".vst3");
            ASSERT_TRUE (bundle.createDirectory());
            arguments.add (bundle.getFullPathName());
            all.add (bundle.getFullPathName());
        }

        helpers.push_back (std::make_unique<RunningHelper> ("ScanHelper", arguments));
    }

    for (auto& helper : helpers)
        EXPECT_EQ (helper->finish().lines.size(), bundlesEach);

    CatalogueMap saved;
    CatalogueFileCounts counts;
    ASSERT_TRUE (readCatalogueFile (getCatalogueFile(), saved, counts));

    juce::StringArray missing;
    for (const auto& bundle : all)
        if (saved.count (bundle.toStdString()) == 0)
            missing.add (bundle);

    EXPECT_EQ (missing, juce::StringArray());
}

// This process and another record rolls in turn, each having read the history long before its
// later rolls: the file ends as one process recording every roll would have left it (most recent
// first, each list at its length), and so does this process's memory.
TEST (SharedSettingsFolder, TwoProcessesRollingInTurnLoseNoRoll)
{
    constexpr int rolls = 11;
    constexpr int eligibleCount = 32; // a history of 8
    const char* const kinds[] = { "Reverb", "Delay", "EQ", "Distortion", "Chorus" };

    juce::StringArray names, theirs;
    for (int i = 0; i < rolls; ++i)
    {
        names.add (juce::String (kinds[i % 5]) + " " + juce::String (i));
        if (i % 2 == 1)
            theirs.add (names[i]);
    }

    const auto turns = getTestHome().getChildFile ("turns");
    ASSERT_TRUE (turns.createDirectory());
    juce::StringArray arguments ("record-in-turn", turns.getFullPathName(), juce::String (eligibleCount));
    arguments.addArray (theirs);
    RunningHelper other ("RollHelper", arguments);

    RollHistory oneProcess;
    for (const auto& name : names)
    {
        const auto type = makeRolledType (name);
        oneProcess.record (makeRollHistoryKey (type), makeMakerKey (type), classifyEffect (type.name, type.category),
                           getRollHistoryLength (eligibleCount));

        if (! theirs.contains (name))
        {
            recordRoll (type, eligibleCount);
            continue;
        }

        turns.getChildFile (name + ".go").create();
        for (int wait = 0; wait < 6000 && ! turns.getChildFile (name + ".done").existsAsFile(); ++wait)
            juce::Thread::sleep (10);
        ASSERT_TRUE (turns.getChildFile (name + ".done").existsAsFile()) << name;
    }

    EXPECT_EQ (other.finish().lines.size(), theirs.size());
    ASSERT_EQ (oneProcess.rizazaz.size(), 8);

    const auto expectAsOneProcess = [&oneProcess] (const RollHistory& history, const char* where)
    {
        EXPECT_EQ (history.rizazaz, oneProcess.rizazaz) << where;
        EXPECT_EQ (history.makers, oneProcess.makers) << where;
        EXPECT_EQ (history.families, oneProcess.families) << where;
    };

    RollHistory onDisk;
    ASSERT_TRUE (readRollHistoryText (getRollHistoryFile().loadFileAsString(), onDisk));
    expectAsOneProcess (onDisk, "the file");
    expectAsOneProcess (getRollHistorySnapshot(), "this process");
}
