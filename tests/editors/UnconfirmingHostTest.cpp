// Vantrel.vst3 in a host made here from the VST3 interfaces alone, whose frame says yes to every size
// the plug-in's view asks for and grows its own window, and then confirms that size with
// IPlugView::onSize, or a size of its own, or, as some hosts do, nothing. JUCE's own hosting always
// confirms the asked size, so it cannot show the last.

#include "ScreenPixels.h"
#include "TestSupport.h"
#include "roll/ScanFolders.h"

// Taking only the VST3 SDK interface headers lets this file play the host's side itself, without
// JUCE's hosting classes.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

using vantrel::test::pumpUntil;
using vantrel::test::ScopedEnv;

namespace
{
using namespace Steinberg;

// The host's window for the plug-in's view, its IPlugFrame, and the run loop through which the
// plug-in's events reach this process's message loop.
class HostFrame final : public IPlugFrame, public Linux::IRunLoop
{
public:
    // With no size to confirm, the frame confirms nothing.
    HostFrame (juce::Component& windowToGrow, std::optional<juce::Point<int>> sizeToConfirm)
        : window (windowToGrow), confirmedSize (sizeToConfirm)
    {
    }

    // Every descriptor still registered when the frame goes away has its callback taken out of
    // JUCE's loop, so no callback can run on a destroyed frame.
    ~HostFrame()
    {
        for (const auto& entry : eventHandlers)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
    }

    // Answers for IPlugFrame, FUnknown and IRunLoop. FUnknown is handed out through the IPlugFrame
    // base, so both give the same pointer. Each successful query adds a reference, which the
    // caller is expected to release.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }

        addRef();
        return kResultOk;
    }

    // The test owns the frame; the plug-in's references only count.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    // Reaching zero deletes nothing, because the frame lives on the test's stack.
    uint32 PLUGIN_API release() override { return (uint32) --references; }

    // Records each asked size, then sizes the host window to the configured confirmed size, or to
    // the asked size when none is configured. Only a configured size is passed back through
    // onSize. For example, under ConfirmsASmallerSize an ask for 1288x860 makes the window
    // 1100x840 and calls onSize with the rect 0,0,1100,840. The method answers kResultTrue in
    // every case, so the plug-in always hears yes.
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        askedSizes.push_back ({ newSize->getWidth(), newSize->getHeight() });
        const auto size = confirmedSize.value_or (askedSizes.back());
        window.setSize (size.x, size.y);

        if (confirmedSize.has_value())
        {
            ViewRect confirmed { 0, 0, size.x, size.y };
            view->onSize (&confirmed);
        }

        return kResultTrue;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        // The map keeps one handler per descriptor; registering the same descriptor again
        // overwrites the entry.
        eventHandlers[fd] = handler;
        // The callback looks the handler up when it fires instead of capturing it. Once
        // unregisterEventHandler has erased the entry, a late call finds nothing and does nothing.
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) {
            if (const auto found = eventHandlers.find (readyFd); found != eventHandlers.end())
                found->second->onFDIsSet (readyFd);
        });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Removes every descriptor registered for this handler, not just the first. It keeps
        // iterating safely by taking the iterator that erase returns.
        for (auto entry = eventHandlers.begin(); entry != eventHandlers.end();)
        {
            if (entry->second != handler)
            {
                ++entry;
                continue;
            }

            juce::LinuxEventLoop::unregisterFdCallback (entry->first);
            entry = eventHandlers.erase (entry);
        }

        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        // Each registration gets its own TimerCaller, so a handler registered twice is called by
        // two timers until unregisterTimer removes both.
        timers.push_back (std::make_unique<TimerCaller> (handler, (int) milliseconds));
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        // Destroying a TimerCaller stops its timer, so erasing the entries is what ends the calls.
        timers.erase (std::remove_if (timers.begin(), timers.end(),
                                      [handler] (const auto& timer) { return timer->handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    // Public so the test can wait for the last size the plug-in asked for.
    std::vector<juce::Point<int>> askedSizes;

private:
    // Calls the plug-in's timer handler on the JUCE message thread at the asked interval, from
    // construction until destruction.
    struct TimerCaller final : private juce::Timer
    {
        TimerCaller (Linux::ITimerHandler* handlerToCall, int milliseconds) : handler (handlerToCall)
        {
            startTimer (milliseconds);
        }

        ~TimerCaller() override { stopTimer(); }

        void timerCallback() override { handler->onTimer(); }

        Linux::ITimerHandler* handler;
    };

    juce::Component& window;
    std::optional<juce::Point<int>> confirmedSize;
    // Starts at 1 for the test's own hold on the frame.
    std::atomic<int> references { 1 };
    std::map<int, Linux::IEventHandler*> eventHandlers;
    std::vector<std::unique_ptr<TimerCaller>> timers;
};

// Releases a COM object the plug-in made, when the test is done with it.
struct Releaser
{
    void operator() (FUnknown* object) const { object->release(); }
};

template <typename Interface>
using Owned = std::unique_ptr<Interface, Releaser>;

template <typename Interface>
Owned<Interface> queryFrom (FUnknown* object)
{
    // Returns an Owned pointer that holds the reference queryInterface added, or null if the
    // object is null or lacks the interface. The object passed in keeps its own reference.
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;

    return Owned<Interface> (static_cast<Interface*> (result));
}

struct HostWindow final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// The sizes of the X windows directly inside a window.
std::vector<juce::Point<int>> childWindowSizes (::Window parent)
{
    std::vector<juce::Point<int>> sizes;
    // A separate Xlib connection to the default display, closed again before returning.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return sizes;

    ::Window root = 0, parentOfParent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    // XQueryTree returns zero on failure, which leaves the list empty. Children whose attributes
    // cannot be read are skipped, so the list can be shorter than the child count.
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, children[i], &attributes) != 0)
                sizes.push_back ({ attributes.width, attributes.height });
        }

        XFree (children);
    }

    XCloseDisplay (display);
    return sizes;
}

