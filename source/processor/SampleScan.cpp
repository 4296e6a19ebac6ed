#include "SampleScan.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <limits>

// GCC builds the AVX kernels under a target pragma; clang (the sanitizer and fuzz builds here)
// would need the attribute on every implicit member too, so it keeps the portable ones.
#if defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
 #define VANTREL_SCAN_AVX 1
 #include <immintrin.h>
#else
 #define VANTREL_SCAN_AVX 0
#endif

namespace
{
namespace portable
{
using Vec = juce::dsp::SIMDRegister<float>;
using Mask = Vec::vMaskType;
constexpr int lanes = (int) Vec::SIMDNumElements;

// memcpy makes no alignment demand on p, where a direct cast of the pointer would.
inline Vec load (const float* p) noexcept
{
    Vec v;
    std::memcpy (&v, p, sizeof (Vec));
    return v;
}
inline void store (float* p, Vec v) noexcept { std::memcpy (p, &v, sizeof (Vec)); }
inline Vec splat (float x) noexcept { return Vec::expand (x); }
inline Vec add (Vec a, Vec b) noexcept { return a + b; }
inline Vec mul (Vec a, Vec b) noexcept { return a * b; }
// Clearing the sign bit gives the absolute value; a NaN stays NaN.
inline Vec magnitude (Vec v) noexcept { return v & (Vec::MaskType) 0x7fffffff; }
inline Vec maxKeepingSecond (Vec a, Vec b) noexcept { return Vec::max (a, b); }
inline Mask lessOrEqual (Vec a, Vec b) noexcept { return Vec::lessThanOrEqual (a, b); }
inline Mask both (Mask a, Mask b) noexcept { return a & b; }
inline Mask allMask() noexcept { return Mask::expand ((Mask::ElementType) -1); }
inline bool allSet (Mask m) noexcept { return m == allMask(); }

inline float largest (Vec v) noexcept
{
    // Starting from 0 means negative or NaN lanes never win, since every comparison with NaN is
    // false; an all-NaN register gives 0.
    float result = 0.0f;
    for (size_t i = 0; i < Vec::size(); ++i)
        result = v.get (i) > result ? v.get (i) : result;
    return result;
}

inline Vec firstIndices() noexcept
{
    // fromRawArray reads a whole register, so the array is aligned to its size.
    alignas (sizeof (Vec)) float first[lanes];
    for (int l = 0; l < lanes; ++l)
        first[l] = (float) l;
    return Vec::fromRawArray (first);
}

#include "SampleScanKernels.inc"
} // namespace portable

#if VANTREL_SCAN_AVX
 #pragma GCC push_options
 #pragma GCC target("avx")
namespace avx
{
using Vec = __m256;
using Mask = __m256;
constexpr int lanes = 8;

inline Vec load (const float* p) noexcept { return _mm256_loadu_ps (p); }
inline void store (float* p, Vec v) noexcept { _mm256_storeu_ps (p, v); }
inline Vec splat (float x) noexcept { return _mm256_set1_ps (x); }
inline Vec add (Vec a, Vec b) noexcept { return _mm256_add_ps (a, b); }
inline Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_ps (a, b); }
inline Vec magnitude (Vec v) noexcept { return _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))); }
// When either lane is NaN, _mm256_max_ps returns the second operand's lane.
inline Vec maxKeepingSecond (Vec a, Vec b) noexcept { return _mm256_max_ps (a, b); }
// The ordered, non-signalling compare is false for NaN, so a NaN lane never passes a test against
// the limit.
inline Mask lessOrEqual (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
inline Mask both (Mask a, Mask b) noexcept { return _mm256_and_ps (a, b); }
inline Mask allMask() noexcept { return _mm256_castsi256_ps (_mm256_set1_epi32 (-1)); }
// movemask packs the eight sign bits; 0xff means every lane of the mask is set.
inline bool allSet (Mask m) noexcept { return _mm256_movemask_ps (m) == 0xff; }

inline float largest (Vec v) noexcept
{
    float values[lanes];
    _mm256_storeu_ps (values, v);
    float result = 0.0f;
    for (const float x : values)
        result = x > result ? x : result;
    return result;
}

inline Vec firstIndices() noexcept { return _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f); }

 #include "SampleScanKernels.inc"
} // namespace avx
 #pragma GCC pop_options

// Decided before any audio runs, so the audio thread only reads it.
const bool useAvx = []
{
    // GCC needs the cpu model set up before __builtin_cpu_supports when it runs during static
    // initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
#else
constexpr bool useAvx = false;
#endif

float magnitudeOf (const float* data, int n) noexcept
{
#if VANTREL_SCAN_AVX
    if (useAvx)
        return avx::magnitudeOf (data, n);
#endif
    return portable::magnitudeOf (data, n);
}
} // namespace

bool hasSampleBeyond (const float* data, int numSamples, float limit) noexcept
{
    // With scale false the data is only read, so casting away const leaves the caller's samples
    // untouched; null pointers skip the peak and non-finite reports.
    return rampAndTest (const_cast<float*> (data), numSamples, false, 0.0f, 0.0f, limit, nullptr, nullptr);
}

float getBlockMagnitude (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // A buffer marked clear is taken as silent without reading its samples.
    if (buffer.hasBeenCleared())
        return 0.0f;

    // n is capped at the buffer's length; a buffer with no channels gives 0.
    n = juce::jmin (n, buffer.getNumSamples());
    float result = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result = juce::jmax (result, magnitudeOf (buffer.getReadPointer (ch), n));

    return result;
}

bool rampAndTest (float* data, int n, bool scale, float from, float step, float limit, float* peakBefore,
                  bool* nonFiniteBefore) noexcept
{
#if VANTREL_SCAN_AVX
    if (useAvx)
        return avx::rampAndTest (data, n, scale, from, step, limit, peakBefore, nonFiniteBefore);
#endif
    return portable::rampAndTest (data, n, scale, from, step, limit, peakBefore, nonFiniteBefore);
}

float copyMeasuring (float* destination, const float* source, int n) noexcept
{
#if VANTREL_SCAN_AVX
    if (useAvx)
        return avx::copyMeasuring (destination, source, n);
#endif
    return portable::copyMeasuring (destination, source, n);
}
