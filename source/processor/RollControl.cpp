/*
 * Drives a roll of the hosted effect from the message thread. requestRoll drops any pending or
 * running restore, raises the generation and shows the rolling status, then takes a prefetched
 * choice or queues a RollJob on the pool. Either way the choice reaches holdSpinThenLoad, which
 * loads only once the minimum spin since rollStartMs has passed. The generation is the stamp
 * shared by every step: each delayed callback and each stored prefetch carries the generation it
 * began under, and a newer roll or restore that raises it makes them do nothing. Prefetching waits
 * a delay, is put off while the host plays, and fills a single slot under prefetchLock.
 */
#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "LogText.h"
#include "RollControl.h"
#include "Tunables.h"
#include "../roll/BundleDiscovery.h"
#include "../roll/PrefetchJob.h"
#include "../roll/RollJob.h"

int readMinSpinMs() { return juce::jlimit (0, 10000, readEnvironmentInt ("VANTREL_MIN_SPIN_MS", "1500")); }

bool isPrefetchEnabled()
{
    return juce::SystemStats::getEnvironmentVariable ("VANTREL_PREFETCH", "1").trim() != "0";
}

int readPrefetchDelayMs()
{
    return juce::jlimit (250, 120000, readEnvironmentInt ("VANTREL_PREFETCH_DELAY_MS", "3000"));
}

namespace
{
using logtext::quoted;

// Loads a rolled choice once the die has spun long enough, unless a newer roll took over.
struct SpinHoldCallback
{
    // The weak reference makes the callback a no-op when the processor is deleted before the timer
    // fires.
    juce::WeakReference<VantrelProcessor> processor;
    juce::PluginDescription choice;
    // The roll's generation when the hold began; any later roll or restore raises the processor's,
    // so this load is skipped.
    int generation = 0;

    void operator()() const
    {
        if (auto* p = processor.get(); p != nullptr && p->getGeneration() == generation)
            p->loadHostedPlugin (choice, {}, false, generation);
    }
};

struct PrefetchDelayCallback
{
    juce::WeakReference<VantrelProcessor> processor;
    // Taken when the prefetch was scheduled, so a roll during the delay cancels it.
    int generation = 0;

    void operator()() const
    {
        if (auto* p = processor.get(); p != nullptr && p->getGeneration() == generation)
            p->startPrefetch();
    }
};
} // namespace

void VantrelProcessor::requestRoll()
{
    // Called off the message thread, the request is reposted to it; if the processor goes before
    // the message runs, nothing happens.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([processor = juce::WeakReference<VantrelProcessor> (this)]
                                         {
                                             if (auto* p = processor.get())
                                                 p->requestRoll();
                                         });
        return;
    }

    {
        // The restore is dropped before the generation rises, and restoreWait.end releases a
        // render still waiting for it, so it waits no longer.
        const juce::ScopedLock sl (pendingRestoreLock);
        pendingRestore.reset();
        pendingRestoreState.reset();
        restoringDescription.reset();
        restoringState.reset();
        restoreWait.end();
    }

    // fetch_add returns the old value, so from 4 the counter becomes 5 and this roll is generation
    // 5.
    const int rollGeneration = generation.fetch_add (1) + 1;
    rollStartMs.store (juce::Time::getMillisecondCounter());

    logLine ("---- roll requested (gen " + juce::String (rollGeneration) + ") ----");

    {
        const juce::ScopedLock sl (statusLock);
        status.phase = 1;
        status.title = "Rolling the dice...";
        status.detail = "Looking through your VST3 folders.";
    }

    // The editors see the rolling state before anything else of the roll happens.
    sendChangeMessage();
    // The synchronous message reaches the listeners before this call returns, ahead of the search
    // or load below.
    sendSynchronousChangeMessage();

    std::optional<juce::PluginDescription> choice;

    {
        const juce::ScopedLock sl (prefetchLock);
        // Swapping empties the slot in the same locked step, so a prefetched choice serves one
        // roll at most.
        choice.swap (prefetched);
    }

    if (choice.has_value())
    {
        logLine ("roll: using prefetched " + quoted (choice->name) + " - no search needed");
        holdSpinThenLoad (*choice, rollGeneration);
    }
    else
    {
        startRollJob (rollGeneration);
    }
}

