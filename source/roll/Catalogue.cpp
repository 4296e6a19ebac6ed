#include "Catalogue.h"

#include "BundleDiscovery.h"
#include "BundleEnumeration.h"
#include "Quarantine.h"
#include "SettingsFilesLock.h"
#include "SettingsFolder.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"

namespace
{
juce::CriticalSection catalogueLock;
CatalogueMap catalogue;
bool catalogueLoaded = false;
bool catalogueDirty = false;

// "plugin-cache.xml" as this process last read or wrote it.
SettingsFileFingerprint catalogueFileSeen;

// With catalogueLock and the settings files' lock held: what another process catalogued joins this
// process's catalogue. For a bundle that both hold at different modification times the file's entry
// wins: the reader keeps only entries made at the bundle's modification time now, so the one in
// memory is of an older state of the bundle. At equal times this process's entry stays.
void mergeCatalogueFile (const juce::File& file)
{
    CatalogueMap onDisk;
    CatalogueFileCounts counts;

    if (! readCatalogueFile (file, onDisk, counts))
        return;

    for (auto& [key, entry] : onDisk)
    {
        const auto found = catalogue.find (key);

        if (found == catalogue.end())
            catalogue.emplace (key, std::move (entry));
        else if (found->second.modTimeMs != entry.modTimeMs)
            found->second = std::move (entry);
    }
}
} // namespace

juce::CriticalSection& getCatalogueLock() { return catalogueLock; }

CatalogueMap& getCatalogue() { return catalogue; }

juce::int64 getBundleModTime (const juce::String& bundlePath)
{
    if (! juce::File::isAbsolutePath (bundlePath))
        return 0;

    return juce::File (bundlePath).getLastModificationTime().toMilliseconds();
}

void loadCatalogue()
{
    if (catalogueLoaded)
        return;

    catalogueLoaded = true;

    // Taken before the read: a write by another process in between only makes the next save merge.
    const auto file = getCatalogueFile();
    catalogueFileSeen = getSettingsFileFingerprint (file);

    CatalogueFileCounts counts;

    if (readCatalogueFile (file, catalogue, counts))
        logLine ("cache: loaded " + juce::String (counts.bundles) + " bundle(s), " + juce::String (counts.plugins)
                 + " plug-in(s), dropped " + juce::String (counts.stale) + " stale");
}

void saveCatalogue()
{
    if (! catalogueDirty)
        return;

    const auto file = getCatalogueFile();
    const ScopedSettingsFilesLock files (true);

    // Written whole, so first joined with whatever other processes catalogued since this one looked.
    if (getSettingsFileFingerprint (file) != catalogueFileSeen)
        mergeCatalogueFile (file);

    if (writeCatalogueFile (file, catalogue))
    {
        catalogueDirty = false;
        catalogueFileSeen = getSettingsFileFingerprint (file);
    }
    else
        logLine ("cache: FAILED to write " + file.getFullPathName());
}

juce::Array<juce::PluginDescription> getBundleTypes (const juce::String& bundlePath, bool& fromCatalogue,
                                                     const std::function<bool()>& shouldCancel)
{
    const auto key = bundlePath.toStdString();
    const auto modTime = getBundleModTime (bundlePath);

    {
        const juce::ScopedLock sl (catalogueLock);
        loadCatalogue();

        const auto found = catalogue.find (key);

        if (found != catalogue.end() && found->second.modTimeMs == modTime)
        {
            fromCatalogue = true;
            return found->second.types;
        }
    }

    fromCatalogue = false;

    if (isQuarantined (bundlePath))
        return {};

    const auto types = findAllTypesOnMessageThread (bundlePath, shouldCancel);

    // A failed enumeration is not stored: the bundle is tried again until its strikes quarantine it.
    if (! types.has_value())
        return {};

    if (shouldCancel && shouldCancel())
        return *types;

    const juce::ScopedLock sl (catalogueLock);
    catalogue[key] = CatalogueEntry { modTime, *types, {} };
    catalogueDirty = true;
    return *types;
}

int catalogueNewBundles (juce::VST3PluginFormat& format, int maxBundles, const std::function<bool()>& shouldCancel)
{
    const auto bundles = discoverBundles (format);

    if (bundles.isEmpty())
        return 0;

    juce::StringArray newBundles;

    {
        const juce::ScopedLock sl (catalogueLock);
        loadCatalogue();

        for (const auto& bundle : bundles)
        {
            if (newBundles.size() >= maxBundles)
                break;

            const auto found = catalogue.find (bundle.toStdString());

            // A bundle quarantined since the walk (its enumeration failed twice) is no work left.
            if ((found == catalogue.end() || found->second.modTimeMs != getBundleModTime (bundle))
                && ! isQuarantined (bundle))
                newBundles.add (bundle);
        }
    }

    int count = 0;

    for (const auto& bundle : newBundles)
    {
        if (shouldCancel && shouldCancel())
            break;

        bool fromCatalogue = false;
        getBundleTypes (bundle, fromCatalogue, shouldCancel);
        ++count;
    }

    if (count > 0)
    {
        const juce::ScopedLock sl (catalogueLock);
        saveCatalogue();
        logLine ("cache: catalogued " + juce::String (count) + " new bundle(s) in the background");
    }

    return count;
}
