/*
 * Shows a browser filled with a page served from the binary and lays the hosted effect's editor
 * over it. A 60 ms timer drives the work, and change broadcasts from the processor do part of it
 * as well. Each tick re-reads the processor's status to create or drop the hosted editor, keeps a
 * generic editor above the browser's native window and watches the editor's size. It then sends
 * the page a poll script; the answer moves the editor into the page's slot and can resize the
 * window. The fields tied to the hosted editor are cleared together by deleteHostedEditor. The
 * destructor stops the timer and the listener before the hosted editor goes.
 */
#include "VantrelWebEditor.h"

#include "EmbeddedWindows.h"
#include "HostedEditor.h"
#include "PageAssets.h"
#include "platform/Platform.h"
#include "platform/WebViewChild.h"
#include "processor/DiagnosticLog.h"
#include "processor/SessionRecord.h"
#include "processor/VantrelProcessor.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

namespace
{
// Milliseconds on JUCE's high-resolution counter, kept as a double so that spans shorter than a
// millisecond still show in the logs.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Formats the span since startMs with one decimal place: a start of 1000.0 read at 1012.345 gives
// "12.3".
juce::String elapsedSince (double startMs) { return juce::String (nowMs() - startMs, 1); }

// JUCE draws the generic editor into the window that holds it, under WebKit's native window, which
// covers everything drawn there; an effect's own editor comes in a native window of its own.
bool isDrawnIntoItsWindow (juce::AudioProcessorEditor& editor)
{
    // Only the generic editor matches here; every other editor type gives false.
    return dynamic_cast<juce::GenericAudioProcessorEditor*> (&editor) != nullptr;
}

// One side of the page's slot held within a window of that extent, so that no sum made of it can
// overflow: the page's numbers may be anything an int holds.
juce::Range<int> heldWithin (int windowExtent, int start, int length)
{
    // With a windowExtent of 800, a start of 5000 becomes 800 and a length of -40 becomes 0, so
    // start plus length never exceeds 1600.
    return juce::Range<int>::withStartAndLength (juce::jlimit (-windowExtent, windowExtent, start),
                                                 juce::jlimit (0, windowExtent, length));
}
} // namespace

// startMs is set only at the end of the editor's destructor body. As the first member it is
// destroyed last, after the browser, so the logged span includes the browser's teardown.
VantrelWebEditor::CloseTimer::~CloseTimer()
{
    if (startMs > 0.0)
        logLine ("editor: closed - the whole close took " + elapsedSince (startMs) + " ms");
}

VantrelWebEditor::VantrelWebEditor (VantrelProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      browser (makeBrowserOptions())
{
    // Kept so that the first page answer can log how long the page took to respond.
    constructedMs = nowMs();
    vantrel::platform::keepWebViewLibrariesLoaded();

    // paint fills the whole area, so nothing behind the editor needs drawing.
    setOpaque (true);
    addAndMakeVisible (browser);

    // An environment override, trimmed of whitespace; an empty value means the built-in page is
    // used.
    pageAddress = buildPageAddress (juce::SystemStats::getEnvironmentVariable ("VANTREL_UI_URL", {}).trim());
    logLine ("editor: loading " + pageAddress);
    browser.goToURL (pageAddress);

    setResizable (true, true);
    // The 520 by 460 floor is the same one that computeWindowSize applies to sizes the page asks
    // for.
    setResizeLimits (520, 460, 2600, 1700);
    setSize (960, 812);

    // Listening to the processor lets a status change create or drop the hosted editor between
    // timer ticks.
    processor.addChangeListener (this);
    processor.rollIfIdle();

    // Each 60 ms tick runs the poll, the hosted editor's upkeep and the early layout nudges in
    // timerCallback.
    startTimer (60);
}

VantrelWebEditor::~VantrelWebEditor()
{
    const auto startMs = nowMs();
    // The timer and the listener are stopped first, so no tick or broadcast can build a new hosted
    // editor while the old one is being removed.
    stopTimer();
    processor.removeChangeListener (this);

    // Read from the processor before the hosted editor goes, for the log line below.
    const auto name = processor.getStatusSnapshot().pluginName;
    const bool hadHostedEditor = hostedEditor != nullptr;
    const auto removeStartMs = nowMs();
    deleteHostedEditor();

    if (hadHostedEditor)
        logLine ("editor: closing - \"" + name + "\" gave up its editor in " + elapsedSince (removeStartMs) + " ms");

    // Arms CloseTimer; its destructor runs after the browser member has been destroyed and then
    // logs the whole close.
    closeTimer.startMs = startMs;
    logLine ("editor: closing - body done in " + elapsedSince (startMs) + " ms, WebView2 teardown next");
    // Dropping the chooser here leaves its completion to find the SafePointer null.
    folderChooser.reset();
}

juce::WebBrowserComponent::Options VantrelWebEditor::makeBrowserOptions()
{
    // Our page comes from the binary through the resource provider, which WebKit serves only to a
    // browser with native integration; no native function or event is registered.
    auto options = juce::WebBrowserComponent::Options()
                       .withNativeIntegrationEnabled()
                       .withResourceProvider (findPageAsset);

   #if JUCE_WINDOWS
    // On Windows the WebView2 backend keeps its user data in a "WebView" folder under the settings
    // folder.
    return options.withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
        .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2()
                                     .withUserDataFolder (getSettingsFolder().getChildFile ("WebView")));
   #else
    // Other platforms use JUCE's default browser backend.
    return options;
   #endif
}

