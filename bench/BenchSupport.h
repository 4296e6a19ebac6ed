#pragma once

// The benchmarks share one process and its process-wide state (search folders, catalogue, history):
// each one sets what it depends on and leaves the folders as it found them.

#include "roll/BundleDiscovery.h"
#include "roll/ScanFolders.h"

#include <benchmark/benchmark.h>

namespace vantrel::bench
{
class ScopedScanFolders
{
public:
    explicit ScopedScanFolders (const ScanFolderSettings& settings) : previous (loadScanFolderSettings())
    {
        change (settings);
    }

    ~ScopedScanFolders() { change (previous); }

    ScopedScanFolders (const ScopedScanFolders&) = delete;
    ScopedScanFolders& operator= (const ScopedScanFolders&) = delete;

private:
    static void change (const ScanFolderSettings& settings)
    {
        saveScanFolderSettings (settings);
        forgetDiscoveredBundles();
    }

    ScanFolderSettings previous;
};

// Nanoseconds per sample and channel of a total time over a number of blocks.
inline double nsPerSampleAndChannel (double seconds, double blocks, int blockSize, int channels)
{
    return seconds * 1.0e9 / (blocks * blockSize * channels);
}
} // namespace vantrel::bench
