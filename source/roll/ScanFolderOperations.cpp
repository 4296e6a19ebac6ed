/*
 * Processor methods that read and change the plug-in search folders. Setting the folders and
 * asking for a re-walk follow the same order: forget the bundles discovered so far, drop whatever
 * was prefetched under prefetchLock, log a line, then queue a RewalkJob on the pool. The snapshot
 * only reads the saved settings, the platform's standard folders, the known bundle count and the
 * missing folders.
 */
#include "../processor/VantrelProcessor.h"
#include "../processor/DiagnosticLog.h"
#include "BundleDiscovery.h"
#include "RewalkJob.h"
#include "ScanFolders.h"

ScanFolderSnapshot VantrelProcessor::getScanFolderSnapshot() const
{
    const auto settings = loadScanFolderSettings();

    ScanFolderSnapshot snapshot;
    snapshot.standardFolders = getStandardVst3Folders();
    snapshot.userFolders = settings.userFolders;
    snapshot.useStandardFolders = settings.useStandardFolders;
    snapshot.bundleCount = knownBundleCount.load();
    snapshot.missingFolders = getMissingFolders();
    return snapshot;
}

void VantrelProcessor::setScanFolders (const juce::StringArray& userFolders, bool useStandardFolders)
{
    ScanFolderSettings settings;
    // Relative, blank and repeated entries are dropped here, so the saved file and the log line
    // list only folders that can be walked.
    settings.userFolders = keepAbsoluteDistinctFolders (userFolders);
    settings.useStandardFolders = useStandardFolders;

    saveScanFolderSettings (settings);
    forgetDiscoveredBundles();

    {
        const juce::ScopedLock sl (prefetchLock);
        // The prefetched result may have come from the old folders, so it must be gone before the
        // new walk starts.
        prefetched.reset();
    }

    auto line = "scan: folders set - standard folders " + juce::String (useStandardFolders ? "on" : "off") + ", "
                + juce::String (settings.userFolders.size()) + " added";

    if (! settings.userFolders.isEmpty())
        line << ": " << settings.userFolders.joinIntoString (" | ");

    logLine (line);
    startRewalkJob();
}

void VantrelProcessor::rewalkFolders()
{
    forgetDiscoveredBundles();

    {
        const juce::ScopedLock sl (prefetchLock);
        prefetched.reset();
    }

    logLine ("scan: re-walking the folders on request");
    startRewalkJob();
}

void VantrelProcessor::startRewalkJob()
{
    pool.addJob (RewalkJob { this });
}
