// The catalogue file with 2,000 bundles of 3 types each, read and written whole, and discovery over
// a tree of 2,000 bundle folders.

#include "BenchSupport.h"
#include "roll/BundleDiscovery.h"
#include "roll/Catalogue.h"
#include "roll/ScanFolders.h"

#include <benchmark/benchmark.h>

namespace
{
// The tree holds 20 × 100 = 2,000 bundles and 6,000 types; the load and discovery benchmarks check
// their results against these products.
constexpr int makers = 20;
constexpr int bundlesPerMaker = 100;
constexpr int typesPerBundle = 3;

// 20 maker folders of 100 empty bundle folders, and a catalogue entry for each.
struct BenchTree
{
    juce::File root;
    CatalogueMap catalogue;
    juce::File catalogueFile;

    BenchTree()
    {
        // The catalogue file is a sibling of the root, not inside it, so the walk over the root
        // finds only the bundle folders.
        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-vst3");
        catalogueFile = root.getSiblingFile ("bench-plugin-cache.xml");

        for (int m = 0; m < makers; ++m)
        {
            // Zero padding keeps names the same width, e.g. maker 3, bundle 42 gives "Maker 03
            // Effect 042.vst3".
            const auto maker = "Maker " + juce::String (m).paddedLeft ('0', 2);

            for (int b = 0; b < bundlesPerMaker; ++b)
            {
                const auto name = maker + " Effect " + juce::String (b).paddedLeft ('0', 3);
                const auto bundle = root.getChildFile (maker).getChildFile (name + ".vst3");
                bundle.createDirectory();

                CatalogueEntry entry;
                // Read after createDirectory, so the entry's time is that of the folder as it now
                // exists on disk.
                entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();

                for (int t = 0; t < typesPerBundle; ++t)
                {
                    juce::PluginDescription d;
                    // The first type keeps the bare bundle name; the others add " 2" and " 3".
                    d.name = name + (t == 0 ? juce::String() : " " + juce::String (t + 1));
                    d.descriptiveName = d.name;
                    d.pluginFormatName = "VST3";
                    d.category = "Fx|Delay";
                    d.manufacturerName = maker;
                    d.version = "1.2.3";
                    d.fileOrIdentifier = bundle.getFullPathName();
                    d.lastFileModTime = bundle.getLastModificationTime();
                    d.lastInfoUpdateTime = juce::Time::getCurrentTime();
                    // Hashing the name with the type index gives the three types of a bundle three
                    // different strings to hash.
                    d.uniqueId = d.deprecatedUid = (name + juce::String (t)).hashCode();
                    d.numInputChannels = d.numOutputChannels = 2;
                    entry.types.add (d);
                }

                catalogue[bundle.getFullPathName().toStdString()] = entry;
            }
        }

        writeCatalogueFile (catalogueFile, catalogue);
    }
};

// The function-local static builds the tree and writes the file on first use only, before any
// timing loop, and all three benchmarks share it.
BenchTree& getBenchTree()
{
    static BenchTree tree;
    return tree;
}

void BM_LoadCatalogue (benchmark::State& state)
{
    auto& tree = getBenchTree();

    for (auto _ : state)
    {
        CatalogueMap loaded;
        CatalogueFileCounts counts;
        readCatalogueFile (tree.catalogueFile, loaded, counts);

        if (counts.bundles != makers * bundlesPerMaker || counts.plugins != makers * bundlesPerMaker * typesPerBundle)
            state.SkipWithError ("the catalogue did not load whole");

        benchmark::DoNotOptimize (loaded);
    }
}

void BM_SaveCatalogue (benchmark::State& state)
{
    auto& tree = getBenchTree();
    // Written to its own file, so the file that BM_LoadCatalogue reads stays as the tree wrote it.
    const auto target = tree.root.getSiblingFile ("bench-saved-cache.xml");

    for (auto _ : state)
        if (! writeCatalogueFile (target, tree.catalogue))
            state.SkipWithError ("the catalogue was not written");
}

void BM_DiscoverBundles (benchmark::State& state)
{
    auto& tree = getBenchTree();
    const vantrel::bench::ScopedScanFolders folders ({ { tree.root.getFullPathName() }, false });
    juce::VST3PluginFormat format;

    for (auto _ : state)
    {
        // Forgotten before each walk, so no iteration reuses an earlier one's discovered bundles.
        forgetDiscoveredBundles();

        if (discoverBundles (format).size() != makers * bundlesPerMaker)
            state.SkipWithError ("the walk did not find every bundle");
    }

    // Forgotten again, so that later benchmarks do not start with this tree's bundles.
    forgetDiscoveredBundles();
}
} // namespace

BENCHMARK (BM_LoadCatalogue)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveCatalogue)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DiscoverBundles)->Unit (benchmark::kMillisecond);
