// The audio path's per-block work: the crossover's split, the level matcher and the whole
// processBlock. "ns/sample/ch" is the time per sample and channel.

#include "BenchSupport.h"
#include "TestSupport.h"
#include "processor/ThreeBandCrossover.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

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
// output; BM_LevelMatchCopyOnly is that copy alone, and each run of BM_LevelMatch times the copy
// alone too, beside itself.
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

    // The copy alone, timed in this run.
    constexpr int copies = 20000;
    const auto c0 = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i)
    {
        buffer.makeCopyOf (source, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    const double copySeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - c0).count() / copies;

    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        if (! held)
            processor.requestMatchReset (false, false); // stay in the measuring phase
        buffer.makeCopyOf (source, true);
        processor.applyLevelMatch (buffer, 0.5f, blockSize, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count()
                           / (double) state.iterations();

    state.SetLabel (held ? "held" : "measuring");
    reportPerSampleAndChannel (state);
    state.counters["copy ns/sample/ch"] = vantrel::bench::nsPerSampleAndChannel (copySeconds, 1.0, blockSize, channels);
    state.counters["matcher-copy ns/sample/ch"] =
        vantrel::bench::nsPerSampleAndChannel (seconds - copySeconds, 1.0, blockSize, channels);
}
BENCHMARK (BM_LevelMatch)->Arg (0)->Arg (1);

// processBlock hosting the gain fixture at +6 dB (so the matcher holds a trim and ramps every
// block), against the same fixture's processBlock called directly through JUCE's VST3 hosting.
// Arguments: block size, band path (0 plain, 1 bands at 24 dB with only the mid band processed).
// The band path is timed beside the plain path as well, so its cost above it comes from one run.
struct HostedGain
{
    HostedGain (int blockSizeToUse, bool bands)
    {
        processor.prepareToPlay (sampleRate, blockSizeToUse);
        processor.installHostedPlugin (vantrel::test::createInstance (gain, sampleRate, blockSizeToUse), gain, {},
                                       true, processor.getGeneration());

        if (auto* hosted = processor.getHostedInstance())
            vantrel::test::findParameter (*hosted, "Gain")->setValueNotifyingHost (46.0f / 52.0f);

        if (bands)
            processor.setBands (200.0f, 2000.0f, 2, 24);
    }

    const juce::PluginDescription gain = vantrel::test::describeFixture ("Test Gain");
    VantrelProcessor processor;
};

template <typename Process> double timed (Process&& process)
{
    const auto t0 = std::chrono::steady_clock::now();
    process();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

void BM_ProcessBlock (benchmark::State& state)
{
    using vantrel::bench::nsPerSampleAndChannel;
    const int n = (int) state.range (0);
    const bool bands = state.range (1) != 0;
    vantrel::test::ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    const auto gain = vantrel::test::describeFixture ("Test Gain");
    auto direct = vantrel::test::createInstance (gain, sampleRate, n);
    HostedGain viaBands (n, bands);
    std::optional<HostedGain> viaPlain;
    if (bands)
        viaPlain.emplace (n, false);

    if (direct == nullptr || viaBands.processor.getHostedInstance() == nullptr
        || (viaPlain.has_value() && viaPlain->processor.getHostedInstance() == nullptr))
    {
        state.SkipWithError ("the gain fixture did not load");
        return;
    }

    vantrel::test::findParameter (*direct, "Gain")->setValueNotifyingHost (46.0f / 52.0f);
    direct->prepareToPlay (sampleRate, n);

    juce::AudioBuffer<float> source (channels, n), viaVantrel (channels, n), viaDirect (channels, n);
    fillNoise (source, 0.5f);
    juce::MidiBuffer midi;

    // Past the fade-in and the matcher's decision.
    for (int i = 0; i < (int) (3.0 * sampleRate / n); ++i)
    {
        viaVantrel.makeCopyOf (source, true);
        viaBands.processor.processBlock (viaVantrel, midi);

        if (viaPlain.has_value())
        {
            viaVantrel.makeCopyOf (source, true);
            viaPlain->processor.processBlock (viaVantrel, midi);
        }
    }

    juce::ScopedNoDenormals noDenormals;
    double vantrelSeconds = 0.0, plainSeconds = 0.0, directSeconds = 0.0;

    for (auto _ : state)
    {
        viaVantrel.makeCopyOf (source, true);
        const double seconds = timed ([&] { viaBands.processor.processBlock (viaVantrel, midi); });
        vantrelSeconds += seconds;

        if (viaPlain.has_value())
        {
            viaVantrel.makeCopyOf (source, true);
            plainSeconds += timed ([&] { viaPlain->processor.processBlock (viaVantrel, midi); });
        }

        viaDirect.makeCopyOf (source, true);
        directSeconds += timed ([&] { direct->processBlock (viaDirect, midi); });

        state.SetIterationTime (seconds);
        benchmark::ClobberMemory();
    }

    const auto blocks = (double) state.iterations();
    state.counters["vantrel ns/block"] = vantrelSeconds * 1.0e9 / blocks;
    state.counters["direct ns/block"] = directSeconds * 1.0e9 / blocks;
    state.counters["ratio"] = vantrelSeconds / directSeconds;
    state.counters["vantrel ns/sample/ch"] = nsPerSampleAndChannel (vantrelSeconds, blocks, n, channels);
    state.counters["direct ns/sample/ch"] = nsPerSampleAndChannel (directSeconds, blocks, n, channels);
    state.counters["own ns/sample/ch"] = nsPerSampleAndChannel (vantrelSeconds - directSeconds, blocks, n, channels);

    if (bands)
    {
        state.counters["plain ns/block"] = plainSeconds * 1.0e9 / blocks;
        state.counters["above plain ns/sample/ch"] =
            nsPerSampleAndChannel (vantrelSeconds - plainSeconds, blocks, n, channels);
    }

    state.SetLabel ((bands ? "bands 24 dB, mid only, " : "plain, ") + std::to_string (n) + " stereo");
}
BENCHMARK (BM_ProcessBlock)->UseManualTime()->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 64, 1 })->Args ({ 512, 1 });
} // namespace
