// Our page in the real browser, WebKit in its own process: the window serves it from the binary,
// polls it, and the test drives it through evaluateJavascript as a user's clicks would.

#include "BuildPaths.h"
#include "TestSupport.h"
#include "editors/VantrelWebEditor.h"
#include "EditorLogLines.h"
#include "ReferencePictures.h"
#include "ScreenPixels.h"
#include "processor/VantrelProcessor.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

namespace juce::detail
{
// JUCE's one pass over the Linux event loop: every descriptor ready now, each handled once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using vantrel::test::grabScreen;
using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;
using vantrel::test::ScopedEnv;

namespace
{
// The screen once two looks a moment apart agree: every window there has drawn.
std::vector<juce::uint32> grabSettledScreen (juce::Rectangle<int> area)
{
    auto previous = grabScreen (area);

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        vantrel::test::pumpMessages (300);
        auto now = grabScreen (area);

        if (now == previous)
            return now;

        previous = std::move (now);
    }

    return previous;
}

double fractionThatDiffers (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0.0;

    size_t differing = 0;

    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1u : 0u;

    return (double) differing / (double) a.size();
}

// How many pixels of two looks at one place changed clearly (a channel by more than 48).
int clearlyChangedPixels (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    int changed = 0;

    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
    {
        int worst = 0;

        for (int shift = 0; shift <= 16; shift += 8)
            worst = juce::jmax (worst, std::abs ((int) ((a[i] >> shift) & 0xff) - (int) ((b[i] >> shift) & 0xff)));

        changed += worst > 48 ? 1 : 0;
    }

    return changed;
}

juce::Image toImage (const std::vector<juce::uint32>& pixels, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    if (pixels.size() == (size_t) (area.getWidth() * area.getHeight()))
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000 | pixels[(size_t) (y * area.getWidth() + x)]));

    return image;
}

// The fraction of pixels where the screen and a picture differ by more than a little in a channel.
double fractionUnlike (const std::vector<juce::uint32>& screen, const juce::Image& picture)
{
    if (screen.size() != (size_t) (picture.getWidth() * picture.getHeight()))
        return 1.0;

    size_t unlike = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto shown = juce::Colour (screen[(size_t) (y * picture.getWidth() + x)] | 0xff000000u);
            const auto drawn = picture.getPixelAt (x, y);
            const auto worst = juce::jmax (std::abs (shown.getRed() - drawn.getRed()),
                                           std::abs (shown.getGreen() - drawn.getGreen()),
                                           std::abs (shown.getBlue() - drawn.getBlue()));
            unlike += worst > 8 ? 1u : 0u;
        }
    }

    return (double) unlike / (double) screen.size();
}

// Keeps what the screen showed as a picture in build/tests/web-pictures, for a look by eye.
void keepScreenPicture (const std::vector<juce::uint32>& screen, juce::Rectangle<int> area, const juce::String& name)
{
    if (screen.size() != (size_t) (area.getWidth() * area.getHeight()))
        return;

    const auto picture = toImage (screen, area);
    const auto file = juce::File (vantrel::test::testBinaryDir).getChildFile ("web-pictures").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
}

// A window on the screen over a processor whose search folders hold one fixture and an empty folder.
struct PageTest : public ::testing::Test
{
    explicit PageTest (const juce::String& fixture = "Test Gain")
    {
        vantrel::test::getTestSettingsFolder (true);
        fixtures.createDirectory();
        extra.createDirectory();
        const auto bundle = vantrel::test::getFixtureBundle (fixture);
        bundle.copyDirectoryTo (fixtures.getChildFile (bundle.getFileName()));
        processor.setScanFolders ({ fixtures.getFullPathName(), extra.getFullPathName() }, false);

        editor = std::make_unique<VantrelWebEditor> (processor);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    ~PageTest() override { editor.reset(); }

    bool waitForPage()
    {
        return waitForAnsweringWindows (1);
    }

    // Until this window's page has drawn the processor's state, its two folders listed.
    bool waitForDrawnPage()
    {
        return waitForPage() && pageShows ("document.querySelectorAll('#extra-list li[data-path]').length", 2);
    }

    // Until that many windows' pages have answered since the test began.
    static bool waitForAnsweringWindows (int count)
    {
        return pumpUntil ([count] { return countEditorLogLinesStartingWith ("editor: the page answered after ") >= count; }, 60000);
    }

    bool waitForHostedEditor (juce::int64 afterSerial = 0)
    {
        return pumpUntil ([&] {
            const auto status = processor.getStatusSnapshot();
            return editor->getHostedEditor() != nullptr && status.phase == 3 && status.serial > afterSerial;
        }, 30000);
    }

    // Runs a script in the page and returns what it gave back.
    juce::var evaluate (const juce::String& script)
    {
        std::optional<juce::var> answer;
        editor->getBrowser().evaluateJavascript (script, [&answer] (juce::WebBrowserComponent::EvaluationResult r) {
            answer = r.getResult() != nullptr ? *r.getResult() : juce::var();
        });
        pumpUntil ([&] { return answer.has_value(); }, 10000);
        return answer.value_or (juce::var());
    }

    bool pageShows (const juce::String& expression, const juce::var& expected)
    {
        return pumpUntil ([&] { return evaluate (expression) == expected; }, 10000);
    }

    juce::Rectangle<int> slotOnScreen() const
    {
        return editor->getSlotRect() + editor->getScreenPosition();
    }

    // Where the element that the expression gives lies on the screen; the browser fills the window.
    juce::Rectangle<int> elementOnScreen (const juce::String& expression)
    {
        const auto r = juce::JSON::parse (evaluate ("var r = (" + expression + ").getBoundingClientRect();"
                                                    "JSON.stringify ([r.left, r.top, r.right, r.bottom])")
                                              .toString());

        if (r.size() != 4)
            return {};

        return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((double) r[0]), (int) std::floor ((double) r[1]),
                                                         (int) std::ceil ((double) r[2]), (int) std::ceil ((double) r[3]))
               + editor->getScreenPosition();
    }

