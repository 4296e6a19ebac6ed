/*
 * Tests for the web editor window, which loads a page whose address carries the build stamp and
 * answers the page's poll through handlePageAnswer. The page's answers are JSON objects with a
 * "cmds" list, a "slot" and a "content" size; the tests feed these answers directly and check the
 * processor's peak-match setting, the window's size and the editor log lines that result. Other
 * tests cover the poll script rebuilt from the processor's state, the two closing log lines, how
 * VANTREL_UI picks between the web and native editors, and the throttle on forwarding space
 * presses to a host window.
 */
#include "TestSupport.h"
#include "editors/EditorChoice.h"
#include "editors/VantrelEditor.h"
#include "editors/VantrelWebEditor.h"
#include "EditorLogLines.h"
#include "processor/SessionRecord.h"
#include "processor/VantrelProcessor.h"

#include <regex>

using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;
using vantrel::test::ScopedEnv;

namespace
{
// Keeps only ASCII letters and digits of the build stamp, the form the page address carries after
// "v=".
juce::String stamp()
{
    return getBuildStamp().retainCharacters ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// A window whose page is elsewhere: WebKit shows a blank page and only the test answers the poll.
struct WebEditorTest : public ::testing::Test
{
    WebEditorTest() { vantrel::test::getTestSettingsFolder (true); }

    // Declared before the processor, so the page address is set before anything is built and
    // restored only after the processor is gone; every fixture editor therefore loads
    // "about:blank?v=" plus the stamp.
    ScopedEnv blankPage { "VANTREL_UI_URL", juce::String ("about:blank") };
    VantrelProcessor processor;
};

// Builds an answer with no commands, no slot and only a content size, e.g. (800, 600) gives
// {"cmds":[],"slot":null,"content":{"width":800,"height":600}}.
juce::String contentAnswer (int w, int h)
{
    return "{\"cmds\":[],\"slot\":null,\"content\":{\"width\":" + juce::String (w) + ",\"height\":" + juce::String (h) + "}}";
}
} // namespace

// 960 by 812 is the size the window opens at before any page answer; the constrainer's limits are
// what a user or host resize is clamped to.
TEST_F (WebEditorTest, OpensAt960By812WithinTheResizeLimits)
{
    VantrelWebEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 960);
    EXPECT_EQ (editor.getHeight(), 812);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 520);
    EXPECT_EQ (constrainer->getMinimumHeight(), 460);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1700);
    EXPECT_TRUE (editor.isOpaque());
}

