#include "ThreeBandCrossover.h"

namespace
{
enum StageIndex
{
    low1,
    low2,
    high1,
    high2,
    lowAllpass
};

// Topology-preserving one-pole low-pass.
inline float runStage (CrossoverChannelState::Stage& s, float x) noexcept
{
    const float v = (x - s.state) * s.coefficient;
    const float y = v + s.state;
    s.state = y + v;
    return y;
}

double clampCorner (double hz, double sampleRate)
{
    return juce::jlimit (10.0, 0.49 * sampleRate, hz);
}

float onePoleCoefficient (float hz, double sampleRate)
{
    const double g = std::tan (juce::MathConstants<double>::pi * clampCorner (hz, sampleRate) / sampleRate);
    return (float) (g / (1.0 + g));
}
} // namespace

ThreeBandCrossover::ThreeBandCrossover()
{
    highAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
}

void ThreeBandCrossover::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const int channels = juce::jmax (1, numChannels);
    channelStates.resize ((size_t) channels);

    const juce::dsp::ProcessSpec spec { sampleRate, 512, (juce::uint32) channels };
    lowSplit.prepare (spec);
    highSplit.prepare (spec);
    highAllpass.prepare (spec);
    highAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);

    updateCoefficients();
    reset();
}

void ThreeBandCrossover::setFrequencies (float requestedLowHz, float requestedHighHz)
{
    const auto top = (float) (0.49 * sampleRate);
    lowHz = requestedLowHz < 20.0f ? 20.0f : juce::jmin (top, requestedLowHz);
    highHz = requestedHighHz < lowHz ? lowHz : juce::jmin (top, requestedHighHz);
}

void ThreeBandCrossover::updateCoefficients()
{
    const float lowG = onePoleCoefficient (lowHz, sampleRate);
    const float highG = onePoleCoefficient (highHz, sampleRate);

    for (auto& channel : channelStates)
    {
        channel.stages[low1].coefficient = lowG;
        channel.stages[low2].coefficient = lowG;
        channel.stages[high1].coefficient = highG;
        channel.stages[high2].coefficient = highG;
        channel.stages[lowAllpass].coefficient = highG;
    }

    // The same clamp as the one-pole stages: between a sample-rate change and the new frequencies
    // the stored ones may lie above the new Nyquist frequency.
    lowSplit.setCutoffFrequency ((float) clampCorner (lowHz, sampleRate));
    highSplit.setCutoffFrequency ((float) clampCorner (highHz, sampleRate));
    highAllpass.setCutoffFrequency ((float) clampCorner (highHz, sampleRate));
}

void ThreeBandCrossover::reset()
{
    for (auto& channel : channelStates)
        for (auto& stage : channel.stages)
            stage.state = 0.0f;

    lowSplit.reset();
    highSplit.reset();
    highAllpass.reset();
}

void ThreeBandCrossover::split (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& low,
                                juce::AudioBuffer<float>& mid, juce::AudioBuffer<float>& high, int numSamples)
{
    const int channels = juce::jmin (input.getNumChannels(),
                                     juce::jmin (low.getNumChannels(), mid.getNumChannels(), high.getNumChannels()),
                                     (int) channelStates.size());
    const int n = juce::jmin (numSamples, input.getNumSamples(), low.getNumSamples(),
                              juce::jmin (mid.getNumSamples(), high.getNumSamples()));

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = input.getReadPointer (ch);
        float* lo = low.getWritePointer (ch);
        float* mi = mid.getWritePointer (ch);
        float* hi = high.getWritePointer (ch);
        auto& st = channelStates[(size_t) ch].stages;

        if (slopeIndex == 0)
        {
            for (int i = 0; i < n; ++i)
            {
                const float x = in[i];
                const float l = runStage (st[low1], x);
                const float rest = x - l;
                const float m = runStage (st[high1], rest);
                lo[i] = l;
                mi[i] = m;
                hi[i] = rest - m;
            }
        }
        else if (slopeIndex == 1)
        {
            for (int i = 0; i < n; ++i)
            {
                const float x = in[i];
                const float a = runStage (st[low1], x);
                const float l = runStage (st[low2], a);
                const float rest = 2.0f * a - x - l;
                const float b = runStage (st[high1], rest);
                const float m = runStage (st[high2], b);
                const float t = runStage (st[lowAllpass], l);
                lo[i] = 2.0f * t - l;
                mi[i] = m;
                hi[i] = 2.0f * b - rest - m;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                float l = 0.0f, rest = 0.0f, m = 0.0f, h = 0.0f;
                lowSplit.processSample (ch, in[i], l, rest);
                highSplit.processSample (ch, rest, m, h);
                lo[i] = highAllpass.processSample (ch, l);
                mi[i] = m;
                hi[i] = h;
            }
        }
    }

    lowSplit.snapToZero();
    highSplit.snapToZero();
    highAllpass.snapToZero();
}
