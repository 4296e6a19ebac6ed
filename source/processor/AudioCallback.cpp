#include "VantrelProcessor.h"

#include "SampleScan.h"

#include <limits>

void VantrelProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Never wait: while the message thread installs, prepares or changes bands, the input passes.
    const juce::ScopedTryLock tl (callbackLock);
    const int n = buffer.getNumSamples();

    if (! tl.isLocked() || ! prepared || n <= 0)
        return;

    const float inputPeak = buffer.getMagnitude (0, n);

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            hostPlaying.store (position->getIsPlaying());

    const bool effectOutputUsed = runHostedEffect (buffer, midi, n);
    applyLevelMatch (buffer, inputPeak, n, effectOutputUsed);
}

void VantrelProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

bool VantrelProcessor::runHostedEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n)
{
    if (hostedInstance == nullptr || n > scratchBuffer.getNumSamples())
        return false;

    auto& hosted = *hostedInstance;
    const int hostedIns = hosted.getTotalNumInputChannels();
    const int hostedOuts = hosted.getTotalNumOutputChannels();
    const int solo = soloBand.load();

    // Bands changed since the last prepareBands are not sized yet: plain path for this block.
    const bool bandPath = ((bandMask & 7) != 7 || solo > 0) && bandBuffers[0].getNumSamples() >= n
                          && effectBandsBuffer.getNumSamples() >= n;
    const juce::AudioBuffer<float>* source = &buffer;
    int bandChannels = 0;

    if (bandPath)
    {
        bandChannels = juce::jmin (effectBandsBuffer.getNumChannels(), buffer.getNumChannels());
        crossover.split (buffer, bandBuffers[0], bandBuffers[1], bandBuffers[2], n);
        effectBandsBuffer.clear();
        bypassBandsBuffer.clear();

        for (int band = 0; band < 3; ++band)
        {
            auto& destination = (bandMask & (1 << band)) != 0 ? effectBandsBuffer : bypassBandsBuffer;

            for (int ch = 0; ch < bandChannels; ++ch)
                destination.addFrom (ch, 0, bandBuffers[band], ch, 0, n);
        }

        // The bypassed bands wait for the effect's latency, so they rejoin its output in step.
        if (bandDelaySamples > 0)
        {
            for (int ch = 0; ch < bandChannels; ++ch)
            {
                float* data = bypassBandsBuffer.getWritePointer (ch);

                for (int s = 0; s < n; ++s)
                {
                    bandDelay.pushSample (ch, data[s]);
                    data[s] = bandDelay.popSample (ch);
                }
            }
        }

        source = &effectBandsBuffer;
    }

    // The copied channels are overwritten whole, so only the others need zeroing.
    const int copiedIns = juce::jmin (source->getNumChannels(), hostedIns, scratchBuffer.getNumChannels());

    for (int ch = 0; ch < copiedIns; ++ch)
        scratchBuffer.copyFrom (ch, 0, *source, ch, 0, n);

    for (int ch = copiedIns; ch < scratchBuffer.getNumChannels(); ++ch)
        scratchBuffer.clear (ch, 0, n);

    // Exactly n samples over the scratch memory: no allocation, whatever the host's block size.
    juce::AudioBuffer<float> hostedBlock (scratchBuffer.getArrayOfWritePointers(), scratchBuffer.getNumChannels(),
                                          n);
    hosted.setPlayHead (getPlayHead());
    hosted.processBlock (hostedBlock, midi);

    const int testedOuts = juce::jmin (scratchBuffer.getNumChannels(), hostedOuts);

    for (int ch = 0; ch < testedOuts; ++ch)
    {
        if (hasSampleBeyond (scratchBuffer.getReadPointer (ch), n, std::numeric_limits<float>::max()))
        {
            nonFinitePending.store (true);
            triggerAsyncUpdate();
            return false;
        }
    }

    const int m = juce::jmin (hostedOuts, scratchBuffer.getNumChannels(), buffer.getNumChannels());

    if (hostedOuts <= 0 || m <= 0)
        return false;

    if (! bandPath)
    {
        for (int ch = 0; ch < m; ++ch)
            buffer.copyFrom (ch, 0, scratchBuffer, ch, 0, n);

        // A mono effect fills the second channel too; any further channels stay silent.
        int filled = m;

        if (m == 1 && buffer.getNumChannels() > 1)
        {
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
            filled = 2;
        }

        for (int ch = filled; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);

        return true;
    }

    effectBandsBuffer.clear();

    for (int ch = 0; ch < juce::jmin (m, effectBandsBuffer.getNumChannels()); ++ch)
        effectBandsBuffer.copyFrom (ch, 0, scratchBuffer, ch, 0, n);

    if (m == 1 && effectBandsBuffer.getNumChannels() > 1)
        effectBandsBuffer.copyFrom (1, 0, effectBandsBuffer, 0, 0, n);

    for (int ch = 0; ch < bandChannels; ++ch)
        effectBandsBuffer.addFrom (ch, 0, bypassBandsBuffer, ch, 0, n);

    buffer.clear();

    for (int ch = 0; ch < bandChannels; ++ch)
        buffer.copyFrom (ch, 0, effectBandsBuffer, ch, 0, n);

    if (solo >= 1 && solo <= 3)
    {
        // The raw band from the input: neither processed nor delayed (the effect still ran).
        buffer.clear();

        for (int ch = 0; ch < bandChannels; ++ch)
            buffer.copyFrom (ch, 0, bandBuffers[solo - 1], ch, 0, n);

        return false;
    }

    return true;
}
