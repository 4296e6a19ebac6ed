/*
 * Picks the native editor only when the VANTREL_UI environment variable says so, and the web
 * editor otherwise.
 */
#include "EditorChoice.h"

#include <juce_core/juce_core.h>

bool isNativeEditorRequested()
{
    return juce::SystemStats::getEnvironmentVariable ("VANTREL_UI", "web").trim().toLowerCase() == "native";
}
