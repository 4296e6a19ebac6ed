// A catalogue of types with any names, makers, paths, categories and numbers, in bundle folders of
// any names, written to "plugin-cache.xml" and read back: every bundle and every type comes back
// with the same text.

#include "FuzzSupport.h"

#include "roll/Catalogue.h"

namespace
{
// A bundle folder's name, without separators.
juce::String takeFolderName (FuzzedDataProvider& input)
{
    // Dropping "/" keeps the folder one level under "bundles"; empty text still gives the name
    // ".vst3".
    return vantrel::fuzz::takeText (input, 60).removeCharacters ("/") + ".vst3";
}

juce::PluginDescription takeType (FuzzedDataProvider& input, const juce::String& bundlePath)
{
    juce::PluginDescription d;
    d.name = vantrel::fuzz::takeText (input);
    // Each ConsumeBool choice covers both a field equal to another one and an independent one.
    d.descriptiveName = input.ConsumeBool() ? d.name : vantrel::fuzz::takeText (input);
    d.pluginFormatName = input.ConsumeBool() ? juce::String ("VST3") : vantrel::fuzz::takeText (input, 8);
    d.category = vantrel::fuzz::takeText (input);
    d.manufacturerName = vantrel::fuzz::takeText (input);
    d.version = vantrel::fuzz::takeText (input, 16);
    // Either the bundle's own path, as a scan would store it, or any text.
    d.fileOrIdentifier = input.ConsumeBool() ? bundlePath : vantrel::fuzz::takeText (input);
    d.uniqueId = input.ConsumeIntegral<int>();
    d.deprecatedUid = input.ConsumeIntegral<int>();
    d.isInstrument = input.ConsumeBool();
    d.hasSharedContainer = input.ConsumeBool();
    d.hasARAExtension = input.ConsumeBool();
    d.lastFileModTime = juce::Time (input.ConsumeIntegral<juce::int64>());
    d.lastInfoUpdateTime = juce::Time (input.ConsumeIntegral<juce::int64>());
    d.numInputChannels = input.ConsumeIntegralInRange (0, 64);
    d.numOutputChannels = input.ConsumeIntegralInRange (0, 64);
    return d;
}

// Compares every field that takeType sets, so a field lost or altered by the write and read fails
// the check.
bool sameType (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return a.name == b.name && a.descriptiveName == b.descriptiveName
           && a.pluginFormatName == b.pluginFormatName && a.category == b.category
           && a.manufacturerName == b.manufacturerName && a.version == b.version
           && a.fileOrIdentifier == b.fileOrIdentifier && a.uniqueId == b.uniqueId
           && a.deprecatedUid == b.deprecatedUid && a.isInstrument == b.isInstrument
           && a.hasSharedContainer == b.hasSharedContainer && a.hasARAExtension == b.hasARAExtension
           && a.lastFileModTime == b.lastFileModTime && a.lastInfoUpdateTime == b.lastInfoUpdateTime
           && a.numInputChannels == b.numInputChannels && a.numOutputChannels == b.numOutputChannels;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto folder = vantrel::fuzz::getScratchFolder().getChildFile ("bundles");
    folder.createDirectory();

    CatalogueMap written;

    // Runs b times for b in 0..3; zero bundles checks that an empty catalogue round-trips.
    for (int b = input.ConsumeIntegralInRange (0, 3); --b >= 0;)
    {
        const juce::File bundle (folder.getFullPathName() + "/" + takeFolderName (input));
        // A bundle whose folder cannot be made is left out of written, so nothing is expected back
        // for it.
        if (! bundle.createDirectory())
            continue;

        CatalogueEntry entry;
        // Stored from the folder's own time so that the read, which must report no stale bundle,
        // sees it as current.
        entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();

        for (int t = input.ConsumeIntegralInRange (0, 4); --t >= 0;)
            entry.types.add (takeType (input, bundle.getFullPathName()));

        // Keyed by full path; a folder name drawn twice gives the same key, and the later entry
        // replaces the earlier one.
        written[bundle.getFullPathName().toStdString()] = entry;
    }

    const auto file = vantrel::fuzz::getScratchFolder().getChildFile ("plugin-cache.xml");
    vantrel::fuzz::expect (writeCatalogueFile (file, written));

    CatalogueMap read;
    CatalogueFileCounts counts;
    vantrel::fuzz::expect (readCatalogueFile (file, read, counts));
    // Every written bundle must be counted and none stale.
    vantrel::fuzz::expect (counts.stale == 0 && counts.bundles == (int) written.size());
    vantrel::fuzz::expect (read.size() == written.size());

    for (const auto& [key, entry] : written)
    {
        const auto found = read.find (key);
        vantrel::fuzz::expect (found != read.end() && found->second.modTimeMs == entry.modTimeMs);
        vantrel::fuzz::expect (found->second.types.size() == entry.types.size());

        // Types must come back in the order they were added.
        for (int i = 0; i < entry.types.size(); ++i)
            vantrel::fuzz::expect (sameType (found->second.types[i], entry.types[i]));
    }

    // Removes the bundles so the next input starts from an empty folder; the cache file is
    // overwritten next time.
    folder.deleteRecursively();
    return 0;
}