void VantrelProcessor::rollIfIdle()
{
    // A negative bundle count starts a rewalk job even when no roll follows.
    if (knownBundleCount.load() < 0)
        startRewalkJob();

    // Rolls only when nothing is hosted, no restore is pending and the status is not in phase 1 or
    // 2.
    if (getHostedInstanceShared() != nullptr)
        return;

    {
        const juce::ScopedLock sl (pendingRestoreLock);

        if (pendingRestore.has_value())
            return;
    }

    if (! isBusy())
        requestRoll();
}

StatusSnapshot VantrelProcessor::getStatusSnapshot() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

bool VantrelProcessor::isBusy() const
{
    const auto s = getStatusSnapshot();
    // Phase 1 is set by requestRoll and phase 2 by a restore.
    return s.phase == 1 || s.phase == 2;
}

juce::AudioPluginInstance* VantrelProcessor::getHostedInstance() const
{
    // Only the message thread replaces the instance, so on it the pointer stays good until the
    // next install.
    return getHostedInstanceShared().get();
}

void VantrelProcessor::setStatus (int phase, const juce::String& title, const juce::String& detail)
{
    {
        const juce::ScopedLock sl (statusLock);
        status.phase = phase;
        status.title = title;
        status.detail = detail;
    }

    // Only phase 4 is logged, as an ERROR line with the detail after a dash when there is one.
    if (phase == 4)
        logLine ("ERROR: " + title + (detail.isNotEmpty() ? logtext::dash() + detail : juce::String()));

    sendChangeMessage();
}

void VantrelProcessor::startRollJob (int rollGeneration)
{
    pool.addJob (std::function<void()> (RollJob { juce::WeakReference<VantrelProcessor> (this), rollGeneration }));
}

void VantrelProcessor::holdSpinThenLoad (const juce::PluginDescription& choice, int rollGeneration)
{
    if (generation.load() != rollGeneration)
        return;

    const int minSpin = readMinSpinMs();
    // Unsigned subtraction cast to int32 gives the signed time left, even across a counter wrap:
    // start 10000, spin 1500, now 10900 gives 600; now 12000 gives -500, so the load runs at once.
    const auto wait = (juce::int32) (rollStartMs.load() + (juce::uint32) minSpin - juce::Time::getMillisecondCounter());

    if (wait <= 0)
    {
        loadHostedPlugin (choice, {}, false, rollGeneration);
        return;
    }

    logLine ("roll: holding the spin for " + juce::String (wait) + "ms before loading");
    juce::Timer::callAfterDelay (wait, SpinHoldCallback { juce::WeakReference<VantrelProcessor> (this), choice,
                                                          rollGeneration });
}

void VantrelProcessor::schedulePrefetch()
{
    if (! isPrefetchEnabled())
        return;

    // On this delay the generation is read now, not when the timer fires.
    juce::Timer::callAfterDelay (readPrefetchDelayMs(),
                                 PrefetchDelayCallback { juce::WeakReference<VantrelProcessor> (this),
                                                         generation.load() });
}

void VantrelProcessor::startPrefetch()
{
    {
        const juce::ScopedLock sl (prefetchLock);

        // A choice already waiting needs no second search.
        if (prefetched.has_value())
            return;
    }

    if (isBusy())
        return;

    // While the host plays the prefetch is pushed back by another delay, again and again until
    // playback stops.
    if (hostPlaying.load())
    {
        schedulePrefetch();
        return;
    }

    pool.addJob (std::function<void()> (PrefetchJob { juce::WeakReference<VantrelProcessor> (this),
                                                      generation.load() }));
}

juce::VST3PluginFormat* VantrelProcessor::getVst3Format() const
{
    // nullptr when the manager's first format is not a VST3PluginFormat.
    return dynamic_cast<juce::VST3PluginFormat*> (formatManager.getFormat (0));
}

bool VantrelProcessor::isHostPlaying() const noexcept { return hostPlaying.load(); }

bool VantrelProcessor::storePrefetchedChoice (const juce::PluginDescription& choice, int choiceGeneration,
                                              int discoveryRound)
{
    // A roll raises the generation and a folder change the discovery round before either takes
    // this lock to empty the slot, so a stale choice can never land after they emptied it.
    const juce::ScopedLock sl (prefetchLock);

    if (generation.load() != choiceGeneration || getDiscoveryRound() != discoveryRound)
        return false;

    prefetched = choice;
    return true;
}
