// Vantrel.vst3 driven as a Linux host drives it: prepare, release, save and restore arrive on the
// host's thread while Vantrel's own message thread restores and installs the hosted effect.

#include "HostStateDocuments.h"
#include "processor/RestoreWait.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace vantrel::test;

namespace
{
// Ends the process when the test does not finish in time: a host frozen by a deadlock would
// otherwise wait for the test runner's limit and say nothing about where it hung.
class HangWatchdog
{
public:
    explicit HangWatchdog (int seconds)
        : thread ([this, seconds]
                  {
                      for (int i = 0; i < seconds * 10 && ! finished.load(); ++i)
                          std::this_thread::sleep_for (std::chrono::milliseconds (100));

                      if (! finished.load())
                      {
                          std::fprintf (stderr, "the host's calls into Vantrel.vst3 hung\n");
                          std::fflush (stderr);
                          std::_Exit (3);
                      }
                  })
    {
    }

    ~HangWatchdog()
    {
        finished.store (true);
        thread.join();
    }

private:
    std::atomic<bool> finished { false };
    std::thread thread;
};

// A Vantrel state naming the Latency fixture with the given bands, level matching off.
juce::MemoryBlock vantrelStateHostingLatency (int mask, float lowHz, float highHz)
{
    juce::XmlElement saved ("VANTREL_STATE");
    saved.setAttribute ("version", 1);
    saved.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 0);
    auto* bands = saved.createNewChildElement ("BANDS");
    bands->setAttribute ("lo", lowHz);
    bands->setAttribute ("hi", highHz);
    bands->setAttribute ("mask", mask);
    bands->setAttribute ("slope", 24);
    saved.addChildElement (describeFixtureInUserVst3 ("Test Latency").createXml().release());
    return asHostState (wrapXml (saved));
}

bool isExactly (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

constexpr float minus6dB = 0.501187f;

// The first sample, as "channel c sample i", at which the output is not the input at the gain.
juce::String firstSampleNotAtGain (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                   float gain)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (ch, i) - input.getSample (ch, i) * gain) > 1e-5f)
                return "channel " + juce::String (ch) + " sample " + juce::String (i);

    return {};
}

// Vantrel.vst3 prepared for a render off real time, a state naming the Gain fixture at -6 dB just set.
std::unique_ptr<juce::AudioPluginInstance> loadVantrelForAnExportRightAfterARestore (int blockSize)
{
    const auto state = vantrelStateHostingGain (-6.0f);
    auto vantrel = loadVantrel (44100.0, blockSize);

    if (vantrel != nullptr)
    {
        vantrel->setNonRealtime (true);
        vantrel->prepareToPlay (44100.0, blockSize);
        vantrel->setStateInformation (state.getData(), (int) state.getSize());
    }

    return vantrel;
}

// Renders blocks of a sine on a thread of the host's own, as a bounce does, and hands each block's
// output, input and time to `look`. Meanwhile the message thread runs, or is held until the end.
void renderOnAThreadOfItsOwn (juce::AudioProcessor& vantrel, int blocks, bool messageThreadRuns,
                              const std::function<void (int, const juce::AudioBuffer<float>&,
                                                        const juce::AudioBuffer<float>&, double)>& look)
{
    std::atomic<bool> rendered { false };

    std::thread render ([&]
                        {
                            const int blockSize = vantrel.getBlockSize();
                            juce::AudioBuffer<float> buffer (2, blockSize);
                            juce::MidiBuffer midi;

                            for (int block = 0; block < blocks; ++block)
                            {
                                fillSine (buffer, 44100.0, 441.0, 0.5f, block * blockSize);
                                const juce::AudioBuffer<float> input (buffer);
                                const auto start = std::chrono::steady_clock::now();
                                vantrel.processBlock (buffer, midi);
                                look (block, buffer, input, millisecondsSince (start));
                            }

                            rendered.store (true);
                        });

    if (messageThreadRuns)
    {
        EXPECT_TRUE (pumpUntil ([&] { return rendered.load(); }, 60000));
    }

    render.join();
}
} // namespace

