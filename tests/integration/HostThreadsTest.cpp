// Vantrel.vst3 driven as a Linux host drives it: prepare, release, save and restore arrive on the
// host's thread while Vantrel's own message thread restores and installs the hosted effect.

#include "HostStateDocuments.h"

#include <atomic>
#include <cstdio>
#include <thread>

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
