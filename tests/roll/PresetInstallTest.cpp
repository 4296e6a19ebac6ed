// A rolled install reports the preset choice: status, log line and trace line, for every way a
// choice is reached on our fixtures.

#include "../processor/RollTestSupport.h"
#include "roll/PresetChoice.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

juce::File gainPresets() { return getTestHome().getChildFile (".vst3/presets/Fixture Works/Test Gain"); }

// A preset file "Soft" for the gain fixture, from its own preset image with its gain at 0.2.
void writeSoftGainPreset()
{
    auto gain = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (gain, nullptr);
    findParameter (*gain, "Gain")->setValueNotifyingHost (0.2f);
    juce::MemoryBlock image;
    ASSERT_TRUE (withVst3Client (*gain, [&] (const auto& client) { image = client.getPreset(); }));
    const auto file = gainPresets().getChildFile ("Soft.vstpreset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));
}

TEST (PresetInstall, EveryKindOfAnswerReachesTheStatusLogAndTrace)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto trace = getTestHome().getChildFile ("trace.txt");
    ScopedEnv traceFile ("VANTREL_SCAN_TRACE_FILE", trace.getFullPathName());
    writeSoftGainPreset();

    struct Case
    {
        const char* fixture;
        const char* via;
        juce::StringArray names;
        int count;
    };
    const Case cases[] = {
        { "Test Programs", "program", { "Warm Hall", "Bright Room", "Dark Plate" }, 5 },
        { "Test Gain", ".vstpreset", { "Soft" }, 1 },
        { "Test Controls", "randomised controls", { "Randomised" }, 1 },
        { "Test Stubborn", "factory default - nothing else took", { "Init" }, 3 },
    };

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        ASSERT_TRUE (rollInto (p, describeFixture (c.fixture)));

        const auto s = p.getStatusSnapshot();
        EXPECT_TRUE (c.names.contains (s.presetName)) << s.presetName;
        EXPECT_EQ (s.presetCount, c.count);

        const auto line = "install: preset \"" + s.presetName + "\" (" + juce::String (s.presetIndex + 1) + "/"
                          + juce::String (c.count) + ") via " + c.via;
        EXPECT_TRUE (logContains (line)) << line;

        const auto traceLine = "PRESET plugin=" + juce::String (c.fixture) + "|preset=" + s.presetName
                               + "|index=" + juce::String (s.presetIndex) + "|of=" + juce::String (c.count);
        EXPECT_TRUE (trace.loadFileAsString().contains (traceLine + "\r\n")) << traceLine;
    }
}

#if JUCE_LINUX
// A pipe named like a preset beside the real one: the roll's walk of the preset folders passes over
// it, the roll lands with the real preset, and the processor is then deleted without waiting on a
// job that waits for the pipe's writer. A fault here shows as a roll that never lands and a
// deletion that never returns (the test's time limit ends it).
TEST (PresetInstall, APipeAmongThePresetsHoldsUpNeitherTheRollNorTheDeletion)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));
    writeSoftGainPreset();
    ASSERT_TRUE (makeFifo (gainPresets().getChildFile ("x.vstpreset")));

    auto p = std::make_unique<VantrelProcessor>();
    p->prepareToPlay (44100.0, 256);
    p->requestRoll();
    ASSERT_TRUE (waitForInstall (*p, 0, 60000));

    const auto s = p->getStatusSnapshot();
    EXPECT_EQ (s.pluginName, "Test Gain");
    EXPECT_EQ (s.presetName, "Soft");
    EXPECT_TRUE (logContains ("install: preset \"Soft\" (1/1) via .vstpreset"));

    p.reset();
    pumpMessages (100);
}
#endif
} // namespace
