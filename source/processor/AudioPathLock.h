#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
    #define VANTREL_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define VANTREL_TSAN_ANNOTATIONS 1
    #endif
#endif

// ThreadSanitizer is told that this is a lock, so that it reports races on what the lock guards.
#if defined(VANTREL_TSAN_ANNOTATIONS)
    #include <sanitizer/tsan_interface.h>
    #define VANTREL_TSAN_MUTEX(annotation) annotation
#else
    #define VANTREL_TSAN_MUTEX(annotation)
#endif

// The lock between the audio callback and the threads that change the audio path. Re-entrant for
// the thread that holds it, like juce::CriticalSection, but the callback's try is one atomic
// compare-exchange and its release one atomic subtraction: no system call and no
// priority-inheritance bookkeeping on the audio thread.
//
// A waiter announces itself first, and from then on every try fails, so it gets the lock as soon
// as the block in progress ends, however fast the host sends the next one. A waiter yields, then
// sleeps a millisecond at a time, since the callback may hold it for a whole block.
//
// A render that is not in real time must not pass a block dry: its callback waits with
// enterAfterWaiters, which lets every announced waiter go first.
class AudioPathLock
{
public:
    AudioPathLock() noexcept { VANTREL_TSAN_MUTEX (__tsan_mutex_create (this, __tsan_mutex_write_reentrant)); }
    ~AudioPathLock() { VANTREL_TSAN_MUTEX (__tsan_mutex_destroy (this, 0)); }

    bool tryEnter() const noexcept
    {
        VANTREL_TSAN_MUTEX (__tsan_mutex_pre_lock (tsanAddress(), __tsan_mutex_try_lock));
        const bool entered = tryEnterUnannotated();
        VANTREL_TSAN_MUTEX (__tsan_mutex_post_lock (
            tsanAddress(), entered ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
        return entered;
    }

    void enter() const noexcept
    {
        VANTREL_TSAN_MUTEX (__tsan_mutex_pre_lock (tsanAddress(), 0));

        if (! tryEnterUnannotated())
        {
            state.fetch_add (waiterUnit, std::memory_order_relaxed);

            for (int attempt = 0;; ++attempt)
            {
                auto s = state.load (std::memory_order_relaxed);

                if ((s & heldBit) == 0
                    && state.compare_exchange_weak (s, (s - waiterUnit) | heldBit, std::memory_order_acquire,
                                                    std::memory_order_relaxed))
                    break;

                backOff (attempt);
            }

            takeOwnership();
        }

        VANTREL_TSAN_MUTEX (__tsan_mutex_post_lock (tsanAddress(), 0, 0));
    }

    // Waits until the lock is free and no waiter is announced, then takes it.
    void enterAfterWaiters() const noexcept
    {
        VANTREL_TSAN_MUTEX (__tsan_mutex_pre_lock (tsanAddress(), 0));

        for (int attempt = 0; ! tryEnterUnannotated(); ++attempt)
            backOff (attempt);

        VANTREL_TSAN_MUTEX (__tsan_mutex_post_lock (tsanAddress(), 0, 0));
    }

    void exit() const noexcept
    {
        VANTREL_TSAN_MUTEX (__tsan_mutex_pre_unlock (tsanAddress(), 0));

        if (--depth == 0)
        {
            owner.store (nullptr, std::memory_order_relaxed);
            state.fetch_sub (heldBit, std::memory_order_release);
        }

        VANTREL_TSAN_MUTEX (__tsan_mutex_post_unlock (tsanAddress(), 0));
    }

    using ScopedLockType = juce::GenericScopedLock<AudioPathLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<AudioPathLock>;

    // The audio callback's hold for one block: tried, or waited for after every waiter.
    class ScopedCallbackHold
    {
    public:
        ScopedCallbackHold (const AudioPathLock& l, bool mayWait) noexcept : lock (l), locked (take (l, mayWait)) {}
        ~ScopedCallbackHold()
        {
            if (locked)
                lock.exit();
        }

        bool isLocked() const noexcept { return locked; }

    private:
        static bool take (const AudioPathLock& l, bool mayWait) noexcept
        {
            if (! mayWait)
                return l.tryEnter();

            l.enterAfterWaiters();
            return true;
        }

        const AudioPathLock& lock;
        const bool locked;

        JUCE_DECLARE_NON_COPYABLE (ScopedCallbackHold)
    };

private:
    static constexpr std::uint32_t heldBit = 1;
    static constexpr std::uint32_t waiterUnit = 2;

    bool tryEnterUnannotated() const noexcept
    {
        auto expected = std::uint32_t { 0 };

        if (state.compare_exchange_strong (expected, heldBit, std::memory_order_acquire, std::memory_order_relaxed))
        {
            takeOwnership();
            return true;
        }

        // Only the holder ever finds its own id here.
        if ((expected & heldBit) == 0 || owner.load (std::memory_order_relaxed) != juce::Thread::getCurrentThreadId())
            return false;

        ++depth;
        return true;
    }

    void takeOwnership() const noexcept
    {
        owner.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        depth = 1;
    }

    static void backOff (int attempt) noexcept
    {
        if (attempt < 50)
            juce::Thread::yield();
        else
            juce::Thread::sleep (1);
    }

    void* tsanAddress() const noexcept { return const_cast<AudioPathLock*> (this); }

    // Bit 0: held. Above it: the number of announced waiters.
    mutable std::atomic<std::uint32_t> state { 0 };
    mutable std::atomic<juce::Thread::ThreadID> owner { nullptr };
    mutable int depth = 0; // the holder's alone

    JUCE_DECLARE_NON_COPYABLE (AudioPathLock)
};
