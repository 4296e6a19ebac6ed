#pragma once

#include "../processor/VantrelProcessor.h"

#include <functional>

// Prepares the next roll's choice in the background and catalogues new bundles while the host is
// idle; gives up once the processor is gone, its generation moved on, the folders changed or the
// host plays.
struct PrefetchJob
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation = 0;

    void operator()() const;
};

void runPrefetchJob (const PrefetchJob& job);

// The job's cancel test: true once the processor is gone, its generation moved on, the search
// folders changed since the given discovery round (getDiscoveryRound) or the host plays.
std::function<bool()> prefetchShouldStop (const PrefetchJob& job, int discoveryRound);

// VANTREL_PREFETCH_BATCH as a leading integer (default 1), clamped to 1..64: new bundles a batch.
int readPrefetchBatch();

// The pause after a batch: as long as the batch took, clamped to 250..4000 ms.
int getPrefetchPauseMs (double batchMs);