TEST_F (WebEditorTest, PageAddressAndItsLogLine)
{
    // The build's date and time as the compiler gives them ("Aug 21 2026 10:45:37", a day below 10
    // after a blank), with only the letters and digits kept.
    const auto built = getBuildStamp();
    const std::regex compilerDateAndTime ("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] 2[0-9]{3} "
                                          "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    ASSERT_TRUE (std::regex_match (built.toStdString(), compilerDateAndTime)) << built;
    // Removing blanks and colons from a stamp the regex accepted leaves the same characters that
    // stamp() keeps, so both forms agree.
    const auto expectedStamp = built.removeCharacters (" :");

    const auto ownPage = juce::WebBrowserComponent::getResourceProviderRoot() + "vantrel/ui/index.html?plugin=1";

    struct Case
    {
        juce::String custom, expected;
    };

    // The "v" parameter joins with "&" when the address already has a query ("?plugin=1" or
    // "?a=1") and with "?" when it has none.
    const Case cases[] = {
        { "", ownPage + "&v=" + expectedStamp },
        { "http://example.test/ui", "http://example.test/ui?v=" + expectedStamp },
        { "http://example.test/ui?a=1", "http://example.test/ui?a=1&v=" + expectedStamp },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VantrelWebEditor::buildPageAddress (c.custom), c.expected);

    // The editor loads the address it logs.
    VantrelWebEditor editor (processor);
    EXPECT_EQ (editor.getPageAddress(), "about:blank?v=" + expectedStamp);
    EXPECT_TRUE (editorLogLines().contains ("editor: loading about:blank?v=" + expectedStamp))
        << editorLogLines().joinIntoString ("\n");
}

TEST_F (WebEditorTest, BlankUiUrlMeansOurOwnPageAndTheLogShowsTheWholeAddress)
{
    // A value of blanks only counts as unset, so the editor falls back to its own page under the
    // resource provider root.
    const ScopedEnv blanks ("VANTREL_UI_URL", juce::String ("   "));
    VantrelWebEditor editor (processor);
    const auto& address = editor.getPageAddress();

    EXPECT_EQ (address, "juce://juce.backend/vantrel/ui/index.html?plugin=1&v=" + stamp());
    EXPECT_TRUE (editorLogLines().contains ("editor: loading " + address));
}

TEST_F (WebEditorTest, ContentSizeRulesAndTheFirstAnswerLine)
{
    VantrelWebEditor editor (processor);
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // No content: no line yet.
    editor.handlePageAnswer ("{\"cmds\":[],\"slot\":null,\"content\":null}");
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: the page answered after "), 0);

    // A zero width leaves the window at its opening size, yet it still counts as the page's first
    // answer and writes the one timing line.
    editor.handlePageAnswer (contentAnswer (0, 600));
    EXPECT_EQ (editor.getBounds().getWidth(), 960);
    EXPECT_EQ (editor.getHeight(), 812);
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: the page answered after "), 1);

    // 400 by 300 is below both minimums, so each side is raised separately, to 520 and 460.
    editor.handlePageAnswer (contentAnswer (400, 300));
    EXPECT_EQ (editor.getWidth(), 520);
    EXPECT_EQ (editor.getHeight(), 460);

    // Larger than the display: the display's user area less 20 by 60.
    ASSERT_LT (display.getWidth() - 20, 3000);
    ASSERT_LT (display.getHeight() - 60, 2000);
    editor.handlePageAnswer (contentAnswer (3000, 2000));
    EXPECT_EQ (editor.getWidth(), display.getWidth() - 20);
    EXPECT_EQ (editor.getHeight(), display.getHeight() - 60);

    // Within 2 pixels in both directions: left alone; 3 pixels in either: resized.
    editor.setSize (798, 598);
    editor.handlePageAnswer (contentAnswer (800, 600));
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 798, 598));
    editor.handlePageAnswer (contentAnswer (800, 601));
    EXPECT_EQ (editor.getHeight(), 601);
    // Here the width differs by 3 (797 against 800), so the whole requested size is applied, not
    // just the width.
    editor.setSize (797, 601);
    editor.handlePageAnswer (contentAnswer (800, 600));
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));

    // A size that the user or the host gives the window stays while the page asks for the same.
    for (const auto size : { juce::Point<int> (1200, 900), juce::Point<int> (600, 500) })
    {
        editor.setSize (size.x, size.y);
        editor.handlePageAnswer (contentAnswer (800, 600));
        EXPECT_EQ (juce::Point<int> (editor.getWidth(), editor.getHeight()), size);
    }

    editor.handlePageAnswer (contentAnswer (900, 700));
    EXPECT_EQ (juce::Point<int> (editor.getWidth(), editor.getHeight()), juce::Point<int> (900, 700));

    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: the page answered after "), 1);
    // The timing line is expected directly after the loading line for this address, and it must
    // end in a number with one decimal followed by "ms".
    const auto line = editorLogLines()[editorLogLines().indexOf ("editor: loading " + editor.getPageAddress()) + 1];
    EXPECT_TRUE (line.matchesWildcard ("editor: the page answered after *.? ms", false)) << line;
}

TEST_F (WebEditorTest, AnswersThatAreNotObjectsOrCommandsThatAreUnknownChangeNothing)
{
    VantrelWebEditor editor (processor);
    ASSERT_TRUE (processor.isPeakMatchEnabled());

    // Covers empty and blank text, non-JSON, JSON that is not an object, commands that are not
    // objects or lack a type, a type that differs in case or has a trailing blank, and "cmds"
    // given as an object instead of a list.
    for (const auto* answer : { "", "   ", "not json", "[1,2]", "42", "\"text\"", "null",
                                "{\"cmds\":[1,\"match\",null,[],{\"on\":false},{\"type\":\"Match\",\"on\":false},"
                                "{\"type\":\"match \",\"on\":false}]}",
                                "{\"cmds\":{\"type\":\"match\",\"on\":false}}" })
    {
        editor.handlePageAnswer (answer);
        EXPECT_TRUE (processor.isPeakMatchEnabled()) << answer;
    }

    EXPECT_EQ (editor.getWidth(), 960);
    // Since none of these answers is a usable object, none of them counts as the page's first
    // answer either.
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: the page answered"), 0);
}