    bool logHolds (const juce::String& text) const
    {
        return pumpUntil ([&] { return getLogFile().loadFileAsString().contains (text); }, 10000);
    }

    // The folder dialog on the screen, when there is one, and how many there are.
    static juce::FileChooserDialogBox* findFolderDialog (int* count = nullptr)
    {
        juce::FileChooserDialogBox* found = nullptr;
        int n = 0;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            {
                found = dialog;
                ++n;
            }

        if (count != nullptr)
            *count = n;

        return found;
    }

    // Chooses the folder in the open dialog, as a user browsing there and pressing its button would;
    // no folder presses Cancel.
    static bool answerFolderDialog (const juce::File& folder)
    {
        auto* dialog = findFolderDialog();

        if (dialog == nullptr)
            return false;

        juce::TextButton* ok = nullptr;
        juce::TextButton* cancel = nullptr;
        std::function<void (juce::Component&)> look = [&] (juce::Component& c) {
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c); browser != nullptr && folder != juce::File())
                browser->setRoot (folder);

            if (auto* button = dynamic_cast<juce::TextButton*> (&c))
            {
                if (button->getButtonText() == "Cancel")
                    cancel = button;
                else if (button->getButtonText() == "Open")
                    ok = button;
            }

            for (auto* child : c.getChildren())
                look (*child);
        };
        look (*dialog);

        auto* button = folder == juce::File() ? cancel : ok;

        if (button == nullptr || ! button->isEnabled())
            return false;

        button->triggerClick();
        return true;
    }

    ScopedEnv spin { "VANTREL_MIN_SPIN_MS", juce::String ("0") };
    ScopedEnv noPrefetch { "VANTREL_PREFETCH", juce::String ("0") };
    ScopedEnv ownPage { "VANTREL_UI_URL", std::nullopt };
    juce::File fixtures = vantrel::test::getTestHome().getChildFile ("fixture-vst3");
    juce::File extra = vantrel::test::getTestHome().getChildFile ("extra-vst3");
    VantrelProcessor processor;
    std::unique_ptr<VantrelWebEditor> editor;
};

// "Test Thrower" throws from its createEditor: the window shows JUCE's generic editor for it.
struct GenericEditorPageTest : public PageTest
{
    GenericEditorPageTest() : PageTest ("Test Thrower") {}

    ScopedEnv arm { "VANTREL_FIXTURE_THROW", juce::String ("editor") };
};

juce::String clickScript (const juce::String& selector)
{
    return "document.querySelector('" + selector + "').click()";
}
} // namespace

