#include "ThreeBandCrossover.h"

#include <algorithm>

#if (defined(__SSE2__) || defined(_M_X64)) && JUCE_USE_SIMD && ! defined(__AVX2__)
 #include <xmmintrin.h>
 #define VANTREL_CROSSOVER_PACKED 1
#else
 #define VANTREL_CROSSOVER_PACKED 0
#endif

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

// One register holds one sample of several channels: the filters' recursions run across channels,
// not across time, so every channel's arithmetic is exactly the scalar filter's.
using Vec = juce::dsp::SIMDRegister<float>;
constexpr int lanes = (int) Vec::SIMDNumElements;

// Samples per pass through the stack buffers (the interleaved input and the three bands).
constexpr int chunkLength = 128;

struct alignas (sizeof (Vec)) LaneBlock
{
    float values[chunkLength * lanes];
};

double clampCorner (double hz, double sampleRate)
{
    return juce::jlimit (10.0, 0.49 * sampleRate, hz);
}

float onePoleCoefficient (float hz, double sampleRate)
{
    const double g = std::tan (juce::MathConstants<double>::pi * clampCorner (hz, sampleRate) / sampleRate);
    return (float) (g / (1.0 + g));
}

// A per-channel scalar gathered into the lanes of a register and scattered back.
template <typename Get> Vec gather (int first, int count, Get&& get)
{
    alignas (sizeof (Vec)) float values[lanes] = {};
    for (int lane = 0; lane < count; ++lane)
        values[lane] = get (first + lane);
    return Vec::fromRawArray (values);
}

template <typename Set> void scatter (Vec v, int first, int count, Set&& set)
{
    alignas (sizeof (Vec)) float values[lanes];
    v.copyToRawArray (values);
    for (int lane = 0; lane < count; ++lane)
        set (first + lane, values[lane]);
}

// Topology-preserving one-pole low-pass, several channels at once.
struct OnePoleLanes
{
    Vec g, z;

    Vec run (Vec x) noexcept
    {
        const Vec v = (x - z) * g;
        const Vec y = v + z;
        z = y + v;
        return y;
    }
};

// The same pointer, handed back so that the compiler cannot see through it: what lies behind it is
// read again at each use (folded into the arithmetic) instead of holding registers that the
// filters' states need more, since their recursions are what bound the loop.
template <typename T> const T* reloaded (const T* p) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    asm ("" : "+r"(p));
#endif
    return p;
}

// One Linkwitz-Riley filter's coefficients in every lane.
struct SectionCoefficients
{
    explicit SectionCoefficients (const CrossoverLinkwitzRiley& f)
        : g (Vec::expand (f.g)), r2 (Vec::expand (f.r2)), k (Vec::expand (f.r2 + f.g)), h (Vec::expand (f.h))
    {
    }

    Vec g, r2, k, h;
};

// JUCE's Linkwitz-Riley processSample, operation for operation, several channels at once.
struct LinkwitzRileyLanes
{
    Vec s1, s2, s3, s4;

