#include "Platform.h"
#include "RegularFile.h"

#if ! JUCE_WINDOWS

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::platform
{
bool isAbsoluteLogFilePath (const juce::String& path)
{
    return path.startsWithChar ('/');
}

juce::File getUserApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::StringArray getStandardVst3Folders()
{
    // The VST3 convention for Linux: the user's folder first, then the system's two.
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getFullPathName(),
             "/usr/lib/vst3", "/usr/local/lib/vst3" };
}

void writeDebuggerLine (const juce::String& line)
{
    juce::Logger::outputDebugString (line);
}

juce::Array<juce::File> getNativeVstPresetFolders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets"),
             juce::File ("/usr/share/vst3/presets"), juce::File ("/usr/local/share/vst3/presets") };
}

juce::String getCanonicalPath (const juce::File& file)
{
    char* resolved = realpath (file.getFullPathName().toRawUTF8(), nullptr);

    if (resolved == nullptr)
        return {};

    const auto path = juce::String::fromUTF8 (resolved);
    free (resolved);
    return path;
}

// JUCE's Linux meanings of the folders that Windows makers install into: /opt for both all-users
// folders, the XDG configuration folder, and /usr for the program files.
VendorPresetFolders getMachineVendorPresetFolders()
{
    return { juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory),
             juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory).getParentDirectory() };
}

juce::uint32 getProcessId() { return (juce::uint32) getpid(); }

std::optional<FileStamp> getFileStamp (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode))
        return std::nullopt;

    return FileStamp { (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                       (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec };
}

// flock, not fcntl's record locks: those belong to the process and go with the first close of any
// descriptor of the file, so a second look at the same file in this process would drop them.
InterProcessFileLock::~InterProcessFileLock() { unlock(); }

InterProcessFileLock::Result InterProcessFileLock::tryLock (const juce::File& file, bool create)
{
    unlock();

    // Not inherited: a program that this host starts must not keep the lock alive after it. A pipe
    // under the lock's name is no lock file, and waiting to open it would hold the locker for good.
    const int fd = openRegularFileDescriptor (file, O_RDONLY | (create ? O_CREAT : 0));

    if (fd < 0)
        return Result::cannotOpen;

    int status = 0;

    do
        status = ::flock (fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);

    if (status != 0)
    {
        const bool busy = errno == EWOULDBLOCK;
        ::close (fd);
        return busy ? Result::heldElsewhere : Result::cannotOpen;
    }

    handle = fd;
    return Result::locked;
}

void InterProcessFileLock::unlock()
{
    if (handle < 0)
        return;

    ::flock ((int) handle, LOCK_UN);
    ::close ((int) handle);
    handle = -1;
}

bool InterProcessFileLock::isLocked() const noexcept { return handle >= 0; }

//==============================================================================
namespace
{
// A connection of our own, so nothing here depends on how the host talks to the X server.
struct DisplayConnection
{
    DisplayConnection() : display (XOpenDisplay (nullptr)) {}
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

// Windows may vanish while we look at them; Xlib's default handler would end the host.
struct ScopedXErrorTrap
{
    ScopedXErrorTrap (Display* d) : display (d), previous (XSetErrorHandler (ignore)) {}
    ~ScopedXErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    static int ignore (Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous;
};

std::vector<Window> getChildren (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

Window getParent (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent == root ? 0 : parent;
}

bool hasProperty (Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;

    const auto status = XGetWindowProperty (display, window, property, 0, 1, False, AnyPropertyType, &type,
                                            &format, &items, &remaining, &data);
    if (data != nullptr)
        XFree (data);

    return status == Success && type != None;
}

long getWindowPid (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False,
                            XA_CARDINAL, &type, &format, &items, &remaining, &data)
            == Success
        && data != nullptr && format == 32 && items == 1)
        pid = (long) *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    return pid;
}

bool hasName (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool named = false;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False,
                            XInternAtom (display, "UTF8_STRING", False), &type, &format, &items, &remaining, &data)
        == Success)
        named = items > 0;

    if (data != nullptr)
        XFree (data);

    if (! named)
    {
        XTextProperty name {};

        if (XGetWMName (display, window, &name) != 0)
        {
            named = name.nitems > 0;

            if (name.value != nullptr)
                XFree (name.value);
        }
    }

    return named;
}

// Under a reparenting window manager the application's window sits inside a frame.
Window findClientWindow (Display* display, Window window, Atom wmState, Atom wmPid, int depth = 0)
{
    if (hasProperty (display, window, wmState) || hasProperty (display, window, wmPid))
        return window;

    if (depth < 3)
        for (auto child : getChildren (display, window))
            if (auto client = findClientWindow (display, child, wmState, wmPid, depth + 1))
                return client;

    return 0;
}

// The counterpart of the enumeration callback: keeps the largest eligible window seen so far.
struct HostWindowSearch
{
    Display* display;
    std::vector<Window> ownChain;
    long ownPid = (long) getpid();
    Window best = 0;
    juce::int64 bestArea = 0;

    void consider (Window window)
    {

        if (std::find (ownChain.begin(), ownChain.end(), window) != ownChain.end())
            return;

        if (getWindowPid (display, window) != ownPid)
            return;

        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return;

        Window owner = 0;

        if (XGetTransientForHint (display, window, &owner) != 0 && owner != 0)
            return;

        if (! hasName (display, window))
            return;

        const auto area = (juce::int64) attributes.height * (juce::int64) attributes.width;

        if (area > bestArea)
        {
            best = window;
            bestArea = area;
        }
    }
};

void pressAndReleaseSpace (Display* display)
{
    const auto keycode = XKeysymToKeycode (display, XK_space);
    XTestFakeKeyEvent (display, keycode, True, CurrentTime);
    XTestFakeKeyEvent (display, keycode, False, CurrentTime);
}

void focusWindow (Display* display, Window window)
{
    XRaiseWindow (display, window);
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
}
} // namespace