TEST_F (PageTest, ThePagesControlsReachTheProcessorAndTheSettingsFolder)
{
    ASSERT_TRUE (waitForPage()) << editorLogLines().joinIntoString ("\n");
    ASSERT_TRUE (waitForHostedEditor());
    EXPECT_TRUE (pageShows ("document.getElementById('fx-name').textContent", "Test Gain"));

    const auto firstSerial = processor.getStatusSnapshot().serial;
    evaluate (clickScript ("#roll"));
    ASSERT_TRUE (waitForHostedEditor (firstSerial));

    ASSERT_TRUE (processor.isPeakMatchEnabled());
    evaluate (clickScript ("#match-on"));
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.isPeakMatchEnabled(); }));

    evaluate (clickScript ("#band-mask button[data-bit=\"4\"]"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getBandSettings().mask == 3; }));
    evaluate (clickScript ("#band-slope button[data-value=\"12\"]"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getBandSettings().slopeDbPerOctave == 12; }));
    evaluate (clickScript ("#band-solo button[data-value=\"2\"]"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getBandSettings().soloBand == 2; }));
    EXPECT_EQ (processor.getBandSettings().mask, 3);

    // No band left is not a setting the processor keeps; the page shows the every-band mask it holds.
    evaluate (clickScript ("#band-mask button[data-bit=\"1\"]") + ";" + clickScript ("#band-mask button[data-bit=\"2\"]"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getBandSettings().mask == 7; }));
    EXPECT_TRUE (pageShows ("Array.from(document.querySelectorAll('#band-mask button'))"
                            ".map(b => b.getAttribute('aria-pressed')).join()",
                            "true,true,true"));

    const auto extraPath = extra.getFullPathName();
    ASSERT_TRUE (pageShows ("document.querySelectorAll('#extra-list li[data-path]').length", 2));
    evaluate (clickScript ("#extra-list li[data-path=\"" + extraPath + "\"] button"));
    EXPECT_TRUE (pumpUntil ([&] {
        return processor.getScanFolderSnapshot().userFolders == juce::StringArray (fixtures.getFullPathName());
    }));
    const auto scanPaths = getScanPathsFile().loadFileAsString();
    EXPECT_FALSE (scanPaths.contains (extraPath)) << scanPaths;
    EXPECT_TRUE (scanPaths.contains (fixtures.getFullPathName())) << scanPaths;
}

TEST_F (PageTest, TheHostedEditorCoversThePagesSlot)
{
    ASSERT_TRUE (waitForPage());
    ASSERT_TRUE (waitForHostedEditor());
    auto* hosted = editor->getHostedEditor();

    // The page reserves the slot at the hosted editor's size, and the editor is laid into it.
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->getSlotRect().isEmpty(); }, 10000));
    EXPECT_EQ (editor->getSlotRect().getWidth(), hosted->getWidth());
    EXPECT_EQ (editor->getSlotRect().getHeight(), hosted->getHeight());
    EXPECT_EQ (hosted->getBounds(), editor->getSlotRect());

    const auto slot = slotOnScreen();
    const auto withEditor = grabSettledScreen (slot);

    // Without polls the page keeps the slot where it is while the hosted editor is gone.
    editor->stopTimer();
    editor->deleteHostedEditor();
    const auto pageAlone = grabSettledScreen (slot);

    editor->startTimer (60);
    ASSERT_TRUE (waitForHostedEditor());
    EXPECT_TRUE (pumpUntil ([&] { return fractionThatDiffers (withEditor, grabScreen (slot)) < 0.05; }, 15000));

    ASSERT_FALSE (withEditor.empty());
    EXPECT_GT (fractionThatDiffers (withEditor, pageAlone), 0.3);
}

// JUCE draws the generic editor in the window that holds it, where WebKit's window would cover it.
TEST_F (GenericEditorPageTest, AnEffectWithoutItsOwnEditorShowsTheGenericOneInTheSlot)
{
    ASSERT_TRUE (waitForPage());
    ASSERT_TRUE (waitForHostedEditor());
    auto* hosted = editor->getHostedEditor();
    ASSERT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (hosted), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->getSlotRect().isEmpty(); }, 10000));

    const auto slot = slotOnScreen();
    ASSERT_EQ (slot.getWidth(), hosted->getWidth());
    ASSERT_EQ (slot.getHeight(), hosted->getHeight());

    // What the screen shows in the slot is what the generic editor draws.
    const auto drawn = hosted->createComponentSnapshot (hosted->getLocalBounds());
    std::vector<juce::uint32> shown;
    EXPECT_TRUE (pumpUntil ([&] {
        shown = grabSettledScreen (slot);
        return fractionUnlike (shown, drawn) < 0.02;
    }, 15000)) << fractionUnlike (shown, drawn);

    keepScreenPicture (grabScreen (editor->getScreenBounds()), editor->getScreenBounds(), "web-generic-editor");

    // It stays there when the window is resized and the page moves the slot.
    editor->setSize (editor->getWidth() + 120, editor->getHeight() + 40);
    EXPECT_TRUE (pumpUntil ([&] {
        shown = grabSettledScreen (slotOnScreen());
        return fractionUnlike (shown, drawn) < 0.02;
    }, 15000)) << fractionUnlike (shown, drawn);
}

