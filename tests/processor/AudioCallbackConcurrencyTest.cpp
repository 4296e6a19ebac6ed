// The audio callback running on a thread of its own, as a host runs it, while the message thread
// saves, polls and installs.

#include "AudioCallbackTestSupport.h"
#include "Sanitizers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace vantrel::test;

namespace
{
// Feeds the processor 64-sample blocks of one steady signal as fast as it takes them, or paced
// at 48 kHz as a sound card asks for them: a block that ends early waits for the next period, one
// that ends late starts the next at once.
class AudioThread
{
public:
    explicit AudioThread (VantrelProcessor& p, bool pacedAt48kHz = false)
        : processor (p), paced (pacedAt48kHz), thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> dryBlocks { 0 }; // blocks that came back as the input, bit for bit

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (64.0 / 48000.0));
        juce::AudioBuffer<float> input (2, 64), buffer (2, 64);
        fillSine (input, 48000.0, 750.0, 0.25f); // 64 samples hold exactly one period
        juce::MidiBuffer midi;
        auto next = Clock::now();

        while (running.load())
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            ++blocks;

            bool same = true;
            for (int ch = 0; ch < 2 && same; ++ch)
                same = std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), 64 * sizeof (float)) == 0;

            if (same)
                ++dryBlocks;

            if (paced)
            {
                next += period;
                waitForTheNextPeriod (next);
            }
        }
    }

    static void waitForTheNextPeriod (std::chrono::steady_clock::time_point& next)
    {
        using Clock = std::chrono::steady_clock;

        if (Clock::now() >= next)
        {
            next = Clock::now();
            return;
        }

        // A sleep wakes up late by tens of microseconds; the last stretch is waited out awake.
        std::this_thread::sleep_until (next - std::chrono::microseconds (200));
        while (Clock::now() < next)
            std::this_thread::yield();
    }

    VantrelProcessor& processor;
    const bool paced;
    std::atomic<bool> running { true };
    std::thread thread;
};

// Holds the audio path's lock on a thread of its own, as the callback holds it for a block, until
// told to let go or until releaseWhen holds; gives up after three seconds.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (AudioPathLock& lock, std::function<bool()> releaseWhen = {})
        : thread ([this, &lock, releaseWhen]
                  {
                      const AudioPathLock::ScopedLockType sl (lock);
                      held.signal();
                      const auto start = juce::Time::getMillisecondCounter();

                      while (! letGo.load() && ! (releaseWhen && releaseWhen()))
                      {
                          if (juce::Time::getMillisecondCounter() - start > 3000)
                          {
                              gaveUp.store (true);
                              break;
                          }

                          juce::Thread::sleep (2);
                      }
                  })
    {
        held.wait (-1);
    }

    ~LockHeldElsewhere() { release(); }

    // True when the lock was let go on request or on its condition, before the holder gave up.
    bool release()
    {
        letGo.store (true);
        if (thread.joinable())
            thread.join();
        return ! gaveUp.load();
    }

private:
    juce::WaitableEvent held;
    std::atomic<bool> letGo { false }, gaveUp { false };
    std::thread thread;
};

juce::MemoryBlock stateWithBands (const BandSettings& b)
{
    juce::XmlElement saved ("VANTREL_STATE");
    saved.setAttribute ("version", 1);
    auto* bands = saved.createNewChildElement ("BANDS");
    bands->setAttribute ("lo", b.lowHz);
    bands->setAttribute ("hi", b.highHz);
    bands->setAttribute ("mask", b.mask);
    bands->setAttribute ("slope", b.slopeDbPerOctave);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (saved, block);
    return block;
}

void installGain (VantrelProcessor& processor, float gainDb)
{
    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description, 48000.0, 64);
    ASSERT_NE (instance, nullptr);
    findParameter (*instance, "Gain")->setValueNotifyingHost (gainFixtureValue (gainDb));
    processor.installHostedPlugin (std::move (instance), description, {}, true, processor.getGeneration());
}
} // namespace

TEST (AudioCallbackConcurrency, SavingAndPollingNeverPassTheDryInput)
{
    HostedRig rig ("Test Gain", true, 48000.0, 64);
    rig.setParameter ("Gain", gainFixtureValue (-6.0f));
    rig.run (64);

    AudioThread audio (*rig.processor);

    // What a host's autosave and the editor's poll do, over and over, for as long as the audio
    // thread needs to run a fair number of blocks beside them (a loaded machine may start it late).
    for (int i = 0; i < 400 || (audio.blocks.load() <= 100 && i < 400000); ++i)
    {
        juce::MemoryBlock state;
        rig.processor->getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);
        juce::ignoreUnused (rig.processor->getBandSettings(), rig.processor->getMatchSnapshot(),
                            rig.processor->getHostedEffectName(), rig.processor->getHostedInstance());
    }

    audio.stop();
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_EQ (audio.dryBlocks.load(), 0) << "of " << audio.blocks.load() << " blocks";
}

