// The prefetch job: batch size, pauses, the prepared next roll, background cataloguing, and what
// stops it (a new roll, playback, a folder change).

#include "../processor/RollTestSupport.h"
#include "roll/BundleDiscovery.h"
#include "roll/Catalogue.h"
#include "roll/PrefetchJob.h"
#include "roll/ScanFolders.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

// A copy of the gain fixture under its own name in ~/.vst3 (the module is named after its bundle).
juce::File installGainCopy (int number)
{
    // The number keeps each copy's bundle and module names apart: 3 gives "Gain Copy 3.vst3"
    // holding "Gain Copy 3.so".
    const auto name = "Gain Copy " + juce::String (number);
    const auto bundle = getTestHome().getChildFile (".vst3").getChildFile (name + ".vst3");
    EXPECT_TRUE (bundle.getParentDirectory().createDirectory());
    EXPECT_TRUE (getFixtureBundle ("Test Gain").copyDirectoryTo (bundle));
    // The module in the Linux x86_64 folder is renamed to match the bundle's name.
    const auto modules = bundle.getChildFile ("Contents/x86_64-linux");
    EXPECT_TRUE (modules.getChildFile ("Test Gain.so").moveFileTo (modules.getChildFile (name + ".so")));
    return bundle;
}

// Installs copies numbered 1 to count; none when count is below 1.
void installGainCopies (int count)
{
    for (int i = 1; i <= count; ++i)
        installGainCopy (i);
}

// Counts the log lines that readLogTexts returns for this beginning.
int countLines (const juce::String& beginning) { return readLogTexts (beginning).size(); }

// Reports a playing transport to the processor's audio callback.
struct PlayingHead : juce::AudioPlayHead
{
    // Each call builds a fresh position in which only the playing flag is set.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    // Tests flip this between blocks; the processor sees the change only when a block runs.
    bool playing = true;
};

// Runs one block so that the audio callback sees the transport; false while it does not report it.
bool runBlock (VantrelProcessor& p, PlayingHead& head)
{
    // Attached on every call so it is current when processBlock reads the transport.
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Compares the processor's view after the block with the head's, so a caller can assert the
    // change was picked up.
    return p.isHostPlaying() == head.playing;
}

TEST (PrefetchJob, BatchSizeAndPause)
{
    // Pairs of VANTREL_PREFETCH_BATCH value (nullopt unsets it) and batch size read. Unset, zero,
    // negative or non-numeric values give 1. Leading digits are read, so "12x" gives 12 and "   4"
    // gives 4, and 500 is capped at 64.
    const std::pair<std::optional<juce::String>, int> batches[] = {
        { std::nullopt, 1 }, { "0", 1 }, { "-3", 1 }, { "abc", 1 }, { "8", 8 }, { "500", 64 }, { "   4", 4 }, { "12x", 12 },
    };
    for (const auto& [value, expected] : batches)
    {
        // Scoped to each pass, so each value is undone before the next is set.
        ScopedEnv env ("VANTREL_PREFETCH_BATCH", value);
        EXPECT_EQ (readPrefetchBatch(), expected) << value.value_or ("(unset)");
    }

    // The pause in milliseconds is bounded to 250..4000 and truncated: 30 rises to 250, 1234.9
    // becomes 1234, and 9000 falls to 4000.
    EXPECT_EQ (getPrefetchPauseMs (30.0), 250);
    EXPECT_EQ (getPrefetchPauseMs (1234.9), 1234);
    EXPECT_EQ (getPrefetchPauseMs (9000.0), 4000);
}