TEST_F (PageTest, PollsEvery60MsAndTheStatusAndControlsSpeakForThemselves)
{
    ASSERT_TRUE (waitForPage());
    EXPECT_EQ (editor->getTimerInterval(), 60);

    // The page times the state pushes it receives.
    evaluate ("window.VN_pushTimes = []; var apply = window.Vantrel.applyState;"
              "window.Vantrel.applyState = function (s) { window.VN_pushTimes.push (performance.now()); apply (s); }");
    pumpMessages (2000);
    const auto times = evaluate ("JSON.stringify (window.VN_pushTimes)");
    const auto parsed = juce::JSON::parse (times.toString());
    ASSERT_TRUE (parsed.isArray()) << times.toString();
    ASSERT_GE (parsed.size(), 10) << times.toString();

    std::vector<double> gaps;
    for (int i = 1; i < parsed.size(); ++i)
        gaps.push_back ((double) parsed[i] - (double) parsed[i - 1]);
    std::nth_element (gaps.begin(), gaps.begin() + (long) gaps.size() / 2, gaps.end());
    const auto median = gaps[gaps.size() / 2];
    EXPECT_GT (median, 40.0) << times.toString();
    EXPECT_LT (median, 120.0) << times.toString();

    const auto accessibility = evaluate (
        "JSON.stringify ({ live: document.querySelector('.status').getAttribute('aria-live'),"
        " match: document.getElementById('match-on').getAttribute('aria-label'),"
        " lo: document.getElementById('band-lo').getAttribute('aria-valuetext'),"
        " slope: document.querySelector('#band-slope button[data-value=\"24\"]').getAttribute('aria-pressed'),"
        " solo: document.querySelector('#band-solo button[data-value=\"2\"]').getAttribute('aria-pressed') })");
    const auto a = juce::JSON::parse (accessibility.toString());
    EXPECT_EQ (a["live"].toString(), "polite");
    EXPECT_EQ (a["match"].toString(), "Level matching");
    EXPECT_TRUE (a["lo"].toString().endsWith ("Hz")) << accessibility.toString();
    EXPECT_EQ (a["slope"].toString(), "true");
    EXPECT_EQ (a["solo"].toString(), "false");

    // An error's text appears once on the page, not in the title and again below it.
    const auto shown = evaluate (
        "window.Vantrel.applyState ({ phase: 'error', name: '', maker: '', tag: '', preset: 'Default', serial: 0,"
        " hasEditor: false, slotW: 0, slotH: 0, match: { on: true, state: 'off', trim: 0, in: -100, out: -100, settling: false },"
        " bands: { lo: 200, hi: 2000, mask: 7, slope: 24, solo: 0 },"
        " scan: { standard: [], extra: [], missing: [], useStandard: false, bundles: 0 }, message: 'Nothing to roll here' });"
        "document.body.innerText.split ('Nothing to roll here').length - 1");
    EXPECT_EQ ((int) shown, 1);
}

TEST_F (PageTest, SpaceOnAControlStaysWithItAndFromTheBackgroundGoesToTheHost)
{
    ASSERT_TRUE (waitForPage());

    // dispatchEvent answers false when the page took the key for itself.
    const auto keptByPage = [this] (const juce::String& target) {
        return ! (bool) evaluate ("var t = " + target + "; t.focus();"
                                  "t.dispatchEvent (new KeyboardEvent ('keydown', { key: ' ', bubbles: true, cancelable: true }))");
    };

    EXPECT_FALSE (keptByPage ("document.getElementById('match-on')"));
    EXPECT_FALSE (keptByPage ("document.getElementById('roll')"));
    EXPECT_TRUE (keptByPage ("document.body"));

    // In a plug-in host the page's space becomes a request to the host's window; this test
    // program has none besides the editor's own.
    EXPECT_TRUE (pumpUntil ([] {
        return editorLogLines().contains ("editor: space - no host window found, transport left alone");
    }));
}

TEST_F (PageTest, NamesBeyondAsciiReachThePage)
{
    const auto folder = vantrel::test::getTestHome().getChildFile (juce::CharPointer_UTF8 ("Plug-ins f\xc3\xbcr K\xc3\xa4se \xe2\x80\x94 \xe9\x9f\xb3"));
    ASSERT_TRUE (folder.createDirectory());
    processor.setScanFolders ({ fixtures.getFullPathName(), folder.getFullPathName() }, false);

    ASSERT_TRUE (waitForPage());
    EXPECT_TRUE (pageShows ("Array.from (document.querySelectorAll ('#extra-list li[data-path]')).map (li => li.dataset.path).join ('|')",
                            fixtures.getFullPathName() + "|" + folder.getFullPathName()))
        << evaluate ("Array.from (document.querySelectorAll ('#extra-list li[data-path]')).map (li => li.dataset.path).join ('|')").toString();
}

