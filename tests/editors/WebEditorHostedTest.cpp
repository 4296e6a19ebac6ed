/*
 * Tests the web editor that hosts a scanned plug-in's own editor, on a blank page, by feeding it
 * the page's JSON answers by hand through handlePageAnswer. The fixture copies one test bundle
 * into the only scan folder, so opening an editor loads that plug-in. waitForHostedEditor pumps
 * messages until an editor is hosted and the processor's status serial has passed a given value.
 * The tests cover centring in the page's slot, the fallback when a plug-in's editor throws, a roll
 * that replaces the editor, the close log lines, and band and scan-folder commands applied in the
 * order the page sent them.
 */
#include "TestSupport.h"
#include "editors/VantrelWebEditor.h"
#include "EditorLogLines.h"
#include "processor/VantrelProcessor.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;
using vantrel::test::ScopedEnv;

namespace
{
juce::String slotAnswer (int x, int y, int w, int h)
{
    // For example, slotAnswer (100, 50, 700, 500) gives
    // {"cmds":[],"slot":{"x":100,"y":50,"width":700,"height":500},"content":null}.
    return "{\"cmds\":[],\"slot\":{\"x\":" + juce::String (x) + ",\"y\":" + juce::String (y) + ",\"width\":"
           + juce::String (w) + ",\"height\":" + juce::String (h) + "},\"content\":null}";
}

// A window over a processor whose only search folder holds one fixture: opening it rolls that one.
struct HostedEditorTest : public ::testing::Test
{
    explicit HostedEditorTest (const juce::String& fixture = "Test Gain")
    {
        vantrel::test::getTestSettingsFolder (true);
        fixtures.createDirectory();
        const auto bundle = vantrel::test::getFixtureBundle (fixture);
        bundle.copyDirectoryTo (fixtures.getChildFile (bundle.getFileName()));
        processor.setScanFolders ({ fixtures.getFullPathName() }, false);
    }

    // Passing the serial read before a roll makes only a later status count, not the editor
    // already shown. The wait times out after 30 seconds.
    bool waitForHostedEditor (VantrelWebEditor& editor, juce::int64 afterSerial = 0)
    {
        return pumpUntil ([&] {
            return editor.getHostedEditor() != nullptr && processor.getStatusSnapshot().serial > afterSerial;
        }, 30000);
    }

    // These members are declared before processor, so the environment is already set when the
    // processor is constructed.
    ScopedEnv blankPage { "VANTREL_UI_URL", juce::String ("about:blank") };
    ScopedEnv spin { "VANTREL_MIN_SPIN_MS", juce::String ("0") };
    ScopedEnv noPrefetch { "VANTREL_PREFETCH", juce::String ("0") };
    juce::File fixtures = vantrel::test::getTestHome().getChildFile ("fixture-vst3");
    VantrelProcessor processor;
};
// "Test Thrower" throws from its createEditor.
struct ThrowingEditorTest : public HostedEditorTest
{
    ThrowingEditorTest() : HostedEditorTest ("Test Thrower") {}

    // As a derived-class member, arm is set only after the base's processor is built, but still
    // before the test body opens an editor.
    ScopedEnv arm { "VANTREL_FIXTURE_THROW", juce::String ("editor") };
};
} // namespace

TEST_F (ThrowingEditorTest, AnEditorThatThrowsGivesWayToTheGenericOne)
{
    VantrelWebEditor editor (processor);
    ASSERT_TRUE (waitForHostedEditor (editor));

    EXPECT_EQ (processor.getStatusSnapshot().pluginName, "Test Thrower");
    // The hosted editor is JUCE's generic one in place of the fixture's own.
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.getHostedEditor()), nullptr);
    EXPECT_TRUE (editorLogLines().contains ("editor: create begin \"Test Thrower\" (hasEditor=0)"));
}

