#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// Delays each channel by a whole number of samples, a block at a time: a channel keeps its last
// `delay` samples in a ring and swaps them with the block in at most two runs per turn of the ring,
// which gives what pushing and popping one sample at a time would.
class BypassDelay
{
public:
    // Room for the channels at this delay, cleared. Allocates: not for the audio thread.
    void prepare (int numChannels, int delaySamples);
    void reset();
    int getDelay() const noexcept { return delay; }

    // Channels below numChannels (and below the prepared count), samples 0 to n.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept;

private:
    int channels = 0;
    int delay = 0;
    std::vector<float> memory;
    std::vector<int> positions;
};