    LinkwitzRileyLanes (const CrossoverLinkwitzRiley& f, int first, int count)
    {
        s1 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s1; });
        s2 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s2; });
        s3 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s3; });
        s4 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s4; });
    }

    // Flushes tiny states to zero as JUCE's snapToZero does, then stores them back.
    void store (CrossoverLinkwitzRiley& f, int first, int count) const
    {
        const auto snap = [] (Vec s)
        {
            const auto limit = Vec::expand (1.0e-8f);
            return s & (Vec::lessThan (s, Vec::expand (-1.0e-8f)) | Vec::greaterThan (s, limit));
        };
        scatter (snap (s1), first, count, [&f] (int ch, float v) { f.states[(size_t) ch].s1 = v; });
        scatter (snap (s2), first, count, [&f] (int ch, float v) { f.states[(size_t) ch].s2 = v; });
        scatter (snap (s3), first, count, [&f] (int ch, float v) { f.states[(size_t) ch].s3 = v; });
        scatter (snap (s4), first, count, [&f] (int ch, float v) { f.states[(size_t) ch].s4 = v; });
    }

    // The allpass filter's section only: its two states.
    void storeFirstSection (CrossoverLinkwitzRiley& f, int first, int count) const
    {
        LinkwitzRileyLanes copy = *this;
        copy.s3 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s3; });
        copy.s4 = gather (first, count, [&f] (int ch) { return f.states[(size_t) ch].s4; });
        copy.store (f, first, count);
    }

    // One TPT state-variable section on the states (a, b): returns its low-pass output and leaves
    // its band-pass and high-pass outputs in yB and yH.
    static Vec section (const SectionCoefficients& c, Vec x, Vec& a, Vec& b, Vec& yB, Vec& yH) noexcept
    {
        yH = (x - c.k * a - b) * c.h;
        const Vec gH = c.g * yH;
        yB = gH + a;
        a = gH + yB;
        const Vec gB = c.g * yB;
        const Vec yL = gB + b;
        b = gB + yL;
        return yL;
    }

    void split (const SectionCoefficients& c, Vec x, Vec& low, Vec& high) noexcept
    {
        Vec yB, yH, yB2, yH2;
        const Vec yL = section (c, x, s1, s2, yB, yH);
        const Vec yL2 = section (c, yL, s3, s4, yB2, yH2);
        low = yL2;
        high = yL - c.r2 * yB + yH - yL2;
    }

    Vec allpass (const SectionCoefficients& c, Vec x) noexcept
    {
        Vec yB, yH;
        const Vec yL = section (c, x, s1, s2, yB, yH);
        return yL - c.r2 * yB + yH;
    }
};

// The bands of one group of channels, chunk by chunk: interleave the input, run the filters over
// it, then write each output's sum of bands back to its channels.
class GroupSplitter
{
public:
    GroupSplitter (ThreeBandCrossover& x, const juce::AudioBuffer<float>& in, const ThreeBandCrossover::BandSum* s,
                   int numSums, int firstChannel, int channelCount)
        : crossover (x), input (in), sums (s), sumCount (numSums), first (firstChannel), count (channelCount)
    {
        for (int i = 0; i < numSums; ++i)
            needed |= sums[i].bandMask;
    }

    void run (int n)
    {
        switch (crossover.slopeIndex)
        {
            case 0:
                runSixDb (n);
                break;
            case 1:
                runTwelveDb (n);
                break;
            default:
                runTwentyFourDb (n);
                break;
        }
    }

private:
    bool needs (int bandBit) const noexcept { return (needed & bandBit) != 0; }

    OnePoleLanes stage (int index) const
    {
        const auto& states = crossover.channelStates;
        return { gather (first, count, [&] (int ch) { return states[(size_t) ch].stages[index].coefficient; }),
                 gather (first, count, [&] (int ch) { return states[(size_t) ch].stages[index].state; }) };
    }

    void storeStage (const OnePoleLanes& s, int index)
    {
        auto& states = crossover.channelStates;
        scatter (s.z, first, count, [&] (int ch, float v) { states[(size_t) ch].stages[index].state = v; });
    }

    // Calls body (x, sample index) for every sample of the block, a chunk at a time, and writes the
    // outputs after each chunk.
    template <typename Body> forcedinline void forEachChunk (int n, Body&& body)
    {
        for (int start = 0; start < n; start += chunkLength)
        {
            const int length = juce::jmin (chunkLength, n - start);
            interleaveInput (start, length);

            for (int i = 0; i < length; ++i)
                body (Vec::fromRawArray (interleaved.values + i * lanes), i * lanes);

            writeSums (start, length);
        }
    }

    void runSixDb (int n)
    {
        auto lowStage = stage (low1), highStage = stage (high1);
        const bool upper = needs (6);

        forEachChunk (n,
                      [&] (Vec x, int at)
                      {
                          const Vec l = lowStage.run (x);
                          const Vec rest = x - l;
                          l.copyToRawArray (bands[0].values + at);

                          if (upper)
                          {
                              const Vec m = highStage.run (rest);
                              m.copyToRawArray (bands[1].values + at);
                              (rest - m).copyToRawArray (bands[2].values + at);
                          }
                      });

        storeStage (lowStage, low1);
        storeStage (highStage, high1);
    }

