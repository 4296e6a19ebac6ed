/*
 * Drives a VantrelProcessor that hosts one test fixture, block by block as a host would, and
 * checks what the audio callback hands back. Most tests go through HostedRig, whose `input` keeps
 * the block that went in, so the output can be compared with it exactly or scaled. The tests cover
 * block sizes against the prepared size, channel mapping between host and effect, the dry fallback
 * on non-finite output, band routing and solo against a reference crossover, and blocks run while
 * the audio path lock is held or an install happens. Log lines are written on the message thread,
 * so tests pump messages before counting them.
 */
#include "AudioCallbackTestSupport.h"
#include "LevelMatchTestSupport.h"
#include "processor/ThreeBandCrossover.h"

#include <thread>

using namespace vantrel::test;

namespace
{
// Every sample of a channel matches, within a tolerance.
testing::AssertionResult channelEquals (const juce::AudioBuffer<float>& actual, int actualChannel,
                                        const std::function<float (int)>& expected, float tolerance = 1.0e-6f)
{
    // Calls `expected` once per sample index of `actual`, so it must give a value for every index.
    // The first sample off by more than `tolerance` ends the check, and its channel, index and
    // both values go into the failure.
    for (int i = 0; i < actual.getNumSamples(); ++i)
        if (std::abs (actual.getSample (actualChannel, i) - expected (i)) > tolerance)
            return testing::AssertionFailure() << "channel " << actualChannel << " sample " << i << ": "
                                               << actual.getSample (actualChannel, i) << " instead of " << expected (i);
    return testing::AssertionSuccess();
}

testing::AssertionResult isExactly (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    // Buffers of different shape fail at once. Otherwise each channel goes through channelEquals
    // with zero tolerance, so any difference at all fails.
    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        return testing::AssertionFailure() << "sizes differ";

    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        if (auto r = channelEquals (actual, ch, [&] (int i) { return expected.getSample (ch, i); }, 0.0f); ! r)
            return r;

    return testing::AssertionSuccess();
}

// Each incident the callback logs adds one line with this phrase, so tests count the lines rather
// than look for one.
juce::StringArray nonFiniteLines() { return logLinesContaining ("returned a non-finite sample"); }
} // namespace

TEST (AudioCallback, ShorterBlockRunsExactlyThatManySamplesAndContinuesWithoutAGap)
{
    HostedRig rig ("Test Latency"); // a pure 64-sample delay, prepared for 512
    // The 64 samples of latency reach the processor later, so the loop waits for them before any
    // block is checked.
    ASSERT_TRUE (pumpUntil ([&] { return rig.processor->getLatencySamples() == 64; }));

    // Whatever the block sizes, the output is the input stream 64 samples late.
    std::vector<float> in, out;
    // Of these sizes, 100 and 1 are shorter than the prepared 512. The stream totals 1637 samples,
    // and the delay has to carry across every block edge.
    for (const int n : { 256, 512, 100, 512, 1, 256 })
    {
        const auto block = rig.run (n);
        for (int i = 0; i < n; ++i)
        {
            in.push_back (rig.input.getSample (0, i));
            out.push_back (block.getSample (0, i));
        }
    }

    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ (out[k], k < 64 ? 0.0f : in[k - 64]) << "sample " << k;
}

TEST (AudioCallback, LongerBlockThanPreparedPassesDry)
{
    HostedRig rig ("Test Gain");
    // gainFixtureValue(6) = 46 / 52 ≈ 0.885, which is +6 dB on the fixture's -40 to +12 dB range.
    rig.setParameter ("Gain", gainFixtureValue (6.0f));

    const auto before = rig.run (512);
    // 1.9953 is 10^(6/20), the linear factor for +6 dB.
    EXPECT_TRUE (channelEquals (before, 0, [&] (int i) { return rig.input.getSample (0, i) * 1.9953f; }, 1.0e-4f));

    const auto tooLong = rig.run (1024);
    // A 1024-sample block is longer than the prepared 512, so it comes back as the input, bit for
    // bit.
    EXPECT_TRUE (isExactly (tooLong, rig.input));

    const auto after = rig.run (512);
    // The dry block leaves the effect in place: the next 512-sample block has the gain again,
    // checked here on channel 1.
    EXPECT_TRUE (channelEquals (after, 1, [&] (int i) { return rig.input.getSample (1, i) * 1.9953f; }, 1.0e-4f));
}

