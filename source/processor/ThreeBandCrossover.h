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

// JUCE's Linkwitz-Riley filter (two TPT state-variable sections, coefficients as its update()
// computes them), with its states kept per channel so that a block runs several channels at once.
struct CrossoverLinkwitzRiley
{
    struct ChannelState
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

    void prepare (double newSampleRate, int numChannels);
    void setCutoffFrequency (float hz);
    void reset();

    double sampleRate = 44100.0;
    float cutoff = 2000.0f;
    float g = 0.0f, r2 = 0.0f, h = 0.0f;
    std::vector<ChannelState> states;
};

// Splits a buffer into low, mid and high bands at 6, 12 or 24 dB per octave. At 6 dB the bands add
// up to the input; at 12 and 24 dB they add up to an allpass of it.
class ThreeBandCrossover
{
public:
    // One output of splitInto: the sum of the bands in bandMask (bit 0 low, 1 mid, 2 high), added
    // in that order, written to the first channels of the buffer.
    struct BandSum
    {
        juce::AudioBuffer<float>* buffer = nullptr;
        int bandMask = 0;
    };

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

    // The split with its bands summed straight into up to three outputs; a band that no output
    // takes is not computed. Channels: the smallest of the input's, the outputs' and the states'.
    void splitInto (const juce::AudioBuffer<float>& input, const BandSum* sums, int numSums, int numSamples);

    double sampleRate = 44100.0;
    int slopeIndex = 2;
    float lowHz = 120.0f;
    float highHz = 2000.0f;
    std::vector<CrossoverChannelState> channelStates;
    CrossoverLinkwitzRiley lowSplit;
    CrossoverLinkwitzRiley highSplit;
    CrossoverLinkwitzRiley highAllpass;
};
