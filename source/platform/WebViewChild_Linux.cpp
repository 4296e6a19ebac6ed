#include "WebViewChild.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include <csignal>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel::platform
{
void guardWebViewChildProcess()
{
    // JUCE's browser runs its WebKit view in a process of its own: a copy of the standalone program,
    // or a small helper that loads the plug-in's library, started with this argument among others.
    // If the program dies without closing its editor, that process must not outlive it, whatever it
    // is busy with at the time: have the kernel end it together with its parent.
    std::ifstream cmdline ("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    bool isWebViewChild = false;

    while (! isWebViewChild && std::getline (cmdline, argument, '\0'))
        isWebViewChild = argument == "--juce-gtkwebkitfork-child";

    if (! isWebViewChild)
        return;

    // A parent that dies before the kernel is told leaves this process adopted by another. Its pid
    // alone says nothing: the program may itself be process 1 (in a container without an init).
    const auto parent = getppid();
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (getppid() != parent)
        _exit (0);
}

void keepWebViewLibrariesLoaded()
{
    for (const auto* name : { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0",
                              "libwebkit2gtk-4.0.so.37", "libjavascriptcoregtk-4.0.so.18", "libsoup-2.4.so.1",
                              "libgtk-3.so.0", "libglib-2.0.so.0" })
    {
        // Marks a library that is already loaded as never to be unloaded; loads nothing new.
        if (auto* handle = dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose (handle);
    }
}
} // namespace vantrel::platform

#endif