TEST (HostThreads, PrepareSaveAndRestoreFromTheHostWhileVantrelInstallsNeverHang)
{
    HangWatchdog watchdog (60);
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    const juce::MemoryBlock states[] = { vantrelStateHostingGain (-6.0f), vantrelStateHostingGain (-20.0f) };
    const float gains[] = { 0.501187f, 0.1f };

    auto vantrel = loadVantrel();
    ASSERT_NE (vantrel, nullptr);
    vantrel->prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    constexpr int rounds = 12;

    for (int round = 0; round < rounds; ++round)
    {
        const auto& state = states[round % 2];
        vantrel->setStateInformation (state.getData(), (int) state.getSize());

        // While Vantrel's message thread takes the restore, the host activates, saves and plays.
        for (int k = 0; k < 6; ++k)
        {
            vantrel->releaseResources();
            vantrel->prepareToPlay (44100.0, k % 2 == 0 ? 256 : 512); // ends on 512

            juce::MemoryBlock saved;
            vantrel->getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 0u);

            juce::AudioBuffer<float> buffer (2, 256);
            fillSine (buffer, 44100.0, 441.0, 0.5f);
            vantrel->processBlock (buffer, midi);
            pumpMessages (1);
        }
    }

    // Every restore ends in an install; the last one's effect is what the audio goes through.
    const float expected = gains[(rounds - 1) % 2];
    bool settled = false;

    for (int attempt = 0; attempt < 200 && ! settled; ++attempt)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 44100.0, 441.0, 0.5f);
        const juce::AudioBuffer<float> input (buffer);
        vantrel->processBlock (buffer, midi);
        settled = std::abs (buffer.getSample (0, 100) - input.getSample (0, 100) * expected) < 1e-5f
                  && std::abs (buffer.getSample (1, 300) - input.getSample (1, 300) * expected) < 1e-5f;
        pumpMessages (50);
    }

    EXPECT_TRUE (settled) << "the last restored gain never reached the audio";
    vantrel->releaseResources();
}

TEST (HostThreads, AnOfflineRenderBesideBandEditsAndLatencyChangesWaitsBrieflyAndHasNoDryBlock)
{
    // A bounce: blocks back to back off real time, while the host's GUI thread sets a state with
    // other bands every 100 ms and the hosted effect reports a new latency every 20 blocks.
    HangWatchdog watchdog (120);
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv drift ("VANTREL_FIXTURE_LATENCY_DRIFT", juce::String ("20"));
    constexpr int blockSize = 4096;

    const juce::MemoryBlock states[] = { vantrelStateHostingLatency (2, 300.0f, 3000.0f),
                                         vantrelStateHostingLatency (5, 200.0f, 2000.0f) };

    auto vantrel = loadVantrel (44100.0, blockSize);
    ASSERT_NE (vantrel, nullptr);
    vantrel->setNonRealtime (true);
    vantrel->prepareToPlay (44100.0, blockSize);
    vantrel->setStateInformation (states[0].getData(), (int) states[0].getSize());

    juce::MidiBuffer midi;
    int position = 0;
    const auto renderBlock = [&] (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& input)
    {
        fillSine (input, 44100.0, 441.0, 0.5f, position);
        position += blockSize;
        buffer.makeCopyOf (input, true);
        vantrel->processBlock (buffer, midi);
        return ! isExactly (buffer, input);
    };

    // Until the effect is in, the input passes as it should; its install reports the latency.
    juce::AudioBuffer<float> buffer (2, blockSize), input (2, blockSize);
    ASSERT_TRUE (pumpUntil ([&] { return renderBlock (buffer, input) && vantrel->getLatencySamples() > 0; }, 20000))
        << "the effect never came in";

    std::atomic<bool> rendering { true };
    std::atomic<int> blocks { 0 }, dryBlocks { 0 };
    std::atomic<double> longestBlockMs { 0.0 };

    std::thread render ([&]
                        {
                            juce::AudioBuffer<float> out (2, blockSize), in (2, blockSize);

                            while (rendering.load())
                            {
                                const auto start = std::chrono::steady_clock::now();
                                const bool processed = renderBlock (out, in);
                                longestBlockMs.store (juce::jmax (longestBlockMs.load(), millisecondsSince (start)));
                                ++blocks;

                                if (! processed)
                                    ++dryBlocks;
                            }
                        });

    double longestStateMs = 0.0;
    std::set<int> latencies;

    for (int edit = 1; edit <= 20; ++edit)
    {
        const auto& state = states[edit % 2];
        const auto start = std::chrono::steady_clock::now();
        vantrel->setStateInformation (state.getData(), (int) state.getSize());
        longestStateMs = juce::jmax (longestStateMs, millisecondsSince (start));
        pumpMessages (100);
        latencies.insert (vantrel->getLatencySamples());
    }

    rendering.store (false);
    render.join();

    // Generous bounds for a loaded machine; the lock without a hand-over let waits run for seconds.
    EXPECT_LT (longestStateMs, 2000.0);
    EXPECT_LT (longestBlockMs.load(), 2000.0);
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (dryBlocks.load(), 0) << "of " << blocks.load() << " rendered blocks";
    EXPECT_TRUE (latencies.count (32) == 1 && latencies.count (64) == 1)
        << "the hosted effect's latency changes never reached the host";

    vantrel->releaseResources();
}

