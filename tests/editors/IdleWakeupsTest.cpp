// An idle window wakes nothing up, yet everything that needs the message thread still gets it: a
// repaint, a vblank listener, an answer from the browser's helper process, and the helper's death.

#include "TestSupport.h"
#include "platform/WebViewChild.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;

namespace
{
struct PaintCounter : public juce::Component
{
    PaintCounter()
    {
        setSize (200, 120);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkslategrey);
    }

    int paints = 0;
};

// Long enough for a window that painted once to let its back buffer go and stop its frame timer.
constexpr int quietMs = 3600;

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1.0e6;
}

// The process that JUCE's browser started for its WebKit view.
int findWebViewChild()
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto parent = stat.fromLastOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();

        // The arguments are separated by zero bytes.
        std::ifstream cmdline (entry.getFile().getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        const std::string arguments { std::istreambuf_iterator<char> (cmdline), std::istreambuf_iterator<char>() };

        if (parent == (int) getpid() && arguments.find ("--juce-gtkwebkitfork-child") != std::string::npos)
            return pid;
    }

    return 0;
}
} // namespace

TEST (IdleWakeups, AQuietWindowPaintsAgainWhenAskedAndItsVBlankListenersGetTheirBeat)
{
    PaintCounter window;
    ASSERT_TRUE (pumpUntil ([&] { return window.paints > 0; }));
    pumpMessages (quietMs);

    const auto paintsBefore = window.paints;
    window.repaint();
    EXPECT_TRUE (pumpUntil ([&] { return window.paints > paintsBefore; }, 3000));

    pumpMessages (quietMs);
    int beats = 0;
    juce::VBlankAttachment attachment (&window, [&beats] { ++beats; });
    EXPECT_TRUE (pumpUntil ([&] { return beats >= 5; }, 3000)) << beats;
}

TEST (IdleWakeups, AZeroTimeOutOnlyLooksAtTheEvent)
{
    juce::WaitableEvent autoReset, manualReset (true);
    EXPECT_FALSE (autoReset.wait (0));
    autoReset.signal();
    EXPECT_TRUE (autoReset.wait (0));
    EXPECT_FALSE (autoReset.wait (0));

    manualReset.signal();
    EXPECT_TRUE (manualReset.wait (0));
    EXPECT_TRUE (manualReset.wait (0));
}

TEST (IdleWakeups, ABrowserWhoseHelperProcessDiedNeitherSpinsNorHangsOnClose)
{
    auto browser = std::make_unique<juce::WebBrowserComponent>();
    vantrel::platform::keepWebViewLibrariesLoaded(); // as the editor does with every browser it makes
    std::optional<juce::var> answer;
    browser->evaluateJavascript ("6 * 7", [&answer] (juce::WebBrowserComponent::EvaluationResult r) {
        answer = r.getResult() != nullptr ? *r.getResult() : juce::var ("error");
    });
    ASSERT_TRUE (pumpUntil ([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ ((int) *answer, 42);

    const auto child = findWebViewChild();
    ASSERT_GT (child, 0);
    ASSERT_EQ (kill (child, SIGKILL), 0);

    // Its pipe now reads as ended for good: nothing of ours may keep reading it.
    pumpMessages (300);
    const auto cpuBefore = processCpuSeconds();
    pumpMessages (1000);
    EXPECT_LT (processCpuSeconds() - cpuBefore, 0.5);

    browser.reset();
}
