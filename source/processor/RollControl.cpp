#include "VantrelProcessor.h"

void VantrelProcessor::requestRoll() {}

void VantrelProcessor::rollIfIdle() {}

StatusSnapshot VantrelProcessor::getStatusSnapshot() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

bool VantrelProcessor::isBusy() const
{
    const juce::ScopedLock sl (statusLock);
    return status.phase == 1 || status.phase == 2;
}

juce::AudioPluginInstance* VantrelProcessor::getHostedInstance() const
{
    const juce::ScopedLock sl (callbackLock);
    return hostedInstance.get();
}

void VantrelProcessor::setStatus (int phase, const juce::String& title, const juce::String& detail)
{
    {
        const juce::ScopedLock sl (statusLock);
        status.phase = phase;
        status.title = title;
        status.detail = detail;
    }
    sendChangeMessage();
}

void VantrelProcessor::startRollJob (int) {}
void VantrelProcessor::holdSpinThenLoad (const juce::PluginDescription&, int) {}
void VantrelProcessor::schedulePrefetch() {}
void VantrelProcessor::startPrefetch() {}
