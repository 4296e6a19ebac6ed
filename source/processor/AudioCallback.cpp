#include "VantrelProcessor.h"

#include "DenormalScope.h"
#include "SampleScan.h"

#include <limits>

void VantrelProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const DenormalScope noDenormals;

    // A render off real time that starts right after a restore waits for the restored effect,
    // before it takes the lock that the install's swap needs.
    if (isNonRealtime())
        restoreWait.waitOnce();

    // In real time never wait: while the message thread installs, prepares or changes bands, the
    // input passes. A render off real time waits instead, so that none of its blocks comes out dry.
    const AudioPathLock::ScopedCallbackHold tl (callbackLock, isNonRealtime());
    const int n = buffer.getNumSamples();

    if (! tl.isLocked() || ! prepared.load (std::memory_order_relaxed) || n <= 0)
        return;

    audioThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            hostPlaying.store (position->getIsPlaying());

    float inputPeak = 0.0f;
    const auto content = runHostedEffect (buffer, midi, n, inputPeak);

    if (content == BlockContent::untestedEffectOutput)
        applyLevelMatchToUntestedOutput (buffer, inputPeak, n);
    else
        applyLevelMatch (buffer, inputPeak, n, content == BlockContent::effectOutput);
}

void VantrelProcessor::requestAsyncUpdate()
{
    if (juce::Thread::getCurrentThreadId() == audioThreadId.load (std::memory_order_relaxed))
        audioEventPending.store (true);
    else
        triggerAsyncUpdate();
}

void VantrelProcessor::AudioEventPoll::timerCallback()
{
    if (processor.audioEventPending.exchange (false))
        processor.handleAsyncUpdate();
}

void VantrelProcessor::handOnPlayHead (juce::AudioPluginInstance& hosted)
{
    // The hosted instance keeps it in a sequentially consistent atomic: stored only when it changed.
    if (auto* hostPlayHead = getPlayHead(); hosted.getPlayHead() != hostPlayHead)
        hosted.setPlayHead (hostPlayHead);
}

void VantrelProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