TEST (HostThreads, AnOfflineRenderStartedRightAfterARestoreHasNoDryBlock)
{
    // An export right after the project was loaded: the state, then the render at once from the
    // host's render thread, while the host's message thread, which is Vantrel's, runs on.
    HangWatchdog watchdog (60);
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    constexpr int blocks = 200;

    auto vantrel = loadVantrelForAnExportRightAfterARestore (512);
    ASSERT_NE (vantrel, nullptr);

    std::vector<int> dryBlocks;
    juce::StringArray wrongBlocks;

    renderOnAThreadOfItsOwn (*vantrel, blocks, true,
                             [&] (int block, const auto& output, const auto& input, double)
                             {
                                 // The first block fades in from the prepare and the install.
                                 if (secondHalfLevelRatio (output, input) > 0.6f)
                                     dryBlocks.push_back (block);
                                 else if (const auto wrong = firstSampleNotAtGain (output, input, minus6dB);
                                          block > 0 && wrong.isNotEmpty())
                                     wrongBlocks.add ("block " + juce::String (block) + " " + wrong);
                             });

    EXPECT_TRUE (dryBlocks.empty()) << dryBlocks.size() << " of " << blocks << " blocks dry, the first of them block "
                                    << (dryBlocks.empty() ? -1 : dryBlocks.front());
    EXPECT_TRUE (wrongBlocks.isEmpty()) << "not at -6 dB: " << wrongBlocks.joinIntoString (", ");
    vantrel->releaseResources();
}

TEST (HostThreads, AnOfflineRenderWhileTheMessageThreadIsHeldWaitsOnlyInItsFirstBlock)
{
    // A host whose message thread waits for the render to end: the restore cannot land meanwhile.
    // The render's first block waits for it up to the bound, the others pass the input at once,
    // and once the message thread runs again the restored effect is heard.
    HangWatchdog watchdog (120);
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    constexpr int blocks = 20;

    auto vantrel = loadVantrelForAnExportRightAfterARestore (512);
    ASSERT_NE (vantrel, nullptr);

    std::vector<double> blockMs;
    int unchangedBlocks = 0;

    renderOnAThreadOfItsOwn (*vantrel, blocks, false,
                             [&] (int, const auto& output, const auto& input, double ms)
                             {
                                 blockMs.push_back (ms);

                                 if (isExactly (output, input))
                                     ++unchangedBlocks;
                             });

    ASSERT_EQ (blockMs.size(), (size_t) blocks);
    EXPECT_GE (blockMs[0], RestoreWait::maxWaitMs - 50.0) << "the first block did not wait for the restore";
    EXPECT_LT (blockMs[0], RestoreWait::maxWaitMs + 3000.0);

    for (int block = 1; block < blocks; ++block)
        EXPECT_LT (blockMs[(size_t) block], RestoreWait::maxWaitMs / 2.0) << "block " << block << " waited too";

    // All but the first, which fades in from the prepare.
    EXPECT_EQ (unchangedBlocks, blocks - 1) << "the blocks after the wait pass the input";

    // With the message thread running again, the restore lands and the render hears it.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int position = blocks * 512;
    const auto atMinus6dB = [&]
    {
        fillSine (buffer, 44100.0, 441.0, 0.5f, position);
        position += 512;
        const juce::AudioBuffer<float> input (buffer);
        vantrel->processBlock (buffer, midi);
        return firstSampleNotAtGain (buffer, input, minus6dB).isEmpty();
    };

    EXPECT_TRUE (pumpUntil (atMinus6dB, 20000)) << "the restore never landed";
    vantrel->releaseResources();
}
