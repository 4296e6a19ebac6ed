// JUCE's browser runs its WebKit view in a process of its own and reads that process's answers on the
// message thread. What may happen around that reading, and where the process may run.

#include "TestSupport.h"
#include "platform/WebViewChild.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Debian 12's header declares its functions without C linkage.
extern "C"
{
#include <sys/pidfd.h>
}

namespace juce::detail
{
// JUCE's one pass over the Linux event loop: every descriptor ready now, each handled once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

// The time left until a deadline on Time::getMillisecondCounter(); 0 once it has passed.
int millisecondsBeforeDeadline (uint32 deadline, uint32 now) noexcept;
}

using vantrel::test::findWebViewChild;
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

std::set<int> openDescriptors()
{
    std::set<int> descriptors;
    auto* folder = opendir ("/proc/self/fd");

    while (auto* entry = readdir (folder))
        if (entry->d_name[0] != '.' && std::atoi (entry->d_name) != dirfd (folder))
            descriptors.insert (std::atoi (entry->d_name));

    closedir (folder);
    return descriptors;
}

// The processes that this one started and has not reaped, those that have ended among them.
std::set<int> childProcesses()
{
    std::set<int> children;
    auto* folder = opendir ("/proc");

    while (auto* entry = readdir (folder))
    {
        const auto pid = std::atoi (entry->d_name);

        if (pid <= 0)
            continue;

        std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
        const std::string stat { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

        // The state and the parent follow the name's last bracket: a name may hold brackets too.
        const auto nameEnd = stat.rfind (')');
        char state = 0;
        int parent = 0;

        if (nameEnd != std::string::npos && std::sscanf (stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2
            && parent == (int) getpid())
            children.insert (pid);
    }

    closedir (folder);
    return children;
}

// After half a minute, kills every child that this process started since the watchdog was made:
// a browser that waits for its child's answer with no bound then reads the end of the channel and
// returns, where it would wait for good.
class ChildWatchdog
{
public:
    ChildWatchdog() : before (childProcesses()), thread ([this] { watch(); }) {}
    ~ChildWatchdog() { stop(); }

    // True when the watchdog had to kill a child.
    bool stop()
    {
        {
            const std::lock_guard lock (mutex);
            stopped = true;
        }

        woken.notify_all();

        if (thread.joinable())
            thread.join();

        return killedChild;
    }

private:
    void watch()
    {
        std::unique_lock lock (mutex);

        if (woken.wait_for (lock, std::chrono::seconds (30), [this] { return stopped; }))
            return;

        for (const auto child : childProcesses())
            if (before.count (child) == 0 && kill (child, SIGKILL) == 0)
                killedChild = true;
    }

    const std::set<int> before;
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false, killedChild = false;
    std::thread thread;
};

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// From now on this thread can start no process, only threads (as the leak checker's at exit):
// fork, and a clone without shared memory, fail as they do when the system has too many.
bool refuseNewProcessesOnThisThread()
{
    sock_filter instructions[] {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 5, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 4, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 2),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, args[0])),
        BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };

    sock_fprog program { (unsigned short) std::size (instructions), instructions };
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs one of this program's disabled tests (named without its prefix) as the first process of a
// pid namespace of its own. A user namespace lets a user without privileges make one, where the
// kernel allows: nothing where it does not. Else what the run printed when it failed or did not end
// within a minute, and nothing more.
std::optional<juce::String> runAsFirstProcessOfANamespace (const juce::String& test)
{
    const juce::StringArray enter { "unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child" };
    juce::ChildProcess probe;
    auto probeCommand = enter;
    probeCommand.add ("true");

    if (! probe.start (probeCommand) || ! probe.waitForProcessToFinish (10000) || probe.getExitCode() != 0)
        return std::nullopt;

    // Killing unshare ends the whole namespace (it ignores SIGTERM). Only unshare: a signal to the
    // process group would end timeout too, whose exit code would then say nothing.
    juce::StringArray command { "timeout", "--foreground", "--signal=KILL", "60" };
    command.addArray (enter);
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--gtest_also_run_disabled_tests");
    command.add ("--gtest_filter=WebViewProcess.DISABLED_" + test);

    juce::ChildProcess run;

    if (! run.start (command))
        return "could not start " + command.joinIntoString (" ");

    const auto output = run.readAllProcessOutput();
    run.waitForProcessToFinish (10000);

    if (run.getExitCode() == 128 + SIGKILL)
        return "did not end within a minute:\n" + output;

    return run.getExitCode() == 0 ? juce::String() : output;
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
    const auto failures = runAsFirstProcessOfANamespace ("ABrowserAnswersInThisProcess");

    if (! failures.has_value())
        GTEST_SKIP() << "this machine makes no pid namespace for this user";

    EXPECT_EQ (*failures, juce::String()) << *failures;
}

