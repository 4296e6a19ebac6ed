/*
 * Matches the hosted effect's output peak to the input's peak on the audio thread, and keeps the
 * effect's output inside a ceiling. Other threads send requests as bits in matchResetFlags; each
 * block takes them once and applies them to the per-block state in track. matchBlock then moves
 * that state from waiting through measuring to holding, smooths a target gain and ramps it across
 * the block. It publishes meter values through atomics that getMatchSnapshot reads. Parameter,
 * program and state notices from the listened instance start a settle timer; once the effect has
 * gone quiet, the timer asks for a new measurement and keeps the held gain.
 */
#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "SampleScan.h"

namespace
{
// Time constant of the one-pole smoothing of the trim gain, applied once per block.
constexpr double smoothingSeconds = 0.15;
constexpr float outputCeiling = 2.0f; // +6.02 dBFS

// The floor keeps log10 away from zero and the result is never below -100: a gain of 0.5 gives
// about -6.02, and a gain of 0 with a floor of 0.0001 gives -80.
float gainToMeterDb (float gain, float floor)
{
    return juce::jmax (-100.0f, 20.0f * std::log10 (juce::jmax (gain, floor)));
}

// Zeroes non-finite samples and clamps the rest to the ceiling.
void guardOutput (float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        data[i] = std::isfinite (data[i]) ? juce::jlimit (-outputCeiling, outputCeiling, data[i]) : 0.0f;
}
} // namespace

//==============================================================================
void VantrelProcessor::setPeakMatchEnabled (bool on)
{
    // exchange hands back the old value, so switching to the state already set does nothing.
    // Switching off stores no flags, because matchBlock drops to unity gain once the matcher is
    // disabled.
    if (peakMatchEnabled.exchange (on) == on)
        return;

    logLine (juce::String ("match: switched ") + (on ? "on" : "off"));

    if (on)
        matchResetFlags.store (3);
}

void VantrelProcessor::requestRemeasure()
{
    logLine ("match: measuring the plug-in again on request");
    // Clearing the flag makes a running settle timer stop at its next tick instead of asking for a
    // second measurement.
    settlePending.store (false);
    matchResetFlags.store (1);
    sendChangeMessage();
}

MatchSnapshot VantrelProcessor::getMatchSnapshot() const
{
    MatchSnapshot s;
    s.enabled = peakMatchEnabled.load();
    s.state = matchState.load (std::memory_order_relaxed);
    s.trimDb = trimDb.load (std::memory_order_relaxed);
    s.inputDb = inputDb.load (std::memory_order_relaxed);
    s.pluginDb = pluginDb.load (std::memory_order_relaxed);
    s.settling = s.enabled && settlePending.load();
    return s;
}

void VantrelProcessor::requestMatchReset (bool resetGain, bool fadeIn)
{
    // Bit 1 restarts the measurement, bit 2 drops the held gain back to unity, and bit 4 fades the
    // output in from silence. For example, resetGain with no fade stores 3.
    matchResetFlags.store (1 + 2 * (resetGain ? 1 : 0) + 4 * (fadeIn ? 1 : 0));
}

//==============================================================================
float VantrelProcessor::computeMatchGain (float inputPeak, float outputPeak) const
{
    // A NaN peak fails both comparisons and so reaches the ratio test below, which then returns
    // unity. For example, an input peak of 0.5 against an output peak of 0.25 gives 2.0, unless
    // maxGain is lower.
    if (inputPeak <= floorGain || outputPeak <= floorGain)
        return 1.0f;

    const float ratio = inputPeak / outputPeak;

    if (! std::isfinite (ratio))
        return 1.0f;

    if (ratio < minGain)
        return minGain;

    return juce::jmin (maxGain, ratio);
}

void VantrelProcessor::applyLevelMatch (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples,
                                        bool effectOutputUsed)
{
    matchBlock (buffer, inputPeak, numSamples, effectOutputUsed ? BlockContent::effectOutput : BlockContent::input,
                takeMatchResetFlags());
}

