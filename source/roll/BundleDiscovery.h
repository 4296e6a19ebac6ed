#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Walks the search folders once per process (until forgetDiscoveredBundles) and returns the bundles
// that may be enumerated: walk order, duplicates, the own bundle and blacklisted bundles removed.
// An entry that the format takes for a plug-in file is a bundle. Pool thread: once the job is asked
// to exit the walk ends at the next entry and gives an empty list, and nothing is logged or kept.
juce::StringArray discoverBundles (juce::VST3PluginFormat& format);

// Distinct bundle paths the last folder walk found (own and blacklisted ones included);
// -1 until a walk happened or after the folders changed.
extern std::atomic<int> knownBundleCount;

// The configured folders (standard ones first) that were not existing directories at the last walk.
juce::StringArray getMissingFolders();

// Empties the cached bundle list and sets the count to -1, so the next discovery walks again; a
// walk already under way keeps neither its list nor its count. Raises the discovery round.
void forgetDiscoveredBundles();

// Raised by every forgetDiscoveredBundles, that is by every change of the search folders and every
// requested re-walk; work that depends on the folders compares it with the value it started with.
int getDiscoveryRound();

// The last component of a bundle path, with either kind of separator.
juce::String getBundleFileName (const juce::String& bundlePath);

// True for this plug-in's own bundle, or any path inside it.
bool isOwnBundle (const juce::String& path);

// True for a quarantined bundle or one whose name marks a product known to hang enumeration.
bool isBlacklistedBundle (const juce::String& bundlePath);
