/*
 * Checks the roll's control logic. Tunables read from the environment are clamped or defaulted. A
 * roll asked for from another thread runs on the message thread. Each roll raises a generation
 * counter, and holdSpinThenLoad and loadHostedPlugin take the generation they belong to, so
 * choices from an older roll are dropped. The spin hold before a load follows the minimum spin
 * time, only phase 4 statuses are logged as errors, and rollIfIdle rolls only when nothing is
 * hosted or under way.
 */
#include "RollTestSupport.h"
#include "processor/RollControl.h"

#include <thread>

using namespace vantrel::test;

TEST (RollControl, TunablesAreClamped)
{
    // Minimum spin defaults to 1500 ms and is clamped to 0..10000; "soon" reads as 0 and "700ms"
    // as 700. The prefetch delay defaults to 3000 ms and is clamped to 250..120000, with "later"
    // giving 250. Prefetch is on unless the trimmed value is exactly "0", so "00" and "no" leave
    // it on.
    struct Case
    {
        const char* variable;
        std::optional<juce::String> value;
        std::function<int()> read;
        int expected;
    } cases[] = {
        { "VANTREL_MIN_SPIN_MS", std::nullopt, readMinSpinMs, 1500 },
        { "VANTREL_MIN_SPIN_MS", "0", readMinSpinMs, 0 },
        { "VANTREL_MIN_SPIN_MS", "20000", readMinSpinMs, 10000 },
        { "VANTREL_MIN_SPIN_MS", "-5", readMinSpinMs, 0 },
        { "VANTREL_MIN_SPIN_MS", "soon", readMinSpinMs, 0 },
        { "VANTREL_MIN_SPIN_MS", "700ms", readMinSpinMs, 700 },
        { "VANTREL_PREFETCH_DELAY_MS", std::nullopt, readPrefetchDelayMs, 3000 },
        { "VANTREL_PREFETCH_DELAY_MS", "100", readPrefetchDelayMs, 250 },
        { "VANTREL_PREFETCH_DELAY_MS", "999999", readPrefetchDelayMs, 120000 },
        { "VANTREL_PREFETCH_DELAY_MS", "later", readPrefetchDelayMs, 250 },
        { "VANTREL_PREFETCH", std::nullopt, isPrefetchEnabled, 1 },
        { "VANTREL_PREFETCH", " 0 ", isPrefetchEnabled, 0 },
        { "VANTREL_PREFETCH", "0", isPrefetchEnabled, 0 },
        { "VANTREL_PREFETCH", "00", isPrefetchEnabled, 1 },
        { "VANTREL_PREFETCH", "no", isPrefetchEnabled, 1 },
    };

    for (const auto& c : cases)
    {
        // A std::nullopt value makes the case read the variable as unset, which gives its default.
        ScopedEnv env (c.variable, c.value);
        EXPECT_EQ (c.read(), c.expected) << c.variable << "=" << c.value.value_or ("(unset)");
    }
}

TEST (RollControl, RequestFromAnotherThreadRollsOnTheMessageThread)
{
    VantrelProcessor p;
    StatusRecorder recorder (p);

    std::thread other ([&] { p.requestRoll(); });
    other.join();

    // Right after the other thread returns nothing has changed yet, because the roll runs only
    // once the message thread handles it.
    EXPECT_EQ (p.getGeneration(), 0);
    EXPECT_EQ (p.getStatusSnapshot().phase, 0);

    ASSERT_TRUE (pumpUntil ([&] { return p.getGeneration() == 1; }));
    ASSERT_FALSE (recorder.seen.empty());
    // The first status broadcast for the roll is phase 1.
    EXPECT_EQ (recorder.seen[0].phase, 1);

    // Written on the message thread.
    const auto log = juce::StringArray::fromLines (getLogFile().loadFileAsString());
    // The "[msg ]" tag on the log line shows it was written on the message thread.
    EXPECT_TRUE (log.joinIntoString ("\n").contains ("[msg ] ---- roll requested (gen 1) ----"));
}

