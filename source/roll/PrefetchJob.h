#pragma once

#include "../processor/VantrelProcessor.h"

// Prepares the next roll's choice in the background and catalogues new bundles while the host is
// idle; gives up once the processor is gone, its generation moved on or the host plays.
struct PrefetchJob
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation = 0;

    void operator()() const;
};

void runPrefetchJob (const PrefetchJob& job);