TEST (AudioCallbackConcurrency, AnInstallsTrimIsMeasuredOnTheNewEffectAlone)
{
    // Level matching on; the window is short so that each install reaches a held trim quickly.
    ScopedEnv window ("VANTREL_MATCH_WINDOW_MS", juce::String ("100"));
    HostedRig rig ("Test Gain", true, 48000.0, 64, true);
    AudioThread audio (*rig.processor);

    for (int round = 0; round < 12; ++round)
    {
        // Each effect is 24 dB apart from the one it replaces, so a block of the outgoing effect
        // measured for the incoming one moves its trim by far more than the tolerance.
        const float gainDb = round % 2 == 0 ? 12.0f : -12.0f;
        installGain (*rig.processor, gainDb);

        // The trim held before the install may still show for a moment; a wrong one stays.
        const auto heldRight = [&]
        {
            const auto s = rig.processor->getMatchSnapshot();
            return s.state == 3 && std::abs (s.trimDb + gainDb) < 0.2f;
        };
        EXPECT_TRUE (pumpUntil (heldRight, 3000))
            << "round " << round << ": holding " << rig.processor->getMatchSnapshot().trimDb << " dB for a "
            << gainDb << " dB effect";
    }
}

// A waiter for the audio path's lock gets it as soon as the block in progress ends, however fast
// the blocks follow; off real time the callback waits for it instead of passing the block dry.
class AudioPathLockHandOver : public testing::TestWithParam<bool>
{
};

TEST_P (AudioPathLockHandOver, BandChangesBesideBlocksBackToBack)
{
    const bool offline = GetParam();
    HostedRig rig ("Test Gain", true, 48000.0, 64);
    rig.setParameter ("Gain", gainFixtureValue (-6.0f));
    rig.processor->setNonRealtime (offline);
    rig.run (64);

    AudioThread audio (*rig.processor);

    while (audio.blocks.load() < 100)
        std::this_thread::yield();

    double longestWaitMs = 0.0;

    for (int change = 0; change < 40; ++change)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.processor->setBands (200.0f, 2000.0f, change % 2 == 0 ? 2 : 7, 24);
        longestWaitMs = juce::jmax (longestWaitMs, std::chrono::duration<double, std::milli> (
                                                       std::chrono::steady_clock::now() - start)
                                                       .count());
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    audio.stop();

    // Generous for a loaded machine: the lock without a hand-over let a waiter wait for seconds.
    EXPECT_LT (longestWaitMs, 2000.0);

    if (offline)
    {
        EXPECT_EQ (audio.dryBlocks.load(), 0) << "of " << audio.blocks.load() << " blocks";
    }
}

INSTANTIATE_TEST_SUITE_P (RealTimeAndOffline, AudioPathLockHandOver, testing::Bool(),
                          [] (const auto& info) { return info.param ? "Offline" : "RealTime"; });

// A call that leaves what the audio path reads as it is does not wait for the audio path's lock,
// and an install waits for it only to swap: each runs here while the lock is held elsewhere.
TEST (AudioPathLockSections, ChangesThatLeaveTheAudioPathAloneDoNotWaitForIt)
{
    HostedRig rig ("Test Latency", true, 48000.0, 512);
    auto& processor = *rig.processor;
    processor.setBands (300.0f, 3000.0f, 2, 12);
    rig.run (512);

    {
        LockHeldElsewhere held (processor.getAudioCallbackLock());
        const auto b = processor.getBandSettings();
        processor.setBands (b.lowHz, b.highHz, b.mask, b.slopeDbPerOctave);
        EXPECT_TRUE (held.release()) << "bands set to what they are waited for the lock";
    }

    {
        LockHeldElsewhere held (processor.getAudioCallbackLock());
        const auto state = stateWithBands (processor.getBandSettings());
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (held.release()) << "a saved state with the bands it has waited for the lock";
    }

    {
        LockHeldElsewhere held (processor.getAudioCallbackLock());
        processor.audioProcessorChanged (processor.getHostedInstance(),
                                         juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true));
        processor.handleAsyncUpdate();
        EXPECT_TRUE (held.release()) << "a report of the latency it has waited for the lock";
    }

    {
        // Let go once the new instance is being prepared: an install that waits for the lock
        // before it prepares never gets there.
        const auto preparing = [] { return readLogTexts ("install: prepareToPlay \"Test Gain\"").size(); };
        const int before = preparing();
        LockHeldElsewhere held (processor.getAudioCallbackLock(), [&] { return preparing() > before; });
        installGain (processor, -6.0f);
        EXPECT_TRUE (held.release()) << "the install waited for the lock before preparing its instance";
    }

    EXPECT_EQ (processor.getHostedEffectName(), "Test Gain");
}