TEST (AudioCallback, ChannelsAreMappedBetweenHostAndEffect)
{
    struct Case
    {
        const char* fixture;
        bool stereoHost;
        // Gives the expected output sample for host channel ch at index i, computed from the rig's
        // input block.
        std::function<float (const juce::AudioBuffer<float>& in, int ch, int i)> expected;
        const char* what;
    } cases[] = {
        { "Test Mono", true, [] (const auto& in, int, int i) { return in.getSample (0, i); },
          "a mono effect in stereo fills both channels" },
        { "Test Stereo Only", false, [] (const auto& in, int, int i) { return 0.5f * in.getSample (0, i); },
          "a stereo effect in mono: its channel 0" },
        { "Test Stereo Only", true,
          [] (const auto& in, int ch, int i) { return (ch == 0 ? 0.5f : -1.0f) * in.getSample (ch, i); },
          "a stereo effect in stereo: channel for channel" },
        { "Test No Outputs", true, [] (const auto& in, int ch, int i) { return in.getSample (ch, i); },
          "an effect without outputs: the input" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostedRig rig (c.fixture, c.stereoHost);
        // A mono host layout gives one output channel and a stereo one gives two.
        ASSERT_EQ (rig.channels(), c.stereoHost ? 2 : 1);

        // Three blocks per case, so the mapping has to hold after the first block as well.
        for (int block = 0; block < 3; ++block)
        {
            const auto out = rig.run (512);
            for (int ch = 0; ch < rig.channels(); ++ch)
                ASSERT_TRUE (channelEquals (out, ch, [&] (int i) { return c.expected (rig.input, ch, i); }));
        }
    }
}

TEST (AudioCallback, NonFiniteOutputGivesTheWholeInputAndOneLogLine)
{
    HostedRig rig ("Test NaN");
    rig.setParameter ("Poison", 1.0f);

    // With Poison at 1 the fixture's block is refused as a whole, and the callback passes the
    // input through unchanged.
    EXPECT_TRUE (isExactly (rig.run (512), rig.input));
    pumpMessages (50);
    auto lines = nonFiniteLines();
    // One poisoned block gives exactly one log line once the message thread has run.
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith (
        "match: \"Test NaN\" returned a non-finite sample - block dropped, input passed through"))
        << lines[0];

    // On the band path too, undelayed and not split.
    rig.processor->setBands (200.0f, 2000.0f, 5, 24);
    rig.runSilence(); // the band change's fade-in
    // Three poisoned blocks on the band path also come back as the exact input, neither delayed
    // nor split into bands.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (isExactly (rig.run (512), rig.input));
    pumpMessages (50);
    // The three blocks above ran without pumping messages in between, so they add a single line,
    // taking the count from 1 to 2.
    EXPECT_EQ (nonFiniteLines().size(), 2) << "several blocks before the message thread runs: one line";

    // Without the poison, the band path's output is not the input (it is an allpass of it).
    rig.setParameter ("Poison", 0.0f);
    // This shows that the exact passes above came from the fallback and not from the band path
    // itself.
    EXPECT_FALSE (isExactly (rig.run (512), rig.input));
    pumpMessages (50);
    // Clean blocks add no log line.
    EXPECT_EQ (nonFiniteLines().size(), 2);
}

// A NaN that only the last channel's last sample shows, after the rest of the block has been
// trimmed: the block and the matcher end as though the output had been refused before the
// matcher saw it (a block counted twice would end the 1.5 s measurement early). The fixture passes
// its input otherwise, so a clean twin gives the same blocks.
TEST (AudioCallback, LateNonFiniteSampleLeavesBlockAndMatcherAsForTheInput)
{
    // Twin rigs, stereo at 48 kHz with 512-sample blocks and level matching on, fed the same
    // signal. Only the second rig's fixture is poisoned.
    HostedRig clean ("Test NaN", true, 48000.0, 512, true), poisoned ("Test NaN", true, 48000.0, 512, true);
    poisoned.setParameter ("Poison", 0.5f);

    bool held = false;

    // 170 blocks of 512 at 48 kHz are about 1.81 s, longer than the 1.5 s measurement. Block 160
    // starts the second reset at about 1.71 s.
    for (int block = 0; block < 170; ++block)
    {
        // Blocks whose gain ramps (a fade-in), a measurement from its start and one from unity.
        if (block == 0 || block == 160)
            for (auto* rig : { &clean, &poisoned })
                rig->processor->requestMatchReset (block == 160, true);

        const auto expected = clean.run (512);
        const auto actual = poisoned.run (512);
        // The refused block has to equal what the clean twin produced, sample for sample.
        ASSERT_TRUE (isExactly (actual, expected)) << "block " << block;

        // If the matcher had counted the poisoned block, its state or any of its dB figures would
        // drift from the clean twin's.
        const auto a = poisoned.processor->getMatchSnapshot(), e = clean.processor->getMatchSnapshot();
        ASSERT_EQ (a.state, e.state) << "block " << block;
        ASSERT_EQ (a.trimDb, e.trimDb) << "block " << block;
        ASSERT_EQ (a.inputDb, e.inputDb) << "block " << block;
        ASSERT_EQ (a.pluginDb, e.pluginDb) << "block " << block;
        // The clean twin must reach state 3 at least once, or the comparisons never covered a
        // finished measurement.
        held = held || e.state == 3;
    }

    EXPECT_TRUE (held) << "the measurement came to its decision";
    pumpMessages (50);
    // No messages were pumped during the 170 blocks, so the repeated incidents give one line.
    EXPECT_EQ (nonFiniteLines().size(), 1);
}

