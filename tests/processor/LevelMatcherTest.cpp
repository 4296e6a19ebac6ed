/*
 * Checks the processor's level matcher through its public calls: computeMatchGain for the clamped
 * ratio of peaks, and applyLevelMatch driven block by block through MatchDriver for measuring,
 * holding, fades, the trim glide, the output guard and the log. The snapshot states these tests
 * rely on are 0 when switched off or soloed, 1 while the input is below the floor, 2 while
 * measuring and 3 once a decision holds. The decision and clamp log lines are read only after
 * pumpMessages. ScopedEnv sets VANTREL_MATCH_FLOOR_DB for the processors made in its scope.
 */
#include "LevelMatchTestSupport.h"

using namespace vantrel::test;

namespace
{
// Largest absolute sample over every channel and the whole buffer.
float peakOf (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()); }

// Runs until the matcher holds; the number of blocks it took, or -1.
int runUntilHeld (MatchDriver& d, float inputPeak, float effectGain, double maxSeconds)
{
    // i counts the blocks run by this call, so a return of 1 means the first block already reached
    // state 3; blocksIn rounds maxSeconds up to whole blocks.
    for (int i = 0; i < d.blocksIn (maxSeconds); ++i)
    {
        d.run (inputPeak, effectGain);
        if (d.snapshot().state == 3)
            return i + 1;
    }
    return -1;
}
} // namespace

TEST (LevelMatcher, ComputeMatchGainIsAClampedRatioOfPeaks)
{
    struct Case
    {
        float in, out, expected;
        const char* what;
    } cases[] = {
        { 0.5f, 1.0f, 0.5f, "+6 dB effect" },
        { 1.0f, 0.5f, 2.0f, "-6 dB effect" },
        { 0.0005f, 1.0f, 1.0f, "input below the floor" },
        { 0.5f, 0.0005f, 1.0f, "output below the floor" },
        { 0.5f, 0.001f, 1.0f, "output at the floor" },
        { 1.0f, 0.01f, 15.848932f, "stops at +24 dB" },
        { 0.01f, 1.0f, 0.0630957f, "stops at -24 dB" },
        { std::numeric_limits<float>::infinity(), 1.0f, 1.0f, "ratio not finite" },
    };

    VantrelProcessor p;
    for (const auto& c : cases)
        EXPECT_NEAR (p.computeMatchGain (c.in, c.out), c.expected, 1.0e-5f) << c.what;
}

TEST (LevelMatcher, FloorOfZeroStillRefusesARatioThatIsNotFinite)
{
    // -110 dB drives the floor gain to exactly zero, as the assert checks.
    ScopedEnv floor ("VANTREL_MATCH_FLOOR_DB", "-110");
    VantrelProcessor p;
    ASSERT_EQ (p.getFloorGain(), 0.0f);
    // 1 / 1e-45 overflows float to infinity, so unity is returned even with no floor.
    EXPECT_EQ (p.computeMatchGain (1.0f, 1.0e-45f), 1.0f);
    EXPECT_EQ (p.computeMatchGain (1.0e-9f, 0.0f), 1.0f);
    // Tiny but finite peaks above a zero floor still give the plain ratio.
    EXPECT_NEAR (p.computeMatchGain (1.0e-6f, 2.0e-6f), 0.5f, 1.0e-6f);
}

