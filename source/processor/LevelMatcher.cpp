#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "SampleScan.h"

namespace
{
constexpr double smoothingSeconds = 0.15;
constexpr float outputCeiling = 2.0f; // +6.02 dBFS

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
    if (peakMatchEnabled.exchange (on) == on)
        return;

    logLine (juce::String ("match: switched ") + (on ? "on" : "off"));

    if (on)
        matchResetFlags.store (3);
}

void VantrelProcessor::requestRemeasure()
{
    logLine ("match: measuring the plug-in again on request");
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
    matchResetFlags.store (1 + 2 * (resetGain ? 1 : 0) + 4 * (fadeIn ? 1 : 0));
}

//==============================================================================
float VantrelProcessor::computeMatchGain (float inputPeak, float outputPeak) const
{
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
    const double sampleRate = currentSampleRate.load() > 0.0 ? currentSampleRate.load() : 44100.0;
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    // A plain read first: most blocks find no request and need no locked exchange.
    if (const int flags = matchResetFlags.load (std::memory_order_relaxed) != 0 ? matchResetFlags.exchange (0) : 0;
        flags != 0)
    {
        maxPluginPeak = 0.0f;
        measuredSamples = 0.0;
        matchPhase = 1;
        maxInputPeak = 0.0f;
        useHeldGain = (flags & 2) == 0;

        if ((flags & 2) != 0)
        {
            heldGain = 1.0f;
            smoothedGain = 1.0f;
        }

        if ((flags & 4) != 0)
        {
            appliedGain = 0.0f;
            fadeLength = fadeRemaining = juce::jmax (1, (int) (fadeMs * 0.001 * sampleRate));
        }
    }

    const bool valid = peakMatchEnabled.load() && soloBand.load() == 0;
    float target = 1.0f;

    // While the held gain is the target and no decision can fall, the output's peak is taken in the
    // same pass as the gain ramp instead of a pass of its own.
    bool peakInRamp = false;

    if (! valid)
    {
        smoothedGain = 1.0f;
    }
    else
    {
        if (matchPhase == 1 && inputPeak > floorGain)
        {
            matchPhase = 2;
            maxInputPeak = 0.0f;
            maxPluginPeak = 0.0f;
            measuredSamples = 0.0;
        }

        if (matchPhase == 2 && inputPeak > floorGain)
        {
            maxInputPeak = juce::jmax (maxInputPeak, inputPeak);
            measuredSamples += numSamples;

            const double window = matchWindowSeconds * sampleRate;
            peakInRamp = useHeldGain && measuredSamples < window;

            if (! peakInRamp)
            {
                maxPluginPeak = juce::jmax (maxPluginPeak, n > 0 ? getBlockMagnitude (buffer, n) : 0.0f);

                if (measuredSamples >= window
                    && (maxPluginPeak > floorGain || measuredSamples >= window * maxWindowFactor))
                {
                    heldGain = computeMatchGain (maxInputPeak, maxPluginPeak);
                    matchPhase = 3;
                    useHeldGain = false;
                    matchLogPending.store (true);
                    requestAsyncUpdate();
                }
            }
        }

        target = (matchPhase == 3 || useHeldGain) ? heldGain : computeMatchGain (maxInputPeak, maxPluginPeak);
    }

    if (matchCache.smoothingSamples != numSamples || matchCache.smoothingRate != sampleRate)
    {
        matchCache.smoothingSamples = numSamples;
        matchCache.smoothingRate = sampleRate;
        matchCache.smoothing = (float) std::exp (-numSamples / (sampleRate * smoothingSeconds));
    }

    const float c = matchCache.smoothing;
    smoothedGain = c * (smoothedGain - target) + target;

    float fade = 1.0f;

    if (fadeRemaining > 0)
    {
        fadeRemaining = juce::jmax (0, fadeRemaining - numSamples);
        fade = 1.0f - (float) fadeRemaining / (float) fadeLength;
    }

    const float previous = appliedGain;
    appliedGain = smoothedGain * fade;

    // One pass a channel: the output's peak when it is wanted, the ramp from the previous gain to the
    // new one, and the guard's test; the guard's repair runs only on a channel that failed it.
    const bool ramp = (previous != 1.0f || appliedGain != 1.0f) && ! buffer.hasBeenCleared() && n > 0;
    const float step = ramp ? (appliedGain - previous) / (float) n : 0.0f;
    float outputPeak = 0.0f;
    bool clamped = false;

    if (n > 0 && (ramp || effectOutputUsed || (peakInRamp && ! buffer.hasBeenCleared())))
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* data = (ramp || effectOutputUsed) ? buffer.getWritePointer (ch)
                                                     : const_cast<float*> (buffer.getReadPointer (ch));

            if (rampAndTest (data, n, ramp, previous, step, outputCeiling, peakInRamp ? &outputPeak : nullptr)
                && effectOutputUsed)
            {
                guardOutput (data, n);
                clamped = true;
            }
        }
    }

    if (peakInRamp)
        maxPluginPeak = juce::jmax (maxPluginPeak, outputPeak);

    if (clamped)
    {
        ceilingPending.store (true);
        requestAsyncUpdate();
    }

    publishMatchMeters (valid);
}

void VantrelProcessor::publishMatchMeters (bool valid)
{
    auto& cache = matchCache;

    if (cache.trimGain != smoothedGain)
    {
        cache.trimGain = smoothedGain;
        cache.trimDb = gainToMeterDb (smoothedGain, 0.0001f);
    }

    if (cache.inputPeak != maxInputPeak)
    {
        cache.inputPeak = maxInputPeak;
        cache.inputDb = gainToMeterDb (maxInputPeak, 0.00001f);
    }

    if (cache.pluginPeak != maxPluginPeak)
    {
        cache.pluginPeak = maxPluginPeak;
        cache.pluginDb = gainToMeterDb (maxPluginPeak, 0.00001f);
    }

    matchState.store (valid ? matchPhase : 0, std::memory_order_relaxed);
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

    if (! settlePending.exchange (true))
    {
        firstParamChangeMs.store (now);
        startSettleTimer.store (true);
        requestAsyncUpdate();
    }
}

void VantrelProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    noteHostedParameterActivity();
}

void VantrelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index)
{
    audioProcessorParameterChanged (p, index, 0.0f);
}

void VantrelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index)
{
    audioProcessorParameterChanged (p, index, 0.0f);
}

void VantrelProcessor::audioProcessorChanged (juce::AudioProcessor*,
                                              const juce::AudioProcessorListener::ChangeDetails& details)
{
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
    const juce::uint32 sinceLast = now - lastParamChangeMs.load();
    const juce::uint32 sinceFirst = now - firstParamChangeMs.load();

    if (sinceLast < (juce::uint32) settleMs && sinceFirst < (juce::uint32) settleCapMs)
        return;

    stopTimer();
    settlePending.store (false);

    if (! peakMatchEnabled.load())
        return;

    const auto part = sinceLast >= (juce::uint32) settleMs ? "settled after " + juce::String (sinceLast) + "ms"
                                                          : "still reporting after " + juce::String (sinceFirst) + "ms";
    logLine ("match: the plug-in was adjusted (" + part + ") - measuring it again");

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
    const juce::ScopedLock sl (hostedLock);
    return hostedDescription.name;
}
