#include "WebViewChild.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include <csignal>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel::platform
{
void guardWebViewChildProcess()
{
    // JUCE's standalone runs its web view in a copy of the program started with this argument.
    // If the program dies without closing its editor, that copy would spin on its dead pipes for
    // ever: have the kernel end it together with its parent.
    std::ifstream cmdline ("/proc/self/cmdline", std::ios::binary);
    std::string argument;

    if (! std::getline (cmdline, argument, '\0') || ! std::getline (cmdline, argument, '\0'))
        return;

    if (argument != "--juce-gtkwebkitfork-child")
        return;

    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (getppid() == 1)
        _exit (0);
}
} // namespace vantrel::platform

#endif
