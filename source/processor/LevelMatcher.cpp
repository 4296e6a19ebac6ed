#include "VantrelProcessor.h"

void VantrelProcessor::setPeakMatchEnabled (bool on) { peakMatchEnabled.store (on); }

void VantrelProcessor::requestRemeasure() {}

MatchSnapshot VantrelProcessor::getMatchSnapshot() const
{
    MatchSnapshot s;
    s.enabled = peakMatchEnabled.load();
    s.state = matchState;
    s.trimDb = trimDb;
    s.inputDb = inputDb;
    s.pluginDb = pluginDb;
    return s;
}

void VantrelProcessor::applyLevelMatch (juce::AudioBuffer<float>&, float, int, bool) {}

float VantrelProcessor::computeMatchGain (float, float) const { return 1.0f; }

void VantrelProcessor::noteHostedParameterActivity() {}

void VantrelProcessor::requestMatchReset (bool resetGain, bool fadeIn)
{
    matchResetFlags.store (1 + 2 * (resetGain ? 1 : 0) + 4 * (fadeIn ? 1 : 0));
}

void VantrelProcessor::logHeldTrim() {}
void VantrelProcessor::logNonFiniteBlock() {}
void VantrelProcessor::logOutputCeiling() {}

void VantrelProcessor::timerCallback() { stopTimer(); }

void VantrelProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float) {}
void VantrelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) {}
void VantrelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) {}
void VantrelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) {}