    void runTwelveDb (int n)
    {
        auto a1 = stage (low1), a2 = stage (low2), b1 = stage (high1), b2 = stage (high2), ap = stage (lowAllpass);
        const bool lower = needs (1), upper = needs (6);
        const auto two = Vec::expand (2.0f);

        forEachChunk (n,
                      [&] (Vec x, int at)
                      {
                          const Vec a = a1.run (x);
                          const Vec l = a2.run (a);

                          if (upper)
                          {
                              const Vec rest = two * a - x - l;
                              const Vec b = b1.run (rest);
                              const Vec m = b2.run (b);
                              m.copyToRawArray (bands[1].values + at);
                              (two * b - rest - m).copyToRawArray (bands[2].values + at);
                          }

                          if (lower)
                              (two * ap.run (l) - l).copyToRawArray (bands[0].values + at);
                      });

        storeStage (a1, low1);
        storeStage (a2, low2);
        storeStage (b1, high1);
        storeStage (b2, high2);
        storeStage (ap, lowAllpass);
    }

    void runTwentyFourDb (int n)
    {
#if VANTREL_CROSSOVER_PACKED
        if (count <= lanes / 2)
        {
            runTwentyFourDbPacked (n);
            return;
        }
#endif
        LinkwitzRileyLanes lowSplit (crossover.lowSplit, first, count);
        LinkwitzRileyLanes highSplit (crossover.highSplit, first, count);
        LinkwitzRileyLanes highAllpass (crossover.highAllpass, first, count);
        const SectionCoefficients coefficients[] = { SectionCoefficients (crossover.lowSplit),
                                                     SectionCoefficients (crossover.highSplit) };
        const bool lower = needs (1), upper = needs (6);

        forEachChunk (n,
                      [&] (Vec x, int at)
                      {
                          const auto* c = reloaded (coefficients);
                          Vec l, rest;
                          lowSplit.split (c[0], x, l, rest);

                          if (upper)
                          {
                              Vec m, h;
                              highSplit.split (c[1], rest, m, h);
                              m.copyToRawArray (bands[1].values + at);
                              h.copyToRawArray (bands[2].values + at);
                          }

                          if (lower)
                              highAllpass.allpass (c[1], l).copyToRawArray (bands[0].values + at);
                      });

        lowSplit.store (crossover.lowSplit, first, count);
        highSplit.store (crossover.highSplit, first, count);
        highAllpass.store (crossover.highAllpass, first, count);
    }

#if VANTREL_CROSSOVER_PACKED
    // Up to two channels use half a register, so the high split's first section and the low band's
    // allpass (both at highHz, both fed from the low split of the same sample) share one: lanes 0
    // and 1 run the high split, lanes 2 and 3 the allpass. Each lane's arithmetic stays the
    // scalar filter's; fewer registers hold state, so none of it waits in memory.
    void runTwentyFourDbPacked (int n)
    {
        const auto& high = crossover.highSplit;
        const auto& allpass = crossover.highAllpass;
        LinkwitzRileyLanes lowSplit (crossover.lowSplit, first, count);
        LinkwitzRileyLanes shared (high, first, count);
        const int half = lanes / 2;

        // Lanes beyond the channels stay silent.
        const auto packed = [&] (auto state)
        {
            return gather (0, half + count, [&] (int lane)
                           {
                               if (lane < half)
                                   return lane < count ? high.states[(size_t) (first + lane)].*state : 0.0f;
                               return allpass.states[(size_t) (first + lane - half)].*state;
                           });
        };
        shared.s1 = packed (&CrossoverLinkwitzRiley::ChannelState::s1);
        shared.s2 = packed (&CrossoverLinkwitzRiley::ChannelState::s2);

        const SectionCoefficients coefficients[] = { SectionCoefficients (crossover.lowSplit),
                                                     SectionCoefficients (crossover.highSplit) };
        const bool upper = needs (6);

        // One sample of every band, each in lanes 0 and 1 of its register.
        const auto step = [&] (Vec x, Vec& low, Vec& mid, Vec& highBand)
        {
            const auto* c = reloaded (coefficients);
            Vec l, rest;
            lowSplit.split (c[0], x, l, rest);

            const Vec both = Vec::fromNative (_mm_movelh_ps (rest.value, l.value));
            Vec yB, yH;
            const Vec yL = LinkwitzRileyLanes::section (c[1], both, shared.s1, shared.s2, yB, yH);
            const Vec ap = yL - c[1].r2 * yB + yH;

            if (upper)
            {
                Vec yB2, yH2;
                mid = LinkwitzRileyLanes::section (c[1], yL, shared.s3, shared.s4, yB2, yH2);
                highBand = ap - mid;
            }
            else
            {
                mid = highBand = Vec::expand (0.0f);
            }

            low = Vec::fromNative (_mm_movehl_ps (ap.value, ap.value));
        };

        if (count == 2)
        {
            runStereo (n, step);
        }
        else
        {
            forEachChunk (n,
                          [&] (Vec x, int at)
                          {
                              Vec low, mid, highBand;
                              step (x, low, mid, highBand);
                              low.copyToRawArray (bands[0].values + at);

                              if (upper)
                              {
                                  mid.copyToRawArray (bands[1].values + at);
                                  highBand.copyToRawArray (bands[2].values + at);
                              }
                          });
        }

        lowSplit.store (crossover.lowSplit, first, count);

        // Back to their filters: the high split's four states from lanes 0 and 1, the allpass's two
        // from lanes 2 and 3.
        LinkwitzRileyLanes upperHalf = shared, lowerHalf = shared;
        lowerHalf.s1 = Vec::fromNative (_mm_movehl_ps (shared.s1.value, shared.s1.value));
        lowerHalf.s2 = Vec::fromNative (_mm_movehl_ps (shared.s2.value, shared.s2.value));
        upperHalf.store (crossover.highSplit, first, count);
        lowerHalf.storeFirstSection (crossover.highAllpass, first, count);
    }

