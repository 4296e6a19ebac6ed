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

// Splits a buffer into low, mid and high bands at 6, 12 or 24 dB per octave.
class ThreeBandCrossover
{
public:
    ThreeBandCrossover();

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
