#include "PresetChoice.h"

PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::PluginDescription&, double, int)
{
    // Until the preset strategies exist, every instance keeps its factory default.
    PresetChoice choice;
    choice.chosen = true;
    choice.presetName = getProgramNameOrFallback (instance, 0);
    choice.index = 0;
    choice.count = juce::jmax (1, instance.getNumPrograms());
    choice.via = "factory default - nothing else took";
    return choice;
}

juce::String getProgramNameOrFallback (juce::AudioPluginInstance& instance, int programNumber)
{
    const auto name = instance.getProgramName (programNumber).trim();

    if (name.isNotEmpty())
        return name;

    if (instance.getNumPrograms() < 2)
        return "Default state";

    return "Program " + juce::String (programNumber + 1);
}