    // One sample's three bands as plain registers: JUCE 8's SIMDRegister zero-initialises its value,
    // so an array of it would be cleared in memory on every pass of the loop.
    struct SampleBands
    {
        __m128 band[3];
    };

    template <typename Step> static forcedinline SampleBands stepBands (Step& step, __m128 x)
    {
        Vec low, mid, high;
        step (Vec::fromNative (x), low, mid, high);
        return { { low.value, mid.value, high.value } };
    }

    // The bands of a sum added in the order low, mid, high, as the buffers' sums would be.
    static __m128 sumOfBands (int mask, const SampleBands& bands)
    {
        __m128 sum = bands.band[0];
        bool any = false;

        for (int b = 0; b < 3; ++b)
        {
            if ((mask & (1 << b)) != 0)
            {
                sum = any ? _mm_add_ps (sum, bands.band[b]) : bands.band[b];
                any = true;
            }
        }

        return sum;
    }

    // Two channels straight from and to their buffers, four samples at a time: shuffles interleave
    // the input and take the sums apart, where the other paths go through the stack.
    template <typename Step> forcedinline void runStereo (int n, Step&& step)
    {
        const float* left = input.getReadPointer (first);
        const float* right = input.getReadPointer (first + 1);
        float* outputs[3][2] = {};

        for (int s = 0; s < sumCount; ++s)
            for (int ch = 0; ch < 2; ++ch)
                outputs[s][ch] = sums[s].buffer->getWritePointer (first + ch);

        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const __m128 a = _mm_loadu_ps (left + i), b = _mm_loadu_ps (right + i);
            const __m128 first2 = _mm_unpacklo_ps (a, b), last2 = _mm_unpackhi_ps (a, b);
            const __m128 x[4] = { first2, _mm_movehl_ps (first2, first2), last2, _mm_movehl_ps (last2, last2) };
            SampleBands band[4];

            for (int j = 0; j < 4; ++j)
                band[j] = stepBands (step, x[j]);

            for (int s = 0; s < sumCount; ++s)
            {
                const __m128 v01 = _mm_unpacklo_ps (sumOfBands (sums[s].bandMask, band[0]),
                                                    sumOfBands (sums[s].bandMask, band[1]));
                const __m128 v23 = _mm_unpacklo_ps (sumOfBands (sums[s].bandMask, band[2]),
                                                    sumOfBands (sums[s].bandMask, band[3]));
                _mm_storeu_ps (outputs[s][0] + i, _mm_movelh_ps (v01, v23));
                _mm_storeu_ps (outputs[s][1] + i, _mm_movehl_ps (v23, v01));
            }
        }

