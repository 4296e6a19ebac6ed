/*
 * Keeps the processor's three-band splitter settings and rebuilds what depends on them. setBands
 * and setSoloBand check each request, store it and either rebuild the band buffers, crossover and
 * delay through prepareBands or only move the crossover corners. bandLock guards the band fields
 * for readers such as getBandSettings. Writers also hold callbackLock, taken before bandLock, so
 * the audio callback never sees a half-changed set. Logging, host notification and the change
 * message come after both locks are released.
 */
#include "VantrelProcessor.h"

#include "DiagnosticLog.h"

#include <cmath>
#include <limits>

namespace
{
// Slopes of 6 or less give index 0 and 7 to 12 give index 1; anything steeper gives 2, so a
// request for 18 is stored as index 2.
int slopeIndexFor (int slopeDbPerOctave)
{
    if (slopeDbPerOctave <= 6)
        return 0;

    return slopeDbPerOctave <= 12 ? 1 : 2;
}

// Any index other than 0 or 1 reads back as 24, so a request for 18 reports 24.
int slopeDbFor (int slopeIndex)
{
    if (slopeIndex == 0)
        return 6;

    return slopeIndex == 1 ? 12 : 24;
}

// Truncated to whole hertz; a corner from the page may be as large as a float goes.
juce::String wholeHz (float hz)
{
    // NaN has no integer value to convert to.
    if (std::isnan (hz))
        return "0";

    // Clamping in double before the cast keeps an infinite or huge float from overflowing the
    // conversion: 3e38 gives "2147483647". The cast truncates toward zero, so 199.9 gives "199".
    return juce::String ((int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                             (double) std::numeric_limits<int>::max(), (double) hz));
}

juce::String describeBands (int mask, float lowHz, float highHz, int slopeDbPerOctave)
{
    // Other masks list their bands, e.g. mask 5 with the defaults gives "low high (200 / 2000 Hz,
    // 24 dB)".
    if (mask == 7)
        return "every band";

    juce::String text;

    if ((mask & 1) != 0)
        text << "low ";
    if ((mask & 2) != 0)
        text << "mid ";
    if ((mask & 4) != 0)
        text << "high ";

    return text + "(" + wholeHz (lowHz) + " / " + wholeHz (highHz) + " Hz, "
           + juce::String (slopeDbPerOctave) + " dB)";
}

// setSize keeps no content but avoids reallocating when it can, so a smaller or equal size reuses
// the existing memory.
void resizeKeepingMemory (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, true, true);
}
} // namespace

void VantrelProcessor::setBands (float lowHz, float highHz, int mask, int slopeDbPerOctave)
{
    // Comparing indexes rather than dB makes requests for 18 and 24 count as the same slope.
    const int slopeIndex = slopeIndexFor (slopeDbPerOctave);
    // Only the low three bits count, and no band at all means every band: 8 becomes 7, 13 becomes
    // 5.
    const int newMask = (mask & 7) != 0 ? (mask & 7) : 7;

    juce::String description;
    bool structural = false;

    {
        // Compared first: a call that changes nothing keeps off the audio path.
        const juce::ScopedLock bl (bandLock);

        if (hasBands (lowHz, highHz, newMask, slopeIndex))
            return;
    }

    {
        // The values are checked again under both locks, because another call may have changed
        // them after the first check.
        const AudioPathLock::ScopedLockType sl (callbackLock);
        const juce::ScopedLock bl (bandLock);
        // A mask or slope change needs the buffers and filters rebuilt; a corner change alone does
        // not.
        structural = newMask != bandMask || slopeIndex != bandSlopeIndex;
        const bool frequencyChange = ! juce::approximatelyEqual (lowHz, bandLowHz)
                                     || ! juce::approximatelyEqual (highHz, bandHighHz);

        if (! structural && ! frequencyChange)
            return;

        bandLowHz = lowHz;
        bandHighHz = highHz;
        bandMask = newMask;
        bandSlopeIndex = slopeIndex;

        if (structural)
        {
            // prepareBands reads the band fields, so it must run after they are stored.
            prepareBands();
            description = describeBands (bandMask, bandLowHz, bandHighHz, slopeDbPerOctave);
        }
        else
        {
            // Only the corners move: the filters keep their memory, so a sweep does not click.
            crossover.setFrequencies (bandLowHz, bandHighHz);
            crossover.updateCoefficients();
        }
    }

    // This work runs after both locks are released, so the audio callback is not held up while the
    // line is logged or the host is told.
    if (structural)
    {
        logLine ("bands: the plug-in is on " + description);
        settlePending.store (false);
        matchResetFlags.store (7);
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }
    else if (peakMatchEnabled.load())
    {
        // When only the corners moved, noteHostedParameterActivity is called only while peak
        // matching is on.
        noteHostedParameterActivity();
    }

    sendChangeMessage();
}

