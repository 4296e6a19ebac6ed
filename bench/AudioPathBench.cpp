// The audio path's per-block work: the crossover's split and the level matcher.
// "ns/sample/ch" is the time per sample and channel.

#include "processor/ThreeBandCrossover.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& buffer, float peak)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, peak * (random.nextFloat() * 2.0f - 1.0f));
}

void reportPerSampleAndChannel (benchmark::State& state)
{
    // Inverted rate in seconds; the 1e9 factor shows it in nanoseconds.
    state.counters["ns/sample/ch"] = benchmark::Counter (
        (double) blockSize * channels * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CrossoverSplit (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ThreeBandCrossover crossover;
    crossover.prepare (sampleRate, channels);
    crossover.slopeIndex = (int) state.range (0);
    crossover.setFrequencies (200.0f, 2000.0f);
    crossover.updateCoefficients();
    crossover.reset();

    juce::AudioBuffer<float> input (channels, blockSize), low (channels, blockSize), mid (channels, blockSize),
        high (channels, blockSize);
    fillNoise (input, 0.5f);

    for (auto _ : state)
    {
        crossover.split (input, low, mid, high, blockSize);
        benchmark::DoNotOptimize (low.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetLabel (juce::String ((int) state.range (0) == 0 ? 6 : ((int) state.range (0) == 1 ? 12 : 24)).toStdString()
                    + " dB/oct");
    reportPerSampleAndChannel (state);
}
BENCHMARK (BM_CrossoverSplit)->Arg (0)->Arg (1)->Arg (2);

// The matcher rescales its block, so every iteration starts from a fresh copy of the effect's
// output; BM_LevelMatchCopyOnly is that copy alone.
void BM_LevelMatchCopyOnly (benchmark::State& state)
{
    juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
    fillNoise (source, 1.0f);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerSampleAndChannel (state);
}
BENCHMARK (BM_LevelMatchCopyOnly);

void BM_LevelMatch (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const bool held = state.range (0) != 0;
    VantrelProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
    fillNoise (source, 1.0f); // the "effect" is 6 dB louder than its 0.5 input

    // Past the fade-in and, for the held phase, past the decision.
    for (int i = 0; i < (held ? 400 : 60); ++i)
    {
        buffer.makeCopyOf (source, true);
        processor.applyLevelMatch (buffer, 0.5f, blockSize, true);
    }

    for (auto _ : state)
    {
        if (! held)
            processor.requestMatchReset (false, false); // stay in the measuring phase
        buffer.makeCopyOf (source, true);
        processor.applyLevelMatch (buffer, 0.5f, blockSize, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetLabel (held ? "held" : "measuring");
    reportPerSampleAndChannel (state);
}
BENCHMARK (BM_LevelMatch)->Arg (0)->Arg (1);
} // namespace
