#include "Quarantine.h"

#include "SettingsFilesLock.h"
#include "SettingsFolder.h"
#include "../platform/Platform.h"
#include "../platform/RegularFile.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"

#include <atomic>
#include <cstring>

namespace
{
using vantrel::platform::InterProcessFileLock;

juce::CriticalSection quarantineLock;
juce::StringArray quarantinedBundles;
bool interruptedScanChecked = false;

// The id in this process's marker name, and the lock on its liveness file that tells the other
// processes this one is still alive: held from before its first marker until the process ends.
// Both guarded by quarantineLock.
juce::String ownMarkerId;
InterProcessFileLock ownLivenessLock;

// Set under quarantineLock while the recovery has run and nothing is quarantined, so that the
// test of every catalogued bundle needs neither the lock nor a trimmed copy of its path.
std::atomic<bool> noneQuarantined { false };

// Raised under quarantineLock after each bundle joins quarantinedBundles.
std::atomic<int> quarantineVersion { 0 };

// Each process marks its enumerations in "scan-inflight-<id>.txt" and holds the lock of
// "scan-inflight-<id>.lock" while it lives; the id is its process id, with a suffix when another
// live process uses that number (one in another process namespace). A marker tells of an
// interrupted enumeration only once that lock is free.
constexpr const char* markerPrefix = "scan-inflight-";

juce::File getMarkerFile (const juce::String& id) { return getInflightFile().getSiblingFile (markerPrefix + id + ".txt"); }

juce::File getLivenessFile (const juce::String& id)
{
    return getInflightFile().getSiblingFile (markerPrefix + id + ".lock");
}

// The id in the name of a marker or liveness file; empty for any other name.
juce::String getMarkerId (const juce::File& file)
{
    if (! file.hasFileExtension (".txt;.lock"))
        return {};

    const auto name = file.getFileNameWithoutExtension();

    if (! name.startsWith (markerPrefix))
        return {};

    const auto id = name.substring ((int) std::strlen (markerPrefix));
    return id.isNotEmpty() && id.length() <= 24 && id.containsOnly ("0123456789-") ? id : juce::String();
}

// Missing files read as empty lists.
juce::StringArray readBundleList (const juce::File& file)
{
    return parseBundleList (vantrel::platform::loadRegularFileAsString (file));
}

bool writeBundleList (const juce::File& file, const juce::StringArray& bundles)
{
    return writeSettingsFile (file, bundles.joinIntoString ("\n"));
}

// With quarantineLock and the settings files' lock held: the quarantine file as it is now, trimmed.
// What other processes quarantined joins this process's list; the first read of the process, made
// before any verdict, leaves the version alone.
juce::StringArray mergeQuarantineFile()
{
    auto onDisk = readBundleList (getQuarantineFile());
    onDisk.trim();
    onDisk.removeEmptyStrings();

    bool added = false;

    for (const auto& bundle : onDisk)
    {
        if (! quarantinedBundles.contains (bundle))
        {
            quarantinedBundles.add (bundle);
            added = true;
        }
    }

    if (added && interruptedScanChecked)
    {
        noneQuarantined.store (false, std::memory_order_release);
        quarantineVersion.fetch_add (1, std::memory_order_release);
    }

    return onDisk;
}

// With quarantineLock and the settings files' lock held, after the recovery. The bundle's
// enumeration did not return, because the host died inside it or because it failed in this
// process: a first strike, or the quarantine at the second. Both lists are read again just before
// they are written, so that nothing another process wrote is lost. True when the verdict is on disk
// (or none was due), so that the marker may go: a crash in between cannot lose it.
bool judgeInterruptedEnumeration (const juce::String& bundle, bool hostDied)
{
    auto quarantined = mergeQuarantineFile();

    if (bundle.isEmpty() || quarantinedBundles.contains (bundle))
        return true;

    auto strikes = readBundleList (getStrikesFile());
    bool written = false;

    if (strikes.contains (bundle))
    {
        strikes.removeString (bundle);
        noneQuarantined.store (false, std::memory_order_release);
        quarantinedBundles.add (bundle);
        quarantineVersion.fetch_add (1, std::memory_order_release);
        quarantined.add (bundle);

        // Quarantine first: a crash before the strike is gone leaves the bundle quarantined anyway.
        written = writeBundleList (getQuarantineFile(), quarantined) && writeBundleList (getStrikesFile(), strikes);

        const auto retry = " It will not be enumerated again. Delete its line from "
                           + getQuarantineFile().getFullPathName() + " to retry it.";

        if (hostDied)
            logLine ("scan: QUARANTINED \"" + bundle
                     + "\" - the second time cataloguing it did not return, so it takes this host down with it."
                     + retry);
        else
            logLine ("scan: QUARANTINED \"" + bundle + "\" - the second time cataloguing it failed." + retry);
    }
    else
    {
        strikes.add (bundle);
        written = writeBundleList (getStrikesFile(), strikes);

        if (hostDied)
            logLine ("scan: \"" + bundle
                     + "\" was being catalogued when this host last died. Noted, not blocked - a force-quit looks "
                       "the same from here. If it happens again with the same bundle, that bundle is quarantined.");
        else
            logLine ("scan: \"" + bundle
                     + "\" failed while being catalogued. Noted, not blocked. If it happens again with the same "
                       "bundle, that bundle is quarantined.");
    }

    return written;
}

// With quarantineLock and the settings files' lock held: the marker of a process that ended inside
// an enumeration. False when it stays, its verdict not written.
bool judgeMarker (const juce::File& marker)
{
    const auto bundle = makeValidText (vantrel::platform::loadRegularFileAsString (marker)).trim();

    if (! judgeInterruptedEnumeration (bundle, true))
        return false;

    marker.deleteFile();
    return true;
}

// With quarantineLock and the settings files' lock held. Markers of processes that are still alive
// are left alone, however old; those of ended processes are judged, and the liveness files of ended
// processes deleted. Under the settings files' lock, as a process claims its liveness file under
// it, so no file is deleted here that another process is taking.
void judgeMarkersOfEndedProcesses()
{
    juce::StringArray ids;

    for (const auto& file : getSettingsFolder().findChildFiles (juce::File::findFiles, false, juce::String (markerPrefix) + "*"))
        if (const auto id = getMarkerId (file); id.isNotEmpty())
            ids.addIfNotAlreadyThere (id);

    ids.sort (false);

    for (const auto& id : ids)
    {
        const auto liveness = getLivenessFile (id);
        InterProcessFileLock probe;
        const auto result = probe.tryLock (liveness, false);

        // Alive, or a liveness file this process cannot look at: its marker is no crash to judge.
        if (result == InterProcessFileLock::Result::heldElsewhere
            || (result == InterProcessFileLock::Result::cannotOpen && liveness.exists()))
            continue;

        const auto marker = getMarkerFile (id);

        if (marker.existsAsFile() && ! judgeMarker (marker))
            continue;

        probe.unlock();
        liveness.deleteFile();
    }
}

// With quarantineLock held.
void recoverFromInterruptedScan()
{
    if (interruptedScanChecked)
        return;

    const ScopedSettingsFilesLock files (false);

    mergeQuarantineFile();
    interruptedScanChecked = true;

    // The one marker that an older Vantrel shares between all its processes, judged as it always was.
    if (const auto marker = getInflightFile(); marker.existsAsFile())
        judgeMarker (marker);

    judgeMarkersOfEndedProcesses();
}

// With quarantineLock held: the id this process marks its enumerations with, once it holds that
// id's liveness lock; empty when no lock could be had. The enumeration then runs unprotected rather
// than under a marker that other processes would take for a crash.
juce::String claimOwnMarkerId()
{
    if (ownLivenessLock.isLocked())
        return ownMarkerId;

    const ScopedSettingsFilesLock files (true);
    const juce::String processId (vantrel::platform::getProcessId());

    for (int suffix = 0; suffix < 16; ++suffix)
    {
        const auto id = suffix == 0 ? processId : processId + "-" + juce::String (suffix);

        // A marker still there belongs to another process, or awaits a verdict that failed to write.
        if (getMarkerFile (id).exists())
            continue;

        if (ownLivenessLock.tryLock (getLivenessFile (id), true) == InterProcessFileLock::Result::locked)
        {
            ownMarkerId = id;
            return id;
        }
    }

    return {};
}

// With quarantineLock held.
void deleteOwnMarker()
{
    if (ownLivenessLock.isLocked())
        getMarkerFile (ownMarkerId).deleteFile();
}
} // namespace