TEST (PrefetchJob, NextRollTakesThePreparedChoice)
{
    installGainCopies (12);
    // A batch of 64 covers all twelve copies at once, and a zero minimum spin keeps the roll from
    // waiting.
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("64"));
    ScopedEnv delay ("VANTREL_PREFETCH_DELAY_MS", juce::String ("250"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.requestRoll();
    // Serial 0 waits for the first install.
    ASSERT_TRUE (waitForInstall (p, 0, 30000));

    // The install schedules the prefetch; after the delay the job catalogues and chooses.
    ASSERT_TRUE (pumpUntil ([] { return countLines ("prefetch: next roll is ready - \"") == 1; }, 30000));
    const auto ready = findLogLine (readLogTexts(), "prefetch: next roll is ready - \"");
    // The name as logged, opening quote included, so it can be matched inside the next roll's
    // line.
    const auto name = readLogTexts()[ready].fromFirstOccurrenceOf (" - ", false, false);
    EXPECT_TRUE (name.startsWith ("\"Test Gain")) << name;

    // Taken now, so the wait below is for the next install and not the first one.
    const auto serial = p.getStatusSnapshot().serial;
    p.requestRoll();
    ASSERT_TRUE (waitForInstall (p, serial, 30000));

    const auto log = readLogTexts();
    // gen 2 is the second request; indexes from here on belong to this roll.
    const auto request = findLogLine (log, "---- roll requested (gen 2) ----");
    ASSERT_GE (request, 0);
    // The prefetched line must come right after the request, with nothing logged between.
    EXPECT_EQ (findLogLine (log, "roll: using prefetched " + name + " - no search needed", request), request + 1);
    const auto installed = findLogLine (log, "install: READY", request);
    ASSERT_GT (installed, request);
    // No scan line between request and install shows that the roll did not search.
    for (int i = request; i < installed; ++i)
        EXPECT_FALSE (log[i].startsWith ("scan:")) << "no roll job searched: " << log[i];
}

TEST (PrefetchJob, TooSmallACatalogueGivesNoChoiceButKeepsCataloguing)
{
    // With a batch of 1, three bundles take three batches of one each, and a catalogue that small
    // gives no choice.
    installGainCopies (3);
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("1"));

    VantrelProcessor p;
    p.startPrefetch();

    ASSERT_TRUE (pumpUntil ([] { return countLines ("cache: catalogue complete - every bundle is known") > 0; },
                            30000));
    // Extra time, so any further batch or choice would have been logged by now.
    pumpMessages (600);

    EXPECT_EQ (countLines ("cache: catalogue complete - every bundle is known"), 1);
    EXPECT_EQ (countLines ("cache: catalogued 1 new bundle(s) in the background"), 3) << "one bundle a batch";
    EXPECT_EQ (countLines ("prefetch:"), 0);

    // Everything known now: a second job finds nothing and says nothing.
    p.startPrefetch();
    pumpMessages (600);
    // The counts stay at 1 and 3: the second job logged nothing.
    EXPECT_EQ (countLines ("cache: catalogue complete"), 1);
    EXPECT_EQ (countLines ("cache: catalogued"), 3);
}

// What makes the first batch's coming choice stale, done while the batch enumerates.
struct Interruption
{
    // Used as the case's name, both in failure messages through PrintTo and in the instantiated
    // test names.
    const char* name;
    // Called on the processor while the first batch is still loading bundles.
    void (*interrupt) (VantrelProcessor&);
};

// gtest prints the parameter with this in its failure messages.
void PrintTo (const Interruption& i, std::ostream* os) { *os << i.name; }

class PrefetchInterrupted : public testing::TestWithParam<Interruption>
{
};

TEST_P (PrefetchInterrupted, TheFirstBatchStopsAndNoChoiceIsStored)
{
    installGainCopies (12);
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("64"));

    VantrelProcessor p;
    p.startPrefetch();
    // The first "scan: loaded" line shows the batch is under way.
    ASSERT_TRUE (pumpUntil ([] { return countLines ("scan: loaded") > 0; }, 30000));
    GetParam().interrupt (p);

    pumpMessages (1500);
    EXPECT_EQ (countLines ("prefetch: next roll is ready"), 0);
    // Fewer than all 12 loaded shows the batch stopped before its end.
    EXPECT_LT (countLines ("scan: loaded"), 12) << "the batch stopped";
}

// The name generator turns the cases into test names ending in ARoll and AFolderChange.
INSTANTIATE_TEST_SUITE_P (PrefetchJob, PrefetchInterrupted,
                          testing::Values (Interruption { "ARoll", [] (VantrelProcessor& p) { p.requestRoll(); } },
                                           Interruption { "AFolderChange",
                                                          [] (VantrelProcessor& p) { p.rewalkFolders(); } }),
                          [] (const testing::TestParamInfo<Interruption>& param) { return param.param.name; });