struct BandRouteCase
{
    const char* fixture;
    // Bit 0 is low, bit 1 mid and bit 2 high, as the expected sum below reads them: 5 is low and
    // high, 2 is mid.
    int mask;
    float processedGain; // what the effect does to the bands it gets
    // The latency the processor must report before the bands are set, and the shift applied to the
    // expected response.
    int latency;
};

class BandRoutes : public testing::TestWithParam<BandRouteCase>
{
};

// The impulse response of the whole path against the crossover's bands: the processed bands
// through the effect, the others delayed by its latency, all in step.
TEST_P (BandRoutes, ImpulseResponseShowsTheRoutingAndTheAlignment)
{
    const auto c = GetParam();
    HostedRig rig (c.fixture);
    // Gain 2.0 becomes 20·log10(2) ≈ 6.02 dB, so the control value is ≈ 46.02 / 52. At 1.0 the
    // fixture's default stays.
    if (c.processedGain != 1.0f)
        rig.setParameter ("Gain", gainFixtureValue (20.0f * std::log10 (c.processedGain)));
    ASSERT_TRUE (pumpUntil ([&] { return rig.processor->getLatencySamples() == c.latency; }));

    rig.processor->setBands (200.0f, 2000.0f, c.mask, 24);
    rig.runSilence(); // the band change's fade-in

    ThreeBandCrossover reference;
    reference.prepare (48000.0, 2);
    // slopeIndex 2 is the 24 dB per octave slope passed to setBands above.
    reference.slopeIndex = 2;
    reference.setFrequencies (200.0f, 2000.0f);
    reference.updateCoefficients();
    // The reference starts from clear filter state, like the processor's crossover after the
    // silent fade-in block.
    reference.reset();

    const int blocks = 8, n = 512, length = blocks * n;
    // `expected` is longer by the latency so the shifted writes below stay in range; only the
    // first `length` samples are compared.
    std::vector<float> response, expected ((size_t) (length + c.latency), 0.0f);
    juce::AudioBuffer<float> low (2, n), mid (2, n), high (2, n), impulse (2, n);

    for (int b = 0; b < blocks; ++b)
    {
        impulse.clear();
        // A single unit impulse, on channel 0 at the start of block 0; every later block is
        // silence that carries the tail.
        if (b == 0)
            impulse.setSample (0, 0, 1.0f);

        const auto out = rig.run (impulse);
        for (int i = 0; i < n; ++i)
            response.push_back (out.getSample (0, i));

        // The reference splits the same block the rig just processed, so its filter state advances
        // in step.
        reference.split (impulse, low, mid, high, n);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            const juce::AudioBuffer<float>* bands[] = { &low, &mid, &high };
            for (int band = 0; band < 3; ++band)
                sum += bands[band]->getSample (0, i) * ((c.mask & (1 << band)) != 0 ? c.processedGain : 1.0f);
            // Every band lands `latency` samples later, because the unprocessed bands are delayed
            // to match the effect.
            expected[(size_t) (b * n + i + c.latency)] = sum;
        }
    }

    for (int k = 0; k < length; ++k)
        ASSERT_NEAR (response[(size_t) k], expected[(size_t) k], 1.0e-4f) << "sample " << k;

    float energy = 0.0f;
    // For the Gain cases the latency is 0 and this loop is empty. For the Latency cases the first
    // 64 samples must add up to exactly zero.
    for (int k = 0; k < c.latency; ++k)
        energy += std::abs (response[(size_t) k]);
    EXPECT_EQ (energy, 0.0f) << "nothing leaves before the effect's latency";
}

