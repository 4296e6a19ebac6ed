#pragma once

// A processor hosting one fixture, fed block by block as a host would, for the audio callback's
// tests and benchmark.

#include "TestSupport.h"
#include "processor/VantrelProcessor.h"

namespace vantrel::test
{
// Distinct signals on the two channels, continuous across blocks.
inline void fillTestSignal (juce::AudioBuffer<float>& buffer, double sampleRate, int startSample)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const double frequency = ch == 0 ? 1000.0 : 330.0;
        const float amplitude = ch == 0 ? 0.25f : 0.2f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency
                                                                   * (startSample + i) / sampleRate));
    }
}

// Installs a fixture the way a restore without saved state does (no preset choice, so its controls
// stay at their defaults). Level matching is off unless asked for, and the install's fade-in is a
// single block, which the constructor runs on silence.
struct HostedRig
{
    explicit HostedRig (const juce::String& fixture, bool stereo = true, double rate = 48000.0, int block = 512,
                        bool matching = false)
        : match ("VANTREL_MATCH", juce::String (matching ? "1" : "0")), sampleRate (rate), blockSize (block)
    {
        processor = std::make_unique<VantrelProcessor>();

        if (! stereo)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor->setBusesLayout (layout));
        }

        processor->prepareToPlay (sampleRate, blockSize);
        install (fixture);
    }

    ~HostedRig() { processor.reset(); }

    void install (const juce::String& fixture)
    {
        const auto description = describeFixture (fixture);
        processor->installHostedPlugin (createInstance (description, sampleRate, blockSize), description, {}, true,
                                        processor->getGeneration());
        EXPECT_NE (processor->getHostedInstance(), nullptr) << fixture;
        pumpMessages (30); // latency reports and the like arrive through the message loop
        runSilence();
    }

    int channels() const { return processor->getTotalNumOutputChannels(); }

    // The next n samples of the test signal through the processor; `input` keeps what went in.
    juce::AudioBuffer<float> run (int n)
    {
        input.setSize (channels(), n);
        fillTestSignal (input, sampleRate, position);
        position += n;
        juce::AudioBuffer<float> buffer (input);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Any buffer through the processor.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& in)
    {
        input.makeCopyOf (in);
        juce::AudioBuffer<float> buffer (in);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    void runSilence()
    {
        juce::AudioBuffer<float> silence (channels(), blockSize);
        silence.clear();
        run (silence);
    }

    void setParameter (const juce::String& name, float normalised)
    {
        auto* hosted = processor->getHostedInstance();
        ASSERT_NE (hosted, nullptr);
        auto* parameter = findParameter (*hosted, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (normalised);
    }

    ScopedEnv prefetch { "VANTREL_PREFETCH", juce::String ("0") };
    ScopedEnv match;
    ScopedEnv fade { "VANTREL_MATCH_FADE_MS", juce::String ("0") };
    double sampleRate;
    int blockSize;
    std::unique_ptr<VantrelProcessor> processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> input;
    int position = 0;
};

// The Gain fixture's control for a gain in dB (its range is -40 to +12 dB).
inline float gainFixtureValue (float db) { return (db + 40.0f) / 52.0f; }
} // namespace vantrel::test