TEST (PrefetchJob, AChoiceIsStoredOnlyForTheGenerationAndFoldersItWasMadeFor)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    const auto gain = describeFixture ("Test Gain");

    VantrelProcessor p;
    const auto round = getDiscoveryRound();
    // One generation back stands for a choice made before a roll came in.
    EXPECT_FALSE (p.storePrefetchedChoice (gain, p.getGeneration() - 1, round)) << "a roll came in between";

    p.rewalkFolders();
    // The round was taken before rewalkFolders, so it no longer matches the folders.
    EXPECT_FALSE (p.storePrefetchedChoice (gain, p.getGeneration(), round)) << "the folders changed in between";

    // With both current the choice is stored, and the next roll takes it without a search.
    EXPECT_TRUE (p.storePrefetchedChoice (gain, p.getGeneration(), getDiscoveryRound()));
    p.requestRoll();
    EXPECT_TRUE (logContains ("roll: using prefetched \"Test Gain\" - no search needed"));
    EXPECT_TRUE (waitForInstall (p, 0));
}

TEST (PrefetchJob, AFolderChangeDropsThePreparedChoice)
{
    installGainCopies (12);
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("64"));

    VantrelProcessor p;
    p.startPrefetch();
    ASSERT_TRUE (pumpUntil ([] { return countLines ("prefetch: next roll is ready") == 1; }, 30000));

    // Counts the change broadcasts the processor sends.
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& n) : count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (changes);
    p.addChangeListener (&counter);

    // The walk itself runs on the pool and may finish before the count could be read as -1:
    // a second "found" line shows that the folders were walked again.
    const auto walksBefore = countLines ("scan: 12 bundle(s) found in");
    p.rewalkFolders();
    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }, 10000)) << "the editors hear of the walk";
    ASSERT_TRUE (pumpUntil ([&] { return countLines ("scan: 12 bundle(s) found in") > walksBefore; }, 10000));
    EXPECT_EQ (p.getScanFolderSnapshot().bundleCount, 12);
    // The listener is a local that dies before p, so it must be removed before the end of the
    // test.
    p.removeChangeListener (&counter);

    // The choice made before the walk must not be used after it.
    p.requestRoll();
    pumpMessages (100);
    EXPECT_EQ (countLines ("roll: using prefetched"), 0);
}

TEST (PrefetchJob, PlaybackKeepsItFromStartingAndStopsARunningJob)
{
    installGainCopies (4);
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("1"));
    ScopedEnv delay ("VANTREL_PREFETCH_DELAY_MS", juce::String ("250"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);
    PlayingHead head;
    // Without this precondition the playback steps below would prove nothing.
    ASSERT_TRUE (runBlock (p, head)) << "the audio callback reports the host's transport";

    // While the host plays, starting only re-arms the timer: nothing is catalogued.
    p.startPrefetch();
    // 1200 ms spans several firings of the 250 ms delay, yet nothing loads while the host plays.
    pumpMessages (1200);
    EXPECT_EQ (countLines ("scan: loaded"), 0);

    // Playback stopped: the next firing starts the job; playback again stops it between batches.
    head.playing = false;
    ASSERT_TRUE (runBlock (p, head));
    ASSERT_TRUE (pumpUntil ([] { return countLines ("cache: catalogued 1 new bundle(s)") >= 1; }, 30000));
    head.playing = true;
    ASSERT_TRUE (runBlock (p, head));
    // The count at the moment playback resumes.
    const auto catalogued = countLines ("cache: catalogued");
    pumpMessages (2000);
    // At most one more line: a batch already running may finish, but no further batch starts.
    EXPECT_LE (countLines ("cache: catalogued"), catalogued + 1);
    // Four bundles at one a batch never finish cataloguing once playback resumes.
    EXPECT_EQ (countLines ("cache: catalogue complete"), 0);
    // The head is a local that dies before p, so it is detached first.
    p.setPlayHead (nullptr);
}
} // namespace
