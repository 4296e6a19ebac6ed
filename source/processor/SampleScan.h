#pragma once

#include <cmath>

// True when a sample is NaN, infinite or larger in magnitude than the limit. Branch-free, so the
// usual all-clear case vectorises.
inline bool hasSampleBeyond (const float* data, int numSamples, float limit) noexcept
{
    int outside = 0;

    for (int i = 0; i < numSamples; ++i)
        outside |= (int) ! (std::abs (data[i]) <= limit);

    return outside != 0;
}
