#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Distinct bundle paths the last folder walk found (own and blacklisted ones included);
// -1 until a walk happened or after the folders changed.
extern std::atomic<int> knownBundleCount;

// The plug-in's own bundle, which is never hosted inside itself.
bool isOwnBundle (const juce::String& path);
