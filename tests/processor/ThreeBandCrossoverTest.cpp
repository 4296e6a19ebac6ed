/*
 * Tests the three-band crossover. It checks that the bands add back to the input and that the
 * summed response is flat while each band falls off by its slope. It also checks frequency
 * clamping, the one-pole coefficients, a sample-for-sample match of the 24 dB mode with JUCE's
 * Linkwitz-Riley filters, and the masked sums from splitInto. makeCrossover prepares a crossover
 * in a fixed order: prepare, slope, frequencies, coefficients, reset. splitWhole then feeds a
 * whole buffer through split in fixed-size blocks. Impulse responses are measured with a direct
 * DFT at single frequencies.
 */
#include "TestSupport.h"
#include "processor/ThreeBandCrossover.h"

#include <complex>

namespace
{
// Full-length band outputs, assembled block by block from splitWhole.
struct Bands
{
    juce::AudioBuffer<float> low, mid, high;
};

// prepare comes first because the clamping in setFrequencies depends on the sample rate.
// updateCoefficients then reads the slope and frequencies, and reset clears the filter states
// while keeping the coefficients.
ThreeBandCrossover makeCrossover (double sampleRate, int slopeIndex, float lowHz, float highHz, int channels = 1)
{
    ThreeBandCrossover x;
    x.prepare (sampleRate, channels);
    x.slopeIndex = slopeIndex;
    x.setFrequencies (lowHz, highHz);
    x.updateCoefficients();
    x.reset();
    return x;
}

Bands splitWhole (ThreeBandCrossover& x, const juce::AudioBuffer<float>& input, int blockSize)
{
    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();
    Bands out { { channels, length }, { channels, length }, { channels, length } };
    // These scratch band buffers are reused for every block. A short last block fills only its
    // first n samples, and only those n are copied out.
    juce::AudioBuffer<float> low (channels, blockSize), mid (channels, blockSize), high (channels, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = juce::jmin (blockSize, length - start);
        // The input block is made exactly n samples long, so split never sees samples beyond the
        // block.
        juce::AudioBuffer<float> in (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            in.copyFrom (ch, 0, input, ch, start, n);

        // State carries from one call to the next. The later tests compare across block boundaries
        // against continuous references, so they depend on it.
        x.split (in, low, mid, high, n);

        for (int ch = 0; ch < channels; ++ch)
        {
            out.low.copyFrom (ch, start, low, ch, 0, n);
            out.mid.copyFrom (ch, start, mid, ch, 0, n);
            out.high.copyFrom (ch, start, high, ch, 0, n);
        }
    }

    return out;
}

// Magnitude in dB of an impulse response at one frequency.
double magnitudeDb (const float* h, int length, double frequency, double sampleRate)
{
    std::complex<double> sum;
    // This is the angle per sample in radians; for example, 1000 Hz at 44100 Hz gives about
    // 0.1425.
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (int k = 0; k < length; ++k)
        sum += (double) h[k] * std::polar (1.0, -w * k);
    // 0 dB means unit gain. A sum of exactly zero gives minus infinity.
    return 20.0 * std::log10 (std::abs (sum));
}

std::vector<double> logSpacedFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, (double) i / (count - 1)));
    return f;
}
} // namespace

TEST (ThreeBandCrossover, SixDbBandsAddUpToTheInputSampleBySample)
{
    // A fixed seed makes the noise the same on every run.
    juce::Random random (42);
    juce::AudioBuffer<float> input (2, 5000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    // The pairs are typical frequencies, frequencies near both ends of the audio range, and two
    // frequencies close together.
    for (const auto& [low, high] : { std::pair { 200.0f, 2000.0f }, { 20.0f, 21000.0f }, { 900.0f, 1000.0f } })
    {
        // Slope index 0 is the 6 dB mode this test is named for.
        auto x = makeCrossover (44100.0, 0, low, high, 2);
        // 333 does not divide 5000, so the last block is only 5000 - 15 * 333 = 5 samples, which
        // exercises the short-block path.
        const auto bands = splitWhole (x, input, 333);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float sum = bands.low.getSample (ch, i) + bands.mid.getSample (ch, i) + bands.high.getSample (ch, i);
                // The tolerance allows only float rounding, not filter error.
                ASSERT_NEAR (sum, input.getSample (ch, i), 2.0e-6f) << low << "/" << high << " ch " << ch << " at " << i;
            }

        // Not everything in one band: the low band carries real signal, and so does the high band.
        EXPECT_GT (bands.low.getMagnitude (0, input.getNumSamples()), 0.05f);
        EXPECT_GT (bands.high.getMagnitude (0, input.getNumSamples()), 0.05f);
    }
}