namespace
{
struct RealTimeChangeCase
{
    int busyPercent;  // of each block, spent inside the hosted effect
    bool stateRecall; // a saved state with other bands, else other corners from the page
};
} // namespace

// In real time a change of the audio path takes the lock in the gap between two blocks, so the
// blocks around it are processed; under a heavy effect it still gets the lock within a few blocks.
class RealTimeAudioPathChange : public testing::TestWithParam<RealTimeChangeCase>
{
};

TEST_P (RealTimeAudioPathChange, PassesNoBlockDryAndWaitsAFewBlocksAtMost)
{
    const auto [busyPercent, stateRecall] = GetParam();
    ScopedEnv burn ("VANTREL_FIXTURE_BURN_PERCENT", juce::String (busyPercent));
    HostedRig rig ("Test Burn", true, 48000.0, 64);
    auto& processor = *rig.processor;
    processor.setBands (200.0f, 2000.0f, 2, 24);
    rig.run (64);

    AudioThread audio (processor, true);

    while (audio.blocks.load() < 50)
        std::this_thread::yield();

    const juce::MemoryBlock states[] = { stateWithBands ({ 200.0f, 2000.0f, 2, 24, 0 }),
                                         stateWithBands ({ 300.0f, 3000.0f, 5, 24, 0 }) };
    constexpr int changes = 50;
    std::vector<int> waitBlocks; // blocks that ended while each change waited for the lock
    double longestWaitMs = 0.0;
    const int dryBefore = audio.dryBlocks.load();

    for (int change = 1; change <= changes; ++change)
    {
        const int blocksBefore = audio.blocks.load();
        const auto start = std::chrono::steady_clock::now();

        if (stateRecall)
            processor.setStateInformation (states[change % 2].getData(), (int) states[change % 2].getSize());
        else if (change % 2 == 0)
            processor.setBands (200.0f, 2000.0f, 2, 24);
        else
            processor.setBands (300.0f, 3000.0f, 2, 24);

        longestWaitMs = juce::jmax (longestWaitMs, std::chrono::duration<double, std::milli> (
                                                       std::chrono::steady_clock::now() - start)
                                                       .count());
        waitBlocks.push_back (audio.blocks.load() - blocksBefore);
        pumpMessages (60); // the page's poll
    }

    audio.stop();
    const int dryBlocks = audio.dryBlocks.load() - dryBefore;
    const int longestWaitBlocks = *std::max_element (waitBlocks.begin(), waitBlocks.end());
    const auto longWaits = std::count_if (waitBlocks.begin(), waitBlocks.end(), [] (int b) { return b > 3; });
    const auto settings = processor.getBandSettings();
    EXPECT_TRUE (stateRecall ? settings.mask == 2 : juce::approximatelyEqual (settings.lowHz, 200.0f));

    std::printf ("%d %% busy, %s: %d dry of %d blocks in %d changes; longest wait %d blocks, %.2f ms\n",
                 busyPercent, stateRecall ? "state recall" : "corners", dryBlocks, audio.blocks.load(), changes,
                 longestWaitBlocks, longestWaitMs);

    // Not starved: the lock without a hand-over let a waiter wait for seconds.
    EXPECT_LT (longestWaitMs, 2000.0);

    // Under a sanitizer the callback's own work and each change's section take several times as
    // long, so the blocks run back to back and a section may span more than one of them: the
    // counts below say nothing there, and only the above is checked.
    if (VANTREL_UNDER_SANITIZER)
        return;

    // Only a block that starts inside a change's own short section may pass dry; a waiter that
    // shut the callback out until it woke up passed up to one block dry in every change. With
    // little time left between blocks, a section often reaches into the next one. Margins for a
    // loaded machine, which may hold either thread up at any moment.
    EXPECT_LE (dryBlocks, busyPercent < 90 ? changes / 5 : changes / 2);

    // Not starved by the callback: the block in progress, one more that started before the waiter
    // stood in line, and one for the scheduler; now and then a waiter is held up for longer.
    EXPECT_LE (longWaits, changes / 5) << "waits of more than 3 blocks; the longest " << longestWaitBlocks;
}

INSTANTIATE_TEST_SUITE_P (BusyShares, RealTimeAudioPathChange,
                          testing::Values (RealTimeChangeCase { 60, false }, RealTimeChangeCase { 60, true },
                                           RealTimeChangeCase { 95, false }, RealTimeChangeCase { 95, true }),
                          [] (const testing::TestParamInfo<RealTimeChangeCase>& c)
                          {
                              return "Busy" + std::to_string (c.param.busyPercent)
                                     + (c.param.stateRecall ? "StateRecall" : "Corners");
                          });
