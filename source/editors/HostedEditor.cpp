#include "HostedEditor.h"

juce::AudioProcessorEditor* createEditorAndMakeActive (juce::AudioProcessor& instance)
{
    if (instance.getActiveEditor() != nullptr)
        return nullptr;

    return instance.createEditorIfNeeded();
}

bool hostedInstanceHasEditor (juce::AudioProcessor& instance)
{
    try
    {
        return instance.hasEditor();
    }
    catch (...)
    {
        return false;
    }
}

std::unique_ptr<juce::AudioProcessorEditor> createHostedEditorFor (juce::AudioProcessor& instance, bool hasOwnEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (hasOwnEditor)
    {
        try
        {
            editor.reset (createEditorAndMakeActive (instance));
        }
        catch (...)
        {
            editor.reset();
        }
    }

    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);

    return editor;
}