TEST (LevelMatcher, PlusSixDbEffectHoldsMinusSixAfterOneWindowAndLogsIt)
{
    // 1.5 s is 72000 samples, and 72000 / 512 = 140.625, so the window fills in block 141.
    MatchDriver d; // 48 kHz, 512-sample blocks: 1.5 s is 140.6 blocks

    // ceil(67200 / 512) = 132 blocks, so runUntilHeld must return 9 for the sum to reach 141.
    d.runFor (1.4, 0.5f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2) << "still measuring before the window is full";
    EXPECT_NEAR (d.snapshot().trimDb, -6.02f, 0.1f) << "the trim follows the running estimate";

    const int blocks = runUntilHeld (d, 0.5f, 2.0f, 0.2);
    ASSERT_GT (blocks, 0);
    EXPECT_EQ (d.blocksIn (1.4) + blocks, 141) << "decides at the block that fills 1.5 s";

    const auto s = d.snapshot();
    EXPECT_NEAR (s.trimDb, -6.02f, 0.01f);
    // An input peak of 0.5 is -6.02 dBFS; the effect doubles it to 1.0, which is 0 dBFS, and the
    // trim is their difference.
    EXPECT_NEAR (s.inputDb, -6.02f, 0.01f);
    EXPECT_NEAR (s.pluginDb, 0.0f, 0.01f);

    // 1.0 × 0.5 brings the output peak back to the input's 0.5.
    EXPECT_NEAR (peakOf (d.run (0.5f, 2.0f)), 0.5f, 0.001f) << "output matched to the input";

    pumpMessages (50);
    const auto lines = logLinesContaining ("match: input ");
    ASSERT_EQ (lines.size(), 1);
    // The logged levels are rounded to one decimal place.
    EXPECT_TRUE (lines[0].endsWith ("match: input -6.0 dBFS, plug-in 0.0 dBFS -> holding trim -6.0 dB")) << lines[0];

    d.runFor (3.0, 0.5f, 2.0f);
    pumpMessages (20);
    EXPECT_EQ (logLinesContaining ("match: input ").size(), 1) << "the decision stands";
    EXPECT_EQ (d.snapshot().state, 3);
}

TEST (LevelMatcher, QuietEffectStopsAtTheHighestTrim)
{
    MatchDriver d;
    // The effect gives 0.005 against an input of 0.5, a ratio of 100, which the clamp stops at +24
    // dB.
    ASSERT_GT (runUntilHeld (d, 0.5f, 0.01f, 2.0), 0);
    d.runFor (1.5, 0.5f, 0.01f);
    EXPECT_NEAR (d.snapshot().trimDb, 24.0f, 0.01f);
    pumpMessages (50);
    EXPECT_EQ (logLinesContaining ("-> holding trim 24.0 dB").size(), 1);
}

TEST (LevelMatcher, SilentEffectIsMeasuredForEightWindowsThenHeldAtUnity)
{
    MatchDriver d;
    // Eight 1.5 s windows are 12 s; 11.9 s (1116 blocks) is just short of them, and the 0.2 s
    // below lets the decision fall at block 1125.
    d.runFor (11.9, 0.5f, 0.0f);
    EXPECT_EQ (d.snapshot().state, 2);

    ASSERT_GT (runUntilHeld (d, 0.5f, 0.0f, 0.2), 0);
    const auto s = d.snapshot();
    EXPECT_EQ (s.trimDb, 0.0f);
    // A silent plug-in is reported as -100 dB and, being below the floor, leaves the trim at
    // unity.
    EXPECT_EQ (s.pluginDb, -100.0f);
}

