// A host of its own, started like a user's host with its own environment, rolls once and leaves the
// result file: the real roll from the search folders to the measured install.

#include "HelperRun.h"
#include "TestSupport.h"

using namespace vantrel::test;

TEST (RollHost, ARollFromTheUserFoldersWritesTheResultFile)
{
    copyBundleToUserVst3 (getFixtureBundle ("Test Programs"));
    copyBundleToUserVst3 (getFixtureBundle ("Test Instrument"));

    const auto result = getTestHome().getChildFile ("result.txt");
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv resultEnv ("VANTREL_RESULT_FILE", result.getFullPathName());

    const auto run = runHelperProgram ("RollHelper", { "roll" });
    EXPECT_EQ (run.exitStatus, 0);
    // JUCE names the library inside the bundle as the hosted instance's file.
    const auto rolled = "phase=3|title=A vantrel occurred|plugin=Test Programs|file="
                        + getTestHome().getChildFile (".vst3/Test Programs.vst3").getFullPathName();
    EXPECT_TRUE (run.lines.contains (rolled) || run.lines.contains (rolled + "/Contents/x86_64-linux/Test Programs.so"))
        << run.lines.joinIntoString ("\n");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (result.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.endsWith ("\r\n"));

    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 10) << text;
    EXPECT_EQ (lines[0], "plugin=Test Programs");
    EXPECT_EQ (lines[1], "manufacturer=Fixture Works");
    EXPECT_TRUE (lines[2].startsWith ("preset=")) << lines[2];
    EXPECT_EQ (lines[3], "audioBusesReady=1");
    EXPECT_EQ (lines[4], "inputs=2");
    EXPECT_EQ (lines[5], "outputs=2");
    EXPECT_EQ (lines[6], "audioProbeProcessed=1");
    EXPECT_TRUE (lines[7].startsWith ("inputRms=0.")) << lines[7];
    EXPECT_TRUE (lines[8].startsWith ("outputRms=0.")) << lines[8];
    EXPECT_TRUE (lines[9].startsWith ("differenceRms=")) << lines[9];

    // The roll history and the catalogue went to disk for the next host.
    const auto settings = getTestSettingsFolder (false);
    EXPECT_TRUE (settings.getChildFile ("roll-history.xml").loadFileAsString().contains ("test programs"));
    EXPECT_TRUE (settings.getChildFile ("plugin-cache.xml").existsAsFile());
}
