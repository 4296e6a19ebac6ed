#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

struct CatalogueRollFacts;

// One catalogued bundle: its modification time when it was enumerated and what that produced
// (possibly nothing, which is remembered as well).
struct CatalogueEntry
{
    juce::int64 modTimeMs = 0;
    juce::Array<juce::PluginDescription> types;

    // What the weighted choice works out about the bundle and its types, once per entry and under
    // the catalogue lock (WeightedChoice.cpp); a replaced entry starts without it.
    mutable std::shared_ptr<CatalogueRollFacts> rollFacts;
};

// Keyed by the bundle path in UTF-8, in byte-wise order.
using CatalogueMap = std::map<std::string, CatalogueEntry>;

// The process-wide catalogue and the lock that guards it. Hold the lock and call loadCatalogue
// before reading the map.
juce::CriticalSection& getCatalogueLock();
CatalogueMap& getCatalogue();

// Reads "plugin-cache.xml" once per process, keeping only entries whose bundle is unchanged.
// The caller holds the catalogue lock.
void loadCatalogue();

// Writes the whole catalogue when it holds something the file does not. The caller holds the lock.
void saveCatalogue();

// The bundle's types, from the catalogue while its modification time is unchanged, else
// enumerated on the message thread and stored. Quarantined bundles and cancelled waits give
// nothing and store nothing. Pool thread.
juce::Array<juce::PluginDescription> getBundleTypes (const juce::String& bundlePath, bool& fromCatalogue,
                                                     const std::function<bool()>& shouldCancel);

// Enumerates up to maxBundles discovered bundles that are new or changed, saves, and returns how
// many it went through. Pool thread.
int catalogueNewBundles (juce::VST3PluginFormat& format, int maxBundles, const std::function<bool()>& shouldCancel);

// The bundle's modification time in milliseconds since 1970, 0 when it cannot be read.
juce::int64 getBundleModTime (const juce::String& bundlePath);

// "plugin-cache.xml" as data, without the process-wide state.
struct CatalogueFileCounts
{
    int bundles = 0;
    int plugins = 0;
    int stale = 0;
};

// False (and nothing added) for a missing, unparsable or foreign file, or for one that nests deeper
// than a catalogue does.
bool readCatalogueFile (const juce::File& file, CatalogueMap& catalogue, CatalogueFileCounts& counts);
bool readCatalogueData (const void* data, size_t size, CatalogueMap& catalogue, CatalogueFileCounts& counts);
bool writeCatalogueFile (const juce::File& file, const CatalogueMap& catalogue);
