#include "Catalogue.h"

#include "BundleDiscovery.h"
#include "BundleEnumeration.h"
#include "Quarantine.h"
#include "SettingsFolder.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"

namespace
{
juce::CriticalSection catalogueLock;
CatalogueMap catalogue;
bool catalogueLoaded = false;
bool catalogueDirty = false;

bool isStaleBundle (const juce::String& path, juce::int64 modTimeMs)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return true;

    const juce::File bundle (path);
    return ! bundle.exists() || bundle.getLastModificationTime().toMilliseconds() != modTimeMs;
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

bool readCatalogueFile (const juce::File& file, CatalogueMap& into, CatalogueFileCounts& counts)
{
    return file.existsAsFile() && readCatalogueText (file.loadFileAsString(), into, counts);
}

bool readCatalogueText (const juce::String& text, CatalogueMap& into, CatalogueFileCounts& counts)
{
    const auto root = parseXmlWithinDepth (text);

    if (root == nullptr || ! root->hasTagName ("VANTRELPLUGINCACHE"))
        return false;

    for (auto* bundle : root->getChildWithTagNameIterator ("BUNDLE"))
    {
        const auto path = bundle->getStringAttribute ("path");
        const auto modTime = readWrappedInt64 (bundle->getStringAttribute ("modTime"));

        if (isStaleBundle (path, modTime))
        {
            ++counts.stale;
            continue;
        }

        CatalogueEntry entry;
        entry.modTimeMs = modTime;

        for (auto* plugin : bundle->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription description;

            if (description.loadFromXml (*plugin))
                entry.types.add (description);
        }

        ++counts.bundles;
        counts.plugins += entry.types.size();
        into[path.toStdString()] = std::move (entry);
    }

    return true;
}

bool writeCatalogueFile (const juce::File& file, const CatalogueMap& entries)
{
    juce::XmlElement root ("VANTRELPLUGINCACHE");
    root.setAttribute ("version", "1");

    for (const auto& [key, entry] : entries)
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", juce::String::fromUTF8 (key.c_str(), (int) key.size()));
        bundle->setAttribute ("modTime", juce::String (entry.modTimeMs));

        for (const auto& type : entry.types)
            bundle->addChildElement (type.createXml().release());
    }

    return writeSettingsFile (file, root.toString());
}

void loadCatalogue()
{
    if (catalogueLoaded)
        return;

    catalogueLoaded = true;

    CatalogueFileCounts counts;

    if (readCatalogueFile (getCatalogueFile(), catalogue, counts))
        logLine ("cache: loaded " + juce::String (counts.bundles) + " bundle(s), " + juce::String (counts.plugins)
                 + " plug-in(s), dropped " + juce::String (counts.stale) + " stale");
}

void saveCatalogue()
{
    if (! catalogueDirty)
        return;

    const auto file = getCatalogueFile();

    if (writeCatalogueFile (file, catalogue))
        catalogueDirty = false;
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

    auto types = findAllTypesOnMessageThread (bundlePath, shouldCancel);

    if (shouldCancel && shouldCancel())
        return types;

    const juce::ScopedLock sl (catalogueLock);
    catalogue[key] = CatalogueEntry { modTime, types };
    catalogueDirty = true;
    return types;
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

            if (found == catalogue.end() || found->second.modTimeMs != getBundleModTime (bundle))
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
