// The audio thread's block passes (the bypass delay and the sample scans) against the plain
// per-sample forms they replace.

#include "TestSupport.h"
#include "processor/BypassDelay.h"
#include "processor/SampleScan.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, (float) (ch * 100000 + i + 1));
    return b;
}
} // namespace

// Whole runs swapped with the ring give what one push and one pop per sample give, for delays
// shorter than, equal to and longer than the blocks, with blocks of changing length.
TEST (BypassDelay, MatchesJucesDelayLineSampleForSample)
{
    for (const int delay : { 0, 1, 64, 200, 512, 1500 })
    {
        SCOPED_TRACE (delay);
        BypassDelay blocks;
        blocks.prepare (2, delay);
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> samples (juce::jmax (1, delay) + 1);
        samples.prepare ({ 48000.0, 512, 2 });
        samples.setDelay ((float) delay);

        const auto input = ramp (2, 6000);
        int start = 0;
        for (const int length : { 512, 17, 512, 1, 300, 512, 999, 512 })
        {
            juce::AudioBuffer<float> block (2, length);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, length);
            blocks.process (block, 2, length);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    samples.pushSample (ch, input.getSample (ch, start + i));
                    ASSERT_EQ (block.getSample (ch, i), samples.popSample (ch)) << "ch " << ch << " at " << start + i;
                }
            start += length;
        }

        blocks.reset();
        juce::AudioBuffer<float> block (2, 8);
        block.clear();
        block.setSample (0, 0, 1.0f);
        blocks.process (block, 2, 8);
        EXPECT_EQ (block.getSample (0, 0), delay == 0 ? 1.0f : 0.0f) << "reset forgets the past";
    }
}

// The ramp is the per-sample formula to the last bit, whatever the length (vector body and tail);
// the test sees every kind of sample the guard must catch, wherever it sits.
TEST (SampleScan, RampTestAndPeakMatchThePerSampleForms)
{
    juce::Random random (3);

    for (const int n : { 1, 7, 31, 64, 509, 512 })
    {
        std::vector<float> data ((size_t) n);
        for (auto& x : data)
            x = random.nextFloat() * 1.8f - 0.9f;

        for (const auto& [from, to] : { std::pair { 0.25f, 1.75f }, { 1.0f, 1.0f }, { 0.5f, 0.5f }, { 1.3f, 0.2f } })
        {
            const float step = (to - from) / (float) n;
            auto scaled = data;
            float peak = 0.0f;
            EXPECT_FALSE (rampAndTest (scaled.data(), n, true, from, step, 2.0f, &peak));

            float expectedPeak = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (scaled[(size_t) i], data[(size_t) i] * (from + (float) i * step)) << n << " at " << i;
                expectedPeak = juce::jmax (expectedPeak, std::abs (data[(size_t) i]));
            }
            EXPECT_EQ (peak, expectedPeak);
        }

        juce::AudioBuffer<float> buffer (2, n);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, data.data(), n, ch == 0 ? 0.5f : -1.0f);
        EXPECT_EQ (getBlockMagnitude (buffer, n), buffer.getMagnitude (0, n));

        // The copy that measures as it goes: the samples unchanged, the peak getBlockMagnitude's,
        // a NaN left out of it as there.
        std::vector<float> copy ((size_t) n + 1, 7.0f), withNaN = data;
        withNaN[(size_t) (n / 2)] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (copyMeasuring (copy.data(), buffer.getReadPointer (1), n), buffer.getMagnitude (1, 0, n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (copy[(size_t) i], buffer.getSample (1, i)) << n << " at " << i;
        EXPECT_EQ (copy[(size_t) n], 7.0f) << "nothing written past the block";
        float peakWithoutNaN = 0.0f;
        for (int i = 0; i < n; ++i)
            if (i != n / 2)
                peakWithoutNaN = juce::jmax (peakWithoutNaN, std::abs (withNaN[(size_t) i]));
        EXPECT_EQ (copyMeasuring (copy.data(), withNaN.data(), n), peakWithoutNaN);

        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -2.5f })
        {
            for (const int at : { 0, n / 2, n - 1 })
            {
                auto poisoned = data;
                poisoned[(size_t) at] = bad;
                EXPECT_TRUE (hasSampleBeyond (poisoned.data(), n, 2.0f)) << bad << " at " << at << " of " << n;
                EXPECT_TRUE (rampAndTest (poisoned.data(), n, false, 1.0f, 0.0f, 2.0f, nullptr));
            }
        }
        EXPECT_FALSE (hasSampleBeyond (data.data(), n, 0.9f));
        auto tripled = data;
        EXPECT_TRUE (rampAndTest (tripled.data(), n, true, 3.0f, 0.0f, 2.0f, nullptr)) << "scaled past the limit";

        // The finite test is of the samples as they came, whatever the gains: a huge sample that
        // the scaling makes infinite is beyond the limit but was finite; a NaN or an infinity
        // anywhere is reported, scaled or not, by 0 too.
        struct FiniteCase
        {
            float bad;
            bool scale;
            float from, to;
            bool nonFinite;
        } finiteCases[] = { { 1.0e38f, true, 15.0f, 15.0f, false },
                            { 1.0e38f, true, 0.2f, 1.5f, false },
                            { 1.0e38f, true, 0.5f, 0.5f, false },
                            { 1.0e38f, false, 1.0f, 1.0f, false },
                            { std::numeric_limits<float>::quiet_NaN(), true, 15.0f, 15.0f, true },
                            { std::numeric_limits<float>::quiet_NaN(), true, 0.5f, 0.25f, true },
                            { std::numeric_limits<float>::infinity(), true, 0.0f, 0.0f, true },
                            { std::numeric_limits<float>::infinity(), true, 1.5f, 0.2f, true },
                            { -std::numeric_limits<float>::infinity(), false, 1.0f, 1.0f, true } };

        for (const auto& c : finiteCases)
        {
            for (const int at : { 0, n - 1 })
            {
                auto poisoned = data;
                poisoned[(size_t) at] = c.bad;
                bool nonFinite = ! c.nonFinite;
                float peak = 0.0f;
                EXPECT_TRUE (rampAndTest (poisoned.data(), n, c.scale, c.from, (c.to - c.from) / (float) n, 2.0f,
                                          &peak, &nonFinite));
                EXPECT_EQ (nonFinite, c.nonFinite) << c.bad << " by " << c.from << " to " << c.to << " at " << at
                                                   << " of " << n;
            }
        }

        for (const float from : { 0.5f, 1.2f })
        {
            bool nonFinite = true;
            auto clean = data;
            EXPECT_FALSE (rampAndTest (clean.data(), n, true, from, 0.001f, 2.0f, nullptr, &nonFinite));
            EXPECT_FALSE (nonFinite);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (clean[(size_t) i], data[(size_t) i] * (from + (float) i * 0.001f)) << "scaled as without the test";
        }
    }

    juce::AudioBuffer<float> cleared (2, 64);
    cleared.clear();
    EXPECT_EQ (getBlockMagnitude (cleared, 64), 0.0f);
}