TEST_F (WebEditorTest, ADeepAnswerIsRefusedAndTheNextOneStillWorks)
{
    VantrelWebEditor editor (processor);
    pumpMessages (500); // the browser's helper process settles before the window goes again

    // The valid match command comes first, but the 50000-deep array after it gets the whole answer
    // refused, so matching stays on.
    juce::String deep ("{\"cmds\":[{\"type\":\"match\",\"on\":false}],\"x\":");
    for (int i = 0; i < 50000; ++i)
        deep << "[";
    for (int i = 0; i < 50000; ++i)
        deep << "]";
    deep << "}";

    editor.handlePageAnswer (deep);
    EXPECT_TRUE (processor.isPeakMatchEnabled());

    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"match\",\"on\":false}]}");
    EXPECT_FALSE (processor.isPeakMatchEnabled());
}

TEST_F (WebEditorTest, MatchCommandsInThePagesOrder)
{
    VantrelWebEditor editor (processor);

    // Both "match" and "peakMatch" set the same processor flag.
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"match\",\"on\":false}]}");
    EXPECT_FALSE (processor.isPeakMatchEnabled());
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"peakMatch\",\"on\":true}]}");
    EXPECT_TRUE (processor.isPeakMatchEnabled());

    // A missing "on" reads as false; the last of several commands wins.
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"match\"}]}");
    EXPECT_FALSE (processor.isPeakMatchEnabled());
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"match\",\"on\":false},{\"type\":\"peakMatch\",\"on\":true}]}");
    EXPECT_TRUE (processor.isPeakMatchEnabled());
}

TEST_F (WebEditorTest, EveryTickSendsTheScriptOfTheStateAsItIsNow)
{
    VantrelWebEditor editor (processor);

    // The roll that opening the window starts finds nothing here and settles.
    ASSERT_TRUE (pumpUntil ([&] {
        const auto phase = processor.getStatusSnapshot().phase;
        return phase != 1 && phase != 2 && processor.getScanFolderSnapshot().bundleCount >= 0;
    }, 15000));

    const auto first = editor.getPollScript();
    // The cached script must equal a fresh build and stay the same while nothing changes.
    EXPECT_EQ (first, editor.buildPollScript());
    EXPECT_EQ (editor.getPollScript(), first);

    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "bands", [&] { processor.setBands (300.0f, 3000.0f, 5, 12); } },
        { "solo", [&] { processor.setSoloBand (2); } },
        { "matching", [&] { processor.setPeakMatchEnabled (false); } },
        { "folders", [&] { processor.setScanFolders ({ vantrel::test::getTestHome().getFullPathName() }, false); } },
    };

    auto previous = first;

    // Each change must alter the script at once, and the cached copy must still match a fresh
    // build.
    for (const auto& [what, change] : changes)
    {
        change();
        const auto script = editor.getPollScript();
        EXPECT_EQ (script, editor.buildPollScript()) << what;
        EXPECT_NE (script, previous) << what;
        previous = script;
    }
}

TEST_F (WebEditorTest, ASlotWithoutAHostedEditorIsNotRemembered)
{
    VantrelWebEditor editor (processor);
    // Without a hosted editor the page's slot rectangle is dropped rather than stored, so it stays
    // the default empty rectangle at 0, 0.
    editor.handlePageAnswer ("{\"cmds\":[],\"slot\":{\"x\":10,\"y\":20,\"width\":300,\"height\":200},\"content\":null}");
    EXPECT_EQ (editor.getHostedEditor(), nullptr);
    EXPECT_TRUE (editor.getSlotRect().isEmpty());
    EXPECT_EQ (editor.getSlotRect().getX(), 0);
}

TEST_F (WebEditorTest, ClosingWithoutAHostedEditorWritesTwoLines)
{
    {
        VantrelWebEditor editor (processor);
    }

    const auto lines = editorLogLines();
    // At least the loading line and the two closing lines must be present; the closing lines must
    // be the last two written.
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (lines[lines.size() - 2].matchesWildcard ("editor: closing - body done in *.? ms, WebView2 teardown next", false))
        << lines[lines.size() - 2];
    EXPECT_TRUE (lines[lines.size() - 1].matchesWildcard ("editor: closed - the whole close took *.? ms", false))
        << lines[lines.size() - 1];
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: closing - \""), 0);
}

