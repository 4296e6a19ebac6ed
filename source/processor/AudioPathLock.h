#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if JUCE_INTEL
    #include <immintrin.h>
#endif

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
// A waiter first watches for the gap between two blocks and takes the lock there, so that no block
// passes dry for it. Once a block has started in a gap that it missed (blocks back to back, or a
// waiter held up by the scheduler), it announces itself, and from then on every try fails, so it
// gets the lock as soon as the block in progress ends, however fast the host sends the next one.
// It stays awake while a block is young and naps briefly through a long one.
//
// A render that is not in real time must not pass a block dry: its callback waits with
// enterAfterWaiters, which lets every announced waiter go first. A waiter then announces itself at
// once, as its turn costs no block.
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
            waitForTurn();

        VANTREL_TSAN_MUTEX (__tsan_mutex_post_lock (tsanAddress(), 0, 0));
    }

    // Waits until the lock is free and no waiter is announced, then takes it.
    void enterAfterWaiters() const noexcept
    {
        VANTREL_TSAN_MUTEX (__tsan_mutex_pre_lock (tsanAddress(), 0));
        noteCallbackWaits (true);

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
            {
                l.noteCallbackWaits (false);
                return l.tryEnter();
            }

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
        // Written by the holder alone, so no read-modify-write is needed.
        holds.store (holds.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    void noteCallbackWaits (bool waits) const noexcept
    {
        if (callbackWaits.load (std::memory_order_relaxed) != waits)
            callbackWaits.store (waits, std::memory_order_relaxed);
    }

    void waitForTurn() const noexcept
    {
        bool announced = callbackWaits.load (std::memory_order_relaxed);

        if (announced)
            state.fetch_add (waiterUnit, std::memory_order_relaxed);

        auto seenHold = holds.load (std::memory_order_relaxed);
        auto holdSeenSince = juce::Time::getHighResolutionTicks();
        auto lastYield = holdSeenSince;

        for (;;)
        {
            auto s = state.load (std::memory_order_relaxed);

            if ((s & heldBit) == 0)
            {
                if (state.compare_exchange_weak (s, (announced ? s - waiterUnit : s) | heldBit,
                                                 std::memory_order_acquire, std::memory_order_relaxed))
                    break;

                continue;
            }

            if (const auto hold = holds.load (std::memory_order_relaxed); hold != seenHold)
            {
                // A gap went by without this waiter.
                seenHold = hold;
                holdSeenSince = juce::Time::getHighResolutionTicks();

                if (! announced)
                {
                    state.fetch_add (waiterUnit, std::memory_order_relaxed);
                    announced = true;
                }

                continue;
            }

            // A block of a few milliseconds is waited out awake, so that its end is seen at once,
            // giving way now and then to a thread that shares the core (a yield on a busy machine
            // may cost milliseconds); a longer hold is looked at often enough to catch a gap of a
            // fraction of a millisecond, and one that goes on (an effect being prepared) now and then.
            const auto now = juce::Time::getHighResolutionTicks();
            const auto heldSeconds = juce::Time::highResolutionTicksToSeconds (now - holdSeenSince);

            if (heldSeconds < 0.003)
            {
                if (juce::Time::highResolutionTicksToSeconds (now - lastYield) < 0.0002)
                {
                    relax();
                }
                else
                {
                    juce::Thread::yield();
                    lastYield = juce::Time::getHighResolutionTicks();
                }
            }
            else if (heldSeconds < 0.05)
            {
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            else
            {
                juce::Thread::sleep (1);
            }
        }

        takeOwnership();
    }

    static void relax() noexcept
    {
#if JUCE_INTEL
        _mm_pause();
#endif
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
    mutable std::atomic<std::uint32_t> holds { 0 }; // how often the lock was taken, re-entries aside
    mutable std::atomic<bool> callbackWaits { false }; // the callback's last block was waited for
    mutable int depth = 0; // the holder's alone

    JUCE_DECLARE_NON_COPYABLE (AudioPathLock)
};
