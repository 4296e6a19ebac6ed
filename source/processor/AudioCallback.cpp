#include "VantrelProcessor.h"

void VantrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const juce::ScopedTryLock tl (callbackLock);

    if (! tl.isLocked() || ! prepared || buffer.getNumSamples() <= 0)
        return;

    // Nothing hosted yet: the input passes through.
}

void VantrelProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
