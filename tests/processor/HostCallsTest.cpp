#include "AudioCallbackTestSupport.h"

#include <atomic>
#include <thread>

using namespace vantrel::test;

namespace
{
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}
} // namespace

// "Test Thrower" halves the level, and throws from the calls named in VANTREL_FIXTURE_THROW.
TEST (HostCalls, WhatAHostedEffectThrowsStopsInsideTheProcessor)
{
    HostedRig rig ("Test Thrower");
    const auto halved = rig.run (512);
    ASSERT_NEAR (halved.getMagnitude (0, 512), 0.5f * rig.input.getMagnitude (0, 512), 1.0e-4f);

    {
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("process"));
        juce::AudioBuffer<float> output;
        EXPECT_NO_THROW (output = rig.run (512));
        EXPECT_EQ (largestDifference (output, rig.input), 0.0f) << "a block the effect threw in passes untouched";
    }

    {
        // The effect runs on the host's own channels here: what it wrote before it threw goes.
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("processed"));
        juce::AudioBuffer<float> output;
        EXPECT_NO_THROW (output = rig.run (512));
        EXPECT_EQ (largestDifference (output, rig.input), 0.0f) << "a block the effect wrote, then threw in";
    }

    {
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("getState"));
        juce::MemoryBlock saved;
        EXPECT_NO_THROW (rig.processor->getStateInformation (saved));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (xml->getChildByName ("PLUGIN"), nullptr);
        EXPECT_EQ (xml->getChildByName ("HOSTED_STATE"), nullptr);
    }

    {
        // Another block size: JUCE skips preparing a hosted effect again with the same settings.
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("prepare"));
        EXPECT_NO_THROW (rig.processor->prepareToPlay (rig.sampleRate, rig.blockSize / 2));
        EXPECT_TRUE (rig.processor->isPrepared());

        juce::AudioBuffer<float> silence (rig.channels(), 256);
        silence.clear();
        rig.run (silence); // the fade-in after a prepare

        juce::AudioBuffer<float> output;
        EXPECT_NO_THROW (output = rig.run (256));
        EXPECT_EQ (largestDifference (output, rig.input), 0.0f) << "with the effect out of the path, the input passes";
    }

    // Disarmed, the next prepare brings the effect back.
    rig.processor->prepareToPlay (rig.sampleRate, rig.blockSize);
    ASSERT_TRUE (rig.processor->isPrepared());
    rig.runSilence();
    const auto again = rig.run (512);
    EXPECT_NEAR (again.getMagnitude (0, 512), 0.5f * rig.input.getMagnitude (0, 512), 1.0e-4f);
}

// The processor is prepared after the host's prepare whatever the hosted effect did there: the
// next install is heard.
TEST (HostCalls, AnInstallAfterAThrowingHostedPrepareIsHeard)
{
    HostedRig rig ("Test Thrower");

    {
        // Another sample rate: JUCE skips preparing a hosted effect again with the same settings.
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("prepare"));
        EXPECT_NO_THROW (rig.processor->prepareToPlay (44100.0, rig.blockSize));
    }

    EXPECT_TRUE (rig.processor->isPrepared());
    rig.runSilence(); // the fade-in after a prepare
    const auto dry = rig.run (512);
    EXPECT_EQ (largestDifference (dry, rig.input), 0.0f) << "the effect that threw stays out of the path";

    rig.install ("Test Thrower");
    const auto heard = rig.run (512);
    EXPECT_NEAR (heard.getMagnitude (0, 512), 0.5f * rig.input.getMagnitude (0, 512), 1.0e-4f);
}

namespace
{
std::atomic<int> busTests { 0 };
std::atomic<int> busTestsWithoutMessageLock { 0 };

// Called by "Test Thrower" at its bus layout test, which the host's bus arrangement reaches.
void probeBusTest (const char* call)
{
    if (juce::String (call) != "buses")
        return;

    ++busTests;

    if (! juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
        ++busTestsWithoutMessageLock;
}
} // namespace

// A host changes the layout and prepares from a thread of its own: the hosted effect's buses are
// arranged with the message thread locked, as JUCE's VST3 hosting does itself for the prepare
// that follows.
TEST (HostCalls, HostedBusesAreArrangedWithTheMessageThreadLocked)
{
    HostedRig rig ("Test Thrower");
    rig.processor->releaseResources();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (rig.processor->setBusesLayout (mono));
    const ScopedEnv probe ("VANTREL_FIXTURE_PROBE",
                           juce::String ((juce::int64) reinterpret_cast<juce::pointer_sized_int> (&probeBusTest)));
    busTests = 0;
    busTestsWithoutMessageLock = 0;

    std::atomic<bool> done { false };
    std::thread host ([&] {
        rig.processor->prepareToPlay (44100.0, rig.blockSize);
        done = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 15000));
    host.join();

    EXPECT_TRUE (rig.processor->isPrepared());
    EXPECT_EQ (rig.processor->getHostedInstance()->getTotalNumOutputChannels(), 1);
    EXPECT_GT (busTests.load(), 0);
    EXPECT_EQ (busTestsWithoutMessageLock.load(), 0);
}