// slopeIndex selects the crossover mode. slopeDb is that mode's nominal slope per octave and is
// used only to derive the expected drop a decade away.
struct FlatnessCase
{
    int slopeIndex;
    int slopeDb;
    double sampleRate;
    float lowHz, highHz;
};

class CrossoverFlatness : public testing::TestWithParam<FlatnessCase>
{
};

TEST_P (CrossoverFlatness, SumIsFlatAndBandsAreSeparated)
{
    const auto c = GetParam();
    // The DFT sees only these samples, so the response must have died down within them for the
    // 0.05 dB tolerance to hold.
    const int length = 32768;
    auto x = makeCrossover (c.sampleRate, c.slopeIndex, c.lowHz, c.highHz);

    juce::AudioBuffer<float> impulse (1, length);
    impulse.clear();
    // A unit impulse makes each band's output its impulse response.
    impulse.setSample (0, 0, 1.0f);
    const auto bands = splitWhole (x, impulse, 512);

    juce::AudioBuffer<float> sum (1, length);
    sum.copyFrom (0, 0, bands.low, 0, 0, length);
    sum.addFrom (0, 0, bands.mid, 0, 0, length);
    sum.addFrom (0, 0, bands.high, 0, 0, length);

    // The three bands summed must be within 0.05 dB of unity at 90 frequencies from 20 Hz to 20
    // kHz.
    for (const double f : logSpacedFrequencies (20.0, 20000.0, 90))
        ASSERT_NEAR (magnitudeDb (sum.getReadPointer (0), length, f, c.sampleRate), 0.0, 0.05) << f << " Hz";

    // The bands themselves: pass where they should, fall off by the slope a decade away.
    const auto at = [&] (const juce::AudioBuffer<float>& b, double f)
    { return magnitudeDb (b.getReadPointer (0), length, f, c.sampleRate); };
    // A decade is about 3.32 octaves, and 6 dB is taken off as margin: 12 dB per octave gives
    // 33.84 dB, and 24 dB per octave gives 73.68 dB.
    const double decadeDrop = c.slopeDb * 3.32 - 6.0;

    EXPECT_NEAR (at (bands.low, c.lowHz / 10.0), 0.0, 0.5);
    EXPECT_LT (at (bands.low, c.lowHz * 10.0), -decadeDrop);
    // The high band is checked at eight times its crossover, but never above 0.45 times the sample
    // rate. For 2000 Hz that is 16000 Hz, below both 19845 Hz at 44.1 kHz and 43200 Hz at 96 kHz.
    EXPECT_NEAR (at (bands.high, c.highHz * 8.0 < 0.45 * c.sampleRate ? c.highHz * 8.0 : 0.45 * c.sampleRate), 0.0, 0.5);
    EXPECT_LT (at (bands.high, c.highHz / 10.0), -decadeDrop);
    // The mid band is checked at the geometric centre of the two crossovers, for example the
    // square root of 200 times 2000, about 632 Hz.
    EXPECT_GT (at (bands.mid, std::sqrt (c.lowHz * c.highHz)), -2.0);
    // -6.02 dB is half amplitude, 20 log10 of 0.5.
    EXPECT_NEAR (at (bands.low, c.lowHz), -6.02, 0.3) << "the low band crosses at -6 dB";
}

INSTANTIATE_TEST_SUITE_P (SlopesAndRates, CrossoverFlatness,
                          testing::Values (FlatnessCase { 1, 12, 44100.0, 200.0f, 2000.0f },
                                           FlatnessCase { 1, 12, 96000.0, 200.0f, 2000.0f },
                                           FlatnessCase { 2, 24, 44100.0, 200.0f, 2000.0f },
                                           FlatnessCase { 2, 24, 96000.0, 200.0f, 2000.0f },
                                           FlatnessCase { 1, 12, 44100.0, 60.0f, 1200.0f },
                                           FlatnessCase { 2, 24, 96000.0, 60.0f, 1200.0f }),
                          [] (const testing::TestParamInfo<FlatnessCase>& param)
                          {
                              const auto& c = param.param;
                              // Test names read like "12dB_44100Hz_200_2000".
                              return std::to_string (c.slopeDb) + "dB_" + std::to_string ((int) c.sampleRate) + "Hz_"
                                     + std::to_string ((int) c.lowHz) + "_" + std::to_string ((int) c.highHz);
                          });