TEST_F (HostedEditorTest, OpeningRollsAndTheHostedEditorIsCentredInTheSlot)
{
    VantrelWebEditor editor (processor);
    ASSERT_TRUE (waitForHostedEditor (editor));

    auto* hosted = editor.getHostedEditor();
    const juce::Point<int> size { hosted->getWidth(), hosted->getHeight() };
    EXPECT_EQ (editor.getHostedSize(), size);
    EXPECT_EQ (hosted->getParentComponent(), &editor);

    const auto lines = editorLogLines();
    EXPECT_TRUE (lines.contains ("editor: create begin \"Test Gain\" (hasEditor=1)")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("editor: create ok \"Test Gain\" " + juce::String (size.x) + "x" + juce::String (size.y)));

    const auto doc = editor.buildStateJson();
    EXPECT_EQ (doc["phase"].toString(), "ready");
    EXPECT_TRUE ((bool) doc["hasEditor"]);
    EXPECT_EQ ((int) doc["slotW"], size.x);
    EXPECT_EQ ((int) doc["slotH"], size.y);

    editor.handlePageAnswer (slotAnswer (100, 50, 700, 500));
    EXPECT_EQ (editor.getSlotRect(), juce::Rectangle<int> (100, 50, 700, 500));
    // Centring subtracts half the editor's size from the slot centre, which is (100 + 350, 50 +
    // 250).
    EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (100 + 350 - size.x / 2, 50 + 250 - size.y / 2, size.x, size.y));

    // The same slot again does not move it; a slot of no size is ignored.
    hosted->setTopLeftPosition (3, 4);
    editor.handlePageAnswer (slotAnswer (100, 50, 700, 500));
    // A width of 0 makes this slot one of no size.
    editor.handlePageAnswer (slotAnswer (10, 10, 0, 300));
    EXPECT_EQ (hosted->getPosition(), juce::Point<int> (3, 4));

    // The hosted editor resizes itself: logged once, kept, and centred again in the slot.
    hosted->setSize (800, 600);
    editor.timerCallback();
    editor.timerCallback();
    int resizedLines = 0;
    for (const auto& line : editorLogLines())
        resizedLines += line == "editor: hosted resized 800x600" ? 1 : 0;
    EXPECT_EQ (resizedLines, 1);
    EXPECT_EQ (editor.getHostedSize(), juce::Point<int> (800, 600));
    // An 800x600 editor in the 700x500 slot at (100, 50) sits at x = 450 − 400 = 50 and y = 300 −
    // 300 = 0.
    EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (50, 0, 800, 600));

    // The page's numbers may be anything an int holds: a slot that starts at INT_MAX lies beyond
    // the window's far edge, and no sum wraps round to its near one.
    constexpr auto big = std::numeric_limits<int>::max();

    // Each slot puts INT_MAX in a position or a size. The editor keeps its 800x600 size, and any
    // coordinate taken from INT_MAX must land in the far half of the editor.
    for (const auto& slot : { juce::Rectangle<int> (big, 50, big, 500), juce::Rectangle<int> (100, big, 700, big),
                              juce::Rectangle<int> (big, big, big, big) })
    {
        editor.handlePageAnswer (slotAnswer (slot.getX(), slot.getY(), slot.getWidth(), slot.getHeight()));
        const auto bounds = hosted->getBounds();
        EXPECT_EQ (bounds.getWidth(), 800) << slot.toString();
        EXPECT_EQ (bounds.getHeight(), 600) << slot.toString();

        if (slot.getX() == big)
        {
            EXPECT_GE (bounds.getX(), editor.getWidth() / 2) << slot.toString();
        }

        if (slot.getY() == big)
        {
            EXPECT_GE (bounds.getY(), editor.getHeight() / 2) << slot.toString();
        }
    }
}

