#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The lock between the audio callback, which only tries it, and the threads that change the audio
// path, which wait for it. Re-entrant for the thread that holds it, like juce::CriticalSection, but
// taken with one atomic exchange and released with a plain store: no system call and no
// priority-inheritance bookkeeping on the audio thread. A waiter yields, then sleeps a millisecond
// at a time, since the callback may hold it for a whole block.
class AudioPathLock
{
public:
    AudioPathLock() = default;

    bool tryEnter() const noexcept
    {
        const auto self = juce::Thread::getCurrentThreadId();

        if (held.exchange (true, std::memory_order_acquire))
        {
            // Only the holder ever finds its own id here.
            if (owner.load (std::memory_order_relaxed) != self)
                return false;

            ++depth;
            return true;
        }

        owner.store (self, std::memory_order_relaxed);
        depth = 1;
        return true;
    }

    void enter() const noexcept
    {
        for (int attempt = 0;; ++attempt)
        {
            // Read before writing, so that a waiter does not take the line from the holder.
            if (! held.load (std::memory_order_relaxed)
                || owner.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
                if (tryEnter())
                    return;

            if (attempt < 50)
                juce::Thread::yield();
            else
                juce::Thread::sleep (1);
        }
    }

    void exit() const noexcept
    {
        if (--depth > 0)
            return;

        owner.store (nullptr, std::memory_order_relaxed);
        held.store (false, std::memory_order_release);
    }

    using ScopedLockType = juce::GenericScopedLock<AudioPathLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<AudioPathLock>;

private:
    mutable std::atomic<bool> held { false };
    mutable std::atomic<juce::Thread::ThreadID> owner { nullptr };
    mutable int depth = 0; // the holder's alone

    JUCE_DECLARE_NON_COPYABLE (AudioPathLock)
};