// Each browser's channels to its process go with it, and no other program that this one starts
// inherits them.
TEST (WebViewProcess, BrowsersLeaveNoDescriptorOpenAndPassNoneOn)
{
    // The first browser loads the web view's libraries, and whatever they keep open stays.
    ASSERT_NE (makeAnsweringBrowser(), nullptr);
    pumpMessages (200);
    const auto before = openDescriptors();

    for (int round = 1; round <= 3; ++round)
    {
        auto browser = makeAnsweringBrowser();
        ASSERT_NE (browser, nullptr);

        for (const auto descriptor : openDescriptors())
            if (before.count (descriptor) == 0)
                EXPECT_NE (fcntl (descriptor, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << descriptor << ", round " << round;

        browser.reset();
        pumpMessages (200);
    }

    EXPECT_EQ (openDescriptors(), before);
}

// A child that takes longer to leave than the close polls for it (on a loaded machine) is ended,
// the close returns, and the child is reaped. Stopped, the child reads no "quit" and can't be
// ended but by SIGKILL; it goes on later, when the close has long stopped waiting.
TEST (WebViewProcess, AChildThatIsSlowToLeaveIsEndedAndTheCloseReturns)
{
    auto browser = makeAnsweringBrowser();
    ASSERT_NE (browser, nullptr);
    const auto child = findWebViewChild();
    ASSERT_GT (child, 0);

    // Signals through the descriptor reach only this process, even once its pid is reused.
    const auto process = pidfd_open (child, 0);
    ASSERT_GE (process, 0);
    ASSERT_EQ (kill (child, SIGSTOP), 0);

    std::thread resume ([process] {
        std::this_thread::sleep_for (std::chrono::seconds (4));
        pidfd_send_signal (process, SIGCONT, nullptr, 0);
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    browser.reset();
    const auto closeMs = millisecondsSince (start);
    resume.join();

    EXPECT_LT (closeMs, 10000.0);
    const auto reaped = pidfd_send_signal (process, 0, nullptr, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE (reaped) << "the child is still there, or was not reaped";
    close (process);
}

// A child that is alive but stops reading fills its channel after some dozens of the page's polls.
// The message thread waits for it once, for a bounded time, and then drops it as a child that
// died: its scripts, and their callbacks, go nowhere.
TEST (WebViewProcess, AChildThatStopsReadingHoldsUpTheMessageThreadOnlyOnce)
{
    auto browser = makeAnsweringBrowser();
    ASSERT_NE (browser, nullptr);
    const auto child = findWebViewChild();
    ASSERT_GT (child, 0);
    ASSERT_EQ (kill (child, SIGSTOP), 0);

    // As long as a poll script.
    const auto script = "'" + juce::String::repeatedString ("x", 3000) + "'.length";
    int answers = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int poll = 0; poll < 1000; ++poll)
        browser->evaluateJavascript (script, [&answers] (juce::WebBrowserComponent::EvaluationResult) { ++answers; });

    EXPECT_LT (millisecondsSince (start), 10000.0);

    // Closing kills the stopped child.
    browser.reset();
    pumpMessages (200);
    EXPECT_EQ (answers, 0);
    EXPECT_EQ (findWebViewChild(), 0);
}

// Run by the test below, in a pid namespace of its own: there, a pid of -1 reaches no process
// outside it. A root user is not held to a limit on processes: a filter of system calls refuses
// them instead.
TEST (WebViewProcess, DISABLED_ABrowserWithoutDescriptorsOrProcessesLeftFailsCleanly)
{
    ASSERT_EQ (getpid(), 1);
    ASSERT_NE (makeAnsweringBrowser(), nullptr);

    // A child of this program's own, which a browser must leave alone.
    const auto other = fork();

    if (other == 0)
    {
        execlp ("sleep", "sleep", "60", nullptr);
        _exit (127);
    }

    ASSERT_GT (other, 0);
    pumpMessages (200);

    for (const std::string lacking : { "descriptors", "processes" })
    {
        SCOPED_TRACE (lacking);
        const auto before = openDescriptors();
        std::unique_ptr<juce::WebBrowserComponent> browser;

        if (lacking == "descriptors")
        {
            // Every number below the limit is taken.
            const auto lowestFree = open ("/dev/null", O_RDONLY);
            close (lowestFree);

            rlimit limit {};
            ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &limit), 0);
            auto lowered = limit;
            lowered.rlim_cur = (rlim_t) lowestFree;
            ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &lowered), 0);
            browser = std::make_unique<juce::WebBrowserComponent>();
            ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &limit), 0);
        }
        else
        {
            // For good, and so the last case.
            ASSERT_TRUE (refuseNewProcessesOnThisThread());
            browser = std::make_unique<juce::WebBrowserComponent>();
        }

        EXPECT_EQ (findWebViewChild(), 0);
        bool answered = false;
        browser->evaluateJavascript ("1", [&answered] (juce::WebBrowserComponent::EvaluationResult) { answered = true; });
        pumpMessages (500);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        browser.reset();
        EXPECT_LT (millisecondsSince (start), 10000.0);
        EXPECT_FALSE (answered);
        EXPECT_EQ (openDescriptors(), before);
        EXPECT_EQ (waitpid (other, nullptr, WNOHANG), 0) << "the other child was ended or reaped";
    }

    kill (other, SIGKILL);
    waitpid (other, nullptr, 0);
}

