#include "LocaleSupport.h"
#include "TestSupport.h"
#include "roll/BundleDiscovery.h"
#include "roll/Catalogue.h"
#include "roll/Quarantine.h"
#include "roll/RollHistory.h"
#include "roll/ScanFolders.h"
#include "roll/WeightedChoice.h"

#include <thread>

using namespace vantrel::test;

namespace
{
juce::File userVst3() { return getTestHome().getChildFile (".vst3"); }

// A catalogued bundle folder with the given types, all of one category.
juce::String addCatalogued (const juce::File& bundle, int types, const juce::String& category = "Fx|Reverb",
                            const juce::String& namePrefix = "Effect")
{
    bundle.createDirectory();
    CatalogueEntry entry;
    entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();
    for (int t = 0; t < types; ++t)
    {
        juce::PluginDescription d;
        d.name = namePrefix + " " + bundle.getFileNameWithoutExtension() + " " + juce::String (t);
        d.category = category;
        d.manufacturerName = "Maker " + bundle.getFileNameWithoutExtension();
        d.fileOrIdentifier = bundle.getFullPathName();
        d.pluginFormatName = "VST3";
        entry.types.add (d);
    }

    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();
    getCatalogue()[bundle.getFullPathName().toStdString()] = entry;
    return bundle.getFullPathName();
}

void removeCatalogued (const juce::String& bundlePath)
{
    const juce::ScopedLock sl (getCatalogueLock());
    getCatalogue().erase (bundlePath.toStdString());
}

juce::File bundleNamed (int index) { return userVst3().getChildFile ("B" + juce::String (index).paddedLeft ('0', 3) + ".vst3"); }

juce::StringArray coverLines() { return readLogTexts ("scan: cache covers "); }
} // namespace

TEST (ShouldRollFromCatalogue, FewerThanTwelveNeverAndOneHundredFiftyAlways)
{
    juce::VST3PluginFormat format;
    EXPECT_FALSE (shouldRollFromCatalogue (format, 0));
    EXPECT_FALSE (shouldRollFromCatalogue (format, 11));
    EXPECT_TRUE (shouldRollFromCatalogue (format, 150));
    EXPECT_TRUE (shouldRollFromCatalogue (format, 5000));
    EXPECT_TRUE (coverLines().isEmpty());

    // in between, and no bundle discovered at all: the catalogue, without a word
    EXPECT_TRUE (shouldRollFromCatalogue (format, 12));
    EXPECT_TRUE (shouldRollFromCatalogue (format, 149));
    EXPECT_TRUE (coverLines().isEmpty());
}

TEST (ShouldRollFromCatalogue, InBetweenHalfTheBundlesMustBeCatalogued)
{
    for (int i = 0; i < 100; ++i)
        bundleNamed (i).createDirectory();
    for (int i = 0; i < 50; ++i)
        addCatalogued (bundleNamed (i), 0);

    juce::VST3PluginFormat format;
    EXPECT_TRUE (shouldRollFromCatalogue (format, 40));
    EXPECT_TRUE (shouldRollFromCatalogue (format, 12));
    removeCatalogued (bundleNamed (0).getFullPathName());
    EXPECT_FALSE (shouldRollFromCatalogue (format, 40));
    EXPECT_FALSE (shouldRollFromCatalogue (format, 149));

    EXPECT_EQ (coverLines(), juce::StringArray ({ "scan: cache covers 50/100 bundle(s), 40 plug-in(s) - rolling from it",
                                                  "scan: cache covers 50/100 bundle(s), 12 plug-in(s) - rolling from it",
                                                  "scan: cache covers 49/100 bundle(s), 40 plug-in(s) - scanning live instead",
                                                  "scan: cache covers 49/100 bundle(s), 149 plug-in(s) - scanning live instead" }));
}