TEST_F (PageTest, AnEditThePlugInNeverSawGivesWayToItsStateAgain)
{
    ASSERT_TRUE (waitForPage());
    ASSERT_TRUE (pageShows ("document.getElementById('match-on').checked", true));

    // The switch is flipped but its command is lost before a poll could take it: the state that
    // keeps coming is the one the page showed before, and the page must return to it.
    editor->stopTimer();
    pumpMessages (200);
    EXPECT_FALSE ((bool) evaluate (clickScript ("#match-on") + "; window.VN_cmdQueue = [];"
                                   "document.getElementById('match-on').checked"));
    editor->startTimer (60);

    EXPECT_TRUE (pageShows ("document.getElementById('match-on').checked", true));
    EXPECT_TRUE (processor.isPeakMatchEnabled());
}

TEST_F (PageTest, TheHostedEditorFollowsTheSlotWhenThePageMovesIt)
{
    ASSERT_TRUE (waitForPage());
    ASSERT_TRUE (waitForHostedEditor());
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->getSlotRect().isEmpty(); }, 10000));
    pumpMessages (1500);
    const auto before = editor->getSlotRect();

    // A change of the page's layout that neither a state nor the window's size brought: the slot
    // moves down with the card above it, while the taller panel beside keeps the page's size.
    evaluate ("document.getElementById('card').style.marginBottom = '100px'");
    EXPECT_TRUE (pumpUntil ([&] { return editor->getSlotRect().getY() == before.getY() + 100; }, 10000))
        << editor->getSlotRect().toString() << " was " << before.toString();
    EXPECT_EQ (editor->getHostedEditor()->getY(), editor->getSlotRect().getY());
}

// The browser's window answers every resize with a call that its embedding posts to itself. A
// window closed before that call runs (a host closing the editor, or removing the plug-in) must
// leave nothing behind that runs on freed memory.
TEST_F (PageTest, ClosingRightAfterAResizeLeavesNoCallBehind)
{
    for (int round = 1; round <= 3; ++round)
    {
        if (editor == nullptr)
        {
            editor = std::make_unique<VantrelWebEditor> (processor);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        ASSERT_TRUE (waitForAnsweringWindows (round));
        editor->setSize (editor->getWidth() + 40, editor->getHeight() + 20);

        // The server's notice of the new size arrives, and one pass over the event loop reads it:
        // the call it posts is still queued when the editor goes.
        juce::Thread::sleep (200);
        juce::detail::dispatchNextMessageOnSystemQueue (true);
        editor.reset();
        pumpMessages (300);
    }
}

// The page in this test's window never has the keyboard focus of its own (the browser's embedded
// window is not activated under a bare X server), so the focus is shown as the page's style sheets
// show it: their ":focus-visible" rules apply, in their order, to one control after another.
TEST_F (PageTest, EveryControlShowsWhereTheKeyboardFocusIs)
{
    ASSERT_TRUE (waitForDrawnPage());
    ASSERT_TRUE (waitForHostedEditor());

    // Every control that Tab reaches, pressed ("on") segment buttons among them.
    const auto count = (int) evaluate (
        "var css = '';"
        "for (const sheet of document.styleSheets) for (const rule of sheet.cssRules)"
        "  if (rule.selectorText && rule.selectorText.includes (':focus-visible'))"
        "    css += rule.selectorText.replaceAll (':focus-visible', '.vn-focus') + ' {' + rule.style.cssText + '}\\n';"
        "var style = document.createElement ('style'); style.textContent = css; document.head.appendChild (style);"
        "window.VN_controls = Array.from (document.querySelectorAll ('button, input, select, textarea, a[href], [tabindex]'))"
        ".filter (e => e.tabIndex >= 0 && ! e.disabled && e.getClientRects().length > 0);"
        "window.VN_controls.length");
    ASSERT_GE (count, 20);

    for (int i = 0; i < count; ++i)
    {
        const auto control = "window.VN_controls[" + juce::String (i) + "]";
        // Nothing else may show a ring meanwhile: a window that did get the keyboard focus under a
        // loaded server would otherwise show one on the page's own focused control.
        const auto name = evaluate ("var e = " + control + "; e.scrollIntoView ({ block: 'nearest' });"
                                    "if (document.activeElement && document.activeElement.blur) document.activeElement.blur();"
                                    "(e.id || e.getAttribute ('aria-label') || e.textContent) + (e.classList.contains ('on') ? ' (on)' : '')")
                              .toString();
        SCOPED_TRACE (name.toStdString());

        // The page may still be laid out anew while the window takes the hosted editor's size: the
        // control's place is read again after the look without the ring, until the two agree.
        juce::Rectangle<int> area;
        std::vector<juce::uint32> unfocused;

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            area = elementOnScreen (control).expanded (6);
            ASSERT_FALSE (area.isEmpty());
            unfocused = grabSettledScreen (area);

            if (elementOnScreen (control).expanded (6) == area)
                break;
        }

        evaluate (control + ".classList.add ('vn-focus')");

        // At least a ring of one pixel around the control changes clearly.
        const auto ring = 2 * (area.getWidth() + area.getHeight() - 24);
        pumpUntil ([&] { return clearlyChangedPixels (unfocused, grabScreen (area)) >= ring; }, 10000);
        EXPECT_GE (clearlyChangedPixels (unfocused, grabSettledScreen (area)), ring);
        evaluate (control + ".classList.remove ('vn-focus')");
    }
}