// A browser whose process can't be started (fork or socketpair fails) stays blank: it neither
// uses descriptor numbers it never got, nor takes the failed fork's -1 for its child's pid.
TEST (WebViewProcess, ABrowserWithoutDescriptorsOrProcessesLeftFailsCleanly)
{
    const auto failures = runAsFirstProcessOfANamespace ("ABrowserWithoutDescriptorsOrProcessesLeftFailsCleanly");

    if (! failures.has_value())
        GTEST_SKIP() << "this machine makes no pid namespace for this user";

    EXPECT_EQ (*failures, juce::String()) << *failures;
}

// A child that starts but never sends its window (stalled in its toolkit's start-up, or stopped)
// holds up the browser's constructor, on the message thread, for a bounded time only. The browser
// is then left as one whose child could not be started: blank, dropping its scripts, with no child
// and no descriptor left behind.
TEST (WebViewProcess, AChildThatNeverAnswersLeavesABlankBrowserAndNothingBehind)
{
    // The first browser loads the web view's libraries, and whatever they keep open stays.
    ASSERT_NE (makeAnsweringBrowser(), nullptr);
    pumpMessages (200);
    const auto descriptorsBefore = openDescriptors();
    const auto childrenBefore = childProcesses();

    std::unique_ptr<juce::WebBrowserComponent> browser;

    {
        const vantrel::test::ScopedEnv neverAnswers (vantrel::test::webViewChildNeverAnswers, juce::String ("1"));
        ChildWatchdog watchdog;
        browser = std::make_unique<juce::WebBrowserComponent>();
        EXPECT_FALSE (watchdog.stop()) << "the browser waited for its child until the child was killed";
    }

    EXPECT_EQ (browser->getNumChildComponents(), 0) << "the browser embeds a window";
    EXPECT_EQ (childProcesses(), childrenBefore);
    EXPECT_EQ (openDescriptors(), descriptorsBefore);

    // The message thread goes on, and the browser's scripts go nowhere.
    bool answered = false, messageHandled = false;
    browser->goToURL ("about:blank");
    browser->evaluateJavascript ("1", [&answered] (juce::WebBrowserComponent::EvaluationResult) { answered = true; });
    juce::MessageManager::callAsync ([&messageHandled] { messageHandled = true; });
    EXPECT_TRUE (pumpUntil ([&] { return messageHandled; }));
    pumpMessages (500);
    EXPECT_FALSE (answered);

    browser.reset();
    pumpMessages (200);
    EXPECT_EQ (childProcesses(), childrenBefore);
    EXPECT_EQ (openDescriptors(), descriptorsBefore);
}

// The waits for the child (a send to it, its window, its end) keep their deadlines on JUCE's
// millisecond counter, which wraps every 49.7 days of uptime. A wait that straddles the wrap must
// neither end at once nor, its deadline skipped past, never.
TEST (WebViewProcess, DeadlinesHoldAcrossTheMillisecondCounterWrap)
{
    constexpr juce::uint32 last = 0xffffffff; // the counter's last value before the wrap

    const struct
    {
        const char* what;
        juce::uint32 deadline, now;
        int msLeft;
    } cases[] {
        { "far from the wrap, before the deadline", 3000, 1000, 2000 },
        { "far from the wrap, at the deadline", 3000, 3000, 0 },
        { "far from the wrap, after the deadline", 3000, 4500, 0 },
        { "1.5 s before a deadline after the wrap", 1000, last - 499, 1500 },
        { "1 ms before a deadline at the wrap", 0, last, 1 },
        { "after the wrap, before a deadline after it", 1000, 5, 995 },
        { "at a deadline at the counter's last value", last, last, 0 },
        { "after the wrap, past a deadline just before it", last - 9, 5, 0 },
        { "almost half the counter's range past a deadline", 1000, 1000 + 0x7fffffffu, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::detail::millisecondsBeforeDeadline (c.deadline, c.now), c.msLeft) << c.what;
}