TEST (LevelMatcher, InputBelowTheFloorKeepsItWaiting)
{
    MatchDriver d;
    // 0.0009 lies below the 0.001 floor, so the matcher stays waiting and the trim stays at unity.
    d.runFor (3.0, 0.0009f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 1);
    EXPECT_EQ (d.snapshot().trimDb, 0.0f);

    // Quiet blocks in the middle of a measurement are skipped, not counted.
    d.runFor (1.0, 0.5f, 2.0f);
    // The earlier 1 s covered only part of the 1.5 s window; these quiet 3 s add nothing, and the
    // 0.6 s below has room for the remaining 0.5 s.
    d.runFor (3.0, 0.0009f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    ASSERT_GT (runUntilHeld (d, 0.5f, 2.0f, 0.6), 0);
    pumpMessages (20);
    EXPECT_EQ (logLinesContaining ("match: input ").size(), 1);
}

TEST (LevelMatcher, EveryAudibleBlockCountsWhenTheFloorIsZero)
{
    ScopedEnv floor ("VANTREL_MATCH_FLOOR_DB", "-110");
    MatchDriver d;
    // 0.00001 is far below the default floor but counts here, so it decides after one window just
    // as a loud input would.
    d.runFor (1.4, 0.00001f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    ASSERT_GT (runUntilHeld (d, 0.00001f, 2.0f, 0.2), 0);
    EXPECT_NEAR (d.snapshot().trimDb, -6.02f, 0.01f);
}

TEST (LevelMatcher, FullResetFadesInLinearlyFromSilence)
{
    MatchDriver d; // prepareToPlay asks for a full reset: 300 ms at 48 kHz is 14400 samples
    const int fadeSamples = 14400;

    // 0.4 s is 38 blocks; the fade reaches 1 partway through block 28 (14400 / 512 = 28.125), so
    // that block's end point is clamped and later blocks stay at unity.
    for (int b = 0; b < d.blocksIn (0.4); ++b)
    {
        // The fade steps once a block and the gain ramps linearly across it.
        const float from = juce::jmin (1.0f, (float) (b * d.blockSize) / (float) fadeSamples);
        const float to = juce::jmin (1.0f, (float) ((b + 1) * d.blockSize) / (float) fadeSamples);

        // A constant input through a unity "effect": the fade alone shapes the output.
        juce::AudioBuffer<float> buffer (2, d.blockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, d.blockSize);
        // The input peak equals the output peak, so any measurement gives unity and the fade is
        // the only gain left.
        d.processor.applyLevelMatch (buffer, 0.5f, d.blockSize, true);

        for (int i = 0; i < d.blockSize; ++i)
        {
            // The gain at sample i runs linearly from `from` toward `to`, reaching `to` only at
            // the next block's first sample.
            const float expected = 0.5f * (from + (float) i * (to - from) / (float) d.blockSize);
            ASSERT_NEAR (buffer.getSample (0, i), expected, 2.0e-5f) << "block " << b << " sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
        }

        EXPECT_EQ (d.snapshot().trimDb, 0.0f) << "the fade is not part of the trim";
    }
}

TEST (LevelMatcher, OutputGuardZeroesAndClampsAndLogsOncePerUpdate)
{
    // 2.0 passes unchanged and 3.0 becomes 2.0, so the ceiling is ±2.0 inclusive; NaN and both
    // infinities become 0.
    VantrelProcessor p; // not prepared: no reset pending, unity gain, so only the guard acts
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float in, out;
    } cases[] = { { nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f }, { 3.0f, 2.0f }, { -5.0f, -2.0f },
                  { 2.0f, 2.0f }, { -1.99f, -1.99f }, { 0.25f, 0.25f } };

    // One case per sample on channel 0; channel 1 holds 0.1, which must come through untouched.
    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, cases[i].in);
        buffer.setSample (1, i, 0.1f);
    }

    // An input peak of 0 stays below the floor, so this block measures nothing.
    p.applyLevelMatch (buffer, 0.0f, buffer.getNumSamples(), true);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), cases[i].out) << "case " << i;
        EXPECT_EQ (buffer.getSample (1, i), 0.1f);
    }

    // A second clamped block before the message thread gets to it: still one line.
    buffer.setSample (1, 0, 7.0f);
    p.applyLevelMatch (buffer, 0.0f, buffer.getNumSamples(), true);
    EXPECT_EQ (buffer.getSample (1, 0), 2.0f);
    pumpMessages (50);
    EXPECT_EQ (logLinesContaining ("ran past the output ceiling - clamped to +6 dBFS").size(), 1);

    // In range: nothing logged.
    p.applyLevelMatch (buffer, 0.0f, buffer.getNumSamples(), true);
    pumpMessages (50);
    EXPECT_EQ (logLinesContaining ("ran past the output ceiling").size(), 1);

    // Not the effect's output (dry input or a soloed band): left alone.
    buffer.setSample (0, 0, 3.0f);
    // With effectOutputUsed false the guard does not run, so 3.0 survives.
    p.applyLevelMatch (buffer, 0.0f, buffer.getNumSamples(), false);
    EXPECT_EQ (buffer.getSample (0, 0), 3.0f);

    buffer.setSample (0, 0, -9.0f);
    // Once the earlier line has gone out, a new clamp logs again.
    p.applyLevelMatch (buffer, 0.0f, buffer.getNumSamples(), true);
    pumpMessages (50);
    EXPECT_EQ (logLinesContaining ("ran past the output ceiling").size(), 2) << "one line per update";
}

