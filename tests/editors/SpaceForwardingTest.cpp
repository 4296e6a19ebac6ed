/*
 * Starts a private Xvfb server with the XTEST extension switched off, puts a plain named window
 * marked with this process's id on it, and checks that space forwarding recognises a display that
 * takes no synthetic key presses. The server helper picks a free display number and waits for its
 * socket to appear; the window helper opens its own Xlib connection and closes it when destroyed.
 * The test builds a processor and a web editor on a blank page, points DISPLAY at the new server,
 * and then checks both the platform call's answer and the editor's log lines after a page
 * "hostSpace" command.
 */
#include "TestSupport.h"
#include "editors/VantrelWebEditor.h"
#include "EditorLogLines.h"
#include "platform/Platform.h"
#include "processor/VantrelProcessor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

using vantrel::test::ScopedEnv;

namespace
{
// A second X server of the test's own, started without the XTEST extension.
struct ServerWithoutXTest
{
    ServerWithoutXTest()
    {
        juce::Random random;

        // Up to 20 random display numbers from 300 to 899 are tried, stopping at the first one
        // whose socket appears. A number with an existing socket or lock file is skipped so that a
        // running server is never reused. If Xvfb cannot be started at all, the constructor gives
        // up with name still empty, which the test reports as a failure.
        for (int attempt = 0; attempt < 20 && name.isEmpty(); ++attempt)
        {
            const auto number = 300 + random.nextInt (600);
            const juce::File socket ("/tmp/.X11-unix/X" + juce::String (number));

            if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;

            if (! server.start (juce::StringArray { "Xvfb", ":" + juce::String (number), "-extension", "XTEST",
                                                    "-nolisten", "tcp", "-screen", "0", "800x600x24" },
                                0))
                return;

            // Waits at most 100 × 50 ms, which is 5 seconds, for Xvfb to create its socket. If the
            // socket never appears, name stays empty and the loop tries the next number.
            for (int wait = 0; wait < 100 && ! socket.exists(); ++wait)
                juce::Thread::sleep (50);

            if (socket.exists())
                name = ":" + juce::String (number);
        }
    }

    ~ServerWithoutXTest() { server.kill(); }

    juce::ChildProcess server;
    juce::String name;
};

// Stands in for a host's main window on that server: named, mapped and marked with our process id.
struct BareHostWindow
{
    explicit BareHostWindow (const juce::String& displayName) : display (XOpenDisplay (displayName.toRawUTF8()))
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 400, 0, 0, 0);
        XStoreName (display, window, "Test Host");
        // Xlib reads format-32 property data from an array of long, so the pid is passed as a
        // long.
        const long pid = (long) getpid();
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (&pid), 1);
        XMapWindow (display, window);
        // XSync makes the server process the map request before the test goes on, so the window
        // already exists when anything else connects to the display.
        XSync (display, False);
    }

    ~BareHostWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool hasXTest() const
    {
        int a = 0, b = 0, c = 0, d = 0;
        // Only the presence of the extension matters; the four values written through the pointers
        // are discarded.
        return XTestQueryExtension (display, &a, &b, &c, &d) != False;
    }

    Display* display = nullptr;
    Window window = 0;
};
} // namespace

TEST (SpaceForwarding, ADisplayWithoutXTestIsToldApartAndNothingIsCalledForwarded)
{
    ServerWithoutXTest server;
    ASSERT_TRUE (server.name.isNotEmpty()) << "could not start Xvfb";
    BareHostWindow host (server.name);
    ASSERT_NE (host.display, nullptr);
    ASSERT_FALSE (host.hasXTest());

    vantrel::test::getTestSettingsFolder (true);
    const ScopedEnv blankPage ("VANTREL_UI_URL", juce::String ("about:blank"));
    VantrelProcessor processor;
    VantrelWebEditor editor (processor);

    // Space forwarding opens its own connection to the display that DISPLAY names.
    const ScopedEnv display ("DISPLAY", server.name);
    EXPECT_EQ (vantrel::platform::sendSpaceToHostWindow (nullptr), vantrel::platform::SpaceForwarding::noKeyInjection);

    // The command goes through the editor's page-answer path, so the test checks what the editor
    // logs as well as the platform call's own result.
    editor.handlePageAnswer ("{\"cmds\":[{\"type\":\"hostSpace\"}]}");
    const auto lines = editorLogLines();
    EXPECT_TRUE (lines.contains ("editor: space - this display takes no synthetic key presses (no XTest), transport left alone"))
        << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.contains ("editor: space forwarded to the host transport"));
}