TEST (CountEligibleRizazaz, CountsEligibleCataloguedTypesOrTheBundlesWhenMore)
{
    // nothing catalogued and no walk yet (the bundle count of -1 loses to the count of 0)
    EXPECT_EQ (countEligibleRizazaz(), 0);

    for (int i = 0; i < 37; ++i)
        bundleNamed (i).createDirectory();
    juce::VST3PluginFormat format;
    discoverBundles (format);
    EXPECT_EQ (countEligibleRizazaz(), 37);

    // 80 eligible types in the folders; instruments and bundles outside every folder do not count
    for (int i = 0; i < 20; ++i)
        addCatalogued (bundleNamed (i), 4);
    addCatalogued (bundleNamed (30), 5, "Instrument|Synth");
    addCatalogued (getTestHome().getChildFile ("elsewhere/Outside.vst3"), 50);
    EXPECT_EQ (countEligibleRizazaz(), 80);
}

TEST (ChooseFromCatalogue, DrawsOnlyEligibleTypesInsideTheSearchFolders)
{
    for (int i = 0; i < 50; ++i)
        addCatalogued (bundleNamed (i), 3, i % 2 == 0 ? "Fx|Reverb" : "Fx|Analyzer");
    addCatalogued (bundleNamed (60), 3, "Instrument|Synth", "Synth");
    addCatalogued (getTestHome().getChildFile ("elsewhere/Outside.vst3"), 30, "Fx|Reverb", "Outside");

    juce::VST3PluginFormat format;
    juce::Random random (7);
    std::map<juce::String, int> byCategory;
    for (int i = 0; i < 300; ++i)
    {
        const auto choice = chooseFromCatalogue (format, random, {});
        ASSERT_TRUE (choice.has_value());
        EXPECT_TRUE (choice->name.startsWith ("Effect ")) << choice->name;
        ++byCategory[choice->category];
    }
    // reverbs weigh 1, analysers 0.1
    EXPECT_GT (byCategory["Fx|Reverb"], byCategory["Fx|Analyzer"] * 3);

    // a filter narrows the candidates, and too few of them send the roll to the live scan
    for (int i = 0; i < 20; ++i)
    {
        const auto choice = chooseFromCatalogue (format, random, "b00");
        ASSERT_TRUE (choice.has_value());
        EXPECT_TRUE (choice->name.containsIgnoreCase ("b00")) << choice->name;
    }
    EXPECT_FALSE (chooseFromCatalogue (format, random, "B001 ").has_value());
}

TEST (ChooseFromCatalogue, FollowsTheKeyOrderTheWeightsAndTheCap)
{
    // Added out of order: candidates follow the bundle paths' byte order.
    for (int i = 159; i >= 0; --i)
        addCatalogued (bundleNamed (i), 1, i == 3 ? "Fx|Reverb" : "Fx|Analyzer");

    std::vector<juce::String> names;
    std::vector<double> weights;
    for (int i = 0; i < 160; ++i)
    {
        names.push_back ("Effect " + bundleNamed (i).getFileNameWithoutExtension() + " 0");
        weights.push_back (i == 3 ? 1.0 : (double) 0.1f);
    }
    capRollWeights (weights);
    EXPECT_LT (weights[3], 1.0);

    juce::VST3PluginFormat format;
    for (const juce::int64 seed : { 1, 2, 3, 42, 1234, 99999 })
    {
        juce::Random expectedRandom (seed), random (seed);
        const auto expected = pickWeightedIndex (weights, expectedRandom);
        const auto choice = chooseFromCatalogue (format, random, {});
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->name, names[(size_t) expected]) << seed;
    }
}