// How many pixels of a screen area are near a colour.
int pixelsNear (juce::Rectangle<int> area, juce::Colour colour)
{
    int near = 0;

    // Each grabbed pixel is read as 0xRRGGBB in its low 24 bits. A pixel counts when every channel
    // is within 23 of the colour; for example, a red of 0xc8 (200) matches 177 to 223.
    for (const auto pixel : vantrel::test::grabScreen (area))
        near += std::abs ((int) ((pixel >> 16) & 0xff) - colour.getRed()) < 24
                        && std::abs ((int) ((pixel >> 8) & 0xff) - colour.getGreen()) < 24
                        && std::abs ((int) (pixel & 0xff) - colour.getBlue()) < 24
                    ? 1
                    : 0;

    return near;
}

struct HostBehaviour
{
    const char* name;
    std::optional<juce::Point<int>> confirmedSize; // none: the host confirms nothing
    juce::Point<int> pluginWindowSize;
};

// Lets gtest print a behaviour by its name in failure messages.
void PrintTo (const HostBehaviour& behaviour, std::ostream* os) { *os << behaviour.name; }

struct HostThatGrowsItsWindow : public ::testing::TestWithParam<HostBehaviour>
{
};
} // namespace

// The page asks for a wider window; the host grows its window and says yes. The plug-in's own
// window, which holds the page, takes the size the host confirmed, or without a confirmation the
// size it asked for, and the page is drawn across it rather than cut off at the old width.
TEST_P (HostThatGrowsItsWindow, ThePluginWindowTakesTheSizeThatTheHostAccepted)
{
    vantrel::test::getTestSettingsFolder (true);
    const auto folder = vantrel::test::getTestHome().getChildFile ("host-vst3");
    ASSERT_TRUE (folder.createDirectory());
    // The only user scan folder is a freshly made, empty directory.
    saveScanFolderSettings ({ juce::StringArray (folder.getFullPathName()), false });

    // A page that reports the window's own size for its first polls, then a wider one.
    const juce::Colour pageColour (0xffc828a0);
    const auto page = vantrel::test::getTestHome().getChildFile ("wide-page.html");
    // The script makes getContentSize report 960x812 for its first 10 calls and 1288x860 from the
    // 11th call on. The early size matches the view's first size checked below, so the later one
    // is a real change that the plug-in must ask the frame for.
    ASSERT_TRUE (page.replaceWithText (
        "<!doctype html><html><body style=\"margin:0;background:#" + pageColour.toDisplayString (false) + "\"><script>"
        "var polls = 0;"
        "window.Vantrel = { getSlotRect: function() { return null; },"
        "  getContentSize: function() { return ++polls > 10 ? { width: 1288, height: 860 }"
        "                                                     : { width: 960, height: 812 }; } };"
        "</script></body></html>"));
    const ScopedEnv customPage ("VANTREL_UI_URL", juce::URL (page).toString (false));
    const ScopedEnv web ("VANTREL_UI", std::nullopt);
    const ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));

    const auto library = vantrel::test::getVantrelBundle().getChildFile ("Contents/x86_64-linux/Vantrel.so");
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here and dlerror
    // explains why.
    auto* module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit"));
    const auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    // ModuleEntry runs before the factory is used; moduleExit at the very end is its pair.
    ASSERT_TRUE (moduleEntry (module));

    {
        const Owned<IPluginFactory> factory (getFactory());
        ASSERT_NE (factory, nullptr);

        Owned<Vst::IComponent> component;

        // Walks the factory's classes and stops at the first audio-effect class that can be
        // created as an IComponent.
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            void* created = nullptr;

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, &created) == kResultOk)
                component.reset (static_cast<Vst::IComponent*> (created));
        }

        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);

        TUID controllerId {};
        void* createdController = nullptr;
        ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
        // The controller is a separate class, built from the id the component reports.
        ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, &createdController), kResultOk);
        const Owned<Vst::IEditController> controller (static_cast<Vst::IEditController*> (createdController));
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        const auto componentPoint = queryFrom<Vst::IConnectionPoint> (component.get());
        const auto controllerPoint = queryFrom<Vst::IConnectionPoint> (controller.get());
        ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
        // The two connection points are joined in both directions, and they are disconnected in
        // the same pairs before terminate.
        componentPoint->connect (controllerPoint.get());
        controllerPoint->connect (componentPoint.get());

        {
            // This inner scope ends with the view released before the controller and component are
            // terminated.
            const Owned<IPlugView> view (controller->createView (Vst::ViewType::kEditor));
            ASSERT_NE (view, nullptr);
            ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

            ViewRect first {};
            ASSERT_EQ (view->getSize (&first), kResultOk);
            // The first size has to be the page's early 960x812 so that the later 1288x860 is
            // reported through resizeView.
            ASSERT_EQ (juce::Point<int> (first.getWidth(), first.getHeight()), juce::Point<int> (960, 812));

            HostWindow window;
            window.setBounds (20, 20, first.getWidth(), first.getHeight());
            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window.setVisible (true);
            // The native X window of the JUCE component, into which the view embeds its own window
            // as a child.
            const auto handle = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();

            HostFrame frame (window, GetParam().confirmedSize);
            ASSERT_EQ (view->setFrame (&frame), kResultOk);
            // The frame is set before attached, so the plug-in has its run loop and resize target
            // when it creates its window.
            ASSERT_EQ (view->attached ((void*) handle, kPlatformTypeX11EmbedWindowID), kResultOk);

            const juce::Point<int> wide { 1288, 860 };
            // Allows up to 60 seconds for the last ask to become the wide size. The host window is
            // checked right afterwards, since resizeView sizes it synchronously.
            EXPECT_TRUE (pumpUntil ([&] { return ! frame.askedSizes.empty() && frame.askedSizes.back() == wide; }, 60000))
                << "the plug-in never asked for the page's wider size";
            const auto expected = GetParam().pluginWindowSize;
            EXPECT_EQ (juce::Point<int> (window.getWidth(), window.getHeight()), expected);

            // Passes only when there is exactly one child window and it has the expected size.
            // Under ConfirmsASmallerSize that is 1100x840, even though 1288x860 was asked.
            const auto pluginWindowHasTheSize = [&] {
                const auto sizes = childWindowSizes (handle);
                return sizes.size() == 1 && sizes.front() == expected;
            };

            // On failure, the message lists the size of every child window.
            EXPECT_TRUE (pumpUntil (pluginWindowHasTheSize, 15000)) << [&] {
                juce::StringArray sizes;

                for (const auto& size : childWindowSizes (handle))
                    sizes.add (size.toString());

                return "the plug-in's windows: " + sizes.joinIntoString ("; ");
            }();

            // Near the right edge of the grown window, beyond the old width, the page shows.
            const auto screen = window.getScreenBounds();
            // A 40x40 square spanning from 60 to 20 pixels left of the grown right edge, halfway
            // down. For a width of 1288 it covers x 1228 to 1267, well beyond the old width of
            // 960. At least 1200 of its 1600 pixels, that is 75 %, must be near the page colour.
            const auto nearTheRightEdge = juce::Rectangle<int> (screen.getX() + expected.x - 60,
                                                                screen.getY() + expected.y / 2, 40, 40);
            EXPECT_TRUE (pumpUntil ([&] { return pixelsNear (nearTheRightEdge, pageColour) > 1200; }, 15000))
                << pixelsNear (nearTheRightEdge, pageColour) << " of 1600 pixels show the page";

            // removed and setFrame(nullptr) both run before the view is released, so the plug-in
            // lets go of the stack-held frame while that frame still exists.
            view->removed();
            view->setFrame (nullptr);
        }

        componentPoint->disconnect (controllerPoint.get());
        controllerPoint->disconnect (componentPoint.get());
        // The controller is terminated before the component, after the connections are undone.
        controller->terminate();
        component->terminate();
    }

    // Runs after every Owned pointer from the module has been released at the end of the inner
    // scope.
    moduleExit();
}

// The test name suffix comes from each behaviour's name. The third behaviour shows that the
// plug-in window follows the host's confirmed size rather than its own ask.
INSTANTIATE_TEST_SUITE_P (
    ConfirmingAndNot, HostThatGrowsItsWindow,
    ::testing::Values (HostBehaviour { "ConfirmsNothing", std::nullopt, { 1288, 860 } },
                       HostBehaviour { "ConfirmsTheAskedSize", juce::Point<int> (1288, 860), { 1288, 860 } },
                       HostBehaviour { "ConfirmsASmallerSize", juce::Point<int> (1100, 840), { 1100, 840 } }),
    [] (const ::testing::TestParamInfo<HostBehaviour>& behaviour) { return std::string (behaviour.param.name); });