TEST (ThreeBandCrossover, FrequenciesAreClampedWhereTheFiltersWork)
{
    // Low is raised to 20 Hz, and high is raised to low when below it (1000/500 gives 1000/1000).
    // The upper limit depends on the sample rate: 30000 Hz becomes 21609 Hz at 44.1 kHz but is
    // kept at 96 kHz.
    struct Case
    {
        double sampleRate;
        float low, high;
        float expectLow, expectHigh;
    } cases[] = {
        { 44100.0, 10.0f, 2000.0f, 20.0f, 2000.0f },
        { 44100.0, 1000.0f, 500.0f, 1000.0f, 1000.0f },
        { 44100.0, 200.0f, 30000.0f, 200.0f, 21609.0f },
        { 44100.0, 30000.0f, 40000.0f, 21609.0f, 21609.0f },
        { 96000.0, 200.0f, 30000.0f, 200.0f, 30000.0f },
    };

    for (const auto& c : cases)
    {
        ThreeBandCrossover x;
        // setFrequencies writes the clamped values straight into lowHz and highHz, with no
        // coefficient update needed to read them.
        x.prepare (c.sampleRate, 1);
        x.setFrequencies (c.low, c.high);
        EXPECT_FLOAT_EQ (x.lowHz, c.expectLow) << c.low << "/" << c.high << " at " << c.sampleRate;
        EXPECT_FLOAT_EQ (x.highHz, c.expectHigh) << c.low << "/" << c.high << " at " << c.sampleRate;
    }
}

TEST (ThreeBandCrossover, CoefficientsFollowTheTptFormulaAndResetKeepsThem)
{
    auto x = makeCrossover (48000.0, 1, 300.0f, 3000.0f, 2);
    const auto expected = [] (double f)
    {
        // The expected coefficient is g over 1 + g, with g = tan(pi f / fs). At 300 Hz and 48 kHz,
        // g is about 0.019637 and the coefficient about 0.019259.
        const double g = std::tan (juce::MathConstants<double>::pi * f / 48000.0);
        return (float) (g / (1.0 + g));
    };

    juce::AudioBuffer<float> in (2, 64), low (2, 64), mid (2, 64), high (2, 64);
    vantrel::test::fillSine (in, 48000.0, 500.0, 0.5f);
    x.split (in, low, mid, high, 64);

    // In slope index 1, stages 0 and 1 use the low frequency and stages 2 to 4 use the high
    // frequency, on every channel.
    for (const auto& channel : x.channelStates)
    {
        EXPECT_FLOAT_EQ (channel.stages[0].coefficient, expected (300.0));
        EXPECT_FLOAT_EQ (channel.stages[1].coefficient, expected (300.0));
        EXPECT_FLOAT_EQ (channel.stages[2].coefficient, expected (3000.0));
        EXPECT_FLOAT_EQ (channel.stages[3].coefficient, expected (3000.0));
        EXPECT_FLOAT_EQ (channel.stages[4].coefficient, expected (3000.0));
        EXPECT_NE (channel.stages[0].state, 0.0f) << "the split ran";
    }

    x.reset();
    // After reset every stage of every channel has zero state, not only the stages checked above.
    for (const auto& channel : x.channelStates)
        for (const auto& stage : channel.stages)
        {
            EXPECT_EQ (stage.state, 0.0f);
            EXPECT_NE (stage.coefficient, 0.5f);
        }
}

namespace
{
// Uniform noise in -1 to 1; the same seed gives the same buffer.
juce::AudioBuffer<float> noise (int channels, int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}
} // namespace

