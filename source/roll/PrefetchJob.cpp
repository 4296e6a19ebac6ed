/*
 * Does background work for the next roll. It first catalogues one batch of new bundles, then picks
 * a choice from the catalogue, fetches its vendor presets and stores it on the processor. After
 * that it keeps cataloguing batches, pausing between them, until a batch adds nothing, the batch
 * cap is reached or the stop test fires. The stop test holds a weak reference to the processor,
 * the job's generation and the discovery round read at the start.
 */
#include "PrefetchJob.h"

#include "../processor/DiagnosticLog.h"
#include "../processor/LogText.h"
#include "BundleDiscovery.h"
#include "Catalogue.h"
#include "RollJob.h"
#include "VendorPresetFinders.h"
#include "WeightedChoice.h"

namespace
{
// Caps the trailing loop. Even at the minimum 250 ms pause, 4000 batches add up to 1000 seconds of
// pausing.
constexpr int maxBatchesAfterFirst = 4000;
constexpr int pauseSliceMs = 50;

// Sleeps in short slices so that a roll, playback or the processor's end is not kept waiting.
void pauseUnlessStopped (int milliseconds, const std::function<bool()>& shouldStop)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (! shouldStop())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return;
        // Sleeps at most 50 ms at a time and rounds the remainder up. For example, 120 ms left
        // becomes sleeps of 50, 50 and 20, with shouldStop checked between them.
        juce::Thread::sleep (juce::jmin (pauseSliceMs, (int) std::ceil (left)));
    }
}
} // namespace

void PrefetchJob::operator()() const { runPrefetchJob (*this); }

int readPrefetchBatch()
{
    // getIntValue reads a leading integer. Text without one gives 0, which is clamped to 1, and
    // 100 becomes 64.
    return juce::jlimit (1, 64, juce::SystemStats::getEnvironmentVariable ("VANTREL_PREFETCH_BATCH", "1").getIntValue());
}

// The pause matches the batch's own duration, truncated, so cataloguing takes about half the idle
// time. A 1200.7 ms batch pauses 1200 ms; a 30 ms batch pauses 250 ms.
int getPrefetchPauseMs (double batchMs) { return juce::jlimit (250, 4000, (int) batchMs); }

std::function<bool()> prefetchShouldStop (const PrefetchJob& job, int discoveryRound)
{
    // Captures copies of the weak reference and both numbers, so the test stays usable after the
    // job object is gone.
    return [processor = job.processor, generation = job.generation, discoveryRound]
    {
        // The || short-circuits, so isHostPlaying runs only after the generation and round checks
        // have passed.
        return ! isCurrent (processor, generation) || getDiscoveryRound() != discoveryRound
               || processor->isHostPlaying();
    };
}

void runPrefetchJob (const PrefetchJob& job)
{
    auto* format = getCurrentVst3Format (job.processor, job.generation);
    if (format == nullptr)
        return;

    // A folder change before this point was made before the job's work began, so it counts.
    const auto discoveryRound = getDiscoveryRound();
    const auto batch = readPrefetchBatch();
    const auto shouldStop = prefetchShouldStop (job, discoveryRound);

    catalogueNewBundles (*format, batch, shouldStop);

    if (shouldStop())
        return;

    auto random = makeRollRandom (job.processor.get());

    if (const auto choice = chooseFromCatalogue (*format, random, {}))
    {
        getVendorPresets (*choice);

        // Checked again because the processor may have gone or moved on during the vendor-preset
        // fetch. The store also receives the generation and round.
        if (isCurrent (job.processor, job.generation)
            && job.processor->storePrefetchedChoice (*choice, job.generation, discoveryRound))
            logLine ("prefetch: next roll is ready - " + logtext::quoted (choice->name));
    }

    for (int batches = 0;;)
    {
        if (shouldStop())
            return;

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto added = catalogueNewBundles (*format, batch, shouldStop);

        if (added > 0)
        {
            pauseUnlessStopped (getPrefetchPauseMs (juce::Time::getMillisecondCounterHiRes() - t0), shouldStop);

            // batches counts only the loop's batches that added bundles. A catalogue that was
            // already complete after the first batch therefore logs nothing.
            if (++batches >= maxBatchesAfterFirst)
                return;
            continue;
        }

        // A batch that stopped early found nothing because it was stopped, not because all is known.
        if (batches >= 1 && ! shouldStop())
            logLine ("cache: catalogue complete - every bundle is known");
        return;
    }
}
