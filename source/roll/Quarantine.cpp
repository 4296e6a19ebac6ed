#include "Quarantine.h"

#include "SettingsFolder.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"

#include <atomic>

namespace
{
juce::CriticalSection quarantineLock;
juce::StringArray quarantinedBundles;
bool interruptedScanChecked = false;

// Set under quarantineLock while the recovery has run and nothing is quarantined, so that the
// test of every catalogued bundle needs neither the lock nor a trimmed copy of its path.
std::atomic<bool> noneQuarantined { false };

// Raised under quarantineLock after each bundle joins quarantinedBundles.
std::atomic<int> quarantineVersion { 0 };

// Missing files read as empty lists.
juce::StringArray readBundleList (const juce::File& file)
{
    return file.existsAsFile() ? parseBundleList (file.loadFileAsString()) : juce::StringArray();
}

bool writeBundleList (const juce::File& file, const juce::StringArray& bundles)
{
    return writeSettingsFile (file, bundles.joinIntoString ("\n"));
}

// With quarantineLock held, after the recovery. The bundle's enumeration did not return, because
// the host died inside it or because it failed in this process: a first strike, or the quarantine
// at the second. The marker goes only once its verdict is on disk, so a crash in between cannot
// lose it.
void judgeInterruptedEnumeration (const juce::String& bundle, bool hostDied)
{
    auto strikes = readBundleList (getStrikesFile());
    bool written = false;

    if (strikes.contains (bundle))
    {
        strikes.removeString (bundle);
        noneQuarantined.store (false, std::memory_order_release);
        quarantinedBundles.add (bundle);
        quarantineVersion.fetch_add (1, std::memory_order_release);

        // Quarantine first: a crash before the strike is gone leaves the bundle quarantined anyway.
        written = writeBundleList (getQuarantineFile(), quarantinedBundles)
                  && writeBundleList (getStrikesFile(), strikes);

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

    if (written)
        getInflightFile().deleteFile();
}

// With quarantineLock held.
void recoverFromInterruptedScan()
{
    if (interruptedScanChecked)
        return;

    interruptedScanChecked = true;

    quarantinedBundles.addArray (readBundleList (getQuarantineFile()));
    quarantinedBundles.trim();
    quarantinedBundles.removeEmptyStrings();

    const auto marker = getInflightFile();

    if (! marker.existsAsFile())
        return;

    const auto bundle = makeValidText (marker.loadFileAsString()).trim();

    if (bundle.isEmpty() || quarantinedBundles.contains (bundle))
    {
        marker.deleteFile();
        return;
    }

    judgeInterruptedEnumeration (bundle, true);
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

    auto strikes = readBundleList (file);
    const auto bundle = bundlePath.trim();

    if (! strikes.contains (bundle))
        return;

    strikes.removeString (bundle);
    writeBundleList (file, strikes);
}

bool writeInflightMarker (const juce::String& bundlePath)
{
    {
        // A marker left by the previous process is judged before this one takes its place.
        const juce::ScopedLock sl (quarantineLock);
        recoverFromInterruptedScan();
    }

    return writeSettingsFile (getInflightFile(), bundlePath);
}

void strikeFailedEnumeration (const juce::String& bundlePath)
{
    const juce::ScopedLock sl (quarantineLock);
    recoverFromInterruptedScan();

    const auto bundle = bundlePath.trim();

    if (bundle.isEmpty() || quarantinedBundles.contains (bundle))
    {
        deleteInflightMarker();
        return;
    }

    judgeInterruptedEnumeration (bundle, false);
}

void deleteInflightMarker() { getInflightFile().deleteFile(); }
