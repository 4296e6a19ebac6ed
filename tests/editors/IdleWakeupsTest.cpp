// An idle window wakes nothing up, yet everything that needs the message thread still gets it: a
// repaint, a vblank listener, a hosted effect's parameter change, an answer from the browser's
// helper process, and the helper's death.

#include "TestSupport.h"
#include "platform/WebViewChild.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using vantrel::test::findWebViewChild;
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

// How often the threads other than the message thread have gone to sleep so far. In a test without
// a browser or a hosted effect that is JUCE's timer thread, which wakes for every timer that fires.
juce::int64 otherThreadsSleeps()
{
    juce::int64 sleeps = 0;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        if (entry.getFile().getFileName().getIntValue() == (int) getpid())
            continue;

        const auto status = entry.getFile().getChildFile ("status").loadFileAsString();

        for (const auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                sleeps += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }

    return sleeps;
}

// A parameter's value as the effect itself holds it, read from its component's state (the
// fixture's state is its parameter values by ID). The host's own state call would first hand on
// the values that wait for the edit controller; this does not.
std::optional<float> valueInTheEffect (juce::AudioPluginInstance& instance, const char* parameterId)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;

    instance.getExtensions (visitor);
    const std::string bytes (static_cast<const char*> (visitor.preset.getData()), visitor.preset.getSize());
    const auto attribute = std::string (" ") + parameterId + "=\"";
    const auto at = bytes.find (attribute);

    if (at == std::string::npos)
        return std::nullopt;

    return std::strtof (bytes.c_str() + at + attribute.size(), nullptr);
}
} // namespace

TEST (IdleWakeups, AQuietWindowPaintsAgainWhenAskedAndItsVBlankListenersGetTheirBeat)
{
    PaintCounter window;
    ASSERT_TRUE (pumpUntil ([&] { return window.paints > 0; }));
    pumpMessages (quietMs);

    // Nothing to paint and nobody listening: the window's frame timer sleeps (it ran at 100 Hz).
    const auto sleepsBefore = otherThreadsSleeps();
    pumpMessages (1000);
    EXPECT_LT (otherThreadsSleeps() - sleepsBefore, 20);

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

    // Nor does it put the thread to sleep until a deadline that has already passed.
    rusage before {}, after {};
    getrusage (RUSAGE_THREAD, &before);

    for (int i = 0; i < 1000; ++i)
        autoReset.wait (0);

    getrusage (RUSAGE_THREAD, &after);
    EXPECT_LT (after.ru_nvcsw - before.ru_nvcsw, 100);
}

// The host hands a parameter value set off the message thread on to the effect's edit controller
// (and so its editor) from a timer. After a quiet spell that timer must still come within a few
// frames, not the half second a slowing timer would reach.
TEST (IdleWakeups, AHostedEffectGetsAParameterChangeWithinFramesAfterAQuietSpell)
{
    const auto instance = vantrel::test::createInstance (vantrel::test::describeFixture ("Test Gain"));
    ASSERT_NE (instance, nullptr);
    auto* gain = vantrel::test::findParameter (*instance, "Gain");
    ASSERT_NE (gain, nullptr);

    // Where in the timer's period a value comes is chance, and a loaded machine may hold up any one
    // round: five rounds, each after a spell long enough for a slowing timer to have slowed to
    // several hundred milliseconds, and the middle delay must stay within a few frames (a timer
    // slowed to half a second gives a middle delay of a quarter second).
    std::vector<double> delays;

    for (const auto value : { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f })
    {
        pumpMessages (4000);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread ([gain, value] { gain->setValue (value); }).join();
        ASSERT_TRUE (pumpUntil ([&] {
            const auto held = valueInTheEffect (*instance, "gain");
            return held.has_value() && std::abs (*held - value) < 1.0e-4f;
        }, 5000)) << value;
        delays.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::sort (delays.begin(), delays.end());
    EXPECT_LT (delays[2], 120.0) << "delays from " << delays.front() << " to " << delays.back() << " ms";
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
