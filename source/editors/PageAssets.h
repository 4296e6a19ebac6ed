#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// Our page, embedded in the binary: index.html, its style sheet and its script. The browser's
// resource provider hands them out under "vantrel/ui/" of its root.
std::optional<juce::WebBrowserComponent::Resource> findPageAsset (const juce::String& path);

// Where our page's index.html is found through the resource provider.
juce::String getOwnPageAddress();
