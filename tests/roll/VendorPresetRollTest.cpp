// Rolls of effects whose bundle paths name a maker with its own preset format: the install applies
// the maker's preset, and the roll and prefetch jobs have looked the presets up on the pool thread
// before the install, so a preset file that appears after their look-up is not seen by it.

#include "../processor/RollTestSupport.h"
#include "VendorPresetTestSupport.h"
#include "roll/VendorPresetFinders.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
using namespace vantrel::test;

juce::File arturiaPresets (const TestVendorFolders& vendor, const juce::String& product)
{
    return vendor.folders.allUsersApplicationData.getChildFile ("Arturia").getChildFile (product).getChildFile (
        "Third Party/Native Instruments/presets");
}

// Copies of the analyser fixture (weight 0.1) whose bundle paths say Arturia, with their types.
std::vector<juce::PluginDescription> installArturiaMeters (int count)
{
    std::vector<juce::PluginDescription> types;
    for (int i = 1; i <= count; ++i)
    {
        const auto bundle = copyBundleToUserVst3 (getFixtureBundle ("Test No Outputs"),
                                                  "Arturia Meter " + juce::String (i).paddedLeft ('0', 2));
        auto found = findTypes (bundle);
        EXPECT_EQ (found.size(), 1) << bundle.getFullPathName();
        if (! found.isEmpty())
            types.push_back (*found[0]);
    }
    return types;
}

bool waitForLogLine (const juce::String& start, int from = 0)
{
    return pumpUntil ([&] { return findLogLine (readLogTexts(), start, from) >= 0; }, 60000);
}

// How many vendor presets each effect has now, by bundle path: a cached effect keeps what it had.
std::map<juce::String, size_t> countVendorPresets (const std::vector<juce::PluginDescription>& types)
{
    std::map<juce::String, size_t> counts;
    for (const auto& type : types)
        counts[type.fileOrIdentifier] = getVendorPresets (type).size();
    return counts;
}

// The installed effect's presets were looked up before the late file came, and others were not.
void expectLookedUpBeforeTheLateFile (VantrelProcessor& p, const std::map<juce::String, size_t>& counts)
{
    auto* hosted = p.getHostedInstance();
    ASSERT_NE (hosted, nullptr);
    // JUCE names the library inside the bundle as an instance's own file; the roll knows the bundle.
    auto path = hosted->getPluginDescription().fileOrIdentifier;
    if (path.contains (".vst3/Contents/"))
        path = path.upToLastOccurrenceOf (".vst3/Contents/", false, false) + ".vst3";
    ASSERT_EQ (counts.count (path), 1u) << path;
    EXPECT_EQ (counts.at (path), 0u) << path;

    size_t seeingTheLateFile = 0;
    for (const auto& entry : counts)
        seeingTheLateFile += entry.second;
    EXPECT_GT (seeingTheLateFile, 0u) << "effects not looked up before find the late file";
}

TEST (VendorPresetRoll, TheInstallAppliesTheMakersPresetThatTheRollJobFound)
{
    TestVendorFolders vendor;
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("2000"));

    const auto bundle = copyBundleToUserVst3 (getFixtureBundle ("Test Gain"), "Arturia Gain");
    const auto presets = arturiaPresets (vendor, "Test Gain");
    writeFile (presets.getChildFile ("Quiet.nksf"), makeNksFile (makeFixtureState ({ { "gain", 0.25 } })));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.requestRoll();

    // The live scan's choice is posted after its look-up; the spin hold keeps the install waiting.
    ASSERT_TRUE (waitForLogLine ("roll: holding the spin for "));
    writeFile (presets.getChildFile ("Late.nksf"), makeNksFile (makeFixtureState ({ { "gain", 0.9 } })));
    const auto types = findTypes (bundle);
    ASSERT_EQ (types.size(), 1);
    const auto listed = getVendorPresets (*types[0]);
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Quiet");

    ASSERT_TRUE (waitForInstall (p, 0, 30000));
    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.presetName, "Quiet");
    EXPECT_TRUE (logContains ("install: preset \"Quiet\" (1/1) via vendor preset"));
    ASSERT_NE (p.getHostedInstance(), nullptr);
    EXPECT_NEAR (findParameter (*p.getHostedInstance(), "Gain")->getValue(), 0.25f, 1.0e-4f);
}

TEST (VendorPresetRoll, ACatalogueChoiceIsLookedUpBeforeItIsPosted)
{
    TestVendorFolders vendor;
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto types = installArturiaMeters (14);

    // The first roll scans live and catalogues 12 of the 14; the second chooses from the catalogue.
    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    {
        ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
        p.requestRoll();
        ASSERT_TRUE (waitForInstall (p, 0, 60000));
    }

    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("3000"));
    const auto serial = p.getStatusSnapshot().serial;
    p.requestRoll();
    const auto second = findLogLine (readLogTexts(), "---- roll requested (gen 2)");
    ASSERT_GE (second, 0);
    ASSERT_TRUE (waitForLogLine ("roll: holding the spin for ", second));
    ASSERT_GE (findLogLine (readLogTexts(), "scan: chose \"Test No Outputs\" from the cache", second), 0);

    writeFile (arturiaPresets (vendor, "Test No Outputs").getChildFile ("Late.nksf"), juce::String ("RIFF"));
    const auto counts = countVendorPresets (types);

    ASSERT_TRUE (waitForInstall (p, serial, 30000));
    expectLookedUpBeforeTheLateFile (p, counts);
}

TEST (VendorPresetRoll, ThePrefetchedChoiceIsLookedUpBeforeItIsStored)
{
    TestVendorFolders vendor;
    ScopedEnv batch ("VANTREL_PREFETCH_BATCH", juce::String ("64"));
    ScopedEnv delay ("VANTREL_PREFETCH_DELAY_MS", juce::String ("250"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    const auto types = installArturiaMeters (12);

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.requestRoll();
    ASSERT_TRUE (waitForInstall (p, 0, 60000));
    ASSERT_TRUE (waitForLogLine ("prefetch: next roll is ready - \""));

    writeFile (arturiaPresets (vendor, "Test No Outputs").getChildFile ("Late.nksf"), juce::String ("RIFF"));
    const auto counts = countVendorPresets (types);

    const auto serial = p.getStatusSnapshot().serial;
    p.requestRoll();
    ASSERT_TRUE (waitForInstall (p, serial, 30000));
    ASSERT_GE (findLogLine (readLogTexts(), "roll: using prefetched \"Test No Outputs\""), 0);
    expectLookedUpBeforeTheLateFile (p, counts);
}
} // namespace
