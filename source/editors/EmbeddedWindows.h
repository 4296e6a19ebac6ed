#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A hosted VST3 editor on X11 shows its window through an XEmbedComponent, which follows its own
// moves but not its parent's: after moving a hosted editor, tell the embedded windows where they are.
void followEmbeddedWindows (juce::Component& component);
