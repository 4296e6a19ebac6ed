#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The trace file named by VANTREL_SCAN_TRACE_FILE: one record a line, "|"-separated key=value
// fields, appended and never rewritten. Failed writes are ignored.

// The trimmed value of VANTREL_SCAN_TRACE_FILE; empty means no trace.
juce::String getScanTraceFilePath();

// Appends the lines, each ending in CR LF, when the path is not empty.
void appendScanTraceLines (const juce::String& traceFilePath, const juce::StringArray& lines);

// name=N|manufacturer=M|category=C|instrument=0|inputs=2|outputs=2
juce::String formatTypeTraceLine (const juce::PluginDescription& type);

// SELECTED name=N|category=C|family=reverb
juce::String formatSelectedTraceLine (const juce::PluginDescription& type);

// PRESET plugin=N|preset=P|index=3|of=40
juce::String formatPresetTraceLine (const juce::String& pluginName, const juce::String& presetName, int index,
                                    int count);
