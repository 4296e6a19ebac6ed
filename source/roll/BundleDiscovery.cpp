#include "BundleDiscovery.h"

#include "AsciiText.h"
#include "FolderWalk.h"
#include "Quarantine.h"
#include "ScanFolders.h"
#include "../processor/DiagnosticLog.h"

#include <optional>
#include <string_view>
#include <unordered_set>

namespace
{
juce::CriticalSection discoveredBundlesLock;
juce::StringArray discoveredBundles;

// Raised under discoveredBundlesLock by every forget; a walk that began in an earlier round
// describes folders that are no longer the settings, so its result is not kept.
std::atomic<int> discoveryRound { 0 };

juce::CriticalSection missingFoldersLock;
juce::StringArray missingFolders;

constexpr std::string_view hangingBundleNames[] { "WaveShell", "Groove Agent", "HALion",
                                                  "Retrologue", "Padshop", "Backbone" };

// Exact comparison, first kept; StringArray::removeDuplicates is quadratic, too slow for big trees.
juce::StringArray withoutDuplicates (const juce::StringArray& paths)
{
    std::unordered_set<std::string> seen;
    juce::StringArray unique;

    for (const auto& path : paths)
        if (seen.insert (path.toStdString()).second)
            unique.add (path);

    return unique;
}

// The search folders in order, through one FolderWalk, so no real folder is walked twice. An entry
// that the format takes for a plug-in file (a name ending in ".vst3") is a bundle and is not
// looked inside; every other folder is walked. None once the pool job was asked to exit.
std::optional<juce::StringArray> walkForBundles (juce::VST3PluginFormat& format,
                                                 const juce::FileSearchPath& searchPath)
{
    juce::StringArray bundles;
    FolderWalk walk (isCurrentJobAskedToExit);

    for (int i = 0; i < searchPath.getNumPaths() && ! walk.wasStopped(); ++i)
    {
        walk.walk (searchPath[i], [&] (const juce::File& entry, bool isFolder)
        {
            if (format.fileMightContainThisPluginType (entry.getFullPathName()))
            {
                bundles.add (entry.getFullPathName());
                return false;
            }

            return isFolder;
        });
    }

    // Also with no folder to walk: a job asked to exit keeps nothing of a walk.
    if (walk.wasStopped() || isCurrentJobAskedToExit())
        return std::nullopt;

    return bundles;
}

juce::StringArray findMissingFolders()
{
    juce::StringArray missing;
    juce::StringArray configured = getStandardVst3Folders();
    configured.addArray (loadScanFolderSettings().userFolders);

    for (const auto& folder : configured)
        if (! juce::File::isAbsolutePath (folder) || ! juce::File (folder).isDirectory())
            missing.add (folder);

    return missing;
}
} // namespace

juce::String getBundleFileName (const juce::String& bundlePath)
{
    return bundlePath.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

std::atomic<int> knownBundleCount { -1 };

juce::StringArray getMissingFolders()
{
    const juce::ScopedLock sl (missingFoldersLock);
    return missingFolders;
}

int getDiscoveryRound() { return discoveryRound.load(); }

void forgetDiscoveredBundles()
{
    const juce::ScopedLock sl (discoveredBundlesLock);
    discoveredBundles.clear();
    ++discoveryRound;
    knownBundleCount.store (-1);
}

bool isOwnBundle (const juce::String& path)
{
    const auto bytes = asciitext::bytesOf (path);

    if (asciitext::isPlain (bytes) && asciitext::foldsPlainly())
    {
        // Every match has the name's dot in it: only the dots are looked at.
        constexpr std::string_view name = "vantrel.vst3";
        constexpr size_t dot = 7;

        for (auto at = bytes.find ('.', dot); at != std::string_view::npos; at = bytes.find ('.', at + 1))
        {
            if (! asciitext::startsWithIgnoringCase (bytes.substr (at - dot), name))
                continue;

            const auto start = at - dot;

            if (start + name.size() == bytes.size() || (start > 0 && (bytes[start - 1] == '/' || bytes[start - 1] == '\\')))
                return true;
        }

        return false;
    }

    return path.replaceCharacter ('\\', '/').containsIgnoreCase ("/Vantrel.vst3")
           || path.endsWithIgnoreCase ("Vantrel.vst3");
}

bool isBlacklistedBundle (const juce::String& bundlePath)
{
    if (isQuarantined (bundlePath))
        return true;

    if (const auto bytes = asciitext::bytesOf (bundlePath); asciitext::isPlain (bytes) && asciitext::foldsPlainly())
    {
        const auto separator = asciitext::lastSeparator (bytes);
        const auto fileName = separator == std::string_view::npos ? bytes : bytes.substr (separator + 1);

        for (const auto beginning : hangingBundleNames)
            if (asciitext::startsWithIgnoringCase (fileName, beginning))
                return true;

        return false;
    }

    const auto name = getBundleFileName (bundlePath);

    for (const auto beginning : hangingBundleNames)
        if (name.startsWithIgnoreCase (juce::String (beginning.data(), beginning.size())))
            return true;

    return false;
}

juce::StringArray discoverBundles (juce::VST3PluginFormat& format)
{
    int round = 0;

    {
        const juce::ScopedLock sl (discoveredBundlesLock);

        if (! discoveredBundles.isEmpty())
            return discoveredBundles;

        round = discoveryRound.load();
    }

    const auto searchPath = getSearchPath();
    const auto missing = findMissingFolders();

    {
        const juce::ScopedLock sl (missingFoldersLock);
        missingFolders = missing;
    }

    const auto walked = walkForBundles (format, searchPath);

    // Stopped part-way: nothing is logged, counted or kept.
    if (! walked.has_value())
        return {};

    auto bundles = withoutDuplicates (*walked);

    juce::StringArray folderNames;

    for (int i = 0; i < searchPath.getNumPaths(); ++i)
        folderNames.add (searchPath[i].getFullPathName());

    logLine ("scan: " + juce::String (bundles.size()) + " bundle(s) found in " + juce::String (folderNames.size())
             + " folder(s): " + folderNames.joinIntoString (" | "));

    {
        const juce::ScopedLock sl (discoveredBundlesLock);

        if (discoveryRound.load() == round)
            knownBundleCount.exchange (bundles.size());
    }

    int skipped = 0;

    for (int i = bundles.size(); --i >= 0;)
    {
        const auto& bundle = bundles[i];
        const bool blacklisted = isBlacklistedBundle (bundle);

        if (! blacklisted && ! isOwnBundle (bundle))
            continue;

        if (blacklisted)
        {
            logLine ("scan: skipping blacklisted bundle (hangs enumeration): " + bundle);
            ++skipped;
        }

        bundles.remove (i);
    }

    if (skipped > 0)
        logLine ("scan: skipped " + juce::String (skipped) + " blacklisted bundle(s) before enumeration");

    const juce::ScopedLock sl (discoveredBundlesLock);

    // The folders changed during the walk: this caller gets what it walked, the next one walks again.
    if (discoveryRound.load() != round)
        return bundles;

    discoveredBundles = bundles;
    return discoveredBundles;
}