juce::String VantrelWebEditor::buildPageAddress (const juce::String& customAddress)
{
    // Only ASCII letters and digits of the build stamp are kept, so it can go into the query
    // string without escaping.
    const auto stamp = getBuildStamp().retainCharacters (
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const auto address = customAddress.isNotEmpty() ? customAddress : getOwnPageAddress();

    // An address with no "?" gets "?v=" plus the stamp. One like "ui.html?x=1" gets "&v=" plus the
    // stamp instead, so a new stamp gives a new address.
    return address + (address.contains ("?") ? "&" : "?") + "v=" + stamp;
}

//==============================================================================
void VantrelWebEditor::paint (juce::Graphics& g)
{
    // A solid fill, which setOpaque(true) relies on, showing wherever the browser has not drawn
    // yet.
    g.fillAll (juce::Colour (0xff091418));
}

void VantrelWebEditor::resized()
{
    // The browser covers the editor's whole area.
    browser.setBounds (getLocalBounds());

    // The hosted editor is placed again only once the page has reported a slot that isn't empty.
    if (hostedEditor != nullptr && slotRect.getWidth() > 0 && slotRect.getHeight() > 0)
        placeHostedEditorInSlot (slotRect);
}

// showHostedEditorAbovePage compares the new native window with hostedWindowParent. It then either
// moves the hosted editor's window onto the new one or puts the editor back into this component.
void VantrelWebEditor::parentHierarchyChanged()
{
    // Called before a native window this one leaves is destroyed: the hosted editor's window, its
    // child, leaves it first.
    showHostedEditorAbovePage();
}

void VantrelWebEditor::childBoundsChanged (juce::Component* child)
{
    // Only the hosted editor's own size changes matter here; the browser's are ignored.
    if (child != nullptr && child == hostedEditor.get())
        checkHostedEditorSize();
}

void VantrelWebEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Phase 3 is the one phaseName reports as "ready". Any other phase drops the hosted editor,
    // and in phase 3 a serial that differs from hostedSerial builds a new editor in place of the
    // old one.
    const auto status = processor.getStatusSnapshot();

    if (status.phase != 3 && hostedEditor != nullptr)
        deleteHostedEditor();

    if (status.phase == 3 && status.serial != hostedSerial)
        createHostedEditor();
}

void VantrelWebEditor::timerCallback()
{
    // The status is re-checked on every tick as well as on broadcasts, with a null source that
    // changeListenerCallback does not use.
    changeListenerCallback (nullptr);
    showHostedEditorAbovePage();
    checkHostedEditorSize();

    // tickCount stops at 25, so the nudges happen only early on: ticks 3, 8, 16 and 24 at 60 ms
    // fall at about 180, 480, 960 and 1440 ms.
    if (tickCount <= 24)
    {
        ++tickCount;

        // Early nudges make the browser lay its page out again once the window has settled.
        if ((tickCount == 3 || tickCount == 8 || tickCount == 16 || tickCount == 24) && getWidth() > 2)
        {
            // Trimming one pixel and then restoring gives the browser two real bounds changes. The
            // width check above keeps the trimmed width positive.
            browser.setBounds (getLocalBounds().withTrimmedRight (1));
            browser.setBounds (getLocalBounds());
        }
    }

    // The evaluation completes later, so the SafePointer lets the callback find that the editor
    // has gone and return.
    browser.evaluateJavascript (getPollScript(), [safeThis = juce::Component::SafePointer<VantrelWebEditor> (this)] (
                                                       juce::WebBrowserComponent::EvaluationResult result) {
        const auto* value = result.getResult();

        // A failed evaluation or a missing value is dropped, and the next tick polls again.
        if (safeThis == nullptr || result.getError() != nullptr || value == nullptr || value->isVoid()
            || value->isUndefined())
            return;

        safeThis->handlePageAnswer (value->toString());
    });
}