TEST_F (PageTest, HoldingRDownRollsOnce)
{
    ASSERT_TRUE (waitForDrawnPage());
    editor->stopTimer();
    pumpMessages (200);

    const auto rollsQueued = evaluate ("window.VN_cmdQueue = []; var key = (repeat) => document.body.dispatchEvent ("
                                       "new KeyboardEvent ('keydown', { key: 'r', repeat: repeat, bubbles: true, cancelable: true }));"
                                       "key (false); key (true); key (true); key (true);"
                                       "window.VN_cmdQueue.filter (c => c.type === 'roll').length");
    EXPECT_EQ ((int) rollsQueued, 1);
}

TEST_F (PageTest, TheLevelMatchingPillAndTheRemoveButtonsSayWhatTheyMean)
{
    ASSERT_TRUE (waitForDrawnPage());

    // Switched on while no block has been matched yet: waiting for audio, not off.
    ASSERT_TRUE (processor.isPeakMatchEnabled());
    ASSERT_EQ (processor.getMatchSnapshot().state, 0);
    EXPECT_TRUE (pageShows ("document.getElementById('match-state').textContent", "idle"));
    evaluate (clickScript ("#match-on"));
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.isPeakMatchEnabled(); }));
    EXPECT_TRUE (pageShows ("document.getElementById('match-state').textContent", "off"));

    // Each folder's button is named with its folder.
    const auto names = evaluate ("Array.from (document.querySelectorAll ('#extra-list li[data-path] button'))"
                                 ".map (b => b.getAttribute ('aria-label')).join ('|')");
    EXPECT_EQ (names.toString(), "Remove " + fixtures.getFullPathName() + "|Remove " + extra.getFullPathName());
}

TEST_F (PageTest, AnErrorShowsWhatWentWrongAndWhatToDo)
{
    ASSERT_TRUE (waitForDrawnPage());
    ASSERT_TRUE (waitForHostedEditor());

    processor.setScanFolders ({ extra.getFullPathName() }, false);
    processor.requestRoll();
    ASSERT_TRUE (pumpUntil ([&] { return processor.getStatusSnapshot().phase == 4; }, 30000));

    const auto shown = [this] (const juce::String& id) {
        return "(function () { var e = document.getElementById ('" + id + "');"
               " return e.offsetParent !== null ? e.textContent : '(hidden)'; }) ()";
    };
    EXPECT_TRUE (pageShows (shown ("error-message"), "No plug-ins in the folders being searched"));
    EXPECT_TRUE (pageShows (shown ("error-detail"), "Open the gear and add the folder your VST3s are in."));

    // The status bar and the card with the error, as the user sees them.
    const auto stage = elementOnScreen ("document.getElementById ('stage')");
    const auto area = juce::Rectangle<int>::leftTopRightBottom (editor->getScreenX(), editor->getScreenY(),
                                                                stage.getRight() + 16, stage.getBottom() + 16);
    vantrel::test::expectLooksLikeReference (toImage (grabSettledScreen (area), area), "web-error.png");

    // Once the error has gone, so has its box.
    processor.setScanFolders ({ fixtures.getFullPathName() }, false);
    processor.requestRoll();
    ASSERT_TRUE (waitForHostedEditor());
    EXPECT_TRUE (pageShows (shown ("error"), "(hidden)"));
}

