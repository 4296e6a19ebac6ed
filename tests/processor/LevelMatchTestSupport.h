#pragma once

// Helpers shared by the band, level-match and settle tests.

#include "TestSupport.h"
#include "processor/VantrelProcessor.h"

namespace vantrel::test
{
// The log's texts (without time and thread tag) that contain the text.
inline juce::StringArray logLinesContaining (const juce::String& text)
{
    juce::StringArray found;
    for (const auto& line : readLogTexts())
        if (line.contains (text))
            found.add (line);
    return found;
}

// Counts the processor's change messages (they arrive through the message loop).
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b)
    {
        pumpMessages (20); // the constructor's own message goes out first
        broadcaster.addChangeListener (this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// Drives the level matcher block by block as the audio callback would: a sine at the input with a
// known peak, an "effect" that is a plain gain, the matcher on the result.
struct MatchDriver
{
    explicit MatchDriver (double rate = 48000.0, int block = 512) : sampleRate (rate), blockSize (block)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // One block; returns the output the host would get. effectOutput keeps what went into the matcher.
    juce::AudioBuffer<float> run (float inputPeak, float effectGain, bool effectOutputUsed = true)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // 1 kHz at 48 kHz reaches its peak exactly at sample 12 of every period.
        fillSine (buffer, sampleRate, 1000.0, inputPeak, position);
        position += blockSize;
        buffer.applyGain (effectGain);
        effectOutput.makeCopyOf (buffer);
        processor.applyLevelMatch (buffer, inputPeak, blockSize, effectOutputUsed);
        return buffer;
    }

    void runFor (double seconds, float inputPeak, float effectGain)
    {
        for (int i = 0; i < blocksIn (seconds); ++i)
            run (inputPeak, effectGain);
    }

    int blocksIn (double seconds) const { return (int) std::ceil (seconds * sampleRate / blockSize); }

    // Two seconds of an effect 6 dB louder than its input: the matcher then holds -6 dB.
    void holdMinusSixDb()
    {
        runFor (2.0, 0.5f, 2.0f);
        ASSERT_EQ (snapshot().state, 3);
    }

    MatchSnapshot snapshot() const { return processor.getMatchSnapshot(); }

    VantrelProcessor processor;
    double sampleRate;
    int blockSize;
    int position = 0;
    juce::AudioBuffer<float> effectOutput;
};

// The gain the matcher applied to sample i of its last block.
inline float appliedGainAt (const MatchDriver& d, const juce::AudioBuffer<float>& out, int i)
{
    return out.getSample (0, i) / d.effectOutput.getSample (0, i);
}
} // namespace vantrel::test
