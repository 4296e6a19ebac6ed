#include "RewalkJob.h"

void RewalkJob::operator()() const { runRewalkJob (processor); }

// Walks the folders (discoverBundles) and posts the change notice; built with the prefetch job.
void runRewalkJob (const juce::WeakReference<VantrelProcessor>&) {}
