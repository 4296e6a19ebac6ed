#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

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

// Puts a freshly created, not yet installed instance into a state that differs from its default,
// or back into its default; the answer always has chosen true.
PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                           double sampleRate, int blockSize);

// The hosted parameter through which programs are switched (it steps through the programs and
// reads as their names); null when there is none.
juce::AudioProcessorParameter* findProgramSelector (juce::AudioPluginInstance& instance);

// Calls use with the instance's VST3 client interface; false when the instance offers none.
bool withVst3Client (const juce::AudioPluginInstance& instance,
                     const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& use);
