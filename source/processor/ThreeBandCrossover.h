#pragma once

#include <juce_dsp/juce_dsp.h>
#include <vector>

// Five one-pole stages per channel: low 1, low 2 (at lowHz), high 1, high 2 (at highHz),
// and the low band's allpass stage (at highHz).
struct CrossoverChannelState
{
    struct Stage
    {
        float coefficient = 0.5f;
        float state = 0.0f;
    };

    Stage stages[5];
};

// Splits a buffer into low, mid and high bands at 6, 12 or 24 dB per octave. At 6 dB the bands add
// up to the input; at 12 and 24 dB they add up to an allpass of it.
class ThreeBandCrossover
{
public:
    ThreeBandCrossover();

    // Sizes the channel states and the filters for a sample rate and channel count (at least one),
    // then clears every memory. Allocates: not for the audio thread.
    void prepare (double newSampleRate, int numChannels);

    // Takes the crossover frequencies as requested and keeps them where the filters work:
    // low within [20 Hz, 0.49 x sampleRate], high within [low, 0.49 x sampleRate].
    void setFrequencies (float requestedLowHz, float requestedHighHz);

    void updateCoefficients();
    void reset();
    void split (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& low,
                juce::AudioBuffer<float>& mid, juce::AudioBuffer<float>& high, int numSamples);

    double sampleRate = 44100.0;
    int slopeIndex = 2;
    float lowHz = 120.0f;
    float highHz = 2000.0f;
    std::vector<CrossoverChannelState> channelStates;
    juce::dsp::LinkwitzRileyFilter<float> lowSplit;
    juce::dsp::LinkwitzRileyFilter<float> highSplit;
    juce::dsp::LinkwitzRileyFilter<float> highAllpass;
};
