#pragma once

// Single passes over a block of samples for the audio thread. Vectorised, and on x86 built twice
// (SSE, and AVX where the processor has it, chosen once at start-up); no allocation, lock or call
// into the system.

#include <juce_audio_basics/juce_audio_basics.h>

// True when a sample is NaN, infinite or larger in magnitude than the limit.
bool hasSampleBeyond (const float* data, int numSamples, float limit) noexcept;

// The largest magnitude of the block's samples 0 to n over every channel; 0 for a buffer marked
// clear, as AudioBuffer::getMagnitude gives.
float getBlockMagnitude (const juce::AudioBuffer<float>& buffer, int n) noexcept;

// Multiplies samples 0 to n by a linear ramp (sample i by from + i x step; by from alone when step
// is 0; not at all when scale is false), raises peakBefore (when given) to the largest magnitude
// before scaling, sets nonFiniteBefore (when given) to whether any sample was NaN or infinite
// before scaling, and returns true when any result is NaN, infinite or beyond the limit.
bool rampAndTest (float* data, int n, bool scale, float from, float step, float limit, float* peakBefore,
                  bool* nonFiniteBefore = nullptr) noexcept;

// Copies samples 0 to n and returns their largest magnitude (NaN left out, as getBlockMagnitude
// leaves it out), in one pass.
float copyMeasuring (float* destination, const float* source, int n) noexcept;