// The 24 dB bands are JUCE's Linkwitz-Riley filters exactly, whether the channels share a register
// with the allpass (one or two channels) or fill whole registers (three to five), across blocks.
TEST (ThreeBandCrossover, TwentyFourDbBandsAreJucesFiltersSampleForSample)
{
    for (const int channels : { 1, 2, 3, 5 })
    {
        SCOPED_TRACE (channels);
        // The seed is the channel count, so each count gets different noise.
        const auto input = noise (channels, 3000, channels);
        auto x = makeCrossover (48000.0, 2, 180.0f, 2500.0f, channels);
        const auto bands = splitWhole (x, input, 317);

        // In the reference chain, lowSplit gives the low band and the rest, and highSplit splits
        // the rest into mid and high. The low band also passes an allpass at the high crossover so
        // its phase follows the other two bands.
        juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit, highAllpass;
        // The maximum block size 512 covers the 317-sample blocks used here.
        const juce::dsp::ProcessSpec spec { 48000.0, 512, (juce::uint32) channels };
        for (auto* f : { &lowSplit, &highSplit, &highAllpass })
            f->prepare (spec);
        highAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
        lowSplit.setCutoffFrequency (180.0f);
        highSplit.setCutoffFrequency (2500.0f);
        highAllpass.setCutoffFrequency (2500.0f);

        for (int start = 0; start < input.getNumSamples(); start += 317)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = start; i < juce::jmin (start + 317, input.getNumSamples()); ++i)
                {
                    float l = 0.0f, rest = 0.0f, m = 0.0f, h = 0.0f;
                    lowSplit.processSample (ch, input.getSample (ch, i), l, rest);
                    highSplit.processSample (ch, rest, m, h);
                    // ASSERT_EQ demands bit-exact floats, so the crossover must do the same
                    // operations in the same order.
                    ASSERT_EQ (bands.low.getSample (ch, i), highAllpass.processSample (ch, l)) << ch << " at " << i;
                    ASSERT_EQ (bands.mid.getSample (ch, i), m) << ch << " at " << i;
                    ASSERT_EQ (bands.high.getSample (ch, i), h) << ch << " at " << i;
                }

            // The reference flushes its states at each 317-sample block end, the same boundaries
            // splitWhole uses, because exact equality is demanded across blocks.
            for (auto* f : { &lowSplit, &highSplit, &highAllpass })
                f->snapToZero();
        }
    }
}

// The sums the audio callback asks for are the bands added in the order low, mid, high, exactly;
// a band no sum takes is left out without disturbing the others.
TEST (ThreeBandCrossover, SplitIntoGivesTheBandsSumsExactly)
{
    // Exactly four 333-sample blocks, so every block passed to splitInto is full.
    const auto input = noise (2, 4 * 333, 9);

    for (int slope = 0; slope < 3; ++slope)
    {
        // Bit 0 is low, bit 1 mid and bit 2 high. Masks 1 to 6 take every non-empty band set
        // except all three.
        for (int mask = 1; mask < 7; ++mask)
        {
            SCOPED_TRACE ("slope " + std::to_string (slope) + " mask " + std::to_string (mask));
            // The reference split gives each band separately, to build the expected sums from.
            auto reference = makeCrossover (44100.0, slope, 300.0f, 3000.0f, 2);
            const auto bands = splitWhole (reference, input, 333);

            // Solo 0 means no solo; 1 to 3 solo band solo-1.
            for (const int solo : { 0, 1, 2, 3 })
            {
                // A fresh crossover per solo starts from the same zero state as the reference.
                auto x = makeCrossover (44100.0, slope, 300.0f, 3000.0f, 2);
                juce::AudioBuffer<float> effect (2, 333), other (2, 333), in (2, 333);

                for (int start = 0; start < input.getNumSamples(); start += 333)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        in.copyFrom (ch, 0, input, ch, start, 333);

                    // With a solo the second output takes that band alone, as the callback asks.
                    const int otherMask = solo > 0 ? 1 << (solo - 1) : (~mask & 7);
                    // Each BandSum pairs an output buffer with the bands to add into it. The 2
                    // passed below is the number of entries.
                    const ThreeBandCrossover::BandSum sums[] = { { &effect, mask }, { &other, otherMask } };
                    x.splitInto (in, sums, 2, 333);

                    const juce::AudioBuffer<float>* parts[] = { &bands.low, &bands.mid, &bands.high };
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 333; ++i)
                        {
                            const auto sumOf = [&] (int m)
                            {
                                float sum = 0.0f;
                                bool any = false;
                                for (int b = 0; b < 3; ++b)
                                    if ((m & (1 << b)) != 0)
                                    {
                                        // The first chosen band is taken as it is and each later
                                        // one is added, in low, mid, high order, so the rounding
                                        // matches the exact comparison.
                                        sum = any ? sum + parts[b]->getSample (ch, start + i) : parts[b]->getSample (ch, start + i);
                                        any = true;
                                    }
                                return sum;
                            };
                            ASSERT_EQ (effect.getSample (ch, i), sumOf (mask)) << solo << " ch " << ch << " at " << start + i;
                            ASSERT_EQ (other.getSample (ch, i), sumOf (otherMask)) << solo << " ch " << ch << " at " << start + i;
                        }
                }
            }
        }
    }
}