INSTANTIATE_TEST_SUITE_P (AudioCallback, BandRoutes,
                          testing::Values (BandRouteCase { "Test Latency", 5, 1.0f, 64 },
                                           BandRouteCase { "Test Latency", 2, 1.0f, 64 },
                                           BandRouteCase { "Test Gain", 2, 2.0f, 0 },
                                           BandRouteCase { "Test Gain", 5, 2.0f, 0 }),
                          [] (const testing::TestParamInfo<BandRouteCase>& param)
                          {
                              // Gives names such as "TestLatency_mask5", since spaces are not
                              // allowed in parameter names.
                              return juce::String (param.param.fixture).removeCharacters (" ").toStdString()
                                     + "_mask" + std::to_string (param.param.mask);
                          });

TEST (AudioCallback, SoloGivesTheInputsRawBandWhileTheEffectRuns)
{
    HostedRig rig ("Test Latency");
    ASSERT_TRUE (pumpUntil ([&] { return rig.processor->getLatencySamples() == 64; }));
    // Solo band 3 is the high band: the reference's `high` output is what is expected.
    rig.processor->setSoloBand (3);

    ThreeBandCrossover reference;
    reference.prepare (48000.0, 2);
    reference.setFrequencies (200.0f, 2000.0f);
    reference.updateCoefficients();
    reference.reset();
    juce::AudioBuffer<float> low (2, 512), mid (2, 512), high (2, 512);

    for (int b = 0; b < 4; ++b)
    {
        const auto out = rig.run (512);
        // The reference splits the same input the rig just took, with no 64-sample shift, so the
        // solo output is the raw band, undelayed.
        reference.split (rig.input, low, mid, high, 512);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (channelEquals (out, ch, [&] (int i) { return high.getSample (ch, i); }, 1.0e-6f));
    }

    // The effect ran all along: unsoloed, its delay line gives back the end of the soloed blocks.
    rig.processor->setSoloBand (0);
    const auto after = rig.run (512);
    // The first 64 samples of this block come out of the effect's delay line, filled by the soloed
    // blocks. The test signal peaks at 0.25, well above 0.05.
    EXPECT_GT (after.getMagnitude (0, 0, 64), 0.05f);
}

TEST (AudioCallback, BlocksPassUntouchedWhileTheLockIsHeldAndTheAudioThreadNeverWaits)
{
    HostedRig rig ("Test Gain");
    rig.setParameter ("Gain", gainFixtureValue (6.0f));
    // One block through the effect before the lock is taken.
    rig.run (512);

    constexpr int blocks = 50;
    std::atomic<int> untouched { 0 };
    juce::WaitableEvent done;
    std::thread audio;
    bool finishedWhileHeld = false;

    {
        // The test thread holds the callback lock for the whole scope, as an install would, while
        // the thread below runs blocks.
        const AudioPathLock::ScopedLockType heldLikeAnInstall (rig.processor->getAudioCallbackLock());

        audio = std::thread ([&] {
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                juce::AudioBuffer<float> in (2, 512), buffer (2, 512);
                // Starting each block at b·512 keeps the test signal continuous across blocks.
                fillTestSignal (in, 48000.0, b * 512);
                buffer.makeCopyOf (in);
                rig.processor->processBlock (buffer, midi);
                if (isExactly (buffer, in))
                    ++untouched;
            }
            done.signal();
        });

        // If processBlock blocked on the lock, the thread could not finish while it is held, and
        // the wait times out after 10 s.
        finishedWhileHeld = done.wait (10000);
    }

    // The join comes after the lock's scope ends, so a thread that did block can still finish.
    audio.join();
    EXPECT_TRUE (finishedWhileHeld) << "processBlock waited for the lock";
    EXPECT_EQ (untouched.load(), blocks);

    // Once the lock is free the +6 dB gain shows again.
    const auto out = rig.run (512);
    EXPECT_TRUE (channelEquals (out, 0, [&] (int i) { return rig.input.getSample (0, i) * 1.9953f; }, 1.0e-4f))
        << "the effect again once the lock is free";
}