// What the choice works out once per entry follows the entry when it is replaced, and the search
// folders whenever they change.
TEST (ChooseFromCatalogue, FollowsReplacedEntriesAndChangedFolders)
{
    for (int i = 0; i < 160; ++i)
        addCatalogued (bundleNamed (i), 1);

    juce::VST3PluginFormat format;
    juce::Random random (11);
    ASSERT_TRUE (chooseFromCatalogue (format, random, {}).has_value());

    const auto standardOnly = loadScanFolderSettings();
    changeSearchFolders ({ {}, false });
    EXPECT_FALSE (chooseFromCatalogue (format, random, {}).has_value()) << "no folder holds the bundles now";
    EXPECT_EQ (countEligibleRizazaz(), juce::jmax (0, knownBundleCount.load()));

    changeSearchFolders (standardOnly);
    for (int i = 0; i < 160; ++i)
        addCatalogued (bundleNamed (i), 1, "Fx|Delay", "Replaced");

    for (int i = 0; i < 50; ++i)
    {
        const auto choice = chooseFromCatalogue (format, random, {});
        ASSERT_TRUE (choice.has_value());
        EXPECT_TRUE (choice->name.startsWith ("Replaced ")) << choice->name;
        EXPECT_EQ (choice->category, "Fx|Delay");
    }
}

// A bundle quarantined while the process runs (its module failed twice while it was catalogued
// again) leaves the count and the draw at once, although the choice keeps what it worked out for
// each entry from one call to the next.
TEST (ChooseFromCatalogue, LeavesOutABundleQuarantinedMeanwhile)
{
    const auto failing = addCatalogued (bundleNamed (0), 150, "Fx|Reverb", "Failing");
    addCatalogued (bundleNamed (1), 150);

    juce::VST3PluginFormat format;
    juce::Random random (3);
    EXPECT_EQ (countEligibleRizazaz(), 300);
    ASSERT_TRUE (chooseFromCatalogue (format, random, {}).has_value());

    strikeFailedEnumeration (failing);
    EXPECT_EQ (countEligibleRizazaz(), 300) << "one strike blocks nothing";

    strikeFailedEnumeration (failing);
    ASSERT_TRUE (isQuarantined (failing));
    EXPECT_EQ (countEligibleRizazaz(), 150);

    for (int i = 0; i < 100; ++i)
    {
        const auto choice = chooseFromCatalogue (format, random, {});
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->fileOrIdentifier, bundleNamed (1).getFullPathName()) << choice->name;
    }
}

// What the choice works out once per entry was worked out on another thread, under a locale whose
// I folds to a dotless i; the roll history was recorded, and the draw is made, where it folds as
// ASCII does. The draw weighs every candidate as computeRollWeight does on the drawing thread.
TEST (ChooseFromCatalogue, WeighsWithTheKeysOfTheDrawingThreadsLocale)
{
    if (! hasLocale (turkishLocale))
        GTEST_SKIP() << turkishLocale << " is not installed (scripts/install-deps.sh builds it)";

    ScopedProcessLocale locale;
    ASSERT_TRUE (locale.set ("C.UTF-8"));

    std::vector<juce::PluginDescription> candidates;
    for (int i = 0; i < 160; ++i)
    {
        addCatalogued (bundleNamed (i), 1, "Fx|Reverb", "Iris");
        const juce::ScopedLock sl (getCatalogueLock());
        candidates.push_back (getCatalogue()[bundleNamed (i).getFullPathName().toStdString()].types[0]);
    }

    std::thread turkish ([]
    {
        const auto own = newlocale (LC_CTYPE_MASK, turkishLocale, (locale_t) 0);
        ASSERT_NE (own, (locale_t) 0);
        const auto before = uselocale (own);
        EXPECT_EQ (countEligibleRizazaz(), 160);
        uselocale (before);
        freelocale (own);
    });
    turkish.join();

    for (int i = 0; i < 40; ++i)
        recordRoll (candidates[(size_t) i * 4], 160);

    const auto history = getRollHistorySnapshot();
    std::vector<double> weights;
    for (const auto& c : candidates)
        weights.push_back (computeRollWeight (c, history));
    EXPECT_LT (weights[0], 0.5) << "the history weighs the rolled ones down";
    capRollWeights (weights);

    juce::VST3PluginFormat format;
    for (juce::int64 seed = 1; seed <= 40; ++seed)
    {
        juce::Random expectedRandom (seed * 1000003), random (seed * 1000003);
        const auto expected = pickWeightedIndex (weights, expectedRandom);
        const auto choice = chooseFromCatalogue (format, random, {});
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->name, candidates[(size_t) expected].name) << seed;
    }
}
