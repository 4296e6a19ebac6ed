// JUCE's browser runs its WebKit view in a process of its own and reads that process's answers on the
// message thread. What may happen around that reading, and where the process may run.

#include "TestSupport.h"
#include "platform/WebViewChild.h"

#include <unistd.h>

namespace juce::detail
{
// JUCE's one pass over the Linux event loop: every descriptor ready now, each handled once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;

namespace
{
// A browser that has answered once, so that its process is up and its channel is read.
std::unique_ptr<juce::WebBrowserComponent> makeAnsweringBrowser()
{
    auto browser = std::make_unique<juce::WebBrowserComponent>();
    vantrel::platform::keepWebViewLibrariesLoaded(); // as the editor does with every browser it makes
    std::optional<juce::var> answer;
    browser->evaluateJavascript ("6 * 7", [&answer] (juce::WebBrowserComponent::EvaluationResult r) {
        answer = r.getResult() != nullptr ? *r.getResult() : juce::var ("error");
    });

    if (! pumpUntil ([&] { return answer.has_value(); }, 30000))
        return nullptr;

    EXPECT_EQ ((int) *answer, 42);
    return browser;
}
} // namespace

// The message queue's descriptor is older than the browser's channel, so the loop's pass handles a
// message first: one that deletes the browser while an answer waits on the channel.
TEST (WebViewProcess, AnAnswerWaitingForABrowserThatAMessageDeletesInTheSamePassIsLeftUnread)
{
    for (int round = 1; round <= 3; ++round)
    {
        auto browser = makeAnsweringBrowser();
        ASSERT_NE (browser, nullptr);

        bool answered = false;
        browser->evaluateJavascript ("1 + 1", [&answered] (juce::WebBrowserComponent::EvaluationResult) {
            answered = true;
        });

        // The answer arrives without the message thread looking.
        juce::Thread::sleep (1000);
        juce::MessageManager::callAsync ([&browser] { browser.reset(); });

        juce::detail::dispatchNextMessageOnSystemQueue (true);
        EXPECT_EQ (browser, nullptr);
        pumpMessages (200);
        EXPECT_FALSE (answered);
    }
}

// Run by the test below, as the first process of a pid namespace of its own.
TEST (WebViewProcess, DISABLED_ABrowserAnswersInThisProcess)
{
    ASSERT_EQ (getpid(), 1);
    EXPECT_NE (makeAnsweringBrowser(), nullptr);
}

// A program in a container without an init is process 1, and so the parent of its view's process.
TEST (WebViewProcess, ABrowserAnswersInAProgramThatIsTheFirstProcessOfItsNamespace)
{
    // A user namespace lets a user without privileges make a pid namespace, where the kernel allows.
    const juce::StringArray enter { "unshare", "--user", "--map-root-user", "--pid", "--fork" };
    juce::ChildProcess probe;
    auto probeCommand = enter;
    probeCommand.add ("true");

    if (! probe.start (probeCommand) || ! probe.waitForProcessToFinish (10000) || probe.getExitCode() != 0)
        GTEST_SKIP() << "this machine makes no pid namespace for this user";

    auto command = enter;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--gtest_also_run_disabled_tests");
    command.add ("--gtest_filter=WebViewProcess.DISABLED_ABrowserAnswersInThisProcess");

    juce::ChildProcess run;
    ASSERT_TRUE (run.start (command));
    const auto output = run.readAllProcessOutput();
    ASSERT_TRUE (run.waitForProcessToFinish (60000));
    EXPECT_EQ (run.getExitCode(), 0u) << output;
}
