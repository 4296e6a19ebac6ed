#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// JUCE 8.0.6's AudioProcessor has no createEditorAndMakeActive; this is that call, made of what it
// has. A new editor that the instance now counts as its active one, owned by the caller; null when
// the instance already shows an editor or makes none.
juce::AudioProcessorEditor* createEditorAndMakeActive (juce::AudioProcessor& instance);

// Whether the hosted instance has an editor of its own; false when asking throws (JUCE's VST3
// hosting makes a view to answer, and an effect's view may throw). Editors run in the host's event
// loop, which must never see the exception.
bool hostedInstanceHasEditor (juce::AudioProcessor& instance);

// The hosted instance's own editor when it has one and making it does not throw, else JUCE's
// generic editor for its parameters.
std::unique_ptr<juce::AudioProcessorEditor> createHostedEditorFor (juce::AudioProcessor& instance, bool hasOwnEditor);

// Shows a hosted editor in the window; one that reports no size of its own is given 760 by 480.
void showHostedEditorIn (juce::Component& window, juce::AudioProcessorEditor& editor);

// Takes the hosted editor out of the window and deletes it.
void deleteHostedEditorFrom (juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor);
