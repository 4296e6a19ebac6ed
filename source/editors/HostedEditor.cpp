#include "HostedEditor.h"

juce::AudioProcessorEditor* createEditorAndMakeActive (juce::AudioProcessor& instance)
{
    if (instance.getActiveEditor() != nullptr)
        return nullptr;

    return instance.createEditorIfNeeded();
}