TEST_F (HostedEditorTest, ARollReplacesTheHostedEditorAndClosingWritesThreeLines)
{
    {
        VantrelWebEditor editor (processor);
        ASSERT_TRUE (waitForHostedEditor (editor));
        editor.handlePageAnswer (slotAnswer (10, 20, 500, 300));
        const auto serial = processor.getStatusSnapshot().serial;

        // A page without window.Vantrel still gets its queued roll carried out.
        editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"roll\"}],\"slot\":null,\"content\":null}");
        // The phase becomes 1 as soon as the command is handled, while the hosted editor is only
        // removed on the next timer tick.
        EXPECT_EQ (processor.getStatusSnapshot().phase, 1);
        editor.timerCallback();
        EXPECT_EQ (editor.getHostedEditor(), nullptr);
        EXPECT_TRUE (editor.getSlotRect().isEmpty());
        EXPECT_EQ (editor.getHostedSize(), juce::Point<int>());

        ASSERT_TRUE (waitForHostedEditor (editor, serial));
        // The roll raises the serial by exactly one.
        EXPECT_EQ (processor.getStatusSnapshot().serial, serial + 1);
    }

    const auto lines = editorLogLines();
    ASSERT_GE (lines.size(), 3);
    // The editor was destroyed at the end of the scope above, so its three closing lines are the
    // last ones in the log.
    EXPECT_TRUE (lines[lines.size() - 3].matchesWildcard ("editor: closing - \"Test Gain\" gave up its editor in *.? ms", false))
        << lines[lines.size() - 3];
    EXPECT_TRUE (lines[lines.size() - 2].startsWith ("editor: closing - body done in "));
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("editor: closed - the whole close took "));
}

TEST_F (HostedEditorTest, BandAndFolderCommandsInThePagesOrder)
{
    VantrelWebEditor editor (processor);
    ASSERT_TRUE (waitForHostedEditor (editor));

    // Without "mask" the page passes 0, which the band splitter takes as every band.
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"bands\",\"lo\":150.7,\"hi\":3000,\"slope\":12},"
                             "{\"type\":\"solo\",\"band\":2.9}]}");
    auto bands = processor.getBandSettings();
    EXPECT_FLOAT_EQ (bands.lowHz, 150.7f);
    EXPECT_FLOAT_EQ (bands.highHz, 3000.0f);
    EXPECT_EQ (bands.mask, 7);
    EXPECT_EQ (bands.slopeDbPerOctave, 12);
    EXPECT_EQ (bands.soloBand, 2);

    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"bands\",\"lo\":300,\"hi\":5000,\"mask\":5,\"slope\":6}]}");
    bands = processor.getBandSettings();
    EXPECT_EQ (bands.mask, 5);
    EXPECT_EQ (bands.slopeDbPerOctave, 6);

    // A second folder with its own bundle; removed (in another letter case), then walked again.
    const auto other = vantrel::test::getTestHome().getChildFile ("Other-VST3");
    other.createDirectory();
    const auto programs = vantrel::test::getFixtureBundle ("Test Programs");
    programs.copyDirectoryTo (other.getChildFile (programs.getFileName()));
    processor.setScanFolders ({ fixtures.getFullPathName(), other.getFullPathName() }, false);
    ASSERT_TRUE (pumpUntil ([&] { return processor.getScanFolderSnapshot().bundleCount == 2; }, 30000));

    // The folder's path is sent in lower case and still removes it. The three commands take effect
    // in the order listed.
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"removeScanFolder\",\"path\":\""
                             + other.getFullPathName().toLowerCase() + "\"},{\"type\":\"rescan\"},"
                             "{\"type\":\"useStandardFolders\",\"on\":true}]}");
    auto scan = processor.getScanFolderSnapshot();
    EXPECT_EQ (scan.userFolders, juce::StringArray (fixtures.getFullPathName()));
    EXPECT_TRUE (scan.useStandardFolders);
    EXPECT_FALSE (getScanPathsFile().loadFileAsString().contains ("Other-VST3"));

    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"useStandardFolders\",\"on\":false}]}");
    EXPECT_FALSE (processor.getScanFolderSnapshot().useStandardFolders);
    ASSERT_TRUE (pumpUntil ([&] { return processor.getScanFolderSnapshot().bundleCount >= 0; }, 30000));
    // With standard folders off again, only the fixtures folder remains, so a single bundle is
    // counted.
    EXPECT_EQ (processor.getScanFolderSnapshot().bundleCount, 1);
}