bool VantrelProcessor::applyLevelMatchToUntestedOutput (juce::AudioBuffer<float>& buffer, float inputPeak,
                                                        int numSamples)
{
    const int flags = takeMatchResetFlags();
    // A copy of the whole tracking state, so that a refused block can be undone as though the
    // matcher never saw it.
    const auto before = track;

    if (matchBlock (buffer, inputPeak, numSamples, BlockContent::untestedEffectOutput, flags))
        return true;

    // As though the effect's output had been refused before the matcher saw it.
    track = before;
    restoreInputAfterNonFiniteOutput (buffer, numSamples);
    // The flags were cleared when they were taken, so they are passed again; otherwise restoring
    // track would lose a reset that arrived with this block.
    matchBlock (buffer, inputPeak, numSamples, BlockContent::input, flags);
    return false;
}

int VantrelProcessor::takeMatchResetFlags()
{
    // A plain read first: most blocks find no request and need no locked exchange.
    return matchResetFlags.load (std::memory_order_relaxed) != 0 ? matchResetFlags.exchange (0) : 0;
}

bool VantrelProcessor::matchBlock (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples,
                                   BlockContent content, int flags)
{
    // Before the host prepares, the rate reads as zero; 44100 stands in so that the window and
    // fade lengths stay finite.
    const double sampleRate = currentSampleRate.load() > 0.0 ? currentSampleRate.load() : 44100.0;
    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    const bool effectOutputUsed = content != BlockContent::input;
    const bool testFinite = content == BlockContent::untestedEffectOutput;
    auto& t = track;

    // Any request restarts the measurement in the waiting phase. Without bit 2, the held gain
    // stays the target while the new measurement runs.
    if (flags != 0)
    {
        t.maxPluginPeak = 0.0f;
        t.measuredSamples = 0.0;
        t.matchPhase = 1;
        t.maxInputPeak = 0.0f;
        t.useHeldGain = (flags & 2) == 0;

        if ((flags & 2) != 0)
        {
            t.heldGain = 1.0f;
            t.smoothedGain = 1.0f;
        }

        // Applied gain starts at zero, and the fade lasts fadeMs in samples, at least one. For
        // example, 10 ms at 48000 Hz gives 480 samples.
        if ((flags & 4) != 0)
        {
            t.appliedGain = 0.0f;
            t.fadeLength = t.fadeRemaining = juce::jmax (1, (int) (fadeMs * 0.001 * sampleRate));
        }
    }

    // Soloing a band or disabling the match both give unity gain at once, without smoothing, and
    // the meters show state 0.
    const bool valid = peakMatchEnabled.load() && soloBand.load() == 0;
    float target = 1.0f;
    bool decided = false;

    // While the held gain is the target and no decision can fall, the output's peak is taken in the
    // same pass as the gain ramp instead of a pass of its own.
    bool peakInRamp = false;

    if (! valid)
    {
        t.smoothedGain = 1.0f;
    }
    else
    {
        // The measurement starts only once the input rises above the floor, so silence before
        // playback does not count toward the window.
        if (t.matchPhase == 1 && inputPeak > floorGain)
        {
            t.matchPhase = 2;
            t.maxInputPeak = 0.0f;
            t.maxPluginPeak = 0.0f;
            t.measuredSamples = 0.0;
        }

        if (t.matchPhase == 2 && inputPeak > floorGain)
        {
            t.maxInputPeak = juce::jmax (t.maxInputPeak, inputPeak);
            // Only blocks with input above the floor advance the window. The count uses the block
            // length the caller reports, not the clamped n.
            t.measuredSamples += numSamples;

            const double window = matchWindowSeconds * sampleRate;
            peakInRamp = t.useHeldGain && t.measuredSamples < window;

            if (! peakInRamp)
            {
                t.maxPluginPeak = juce::jmax (t.maxPluginPeak, n > 0 ? getBlockMagnitude (buffer, n) : 0.0f);

                // The decision falls once the window is full and the effect has produced something
                // above the floor. An effect that stays silent is decided anyway after
                // maxWindowFactor windows, and computeMatchGain then gives unity.
                if (t.measuredSamples >= window
                    && (t.maxPluginPeak > floorGain || t.measuredSamples >= window * maxWindowFactor))
                {
                    t.heldGain = computeMatchGain (t.maxInputPeak, t.maxPluginPeak);
                    t.matchPhase = 3;
                    t.useHeldGain = false;
                    decided = true;
                }
            }
        }

        // Until a decision falls, a fresh measurement without a held gain follows the live ratio
        // of the peaks seen so far.
        target = (t.matchPhase == 3 || t.useHeldGain) ? t.heldGain : computeMatchGain (t.maxInputPeak, t.maxPluginPeak);
    }

    // The coefficient is recomputed only when block size or rate changes. For example, 512 samples
    // at 48000 Hz give exp(-512/7200), about 0.931, so each block closes about 7% of the gap to
    // the target.
    if (matchCache.smoothingSamples != numSamples || matchCache.smoothingRate != sampleRate)
    {
        matchCache.smoothingSamples = numSamples;
        matchCache.smoothingRate = sampleRate;
        matchCache.smoothing = (float) std::exp (-numSamples / (sampleRate * smoothingSeconds));
    }

    const float c = matchCache.smoothing;
    t.smoothedGain = c * (t.smoothedGain - target) + target;

    float fade = 1.0f;

    // The fade advances by whole blocks. For example, with a length of 480, a first block of 128
    // leaves 352 and gives 1 - 352/480, about 0.27.
    if (t.fadeRemaining > 0)
    {
        t.fadeRemaining = juce::jmax (0, t.fadeRemaining - numSamples);
        fade = 1.0f - (float) t.fadeRemaining / (float) t.fadeLength;
    }

    const float previous = t.appliedGain;
    t.appliedGain = t.smoothedGain * fade;

    // One pass a channel: the output's peak when it is wanted, the ramp from the previous gain to the
    // new one, the guard's test and, for output nobody has tested yet, the test for NaN and infinity;
    // the guard's repair runs only on a channel that failed its test.
    const bool ramp = (previous != 1.0f || t.appliedGain != 1.0f) && ! buffer.hasBeenCleared() && n > 0;
    // A linear step per sample from the previous block's gain to this one's, so gain changes
    // between blocks do not click.
    const float step = ramp ? (t.appliedGain - previous) / (float) n : 0.0f;
    float outputPeak = 0.0f;
    bool clamped = false;

    if (n > 0 && (ramp || effectOutputUsed || (peakInRamp && ! buffer.hasBeenCleared())))
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* data = (ramp || effectOutputUsed) ? buffer.getWritePointer (ch)
                                                     : const_cast<float*> (buffer.getReadPointer (ch));
            bool nonFinite = false;

            if (rampAndTest (data, n, ramp, previous, step, outputCeiling, peakInRamp ? &outputPeak : nullptr,
                             testFinite ? &nonFinite : nullptr)
                && effectOutputUsed)
            {
                // A NaN or infinity can only be detected in output nobody has tested yet. The
                // block is abandoned mid-loop, and the caller restores the input and track.
                if (nonFinite)
                    return false;

                guardOutput (data, n);
                clamped = true;
            }
        }
    }

    if (peakInRamp)
        t.maxPluginPeak = juce::jmax (t.maxPluginPeak, outputPeak);

    // Only flags are set here; the log lines are written when the async update runs.
    if (decided)
    {
        matchLogPending.store (true);
        requestAsyncUpdate();
    }

    if (clamped)
    {
        ceilingPending.store (true);
        requestAsyncUpdate();
    }

    publishMatchMeters (valid);
    return true;
}