        for (; i < n; ++i)
        {
            const SampleBands band = stepBands (step, _mm_setr_ps (left[i], right[i], 0.0f, 0.0f));

            for (int s = 0; s < sumCount; ++s)
            {
                alignas (16) float sum[lanes];
                _mm_store_ps (sum, sumOfBands (sums[s].bandMask, band));
                outputs[s][0][i] = sum[0];
                outputs[s][1][i] = sum[1];
            }
        }
    }

#endif

    // Lanes beyond the group's channels stay silent rather than holding whatever the stack had;
    // they are cleared here, where they are used, since the stereo path never reads them.
    void interleaveInput (int start, int length)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            if (lane < count)
            {
                const float* src = input.getReadPointer (first + lane, start);
                for (int i = 0; i < length; ++i)
                    interleaved.values[i * lanes + lane] = src[i];
            }
            else
            {
                for (int i = 0; i < length; ++i)
                    interleaved.values[i * lanes + lane] = 0.0f;
            }
        }
    }

    // Each output gets its bands added in the order low, mid, high, as separate buffers added one
    // after the other would.
    void writeSums (int start, int length)
    {
        for (int s = 0; s < sumCount; ++s)
        {
            const float* parts[3];
            int partCount = 0;
            for (int band = 0; band < 3; ++band)
                if ((sums[s].bandMask & (1 << band)) != 0)
                    parts[partCount++] = bands[band].values;

            for (int lane = 0; lane < count; ++lane)
            {
                float* dst = sums[s].buffer->getWritePointer (first + lane, start);
                const int stride = lanes;

                if (partCount == 1)
                    for (int i = 0; i < length; ++i)
                        dst[i] = parts[0][i * stride + lane];
                else if (partCount == 2)
                    for (int i = 0; i < length; ++i)
                        dst[i] = parts[0][i * stride + lane] + parts[1][i * stride + lane];
                else if (partCount == 3)
                    for (int i = 0; i < length; ++i)
                        dst[i] = parts[0][i * stride + lane] + parts[1][i * stride + lane] + parts[2][i * stride + lane];
            }
        }
    }

    ThreeBandCrossover& crossover;
    const juce::AudioBuffer<float>& input;
    const ThreeBandCrossover::BandSum* sums;
    int sumCount;
    int first, count;
    int needed = 0;
    LaneBlock interleaved;
    LaneBlock bands[3];
};
} // namespace

//==============================================================================
void CrossoverLinkwitzRiley::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    states.assign ((size_t) juce::jmax (1, numChannels), {});
    setCutoffFrequency (cutoff);
}

void CrossoverLinkwitzRiley::setCutoffFrequency (float hz)
{
    // As JUCE's LinkwitzRileyFilter::update computes them, so the bands match its filters.
    cutoff = hz;
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void CrossoverLinkwitzRiley::reset()
{
    std::fill (states.begin(), states.end(), ChannelState {});
}

//==============================================================================
ThreeBandCrossover::ThreeBandCrossover()
{
    updateCoefficients();
}

void ThreeBandCrossover::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const int channels = juce::jmax (1, numChannels);
    channelStates.resize ((size_t) channels);

    for (auto* filter : { &lowSplit, &highSplit, &highAllpass })
        filter->prepare (sampleRate, channels);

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
    const BandSum sums[] = { { &low, 1 }, { &mid, 2 }, { &high, 4 } };
    splitInto (input, sums, 3, numSamples);
}

void ThreeBandCrossover::splitInto (const juce::AudioBuffer<float>& input, const BandSum* sums, int numSums,
                                    int numSamples)
{
    int channels = juce::jmin (input.getNumChannels(), (int) channelStates.size(), (int) lowSplit.states.size());
    int n = juce::jmin (numSamples, input.getNumSamples());

    for (int s = 0; s < numSums; ++s)
    {
        channels = juce::jmin (channels, sums[s].buffer->getNumChannels());
        n = juce::jmin (n, sums[s].buffer->getNumSamples());
    }

    if (n <= 0)
        return;

    for (int first = 0; first < channels; first += lanes)
        GroupSplitter (*this, input, sums, numSums, first, juce::jmin (lanes, channels - first)).run (n);
}
