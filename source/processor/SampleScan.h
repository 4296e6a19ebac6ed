#pragma once

// Single passes over a block of samples for the audio thread, vectorised with JUCE's SIMDRegister:
// four registers a step, so the loop-carried maximum does not wait on itself.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>

namespace sample_scan
{
using Vec = juce::dsp::SIMDRegister<float>;
using Mask = Vec::vMaskType;
constexpr int lanes = (int) Vec::SIMDNumElements;
constexpr int step = 4 * lanes;

inline Vec load (const float* p) noexcept
{
    Vec v;
    std::memcpy (&v, p, sizeof (Vec));
    return v;
}

inline void store (float* p, Vec v) noexcept { std::memcpy (p, &v, sizeof (Vec)); }

inline Vec magnitude (Vec v) noexcept { return v & (Vec::MaskType) 0x7fffffff; }

inline bool allSet (Mask m) noexcept { return m == Mask::expand ((Mask::ElementType) -1); }

// The largest lane; a NaN lane never wins (SSE's max keeps its second operand then).
inline float largest (Vec v) noexcept
{
    float result = 0.0f;
    for (size_t i = 0; i < Vec::size(); ++i)
        result = v.get (i) > result ? v.get (i) : result;
    return result;
}

// What the block loop does per register: the magnitudes before scaling may raise the peak; the
// scaled values are stored back and tested against the limit (NaN and infinity never pass).
template <bool scale, bool ramp, bool measurePeak>
struct RampScan
{
    Vec gain, gainStep, index, limit;
    Vec peak[4] = { Vec::expand (0.0f), Vec::expand (0.0f), Vec::expand (0.0f), Vec::expand (0.0f) };
    Mask inside = Mask::expand ((Mask::ElementType) -1);

    void process (float* p, int k) noexcept
    {
        const Vec x = load (p);

        if constexpr (measurePeak)
            peak[k] = Vec::max (magnitude (x), peak[k]);

        Vec y = x;

        if constexpr (scale)
        {
            if constexpr (ramp)
            {
                y = x * (gain + index * gainStep);
                index += Vec::expand ((float) lanes);
            }
            else
            {
                y = x * gain;
            }

            store (p, y);
        }

        inside = inside & Vec::lessThanOrEqual (magnitude (y), limit);
    }
};
} // namespace sample_scan

// True when a sample is NaN, infinite or larger in magnitude than the limit.
inline bool hasSampleBeyond (const float* data, int numSamples, float limit) noexcept
{
    using namespace sample_scan;
    RampScan<false, false, false> scan;
    scan.limit = Vec::expand (limit);

    int i = 0;
    for (; i + step <= numSamples; i += step)
        for (int k = 0; k < 4; ++k)
            scan.process (const_cast<float*> (data) + i + k * lanes, k);

    bool outside = ! allSet (scan.inside);
    for (; i < numSamples; ++i)
        outside |= ! (std::abs (data[i]) <= limit);

    return outside;
}

// The largest magnitude of the block's samples 0 to n over every channel; 0 for a buffer marked
// clear, as AudioBuffer::getMagnitude gives.
inline float getBlockMagnitude (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    using namespace sample_scan;

    if (buffer.hasBeenCleared())
        return 0.0f;

    n = juce::jmin (n, buffer.getNumSamples());
    Vec peak[4] = { Vec::expand (0.0f), Vec::expand (0.0f), Vec::expand (0.0f), Vec::expand (0.0f) };
    float result = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        int i = 0;

        for (; i + step <= n; i += step)
            for (int k = 0; k < 4; ++k)
                peak[k] = Vec::max (magnitude (load (data + i + k * lanes)), peak[k]);

        for (; i < n; ++i)
            result = juce::jmax (result, std::abs (data[i]));
    }

    return juce::jmax (result, largest (Vec::max (Vec::max (peak[0], peak[1]), Vec::max (peak[2], peak[3]))));
}

// Multiplies samples 0 to n by a linear ramp (sample i by from + i x step; by from alone when step
// is 0; not at all when scale is false), raises peakBefore (when given) to the largest magnitude
// before scaling, and returns true when any result is NaN, infinite or beyond the limit.
inline bool rampAndTest (float* data, int n, bool scale, float from, float step, float limit,
                         float* peakBefore) noexcept
{
    using namespace sample_scan;

    const auto run = [&] (auto&& scan)
    {
        scan.gain = Vec::expand (from);
        scan.gainStep = Vec::expand (step);
        scan.limit = Vec::expand (limit);
        alignas (sizeof (Vec)) float first[lanes];
        for (int l = 0; l < lanes; ++l)
            first[l] = (float) l;
        scan.index = Vec::fromRawArray (first);

        int i = 0;
        for (; i + sample_scan::step <= n; i += sample_scan::step)
            for (int k = 0; k < 4; ++k)
                scan.process (data + i + k * lanes, k);

        bool outside = ! allSet (scan.inside);
        float peak = largest (Vec::max (Vec::max (scan.peak[0], scan.peak[1]), Vec::max (scan.peak[2], scan.peak[3])));

        for (; i < n; ++i)
        {
            peak = juce::jmax (peak, std::abs (data[i]));

            if (scale)
                data[i] *= from + (float) i * step;

            outside |= ! (std::abs (data[i]) <= limit);
        }

        if (peakBefore != nullptr)
            *peakBefore = juce::jmax (*peakBefore, peak);

        return outside;
    };

    if (peakBefore != nullptr)
    {
        if (! scale)
            return run (RampScan<false, false, true> {});
        return step != 0.0f ? run (RampScan<true, true, true> {}) : run (RampScan<true, false, true> {});
    }

    if (! scale)
        return run (RampScan<false, false, false> {});
    return step != 0.0f ? run (RampScan<true, true, false> {}) : run (RampScan<true, false, false> {});
}
