#include "ThreeBandCrossover.h"

ThreeBandCrossover::ThreeBandCrossover()
{
    highAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
}

void ThreeBandCrossover::updateCoefficients() {}

void ThreeBandCrossover::reset() {}

void ThreeBandCrossover::split (const juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, juce::AudioBuffer<float>&,
                                juce::AudioBuffer<float>&, int)
{
}