VantrelProcessor::BlockContent VantrelProcessor::runHostedEffect (juce::AudioBuffer<float>& buffer,
                                                                  juce::MidiBuffer& midi, int n, float& inputPeak)
{
    if (audioInstance == nullptr || n > scratchCapacity)
    {
        inputPeak = getBlockMagnitude (buffer, n);
        return BlockContent::input;
    }

    auto& hosted = *audioInstance;
    const int hostedIns = hosted.getTotalNumInputChannels();
    const int hostedOuts = hosted.getTotalNumOutputChannels();
    const int solo = soloBand.load();

    // Exactly n samples. The scratch was allocated for the host's block size, so this only moves
    // its channel pointers: no allocation, whatever the channel count.
    scratchBuffer.setSize (scratchBuffer.getNumChannels(), n, false, false, true);

    // Bands changed since the last prepareBands are not sized yet: plain path for this block.
    const bool bandPath = ((bandMask & 7) != 7 || solo > 0) && bandBuffers[0].getNumSamples() >= n
                          && effectBandsBuffer.getNumSamples() >= n;

    if (! bandPath && hostedIns > 0 && hostedIns == buffer.getNumChannels() && hostedOuts == hostedIns
        && scratchBuffer.getNumChannels() == hostedIns)
        return runHostedEffectInPlace (buffer, midi, n, inputPeak);

    inputPeak = getBlockMagnitude (buffer, n);
    const juce::AudioBuffer<float>* source = &buffer;
    int bandChannels = 0;

    if (bandPath)
    {
        bandChannels = juce::jmin (effectBandsBuffer.getNumChannels(), buffer.getNumChannels());

        // The selected bands go to the effect, the others (not needed while a band is soloed) to the
        // bypass, each summed as the crossover makes them.
        ThreeBandCrossover::BandSum sums[3];
        int sumCount = 0;
        sums[sumCount++] = { &effectBandsBuffer, bandMask & 7 };

        if (solo >= 1 && solo <= 3)
            sums[sumCount++] = { &bandBuffers[solo - 1], 1 << (solo - 1) };
        else
            sums[sumCount++] = { &bypassBandsBuffer, ~bandMask & 7 };

        crossover.splitInto (buffer, sums, sumCount, n);

        // The bypassed bands wait for the effect's latency, so they rejoin its output in step.
        if (solo == 0)
            bandDelay.process (bypassBandsBuffer, bandChannels, n);

        source = &effectBandsBuffer;
    }

    // The copied channels are overwritten whole, so only the others need zeroing.
    const int copiedIns = juce::jmin (source->getNumChannels(), hostedIns, scratchBuffer.getNumChannels());

    for (int ch = 0; ch < copiedIns; ++ch)
        scratchBuffer.copyFrom (ch, 0, *source, ch, 0, n);

    for (int ch = copiedIns; ch < scratchBuffer.getNumChannels(); ++ch)
        scratchBuffer.clear (ch, 0, n);

    handOnPlayHead (hosted);
    hosted.processBlock (scratchBuffer, midi);

    const int testedOuts = juce::jmin (scratchBuffer.getNumChannels(), hostedOuts);

    for (int ch = 0; ch < testedOuts; ++ch)
    {
        if (hasSampleBeyond (scratchBuffer.getReadPointer (ch), n, std::numeric_limits<float>::max()))
        {
            nonFinitePending.store (true);
            requestAsyncUpdate();
            return BlockContent::input;
        }
    }

    const int m = juce::jmin (hostedOuts, scratchBuffer.getNumChannels(), buffer.getNumChannels());

    if (hostedOuts <= 0 || m <= 0)
        return BlockContent::input;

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

        return BlockContent::effectOutput;
    }

    if (solo >= 1 && solo <= 3)
    {
        // The raw band from the input: neither processed nor delayed (the effect still ran).
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if (ch < bandChannels)
                buffer.copyFrom (ch, 0, bandBuffers[solo - 1], ch, 0, n);
            else
                buffer.clear (ch, 0, n);
        }

        return BlockContent::input;
    }

    // The effect's channels (a mono effect's one on the first two) plus the delayed bypass.
    const int effectChannels = juce::jmin (m, effectBandsBuffer.getNumChannels());

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (ch >= bandChannels)
        {
            buffer.clear (ch, 0, n);
            continue;
        }

        const int effectChannel = ch < effectChannels ? ch : ((m == 1 && ch == 1) ? 0 : -1);
        float* out = buffer.getWritePointer (ch);
        const float* bypass = bypassBandsBuffer.getReadPointer (ch);

        if (effectChannel >= 0)
            juce::FloatVectorOperations::add (out, scratchBuffer.getReadPointer (effectChannel), bypass, n);
        else
            juce::FloatVectorOperations::copy (out, bypass, n);
    }

    return BlockContent::effectOutput;
}

VantrelProcessor::BlockContent VantrelProcessor::runHostedEffectInPlace (juce::AudioBuffer<float>& buffer,
                                                                         juce::MidiBuffer& midi, int n,
                                                                         float& inputPeak)
{
    // The effect's channels are the host's: it runs on the host's buffer, and the scratch keeps the
    // input (copied in the pass that measures it) for a block whose output cannot be used. The
    // output's test for NaN and infinity is left to the matcher's pass over it.
    const bool cleared = buffer.hasBeenCleared();
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, copyMeasuring (scratchBuffer.getWritePointer (ch), buffer.getReadPointer (ch), n));

    inputPeak = cleared ? 0.0f : peak;

    handOnPlayHead (*audioInstance);

    try
    {
        audioInstance->processBlock (buffer, midi);
    }
    catch (...)
    {
        // Whatever the effect wrote before it threw goes: the host gets its input back.
        putInputBack (buffer, n);
        throw;
    }

    return BlockContent::untestedEffectOutput;
}

void VantrelProcessor::putInputBack (juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, scratchBuffer, ch, 0, n);
}

void VantrelProcessor::restoreInputAfterNonFiniteOutput (juce::AudioBuffer<float>& buffer, int n)
{
    putInputBack (buffer, n);
    nonFinitePending.store (true);
    requestAsyncUpdate();
}