TEST (RollControl, SpinHoldFollowsTheMinimumSpin)
{
    const auto gain = describeFixture ("Test Gain");

    struct Case
    {
        const char* minSpin;
        bool loadsAtOnce;
    } cases[] = { { "0", true }, { "-5", true }, { "20000", false } };

    for (const auto& c : cases)
    {
        // A fresh test home for each case, so log lines from an earlier case cannot match.
        resetTestHome();
        ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String (c.minSpin));
        VantrelProcessor p;
        p.requestRoll();
        // A spin of 0 or -5 (clamped to 0) loads at once and reaches phase 2. A spin of 20000,
        // clamped to 10000, logs a hold and stays in phase 1.
        p.holdSpinThenLoad (gain, p.getGeneration());

        const auto log = readLogTexts();
        EXPECT_EQ (p.getStatusSnapshot().phase, c.loadsAtOnce ? 2 : 1) << c.minSpin;
        EXPECT_EQ (findLogLine (log, "load: instantiate begin") >= 0, c.loadsAtOnce) << c.minSpin;

        const int hold = findLogLine (log, "roll: holding the spin for ");
        EXPECT_EQ (hold < 0, c.loadsAtOnce) << c.minSpin;

        if (hold >= 0)
        {
            const auto ms = log[hold].fromFirstOccurrenceOf ("for ", false, false).getIntValue();
            EXPECT_TRUE (log[hold].endsWith ("ms before loading")) << log[hold];
            // The logged hold must lie above 9000 ms and at most 10000 ms, the clamped maximum.
            EXPECT_GT (ms, 9000) << log[hold];
            EXPECT_LE (ms, 10000) << log[hold];
        }

        // Immediate loads are waited on until they reach phase 3, so the load ends before the
        // processor is destroyed; a held spin is not waited on.
        pumpUntil ([&] { return p.getStatusSnapshot().phase == 3; }, c.loadsAtOnce ? 10000 : 0);
    }
}

TEST (RollControl, StaleChoicesAndHeldSpinsAreDropped)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("200"));
    const auto gain = describeFixture ("Test Gain");

    VantrelProcessor p;
    p.requestRoll();
    const int first = p.getGeneration();
    p.holdSpinThenLoad (gain, first);
    ASSERT_GE (findLogLine (readLogTexts(), "roll: holding the spin for "), 0);

    // A newer roll: the held spin and a late choice of the older roll change nothing. The newer
    // roll itself ends in an empty search (the search folders hold nothing).
    p.requestRoll();
    // The choice still carries the first roll's generation, so after a newer roll it must not
    // load.
    p.holdSpinThenLoad (gain, first);
    // 500 ms is longer than the 200 ms hold, so the held spin of the first roll would have fired
    // by now if it were still live.
    pumpMessages (500);

    EXPECT_EQ (p.getStatusSnapshot().title, "No plug-ins in the folders being searched");
    EXPECT_EQ (findLogLine (readLogTexts(), "load: instantiate begin"), -1);
    EXPECT_EQ (p.getHostedInstance(), nullptr);

    // A direct load tagged with the stale generation leaves the status at phase 4 instead of
    // installing.
    p.loadHostedPlugin (gain, {}, false, first);
    EXPECT_EQ (p.getStatusSnapshot().phase, 4);
}

TEST (RollControl, ErrorStatusIsLogged)
{
    // The separator the log puts between a status title and its detail, written as UTF-8 bytes.
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    VantrelProcessor p;
    StatusRecorder recorder (p);

    // Only phase 4 is logged as ERROR. With an empty detail the line holds the title alone.
    p.setStatus (4, "The roll came up empty", "No eligible audio effect was found. Try Roll Again.");
    p.setStatus (4, "Just a title", {});
    p.setStatus (3, "Not an error", "quiet");
    pumpMessages (50);

    EXPECT_TRUE (logContains ("ERROR: The roll came up empty" + dash
                              + "No eligible audio effect was found. Try Roll Again."));
    EXPECT_TRUE (logContains ("ERROR: Just a title"));
    EXPECT_EQ (findLogLine (readLogTexts(), "ERROR: Not an error"), -1);

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.phase, 3);
    EXPECT_EQ (s.title, "Not an error");
    EXPECT_EQ (s.detail, "quiet");
    // setStatus does not touch the serial; only an install moves it, which is the change
    // waitForInstall looks for.
    EXPECT_EQ (s.serial, 0);
    EXPECT_FALSE (recorder.seen.empty());
}

TEST (RollControl, RollIfIdleRollsOnlyWhenNothingIsHostedOrUnderWay)
{
    // Prefetch is off, so no prefetch can raise the generation and throw off the counts below.
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    p.rollIfIdle();
    EXPECT_EQ (p.getGeneration(), 1);
    EXPECT_EQ (p.getStatusSnapshot().phase, 1);

    // Busy rolling: no second roll.
    p.rollIfIdle();
    EXPECT_EQ (p.getGeneration(), 1);

    // rollInto runs a second roll and installs the fixture, after which "hosted" holds and
    // rollIfIdle must do nothing.
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    const int generation = p.getGeneration();

    // Something hosted: no roll.
    p.rollIfIdle();
    EXPECT_EQ (p.getGeneration(), generation);
    EXPECT_EQ (p.getStatusSnapshot().phase, 3);
}