void VantrelProcessor::publishMatchMeters (bool valid)
{
    auto& cache = matchCache;
    const auto& t = track;

    // Each dB value is recomputed only when its linear value has changed, so steady blocks skip
    // the log10 calls.
    if (cache.trimGain != t.smoothedGain)
    {
        cache.trimGain = t.smoothedGain;
        cache.trimDb = gainToMeterDb (t.smoothedGain, 0.0001f);
    }

    if (cache.inputPeak != t.maxInputPeak)
    {
        cache.inputPeak = t.maxInputPeak;
        cache.inputDb = gainToMeterDb (t.maxInputPeak, 0.00001f);
    }

    if (cache.pluginPeak != t.maxPluginPeak)
    {
        cache.pluginPeak = t.maxPluginPeak;
        cache.pluginDb = gainToMeterDb (t.maxPluginPeak, 0.00001f);
    }

    // A disabled or soloed matcher reports state 0, whatever phase track holds.
    matchState.store (valid ? t.matchPhase : 0, std::memory_order_relaxed);
    trimDb.store (cache.trimDb, std::memory_order_relaxed);
    inputDb.store (cache.inputDb, std::memory_order_relaxed);
    pluginDb.store (cache.pluginDb, std::memory_order_relaxed);
}

//==============================================================================
void VantrelProcessor::noteHostedParameterActivity()
{
    if (! peakMatchEnabled.load())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    lastParamChangeMs.store (now);

    // Only the first notice of a burst records its start and asks for the settle timer; later
    // notices only move lastParamChangeMs forward.
    if (! settlePending.exchange (true))
    {
        firstParamChangeMs.store (now);
        startSettleTimer.store (true);
        requestAsyncUpdate();
    }
}

