#include "PrefetchJob.h"

void PrefetchJob::operator()() const { runPrefetchJob (*this); }

void runPrefetchJob (const PrefetchJob&)
{
    // Background preparation is not built yet: every roll searches.
}
