/*
 * Delays each channel by a fixed number of samples. Each channel has its own ring of `delay`
 * floats, stored one after another in one vector, with a read and write position for each ring.
 */
#include "BypassDelay.h"

#include <algorithm>

void BypassDelay::prepare (int numChannels, int delaySamples)
{
    channels = juce::jmax (0, numChannels);
    delay = juce::jmax (0, delaySamples);
    // Channel ch's ring starts at ch times delay; a zero delay allocates nothing.
    memory.assign ((size_t) channels * (size_t) delay, 0.0f);
    positions.assign ((size_t) channels, 0);
}

void BypassDelay::reset()
{
    std::fill (memory.begin(), memory.end(), 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
}

void BypassDelay::process (juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
{
    // A zero delay passes the block through unchanged.
    if (delay <= 0)
        return;

    const int count = juce::jmin (numChannels, channels, buffer.getNumChannels());
    n = juce::jmin (n, buffer.getNumSamples());

    for (int ch = 0; ch < count; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        float* ring = memory.data() + (size_t) ch * (size_t) delay;
        int& position = positions[(size_t) ch];

        // The ring's oldest sample leaves as the newest one takes its place.
        for (int done = 0; done < n;)
        {
            // With a delay of 4, position 3 and 6 samples, the runs are 1, 4 and 1 samples long,
            // and the position goes 0, 0 and then 1.
            const int run = juce::jmin (n - done, delay - position);
            std::swap_ranges (data + done, data + done + run, ring + position);
            done += run;
            position = (position + run) % delay;
        }
    }
}
