#pragma once

#include "StateSnapshot.h"
#include "processor/MeasurementResult.h"

// The role of a hosted parameter for randomising.
enum class ParameterRole
{
    leaveAlone = 0,
    neutral = 1,
    musical = 2
};

// Sets a handful of musical (else neutral) controls to random values that keep the effect audible;
// the empty answer, with the instance back in the reference state, when none did.
PresetChoice randomiseControls (juce::AudioPluginInstance& instance, const StateSnapshot& reference,
                                juce::Random& random, double sampleRate, int blockSize);

// At most 12 controls, musical ones first, topped up with neutral ones to 4.
std::vector<juce::AudioProcessorParameter*> selectParametersToRandomise (juce::AudioPluginInstance& instance);

ParameterRole classifyParameterForRandomising (juce::AudioProcessorParameter& parameter,
                                               const juce::AudioProcessorParameter* bypassParameter);
ParameterRole classifyParameter (const juce::String& name, const juce::String& parameterId);
bool hasMusicalKeyword (const juce::String& key);

// Lower case, letters and digits only: Dry/Wet gives drywet.
juce::String makeParameterKey (const juce::String& text);

// Begin a gesture, set the value clamped to 0..1 with host notification, end the gesture.
void setParameterWithGesture (juce::AudioProcessorParameter& parameter, float value);

// The parameter ID of a hosted plug-in's parameter, else empty.
juce::String getParameterId (juce::AudioProcessorParameter& parameter);

// False for a non-finite or exploding output, and for a silent one unless the latency hides it.
bool isMeasurementSane (const MeasurementResult& result, int hostedLatency, int measuredLength);