//==============================================================================
void VantrelWebEditor::createHostedEditor()
{
    const auto status = processor.getStatusSnapshot();

    if (status.phase != 3)
        return;

    // Any earlier editor is removed first, so at most one hosted editor exists at a time.
    deleteHostedEditor();

    auto* instance = processor.getHostedInstance();

    // The delete above left hostedSerial at 0, so each later status check with a non-zero serial
    // tries again while the phase stays 3.
    if (instance == nullptr)
        return;

    // An effect whose editor throws gets the generic one, like an effect that has none.
    const bool hasOwnEditor = hostedInstanceHasEditor (*instance);
    logLine ("editor: create begin \"" + status.pluginName + "\" (hasEditor=" + (hasOwnEditor ? "1" : "0") + ")");
    hostedEditor = createHostedEditorFor (*instance, hasOwnEditor);

    logLine ("editor: create ok \"" + status.pluginName + "\" " + juce::String (hostedEditor->getWidth()) + "x"
             + juce::String (hostedEditor->getHeight()));

    // The editor starts inside this component. showHostedEditorAbovePage then moves a generic
    // editor into a native child window when there is a peer.
    showHostedEditorIn (*this, *hostedEditor);
    // Recording the serial stops changeListenerCallback from rebuilding the same editor on the
    // next tick.
    hostedSerial = status.serial;
    // The starting size is stored so that checkHostedEditorSize reacts only to later changes.
    hostedSize = { hostedEditor->getWidth(), hostedEditor->getHeight() };
    showHostedEditorAbovePage();
}

void VantrelWebEditor::deleteHostedEditor()
{
    // The slot is cleared along with the serial and size, so the editor is not placed again until
    // the page reports a slot.
    deleteHostedEditorFrom (*this, hostedEditor);
    hostedWindowParent = nullptr;
    hostedSerial = 0;
    hostedSize = {};
    slotRect = {};
}

void VantrelWebEditor::checkHostedEditorSize()
{
    if (hostedEditor == nullptr)
        return;

    const juce::Point<int> size { hostedEditor->getWidth(), hostedEditor->getHeight() };

    // Zero sizes and unchanged sizes are ignored, so only a real change is logged and placed.
    if (size.x < 1 || size.y < 1 || size == hostedSize)
        return;

    logLine ("editor: hosted resized " + juce::String (size.x) + "x" + juce::String (size.y));
    hostedSize = size;

    // A new size is centred again in the last slot the page gave.
    if (slotRect.getWidth() > 0 && slotRect.getHeight() > 0)
        placeHostedEditorInSlot (slotRect);
}

void VantrelWebEditor::placeHostedEditorInSlot (juce::Rectangle<int> slot)
{
    // The slot is stored even when there is no hosted editor.
    slotRect = slot;

    if (hostedEditor == nullptr)
        return;

    // Each axis is held within this editor's extent before any sums are made from it.
    const auto across = heldWithin (getWidth(), slot.getX(), slot.getWidth());
    const auto down = heldWithin (getHeight(), slot.getY(), slot.getHeight());
    auto bounds = juce::Rectangle<int> (across.getStart(), down.getStart(), across.getLength(), down.getLength());

    // Once the editor's size is known it is centred in the slot. A slot at x 100 with width 400
    // and an editor 300 wide gives x = 100 + 200 - 150 = 150. An editor larger than the slot hangs
    // over both sides equally.
    if (hostedSize.x > 0 && hostedSize.y > 0)
        bounds = { across.getStart() + across.getLength() / 2 - hostedSize.x / 2,
                   down.getStart() + down.getLength() / 2 - hostedSize.y / 2, hostedSize.x, hostedSize.y };

    // An editor in a window of its own is placed in the coordinates of the native window it is a
    // child of, which may hold more than this one (a title bar, a host's wrapper).
    if (hostedEditor->isOnDesktop())
        if (auto* peer = getPeer())
            bounds = peer->getComponent().getLocalArea (this, bounds);

    hostedEditor->setBounds (bounds);
    followEmbeddedWindows (*hostedEditor);
}

