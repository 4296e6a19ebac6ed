#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// JUCE 8.0.6's AudioProcessor has no createEditorAndMakeActive; this is that call, made of what it
// has. A new editor that the instance now counts as its active one, owned by the caller; null when
// the instance already shows an editor or makes none.
juce::AudioProcessorEditor* createEditorAndMakeActive (juce::AudioProcessor& instance);
