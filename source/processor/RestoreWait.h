#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

// A render off real time that starts right after a restore would pass its first blocks dry until
// the message thread has installed the restored effect. Its callback waits for that instead: once
// per restore and for at most maxWaitMs, so that a host whose message thread is held until the
// render ends pays the wait once and its blocks then pass as in real time.
//
// begin and end are called under the pending-restore lock, so they never cross; the processor's
// destructor ends a restore that will never be taken.
class RestoreWait
{
public:
    static constexpr int maxWaitMs = 4000;

    RestoreWait() = default;

    ~RestoreWait()
    {
        end();

        // The event must outlive a callback that is still leaving its wait.
        while (waiters.load() > 0)
            juce::Thread::yield();
    }

    // A restore was noted; the next block off real time may wait for it.
    void begin() noexcept
    {
        ended.reset();
        outstanding.store (true);
        serial.fetch_add (1);
    }

    // The restore ended: installed, failed, dropped, or never to be taken (the processor goes).
    void end() noexcept
    {
        outstanding.store (false);
        ended.signal();
    }

    // The audio callback's, with no lock held: never on the message thread, which installs.
    void waitOnce() noexcept
    {
        const auto restore = serial.load();

        if (! outstanding.load() || waitedSerial.exchange (restore) == restore)
            return;

        if (juce::MessageManager::existsAndIsCurrentThread())
            return;

        ++waiters;
        ended.wait (maxWaitMs);
        --waiters;
    }

private:
    juce::WaitableEvent ended { true };
    std::atomic<bool> outstanding { false };
    std::atomic<juce::uint32> serial { 0 };
    std::atomic<juce::uint32> waitedSerial { 0 };
    std::atomic<int> waiters { 0 };

    JUCE_DECLARE_NON_COPYABLE (RestoreWait)
};