void VantrelWebEditor::showHostedEditorAbovePage()
{
    // Other editors come in native windows of their own and are left where they are.
    if (hostedEditor == nullptr || ! isDrawnIntoItsWindow (*hostedEditor))
        return;

    auto* peer = getPeer();
    auto* parentWindow = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (hostedEditor->isOnDesktop())
    {
        // Already a child of this native window: nothing changes, which is what most ticks find.
        if (parentWindow == hostedWindowParent)
            return;

        // Leaving the desktop first lets it be attached to the new native window below.
        hostedEditor->removeFromDesktop();
        hostedWindowParent = nullptr;
    }

    // Without a native window of its own to be a child of, it waits in this component.
    if (parentWindow == nullptr)
    {
        // It is added only when it isn't a child already, so repeated ticks don't re-add it.
        if (hostedEditor->getParentComponent() != this)
            addAndMakeVisible (*hostedEditor);

        return;
    }

    // Read before addToDesktop, in this component's coordinates, for the case with no slot below.
    const auto position = hostedEditor->getPosition();
    // With style flags of 0 and a parent handle, it becomes an undecorated child of that native
    // window.
    hostedEditor->addToDesktop (0, parentWindow);
    hostedWindowParent = parentWindow;
    hostedEditor->setVisible (true);

    // With a slot known, the editor is centred in it. Otherwise its old position is converted into
    // the coordinates of the peer's component.
    if (slotRect.getWidth() > 0 && slotRect.getHeight() > 0)
        placeHostedEditorInSlot (slotRect);
    else
        hostedEditor->setTopLeftPosition (peer->getComponent().getLocalPoint (this, position));
}

//==============================================================================
void VantrelWebEditor::chooseScanFolder()
{
    // Only one chooser is open at a time; another request while it is open is ignored.
    if (folderChooser != nullptr)
        return;

    // Title, starting folder, no file pattern, the OS's native dialog, patterns not read as MIME
    // types, and no parent component.
    folderChooser = std::make_unique<juce::FileChooser> (
        "Where are your plug-ins?", juce::File::getSpecialLocation (juce::File::userHomeDirectory), juce::String(),
        true, false, nullptr);

    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis = juce::Component::SafePointer<VantrelWebEditor> (this)] (
                                    const juce::FileChooser& chooser) {
                                    // The editor may have closed while the dialog was open.
                                    if (safeThis != nullptr)
                                        safeThis->onScanFolderChosen (chooser);
                                });
}

void VantrelWebEditor::onScanFolderChosen (const juce::FileChooser& chooser)
{
    const auto result = chooser.getResult();

    // A cancelled dialog gives an empty File, which is not a directory, so nothing changes.
    if (result.isDirectory())
    {
        const auto snapshot = processor.getScanFolderSnapshot();
        auto folders = snapshot.userFolders;
        // The duplicate check ignores case, so choosing the same folder twice leaves one entry.
        folders.addIfNotAlreadyThere (result.getFullPathName(), true);
        // The standard-folder choice is passed back unchanged.
        processor.setScanFolders (folders, snapshot.useStandardFolders);
    }

    // The chooser is still running its completion: it goes once that has returned.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<VantrelWebEditor> (this)] {
        if (safeThis != nullptr)
            safeThis->folderChooser.reset();
    });
}

void VantrelWebEditor::forwardSpaceToHost()
{
    // The standalone app has no host transport to forward to.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return;

    // A press within 1.2 s of the last one is dropped: of presses at 1000 ms and 1800 ms, only the
    // first goes on.
    if (nowMs() - lastHostSpaceMs < 1200.0)
        return;

    // The time is taken before sending, so a press that finds no host window also starts the 1.2 s
    // wait.
    lastHostSpaceMs = nowMs();

    auto* peer = getPeer();

    using vantrel::platform::SpaceForwarding;

    // Each outcome is only logged and none is retried; a missing peer passes a null handle.
    switch (vantrel::platform::sendSpaceToHostWindow (peer != nullptr ? peer->getNativeHandle() : nullptr))
    {
        case SpaceForwarding::forwarded: logLine ("editor: space forwarded to the host transport"); break;
        case SpaceForwarding::noHostWindow: logLine ("editor: space - no host window found, transport left alone"); break;
        case SpaceForwarding::noKeyInjection:
            logLine ("editor: space - this display takes no synthetic key presses (no XTest), transport left alone");
            break;
    }
}