juce::StringArray parseBundleList (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (makeValidText (text));

    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

bool isQuarantined (const juce::String& bundlePath)
{
    if (noneQuarantined.load (std::memory_order_acquire))
        return false;

    const juce::ScopedLock sl (quarantineLock);
    recoverFromInterruptedScan();
    noneQuarantined.store (quarantinedBundles.isEmpty(), std::memory_order_release);
    return quarantinedBundles.contains (bundlePath.trim());
}

int getQuarantineVersion() noexcept { return quarantineVersion.load (std::memory_order_acquire); }

void clearStrike (const juce::String& bundlePath)
{
    const auto file = getStrikesFile();

    if (! file.existsAsFile())
        return;

    const ScopedSettingsFilesLock files (false);
    auto strikes = readBundleList (file);
    const auto bundle = bundlePath.trim();

    if (! strikes.contains (bundle))
        return;

    strikes.removeString (bundle);
    writeBundleList (file, strikes);
}

juce::File getOwnInflightFile()
{
    const juce::ScopedLock sl (quarantineLock);
    return getMarkerFile (ownMarkerId.isNotEmpty() ? ownMarkerId : juce::String (vantrel::platform::getProcessId()));
}

bool writeInflightMarker (const juce::String& bundlePath)
{
    juce::String id;

    {
        // Markers left by ended processes are judged before this one writes its own.
        const juce::ScopedLock sl (quarantineLock);
        recoverFromInterruptedScan();
        id = claimOwnMarkerId();
    }

    return id.isNotEmpty() && writeSettingsFile (getMarkerFile (id), bundlePath);
}

void deleteInflightMarker()
{
    const juce::ScopedLock sl (quarantineLock);
    deleteOwnMarker();
}

void strikeFailedEnumeration (const juce::String& bundlePath)
{
    const juce::ScopedLock sl (quarantineLock);
    recoverFromInterruptedScan();

    const ScopedSettingsFilesLock files (false);

    if (judgeInterruptedEnumeration (bundlePath.trim(), false))
        deleteOwnMarker();
}