SpaceForwarding sendSpaceToHostWindow (void* ownNativeWindow)
{
    DisplayConnection connection;
    auto* display = connection.display;

    if (display == nullptr)
        return SpaceForwarding::noHostWindow;

    // Without the extension the fake key requests fail on the server and nothing reaches the host.
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) == False)
        return SpaceForwarding::noKeyInjection;

    const ScopedXErrorTrap trap (display);
    const auto root = DefaultRootWindow (display);

    HostWindowSearch search { display, {} };

    for (auto window = (Window) (juce::pointer_sized_uint) ownNativeWindow; window != 0;
         window = getParent (display, window))
        search.ownChain.push_back (window);

    const auto wmState = XInternAtom (display, "WM_STATE", False);
    const auto wmPid = XInternAtom (display, "_NET_WM_PID", False);

    // The focus goes back to our application window, not to a window manager's frame around it.
    Window ownTopLevel = search.ownChain.empty() ? Window (0) : search.ownChain.back();

    for (auto it = search.ownChain.rbegin(); it != search.ownChain.rend(); ++it)
        if (hasProperty (display, *it, wmState) || hasProperty (display, *it, wmPid))
        {
            ownTopLevel = *it;
            break;
        }

    for (auto child : getChildren (display, root))
        if (auto client = findClientWindow (display, child, wmState, wmPid))
            search.consider (client);

    if (search.best == 0)
        return SpaceForwarding::noHostWindow;

    // No other client may move the focus between our focus request and the key press.
    XGrabServer (display);
    focusWindow (display, search.best);
    pressAndReleaseSpace (display);
    XUngrabServer (display);
    XSync (display, False);

    if (ownTopLevel != 0)
        juce::Timer::callAfterDelay (140, [ownTopLevel] {
            DisplayConnection again;

            if (again.display != nullptr)
            {
                const ScopedXErrorTrap innerTrap (again.display);
                focusWindow (again.display, ownTopLevel);
            }
        });

    return SpaceForwarding::forwarded;
}
} // namespace vantrel::platform

#endif
