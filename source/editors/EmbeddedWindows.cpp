/*
 * Walks a component tree depth first, telling each XEmbedComponent to update its embedded window's
 * bounds on Linux or BSD; on other platforms it does nothing.
 */
#include "EmbeddedWindows.h"

#include <juce_gui_extra/juce_gui_extra.h>

void followEmbeddedWindows (juce::Component& component)
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (&component))
        embedded->updateEmbeddedBounds();

    for (auto* child : component.getChildren())
        followEmbeddedWindows (*child);
   #else
    juce::ignoreUnused (component);
   #endif
}
