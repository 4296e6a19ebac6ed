#pragma once

#include "processor/DiagnosticLog.h"

#include <juce_core/juce_core.h>

// The log's "editor:" lines, without their time and thread tag.
inline juce::StringArray editorLogLines()
{
    juce::StringArray lines, editorLines;
    lines.addLines (getLogFile().loadFileAsString());

    for (const auto& line : lines)
        if (line.contains ("] editor: "))
            editorLines.add (line.fromFirstOccurrenceOf ("] ", false, false).trimEnd());

    return editorLines;
}

// How many of those lines start with the prefix.
inline int countEditorLogLinesStartingWith (const juce::String& prefix)
{
    int n = 0;
    for (const auto& line : editorLogLines())
        n += line.startsWith (prefix) ? 1 : 0;
    return n;
}
