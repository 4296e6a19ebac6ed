// The audio callback running on a thread of its own, as a host runs it, while the message thread
// saves, polls and installs.

#include "AudioCallbackTestSupport.h"

#include <atomic>
#include <thread>

using namespace vantrel::test;

namespace
{
// Feeds the processor 64-sample blocks of one steady signal as fast as it takes them.
class AudioThread
{
public:
    explicit AudioThread (VantrelProcessor& p)
        : processor (p), thread ([this] { run(); })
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
        juce::AudioBuffer<float> input (2, 64), buffer (2, 64);
        fillSine (input, 48000.0, 750.0, 0.25f); // 64 samples hold exactly one period
        juce::MidiBuffer midi;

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
        }
    }

    VantrelProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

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
