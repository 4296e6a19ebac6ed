#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// What every preset strategy shares: the answer it gives, the snapshot it is judged against, and
// the name tests and the instance's VST3 interfaces it reads.

// The preset chooser's answer to the install.
struct PresetChoice
{
    bool chosen = false; // the instance was left in the state the answer names
    juce::String presetName;
    int index = 0;
    int count = 0;
    juce::String via; // "program", ".vstpreset", "vendor preset", "randomised controls" or the default's text
};

// The complete state of a hosted instance at one moment.
struct StateSnapshot
{
    juce::MemoryBlock state;          // getStateInformation
    juce::MemoryBlock alternateState; // the VST3 client's preset image; empty without one
    std::vector<float> parameterValues;

    // Called on the reference snapshot with a newer one; the value at ignoredParameter, an index
    // into the parameter list, is left out.
    bool differsFrom (const StateSnapshot& other, int ignoredParameter = -1) const;
};

StateSnapshot captureStateSnapshot (juce::AudioPluginInstance& instance);
void restoreStateSnapshot (juce::AudioPluginInstance& instance, const StateSnapshot& snapshot);

// The program's trimmed name, or "Default state" / "Program N" when it has none.
juce::String getProgramNameOrFallback (juce::AudioProcessor& instance, int programNumber);

// Empty, only punctuation, only digits, or an initial or default preset's name.
bool isInitOrDefaultName (const juce::String& name);

// The hosted parameter through which programs are switched (it steps through the programs and
// reads as their names); null when there is none.
juce::AudioProcessorParameter* findProgramSelector (juce::AudioPluginInstance& instance);

// Calls use with the instance's VST3 client interface; false when the instance offers none.
bool withVst3Client (const juce::AudioPluginInstance& instance,
                     const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& use);