void VantrelProcessor::setSoloBand (int band)
{
    // A value outside 1 to 3 clears the solo.
    const int newBand = (band >= 1 && band <= 3) ? band : 0;

    // exchange stores and compares in one step; an unchanged value returns without taking the
    // audio lock.
    if (soloBand.exchange (newBand) == newBand)
        return;

    {
        const AudioPathLock::ScopedLockType sl (callbackLock);
        // The solo decides whether bands are active, so the buffers are either sized or freed.
        prepareBands();
    }

    sendChangeMessage();
}

BandSettings VantrelProcessor::getBandSettings() const
{
    // Not callbackLock: the editor polls this, and the audio callback must not find its lock taken.
    const juce::ScopedLock sl (bandLock);
    return { bandLowHz, bandHighHz, bandMask, slopeDbFor (bandSlopeIndex), soloBand.load() };
}

void VantrelProcessor::prepareBands()
{
    // No muted band and no solo: the buffers are freed and the band delay is set to zero.
    if (! areBandsActive())
    {
        for (auto* b : { &bandBuffers[0], &bandBuffers[1], &bandBuffers[2], &bypassBandsBuffer, &effectBandsBuffer })
            b->setSize (0, 0);

        bandDelaySamples = 0;
        return;
    }

    const int channels = getMaxChannelCount();
    // At least one sample, even before a block size is known.
    const int length = juce::jmax (1, currentBlockSize.load());
    const double sampleRate = currentSampleRate.load();

    for (auto* b : { &bandBuffers[0], &bandBuffers[1], &bandBuffers[2], &bypassBandsBuffer, &effectBandsBuffer })
        resizeKeepingMemory (*b, channels, length);

    crossover.prepare (sampleRate, channels);

    // Filter memory is cleared only when the slope changes; otherwise it carries over.
    if (bandSlopeIndex != crossover.slopeIndex)
    {
        crossover.slopeIndex = bandSlopeIndex;
        crossover.reset();
    }

    crossover.setFrequencies (bandLowHz, bandHighHz);
    crossover.updateCoefficients();

    // The band delay matches the hosted latency, with a negative value taken as zero; prepare
    // allocates.
    bandDelaySamples = juce::jmax (0, hostedLatencySamples.load());
    bandDelay.prepare (channels, bandDelaySamples);
}

int VantrelProcessor::getMaxChannelCount() const
{
    // The widest of this processor's and any installed instance's inputs and outputs, and never
    // less than one.
    int channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    if (installedInstance != nullptr)
        channels = juce::jmax (channels, installedInstance->getTotalNumInputChannels(),
                               installedInstance->getTotalNumOutputChannels());

    return juce::jmax (1, channels);
}

bool VantrelProcessor::areBandsActive() const
{
    // Active when any band is masked off or a band is soloed.
    return (bandMask & 7) != 7 || soloBand.load() != 0;
}

bool VantrelProcessor::hasBands (float lowHz, float highHz, int mask, int slopeIndex) const
{
    // Integers must match exactly; the corners only need to be approximately equal.
    return mask == bandMask && slopeIndex == bandSlopeIndex && juce::approximatelyEqual (lowHz, bandLowHz)
           && juce::approximatelyEqual (highHz, bandHighHz);
}

const ThreeBandCrossover& VantrelProcessor::getCrossover() const noexcept { return crossover; }

juce::Point<int> VantrelProcessor::getBandBufferSize() const
{
    // Taken under callbackLock, so the size is not read while prepareBands is resizing under the
    // same lock.
    const AudioPathLock::ScopedLockType sl (callbackLock);
    return { bandBuffers[0].getNumChannels(), bandBuffers[0].getNumSamples() };
}