TEST_F (PageTest, ReMeasureRescanAndTheStandardFoldersBoxReachTheProcessor)
{
    ASSERT_TRUE (waitForDrawnPage());
    ASSERT_TRUE (waitForHostedEditor());
    ASSERT_TRUE (pageShows ("document.getElementById('bundle-count').textContent", "1 bundle"));

    evaluate (clickScript ("#recalibrate"));
    EXPECT_TRUE (logHolds ("match: measuring the plug-in again on request"));

    // A bundle put into a searched folder counts once the folders are walked again.
    const auto programs = vantrel::test::getFixtureBundle ("Test Programs");
    ASSERT_TRUE (programs.copyDirectoryTo (extra.getChildFile (programs.getFileName())));
    evaluate (clickScript ("#rescan"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getScanFolderSnapshot().bundleCount == 2; }, 30000));
    EXPECT_TRUE (pageShows ("document.getElementById('bundle-count').textContent", "2 bundles"));

    ASSERT_FALSE (processor.getScanFolderSnapshot().useStandardFolders);
    evaluate (clickScript ("#use-standard"));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getScanFolderSnapshot().useStandardFolders; }));
    pumpMessages (800);
    evaluate (clickScript ("#use-standard"));
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.getScanFolderSnapshot().useStandardFolders; }));
    EXPECT_EQ (processor.getScanFolderSnapshot().userFolders,
               juce::StringArray (fixtures.getFullPathName(), extra.getFullPathName()));
}

TEST_F (PageTest, AddFolderOpensOneDialogAndAddsTheFolderChosen)
{
    ASSERT_TRUE (waitForDrawnPage());
    const auto before = juce::StringArray (fixtures.getFullPathName(), extra.getFullPathName());
    ASSERT_EQ (processor.getScanFolderSnapshot().userFolders, before);

    // A second press while the dialog is open leaves that dialog as it is and opens no other.
    evaluate (clickScript ("#add-folder"));
    ASSERT_TRUE (pumpUntil ([&] { return findFolderDialog() != nullptr; }, 10000));
    EXPECT_TRUE (editor->isFolderChooserOpen());
    findFolderDialog()->getProperties().set ("first", true);
    evaluate (clickScript ("#add-folder"));
    pumpMessages (1000);
    int dialogs = 0;
    auto* dialog = findFolderDialog (&dialogs);
    EXPECT_EQ (dialogs, 1);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->getProperties().contains ("first"));

    // A folder already searched, in another letter case, is not added again.
    const auto otherCase = extra.getSiblingFile (extra.getFileName().toUpperCase());
    ASSERT_TRUE (otherCase.createDirectory());
    ASSERT_TRUE (answerFolderDialog (otherCase));
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->isFolderChooserOpen() && findFolderDialog() == nullptr; }, 10000));
    EXPECT_EQ (processor.getScanFolderSnapshot().userFolders, before);

    // A new folder is added, and the page lists it.
    const auto chosen = vantrel::test::getTestHome().getChildFile ("chosen-vst3");
    ASSERT_TRUE (chosen.createDirectory());
    evaluate (clickScript ("#add-folder"));
    ASSERT_TRUE (pumpUntil ([&] { return findFolderDialog() != nullptr; }, 10000));
    ASSERT_TRUE (answerFolderDialog (chosen));
    EXPECT_TRUE (pumpUntil ([&] { return processor.getScanFolderSnapshot().userFolders.contains (chosen.getFullPathName()); }));
    EXPECT_EQ (processor.getScanFolderSnapshot().userFolders.size(), 3);
    EXPECT_TRUE (getScanPathsFile().loadFileAsString().contains (chosen.getFullPathName()));
    EXPECT_TRUE (pageShows ("document.querySelectorAll('#extra-list li[data-path]').length", 3));

    // Cancelled, the dialog changes nothing and goes.
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->isFolderChooserOpen(); }));
    evaluate (clickScript ("#add-folder"));
    ASSERT_TRUE (pumpUntil ([&] { return findFolderDialog() != nullptr; }, 10000));
    ASSERT_TRUE (answerFolderDialog ({}));
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->isFolderChooserOpen() && findFolderDialog() == nullptr; }, 10000));
    EXPECT_EQ (processor.getScanFolderSnapshot().userFolders.size(), 3);
}

