/*
 * Creates, shows and removes a hosted plug-in's editor within a window. createHostedEditorFor asks
 * createEditorAndMakeActive for the instance's own editor, swallowing any exception, and falls
 * back to JUCE's generic parameter editor when none comes. The caller's unique_ptr owns the
 * result. showHostedEditorIn then gives it a size if it has none and adds it, and
 * deleteHostedEditorFrom detaches it before destroying it.
 */
#include "HostedEditor.h"

juce::AudioProcessorEditor* createEditorAndMakeActive (juce::AudioProcessor& instance)
{
    // createEditorIfNeeded would hand back the already active editor, which a second owner must
    // not take, so null is returned instead.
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

void showHostedEditorIn (juce::Component& window, juce::AudioProcessorEditor& editor)
{
    if (editor.getWidth() < 1 || editor.getHeight() < 1)
        editor.setSize (760, 480);

    window.addAndMakeVisible (editor);
}

void deleteHostedEditorFrom (juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    if (editor != nullptr)
    {
        // Detached first so the window never keeps a pointer to a deleted child.
        window.removeChildComponent (editor.get());
        editor.reset();
    }
}
