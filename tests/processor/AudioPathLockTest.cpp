// The audio path's lock on its own, between a thread that stands in for the audio callback and a
// waiter.

#include "processor/AudioPathLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Takes the lock for "blocks" of two milliseconds, back to back, for a few seconds at most: tried
// each time as in real time, or waited for as in a render that is not.
class BlocksBackToBack
{
public:
    BlocksBackToBack (AudioPathLock& l, bool waits) : lock (l), thread ([this, waits] { run (waits); }) {}

    ~BlocksBackToBack()
    {
        running.store (false);
        thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> finished { false };

private:
    void run (bool waits)
    {
        while (running.load() && blocks.load() < 3000)
        {
            if (waits)
                lock.enterAfterWaiters();
            else if (! lock.tryEnter())
                continue;

            const auto start = juce::Time::getHighResolutionTicks();
            while (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) < 0.002)
            {
            }

            lock.exit();
            ++blocks;
        }

        finished.store (true);
    }

    AudioPathLock& lock;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

class AudioPathLockWaiter : public testing::TestWithParam<bool>
{
};

TEST_P (AudioPathLockWaiter, GetsTheLockOnceTheBlockInProgressEnds)
{
    AudioPathLock lock;
    BlocksBackToBack audio (lock, GetParam());

    while (audio.blocks.load() < 3)
        std::this_thread::yield();

    const bool callbackWaits = GetParam();
    int mostBlocksWaited = 0, longWaits = 0;

    for (int turn = 0; turn < 20; ++turn)
    {
        const int before = audio.blocks.load();
        lock.enter();
        const int blocksWaited = audio.blocks.load() - before;
        mostBlocksWaited = juce::jmax (mostBlocksWaited, blocksWaited);

        // Re-entrant for the thread that holds it.
        EXPECT_TRUE (lock.tryEnter());
        lock.exit();

        lock.exit();

        if (blocksWaited > (callbackWaits ? 2 : 3))
            ++longWaits;

        const int after = audio.blocks.load();
        while (audio.blocks.load() < after + 2 && ! audio.finished.load())
            std::this_thread::yield();
    }

    // The block in progress (and one that just ended, not counted yet); in real time also the one
    // that started in the gap that the waiter missed, for between these blocks there is none, and
    // only then does it stand in line. Without a hand-over the callback took the lock back for
    // hundreds of blocks. Margins for a waiter held up by the scheduler on a loaded machine: before
    // it stands in line the blocks go on.
    EXPECT_LE (longWaits, 5) << "the longest wait " << mostBlocksWaited << " blocks";
    EXPECT_LE (mostBlocksWaited, callbackWaits ? 3 : 8);
}

INSTANTIATE_TEST_SUITE_P (TriedAndWaitedFor, AudioPathLockWaiter, testing::Bool(),
                          [] (const auto& info) { return info.param ? "CallbackWaits" : "CallbackTries"; });

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer knows it as a lock: taken before another lock on one thread and after it on
// another, it is reported as a lock-order inversion.
TEST (AudioPathLockDeathTest, ThreadSanitizerSeesItAsALock)
{
    if (! juce::SystemStats::getEnvironmentVariable ("TSAN_OPTIONS", {}).contains ("detect_deadlocks=1"))
        GTEST_SKIP() << "the deadlock detector is off";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            AudioPathLock lock;
            juce::CriticalSection other;

            {
                const AudioPathLock::ScopedLockType first (lock);
                const juce::ScopedLock second (other);
            }

            std::thread ([&] {
                const juce::ScopedLock first (other);
                const AudioPathLock::ScopedLockType second (lock);
            }).join();
        },
        "lock-order-inversion");
}
#endif