TEST (LevelMatcher, SwitchingOffReturnsToUnityWithinOneBlockAndOnMeasuresFromUnity)
{
    MatchDriver d;
    ASSERT_GT (runUntilHeld (d, 0.5f, 2.0f, 2.0), 0);
    d.runFor (1.0, 0.5f, 2.0f);

    d.processor.setPeakMatchEnabled (false);
    // The switch-off line is written at once, without pumping messages.
    EXPECT_EQ (logLinesContaining ("match: switched off").size(), 1);

    // This block ramps from the held -6 dB to unity; the next one is untouched.
    const auto ramp = d.run (0.5f, 1.0f);
    for (const int i : { 1, 100, 300, 511 })
        EXPECT_NEAR (appliedGainAt (d, ramp, i), 0.5f + (float) i * 0.5f / 512.0f, 1.0e-3f) << i;
    auto s = d.snapshot();
    EXPECT_EQ (s.state, 0);
    EXPECT_EQ (s.trimDb, 0.0f);
    EXPECT_FALSE (s.enabled);

    const auto after = d.run (0.5f, 1.0f);
    for (int i = 0; i < d.blockSize; ++i)
        ASSERT_EQ (after.getSample (0, i), d.effectOutput.getSample (0, i));

    // Setting the same value again must not log.
    d.processor.setPeakMatchEnabled (false);
    EXPECT_EQ (logLinesContaining ("match: switched").size(), 1) << "no change, no line";

    // On again: measure again from unity (no fade), following the running estimate.
    d.processor.setPeakMatchEnabled (true);
    EXPECT_EQ (logLinesContaining ("match: switched on").size(), 1);
    const auto first = d.run (0.5f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    // An unfaded unity gain passes the effect's 1.0 peak; a fade-in would keep the first block far
    // below 0.9.
    EXPECT_GT (peakOf (first), 0.9f) << "no fade-in";
    d.runFor (1.0, 0.5f, 2.0f);
    EXPECT_NEAR (d.snapshot().trimDb, -6.02f, 0.05f);
}

TEST (LevelMatcher, SoloedBandPausesMatchingAndKeepsThePhase)
{
    MatchDriver d;
    ASSERT_GT (runUntilHeld (d, 0.5f, 2.0f, 2.0), 0);
    d.runFor (1.0, 0.5f, 2.0f);

    // Soloing acts like switching off for the gain: at sample 500 the ramp has reached 0.5 + 500 ×
    // 0.5 / 512 ≈ 0.988.
    d.processor.setSoloBand (2);
    const auto ramp = d.run (0.5f, 1.0f, false);
    EXPECT_NEAR (appliedGainAt (d, ramp, 500), 0.5f + 500.0f * 0.5f / 512.0f, 1.0e-3f);
    EXPECT_EQ (d.snapshot().state, 0);
    EXPECT_EQ (d.snapshot().trimDb, 0.0f);
    const auto unity = d.run (0.5f, 1.0f, false);
    EXPECT_EQ (unity.getSample (0, 100), d.effectOutput.getSample (0, 100));

    // Band 0 ends the solo; matching resumes the earlier decision without measuring or logging
    // again.
    d.processor.setSoloBand (0);
    d.runFor (1.0, 0.5f, 2.0f);
    const auto s = d.snapshot();
    EXPECT_EQ (s.state, 3) << "still holding the earlier decision";
    EXPECT_NEAR (s.trimDb, -6.02f, 0.05f);
    EXPECT_NEAR (s.inputDb, -6.02f, 0.01f);
    pumpMessages (20);
    EXPECT_EQ (logLinesContaining ("match: input ").size(), 1);
}

TEST (LevelMatcher, RemeasureKeepsTheHeldTrimUntilTheNewDecision)
{
    MatchDriver d;
    ASSERT_GT (runUntilHeld (d, 0.5f, 2.0f, 2.0), 0);
    d.runFor (1.0, 0.5f, 2.0f);
    pumpMessages (20);

    // The counter drains pending messages first, so only the change messages after this point are
    // counted.
    ChangeCounter changes (d.processor);
    d.processor.requestRemeasure();
    EXPECT_EQ (logLinesContaining ("match: measuring the plug-in again on request").size(), 1);

    // The effect now adds 12 dB; while it is measured again the trim stays where it was.
    const auto first = d.run (0.5f, 4.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    EXPECT_NEAR (appliedGainAt (d, first, 100), 0.5f, 0.01f) << "no fade-in";
    d.runFor (1.3, 0.5f, 4.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    EXPECT_NEAR (d.snapshot().trimDb, -6.02f, 0.01f);

    ASSERT_GT (runUntilHeld (d, 0.5f, 4.0f, 0.3), 0);
    // Then it glides from 0.5 to 0.25 with a time constant of 150 ms, once per block.
    const auto glide = [&] (int blocks)
    { return 20.0f * std::log10 (0.25f + 0.25f * std::exp (-blocks * 512.0f / 7200.0f)); };
    EXPECT_NEAR (d.snapshot().trimDb, glide (1), 0.01f);
    // Together with the deciding block, 15 glide steps.
    for (int i = 0; i < 14; ++i)
        d.run (0.5f, 4.0f);
    EXPECT_NEAR (d.snapshot().trimDb, glide (15), 0.01f);
    d.runFor (1.5, 0.5f, 4.0f);
    EXPECT_NEAR (d.snapshot().trimDb, -12.04f, 0.01f);

    pumpMessages (50);
    EXPECT_EQ (logLinesContaining ("match: input ").size(), 2);
    EXPECT_EQ (changes.count, 1);
}

TEST (LevelMatcher, ResetFlagsTakeEffectOnlyAtTheNextBlock)
{
    MatchDriver d;
    ASSERT_GT (runUntilHeld (d, 0.5f, 2.0f, 2.0), 0);

    struct Case
    {
        bool resetGain, fadeIn;
        float trimAfterOneBlockDb;
        bool fades;
    } cases[] = {
        { false, false, -6.02f, false },
        { true, false, -0.30f, false },
        { true, true, -0.30f, true },
    };

    for (const auto& c : cases)
    {
        // Each case first runs until the matcher holds again after the previous case's reset.
        d.runFor (2.0, 0.5f, 2.0f);
        ASSERT_EQ (d.snapshot().state, 3);
        d.processor.requestMatchReset (c.resetGain, c.fadeIn);
        // The request only sets flags; the state changes when the next block runs.
        EXPECT_EQ (d.snapshot().state, 3);

        const auto out = d.run (0.5f, 2.0f);
        EXPECT_EQ (d.snapshot().state, 2);
        EXPECT_NEAR (d.snapshot().trimDb, c.trimAfterOneBlockDb, 0.05f);
        // A fade-in starts from silence: the first block reaches only 512 / 14400 ≈ 0.036 of full
        // gain, so the peak stays under 0.05.
        EXPECT_EQ (peakOf (out) < 0.05f, c.fades);
    }
}