void VantrelProcessor::audioProcessorParameterChanged (juce::AudioProcessor* source, int, float)
{
    if (source == listenedInstance.load())
        noteHostedParameterActivity();
}

// Gestures count as activity; the value passed is ignored.
void VantrelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index)
{
    audioProcessorParameterChanged (p, index, 0.0f);
}

void VantrelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index)
{
    audioProcessorParameterChanged (p, index, 0.0f);
}

void VantrelProcessor::audioProcessorChanged (juce::AudioProcessor* source,
                                              const juce::AudioProcessorListener::ChangeDetails& details)
{
    // JUCE calls a listener outside the list's lock, so a call may still arrive from an instance
    // the install has just stopped listening to.
    if (source != listenedInstance.load())
        return;

    if (details.latencyChanged)
    {
        latencyChangePending.store (true);
        requestAsyncUpdate();
    }

    if (details.programChanged || details.nonParameterStateChanged)
        noteHostedParameterActivity();
}

void VantrelProcessor::timerCallback()
{
    if (! settlePending.load())
    {
        stopTimer();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction still gives the right interval when the millisecond counter wraps
    // between the two readings.
    const juce::uint32 sinceLast = now - lastParamChangeMs.load();
    const juce::uint32 sinceFirst = now - firstParamChangeMs.load();

    // Keeps waiting while the effect was changed within settleMs, unless the changes have gone on
    // for settleCapMs since the first one.
    if (sinceLast < (juce::uint32) settleMs && sinceFirst < (juce::uint32) settleCapMs)
        return;

    stopTimer();
    settlePending.store (false);

    if (! peakMatchEnabled.load())
        return;

    const auto part = sinceLast >= (juce::uint32) settleMs ? "settled after " + juce::String (sinceLast) + "ms"
                                                          : "still reporting after " + juce::String (sinceFirst) + "ms";
    logLine ("match: the plug-in was adjusted (" + part + ") - measuring it again");

    // Flag 1 alone restarts the measurement while the old held gain stays applied, so the level
    // does not jump during the new window.
    matchResetFlags.store (1);
    sendChangeMessage();
}

//==============================================================================
void VantrelProcessor::logHeldTrim()
{
    logLine ("match: input " + juce::String (inputDb.load(), 1) + " dBFS, plug-in " + juce::String (pluginDb.load(), 1)
             + " dBFS -> holding trim " + juce::String (trimDb.load(), 1) + " dB");
}

void VantrelProcessor::logNonFiniteBlock()
{
    logLine ("match: \"" + getHostedEffectName()
             + "\" returned a non-finite sample - block dropped, input passed through");
}

void VantrelProcessor::logOutputCeiling()
{
    logLine ("match: \"" + getHostedEffectName() + "\" ran past the output ceiling - clamped to +6 dBFS");
}

juce::String VantrelProcessor::getHostedEffectName() const
{
    // The install writes hostedDescription under this lock, so the name is never read halfway
    // through a swap.
    const juce::ScopedLock sl (hostedLock);
    return hostedDescription.name;
}