TEST (AudioCallback, InstallsWhileTheAudioRunsGiveOnlyEffectOrDryBlocks)
{
    HostedRig rig ("Test Gain");
    rig.setParameter ("Gain", gainFixtureValue (6.0f));
    rig.run (512);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, wet { 0 }, dry { 0 }, other { 0 };

    std::thread audio ([&] {
        juce::MidiBuffer midi;
        for (int b = 0; ! stop.load(); ++b)
        {
            juce::AudioBuffer<float> in (2, 512), buffer (2, 512);
            fillTestSignal (in, 48000.0, b * 512);
            buffer.makeCopyOf (in);
            rig.processor->processBlock (buffer, midi);
            ++blocks;

            // Each block is sorted as exact input (dry), the +6 dB gain on channel 0 (wet) or
            // neither. The wet check allows 1e-3.
            if (isExactly (buffer, in))
                ++dry;
            else if (channelEquals (buffer, 0, [&] (int i) { return in.getSample (0, i) * 1.9953f; }, 1.0e-3f))
                ++wet;
            else
                ++other; // the one ramp block after each install's reset
        }
    });

    constexpr int installs = 4;
    for (int k = 0; k < installs; ++k)
    {
        // Each install brings a fresh Gain instance set to +6 dB beforehand, so wet blocks look
        // the same before and after any install.
        const auto description = describeFixture ("Test Gain");
        auto instance = createInstance (description, 48000.0, 512);
        findParameter (*instance, "Gain")->setValueNotifyingHost (gainFixtureValue (6.0f));
        rig.processor->installHostedPlugin (std::move (instance), description, {}, true,
                                            rig.processor->getGeneration());
        // Messages are pumped so the install's follow-up work runs before the next install starts.
        pumpMessages (30);
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (wet.load(), 0);
    // Each install may leave at most one block that is neither dry nor wet.
    EXPECT_LE (other.load(), installs);
}

TEST (AudioCallback, BypassedBlocksPassUnchangedAndLeaveTheMatcherAlone)
{
    VantrelProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // 300 blocks are about 3.2 s at 48 kHz, well past the 1.5 s measurement used above.
    for (int b = 0; b < 300; ++b)
    {
        juce::AudioBuffer<float> in (2, 512), buffer (2, 512);
        fillTestSignal (in, 48000.0, b * 512);
        buffer.makeCopyOf (in);
        p.processBlockBypassed (buffer, midi);
        ASSERT_TRUE (isExactly (buffer, in));
    }

    // State 0 shows the matcher never received a bypassed block.
    EXPECT_EQ (p.getMatchSnapshot().state, 0) << "no block was matched";
}

TEST (AudioCallback, NothingHostedPassesTheInputAndStillMatches)
{
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    VantrelProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> first (2, 512), firstIn (2, 512);
    fillTestSignal (firstIn, 48000.0, 0);
    first.makeCopyOf (firstIn);
    p.processBlock (first, midi);
    // The reset's fade-in ramps across the first block: sample 100 is the input times 100 / 512 ≈
    // 0.195.
    EXPECT_NEAR (first.getSample (0, 100), firstIn.getSample (0, 100) * 100.0f / 512.0f, 1.0e-6f)
        << "the reset's fade-in still runs";

    for (int b = 1; b < 10; ++b)
    {
        juce::AudioBuffer<float> in (2, 512), buffer (2, 512);
        fillTestSignal (in, 48000.0, b * 512);
        buffer.makeCopyOf (in);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (isExactly (buffer, in)) << "block " << b;
    }

    // State 2 means the dry signal is being measured.
    EXPECT_EQ (p.getMatchSnapshot().state, 2) << "the dry signal is measured";
}

TEST (AudioCallback, TheHostedEffectGetsTheHostsPlayHead)
{
    struct PlayingHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            // Each read is counted. The counter is mutable and atomic because getPosition is const
            // and is called from the processing path.
            ++reads;
            PositionInfo info;
            info.setIsPlaying (true);
            return info;
        }
        mutable std::atomic<int> reads { 0 };
    } head;

    HostedRig rig ("Test Gain");
    rig.processor->setPlayHead (&head);
    rig.run (512);

    EXPECT_GE (head.reads.load(), 1) << "the host's transport is read every block";
    // The processor passes the host's play head on to the hosted instance, not a copy or wrapper
    // of it.
    EXPECT_EQ (rig.processor->getHostedInstance()->getPlayHead(), &head);

    rig.processor->setPlayHead (nullptr);
    rig.run (512);
    // Clearing the host's play head clears the hosted instance's as well.
    EXPECT_EQ (rig.processor->getHostedInstance()->getPlayHead(), nullptr);
}