TEST (EditorChoice, VantrelUiPicksTheEditor)
{
    // The value is trimmed and compared without case, so only "native" in some casing picks the
    // native editor; unset, empty or any other word picks the web editor.
    const std::pair<std::optional<juce::String>, bool> cases[] = {
        { std::nullopt, false }, { juce::String ("web"), false }, { juce::String ("native"), true },
        { juce::String ("NATIVE"), true }, { juce::String ("  Native \t"), true }, { juce::String ("nativ"), false },
        { juce::String (""), false }, { juce::String ("native2"), false },
    };

    for (const auto& [value, native] : cases)
    {
        const ScopedEnv ui ("VANTREL_UI", value);
        EXPECT_EQ (isNativeEditorRequested(), native) << value.value_or ("(unset)");
    }

    const ScopedEnv blankPage ("VANTREL_UI_URL", juce::String ("about:blank"));
    VantrelProcessor processor;

    for (const auto* ui : { "web", " Native " })
    {
        const ScopedEnv choice ("VANTREL_UI", juce::String (ui));
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Works out the expected editor type with the same trim-and-compare rule as the cases
        // above.
        const bool native = juce::String (ui).trim().equalsIgnoreCase ("native");
        EXPECT_EQ (dynamic_cast<VantrelWebEditor*> (editor.get()) != nullptr, ! native) << ui;
        EXPECT_EQ (dynamic_cast<VantrelEditor*> (editor.get()) != nullptr, native) << ui;
    }
}

namespace
{
// Stands in for a host's main window: counts the space presses that reach it.
struct HostWindow : public juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow ("Test Host", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar (true);
        setBounds (40, 40, 900, 700);
        setVisible (true);
    }

    // Consumes every key but counts only space presses, so the test can see how many forwarded
    // presses arrived.
    bool keyPressed (const juce::KeyPress& key) override
    {
        spaces += key.getKeyCode() == juce::KeyPress::spaceKey ? 1 : 0;
        return true;
    }

    int spaces = 0;
};

const juce::String hostSpaceAnswer = "{\"cmds\":[{\"type\":\"hostSpace\"}]}";
} // namespace

TEST_F (WebEditorTest, SpaceReachesTheHostWindowAtMostOncePer1200Ms)
{
    HostWindow host;
    VantrelWebEditor editor (processor);
    editor.setTopLeftPosition (100, 100);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return host.isOnDesktop() && host.getPeer() != nullptr; }));
    pumpMessages (300);

    // The first request is forwarded at once.
    editor.handlePageAnswer (hostSpaceAnswer);
    ASSERT_TRUE (pumpUntil ([&] { return host.spaces == 1; })) << host.spaces;

    // About 800 ms after the first forward, so this second request falls inside the 1200 ms window
    // and is dropped without a log line.
    pumpMessages (500);
    editor.handlePageAnswer (hostSpaceAnswer);
    pumpMessages (300);
    EXPECT_EQ (host.spaces, 1);
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: space forwarded to the host transport"), 1);

    // At least 1300 ms have now passed since the first forward, so this request is accepted again.
    pumpMessages (500);
    editor.handlePageAnswer (hostSpaceAnswer);
    ASSERT_TRUE (pumpUntil ([&] { return host.spaces == 2; })) << host.spaces;
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: space forwarded to the host transport"), 2);

    // The focus comes back to the editor's window.
    EXPECT_TRUE (pumpUntil ([&] { return editor.getPeer() != nullptr && editor.getPeer()->isFocused(); }));
}

TEST_F (WebEditorTest, SpaceWithoutAHostWindowIsLoggedAndTheStandaloneDropsIt)
{
    {
        VantrelWebEditor editor (processor);
        // No host window exists yet, so the request is only logged; it still starts the 1200 ms
        // window.
        editor.handlePageAnswer (hostSpaceAnswer);
        EXPECT_EQ (countEditorLogLinesStartingWith ("editor: space - no host window found, transport left alone"), 1);

        // Within 1200 ms of an accepted request: dropped without a line.
        editor.handlePageAnswer (hostSpaceAnswer);
        EXPECT_EQ (countEditorLogLinesStartingWith ("editor: space - no host window found"), 1);
    }

    // Only the processor built next is marked standalone; resetting afterwards keeps later
    // processors at the undefined wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    VantrelProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    HostWindow host;
    VantrelWebEditor editor (standalone);
    // The standalone editor's poll script tells the page that no host transport exists.
    EXPECT_TRUE (editor.buildPollScript().startsWith ("(function(){window.VN_native=true;window.VN_hostTransport=false;"));
    editor.handlePageAnswer (hostSpaceAnswer);
    // Even with a host window present, the standalone editor sends it no space, and no further
    // "editor: space" line is expected.
    pumpMessages (300);
    EXPECT_EQ (host.spaces, 0);
    EXPECT_EQ (countEditorLogLinesStartingWith ("editor: space"), 1);
}
