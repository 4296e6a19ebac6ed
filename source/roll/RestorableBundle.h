#pragma once

#include <juce_core/juce_core.h>

// Why the bundle that a saved session names may not be loaded; empty when it may. A session can
// come from anywhere, so it loads only a bundle that a roll could have found: one inside a search
// folder (reached through the folder's links as the folder walk reaches it, or by its real path
// inside the folder's real path) that is not quarantined. Judged on the path that JUCE's hosting
// opens, that is juce::File's reading of the text, with ".." and "." taken away.
juce::String findRestoreRefusal (const juce::String& bundlePath, const juce::Array<juce::File>& searchFolders);