namespace
{
// Pixels of the page's Roll button, in its accent colour (dimmed a little while a roll runs).
int rollButtonPixelsIn (juce::Rectangle<int> area)
{
    int count = 0;

    for (const auto pixel : grabScreen (area))
    {
        const auto red = (int) ((pixel >> 16) & 0xff), green = (int) ((pixel >> 8) & 0xff), blue = (int) (pixel & 0xff);
        count += red > 150 && green > 90 && green < 200 && blue < 80 ? 1 : 0;
    }

    return count;
}

// Vantrel.vst3 opened in a window of JUCE's VST3 hosting, as a host opens it: the plug-in's own
// window reaches the page only through the plug-in wrapper. Its one search folder holds the
// fixtures named, or nothing.
struct HostedPluginWindowTest : public ::testing::Test
{
    void open (const juce::StringArray& fixtureNames = {})
    {
        vantrel::test::getTestSettingsFolder (true);
        const auto folder = vantrel::test::getTestHome().getChildFile ("host-vst3");
        ASSERT_TRUE (folder.createDirectory());

        for (const auto& name : fixtureNames)
        {
            const auto bundle = vantrel::test::getFixtureBundle (name);
            bundle.copyDirectoryTo (folder.getChildFile (bundle.getFileName()));
        }

        saveScanFolderSettings ({ juce::StringArray (folder.getFullPathName()), false });

        auto types = vantrel::test::findTypes (vantrel::test::getVantrelBundle());
        ASSERT_EQ (types.size(), 1);
        instance = vantrel::test::createInstance (*types.getFirst());
        ASSERT_NE (instance, nullptr);

        window.reset (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        window->setTopLeftPosition (20, 20);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        ASSERT_TRUE (pumpUntil ([] { return ! vantrel::test::readLogTexts ("editor: the page answered after ").isEmpty(); }, 60000));
    }

    ~HostedPluginWindowTest() override
    {
        window.reset();
        instance.reset();
    }

    ScopedEnv ownPage { "VANTREL_UI_URL", std::nullopt };
    ScopedEnv web { "VANTREL_UI", std::nullopt };
    ScopedEnv spin { "VANTREL_MIN_SPIN_MS", juce::String ("0") };
    ScopedEnv noPrefetch { "VANTREL_PREFETCH", juce::String ("0") };
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> window;
};
} // namespace

// A size that the host gives the window reaches the page through the wrapper's resize path, and stays.
TEST_F (HostedPluginWindowTest, ThePageFollowsAndKeepsTheSizeThatTheHostGives)
{
    open();

    // The Roll button ends the page's bar at the right edge of the window.
    const auto rollAtTheRightEdge = [&] {
        const auto area = window->getScreenBounds();
        return rollButtonPixelsIn (area.withTrimmedLeft (area.getWidth() - 150).withHeight (64)) > 300;
    };

    ASSERT_TRUE (pumpUntil (rollAtTheRightEdge, 15000));

    for (const auto size : { juce::Point<int> (1288, 860), juce::Point<int> (700, 560) })
    {
        window->setSize (size.x, size.y);
        EXPECT_TRUE (pumpUntil (rollAtTheRightEdge, 10000)) << size.toString();
        pumpMessages (1000);
        EXPECT_EQ (juce::Point<int> (window->getWidth(), window->getHeight()), size);
        EXPECT_TRUE (rollAtTheRightEdge()) << size.toString();
    }

    keepScreenPicture (grabScreen (window->getScreenBounds()), window->getScreenBounds(), "web-in-host-700x560");
}

// In a host the window's native parent is the wrapper's: the generic editor's own window is a child
// of it, and shows at the slot, where the page's stage begins.
TEST_F (HostedPluginWindowTest, TheGenericEditorShowsInTheSlotInAHost)
{
    const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("editor"));
    open ({ "Test Thrower" });
    ASSERT_TRUE (pumpUntil ([] { return ! vantrel::test::readLogTexts ("editor: create ok \"Test Thrower\" ").isEmpty(); }, 30000));

    // The plug-in's JUCE lays the editor's text out with its own fonts, so what is looked for is a
    // rectangle of the generic editor's size filled mostly with its background, made here from
    // the same fixture; without the editor the slot is the page's near-black.
    auto thrower = vantrel::test::createInstance (vantrel::test::describeFixture ("Test Thrower"));
    ASSERT_NE (thrower, nullptr);
    juce::GenericAudioProcessorEditor generic (*thrower);
    const auto size = generic.getLocalBounds();
    juce::Image background (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
    background.clear (size, generic.createComponentSnapshot (size).getPixelAt (size.getWidth() - 2, size.getHeight() - 2));
    ASSERT_TRUE (vantrel::test::readLogTexts ("editor: create ok \"Test Thrower\" ")
                     .contains ("editor: create ok \"Test Thrower\" " + juce::String (size.getWidth()) + "x"
                                + juce::String (size.getHeight())));

    // The slot lies at the page's left margin, below the effect's card.
    const auto findOnScreen = [&] {
        const auto column = window->getScreenBounds().withTrimmedLeft (16).withWidth (size.getWidth());
        const auto shown = grabScreen (column);
        const auto rowLength = (size_t) size.getWidth();

        for (int y = 64; y + size.getHeight() <= column.getHeight() && ! shown.empty(); ++y)
        {
            const auto from = shown.begin() + (long) ((size_t) y * rowLength);
            const std::vector<juce::uint32> candidate (from, from + (long) ((size_t) size.getHeight() * rowLength));

            if (fractionUnlike (candidate, background) < 0.2)
                return true;
        }

        return false;
    };

    EXPECT_TRUE (pumpUntil (findOnScreen, 15000));
    keepScreenPicture (grabScreen (window->getScreenBounds()), window->getScreenBounds(), "web-in-host-generic-editor");
}
