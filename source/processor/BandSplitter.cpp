#include "VantrelProcessor.h"

void VantrelProcessor::setBands (float, float, int, int) {}

void VantrelProcessor::setSoloBand (int) {}

BandSettings VantrelProcessor::getBandSettings() const
{
    const juce::ScopedLock sl (callbackLock);
    return { bandLowHz, bandHighHz, bandMask, bandSlopeIndex == 0 ? 6 : (bandSlopeIndex == 1 ? 12 : 24),
             soloBand.load() };
}

void VantrelProcessor::prepareBands() {}

int VantrelProcessor::getMaxChannelCount() const
{
    int channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    if (hostedInstance != nullptr)
        channels = juce::jmax (channels, hostedInstance->getTotalNumInputChannels(),
                               hostedInstance->getTotalNumOutputChannels());

    return juce::jmax (1, channels);
}

bool VantrelProcessor::areBandsActive() const
{
    return (bandMask & 7) != 7 || soloBand.load() != 0;
}
