#pragma once

#include <juce_core/juce_core.h>

// Pieces of log lines shared by the roll and install steps.
namespace logtext
{
// Names of effects and presets go between double quotation marks.
inline juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

// A blank, an em dash and a blank: separates a consequence in a log line.
inline juce::String dash() { return juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")); }
} // namespace logtext
