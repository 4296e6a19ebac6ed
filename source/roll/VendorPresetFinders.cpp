/*
 * Finds presets that some makers keep on disk in their own formats for a hosted effect, and caches
 * the list for each effect. getVendorPresets runs four finders in turn. Each finder first tests
 * the effect's manufacturer, name or bundle path for its maker. It then looks under the platform's
 * vendor folders for product folders whose names share the effect's family key, and appends
 * VendorPreset entries of one kind. XML and JSON files are read through the maker-file helpers
 * with a size cap. Every entry records the ordinal that the applying code later uses to find the
 * same preset in its file again.
 */
#include "VendorPresetFinders.h"

#include "FolderWalk.h"
#include "MakerFiles.h"
#include "StateSnapshot.h"
#include "VstPresetIndex.h"
#include "platform/Platform.h"

#include <map>
#include <string>

namespace
{
// The cap for an XML preset file, 8 MiB (8 388 608 bytes); parseSmallXml applies it to bytes
// already in memory as well.
constexpr juce::int64 maximumXmlFileSize = 8 * 1024 * 1024;

// Guards vendorPresetCache, which maps the lower-cased "bundle|name" key to the presets found for
// that effect; this file only ever adds or replaces entries.
juce::CriticalSection vendorPresetCacheLock;
std::map<std::string, std::vector<VendorPreset>> vendorPresetCache;

// A row of the folder-code table: a substring of an effect's name key, and the code used both as
// the folder name on disk and as the member key in the JSON collection.
struct GoodhertzFolderCode
{
    const char* pattern;
    const char* folderCode;
};

// Tried in order, the first pattern found in the name key wins: "midsidematrix" before "midside".
constexpr GoodhertzFolderCode goodhertzFolderCodes[] = {
    { "canopenerstudio", "CS3X" }, { "dc19", "DC3X" },        { "gooddither", "DT3X" },
    { "faradaylimiter", "FL3X" },  { "loudness", "LD3X" },    { "lohi", "LH3X" },
    { "lossy", "LS3X" },           { "midsidematrix", "MM3X" }, { "midside", "MS3X" },
    { "megaverb", "MV3X" },        { "panpot", "PP3X" },      { "tonecontrol", "TC3X" },
    { "tupe", "TP3X" },            { "tremcontrol", "TR3X" }, { "tiltshift", "TS3X" },
    { "vulfcompressor", "VC3X" },  { "wowcontrol", "WC3X" },
};

// Bundle path and name joined by "|" and lower-cased, so "Foo.vst3|Bar" and "foo.vst3|BAR" share
// one cache entry.
std::string makeCacheKey (const juce::PluginDescription& description)
{
    return (description.fileOrIdentifier + "|" + description.name).toLowerCase().toStdString();
}

// A folder below one of the platform's folders; none when the platform has no such folder.
juce::File below (const juce::File& base, const juce::String& relativePath)
{
    // An empty File stands for a folder the platform does not have; keeping the result empty keeps
    // every root built from it absent too.
    return base == juce::File() ? juce::File() : base.getChildFile (relativePath);
}

// Every file matching wildcard at any depth below the subfolder of the effect's product folders
// under the roots, as one kind of preset named after the file.
void addPresetFilesOfProducts (std::vector<VendorPreset>& out, const juce::PluginDescription& description,
                               std::initializer_list<juce::File> roots, const juce::String& subfolder,
                               const juce::String& wildcard, VendorPresetKind kind)
{
    // Each entry gets ordinal 0 and no values, because the whole file is the preset, and a file
    // with an initial or default name is skipped. An empty subfolder means the product folder
    // itself is walked.
    for (const auto& root : roots)
        for (const auto& product : findProductFolders (root, description))
            for (const auto& file :
                 findFilesBelow (subfolder.isEmpty() ? product : product.getChildFile (subfolder), wildcard))
                if (const auto name = file.getFileNameWithoutExtension(); ! isInitOrDefaultName (name))
                    out.push_back ({ kind, file, name, 0, {} });
}

// Null when the property is missing or is not an array, since juce::var::getArray gives null for
// anything but an array.
const juce::Array<juce::var>* getArrayProperty (const juce::var& object, const char* name)
{
    return object.getProperty (name, {}).getArray();
}
} // namespace

std::vector<VendorPreset> getVendorPresets (const juce::PluginDescription& description)
{
    const auto key = makeCacheKey (description);

    {
        // The lock covers only this lookup and the store below, not the folder walks. Concurrent
        // first calls for one effect may therefore each walk the folders, and the last one to
        // store sets the entry.
        const juce::ScopedLock sl (vendorPresetCacheLock);
        if (const auto found = vendorPresetCache.find (key); found != vendorPresetCache.end())
            return found->second;
    }

    // The order of the finders fixes the order of the list; an effect that passes more than one
    // maker test gets the presets of each.
    std::vector<VendorPreset> presets;
    findArturiaPresets (presets, description);
    findValhallaPresets (presets, description);
    findWavesPresets (presets, description);
    findGoodhertzPresets (presets, description);

    // A pool job asked to exit may have walked part of the folders: kept for nobody.
    if (isCurrentJobAskedToExit())
        return presets;

    // The cache keeps its own copy and the caller gets another, so no caller holds the cached
    // vector.
    const juce::ScopedLock sl (vendorPresetCacheLock);
    vendorPresetCache[key] = presets;
    return presets;
}

std::vector<juce::File> findProductFolders (const juce::File& root, const juce::PluginDescription& description)
{
    std::vector<juce::File> folders;

    if (! root.isDirectory())
        return folders;

    // Only direct children are tested here, with symbolic links followed but no cycles; the walk
    // below each product folder is left to findFilesBelow.
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*",
                                                   juce::File::FollowSymlinks::noCycles))
        if (isSameFamily (folder.getFileName(), description.name))
            folders.push_back (folder);

    return folders;
}

std::unique_ptr<juce::XmlElement> readSmallXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! loadMakerFile (file, maximumXmlFileSize, bytes))
        return {};

    return parseSmallXml (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parseSmallXml (const void* data, size_t size)
{
    // Zero bytes, or more than the cap, gives null before any decoding is done.
    if (size < 1 || size > (size_t) maximumXmlFileSize)
        return {};

    return parseMakerXml (decodeMakerText (data, size));
}

void findArturiaPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description)
{
    // The maker test looks at the manufacturer or the bundle path; the preset files sit in a fixed
    // subfolder of each product folder.
    if (! description.manufacturerName.containsIgnoreCase ("Arturia")
        && ! description.fileOrIdentifier.containsIgnoreCase ("Arturia"))
        return;

    addPresetFilesOfProducts (out, description,
                              { below (vantrel::platform::getVendorPresetFolders().allUsersApplicationData, "Arturia") },
                              "Third Party/Native Instruments/presets", "*.nksf", VendorPresetKind::nksPreset);
}

void findValhallaPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description)
{
    // The maker test looks at the manufacturer or a name prefix. The all-users data folder is
    // searched before the per-user one, and each product folder is walked whole for parameter-list
    // files.
    if (! description.manufacturerName.containsIgnoreCase ("Valhalla")
        && ! description.name.startsWithIgnoreCase ("Valhalla"))
        return;

    const auto folders = vantrel::platform::getVendorPresetFolders();
    addPresetFilesOfProducts (out, description,
                              { below (folders.allUsersApplicationData, "Valhalla DSP, LLC"),
                                below (folders.userApplicationData, "Valhalla DSP, LLC") },
                              {}, "*.vpreset", VendorPresetKind::parameterListPreset);
}

void findWavesPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description)
{
    if (! description.manufacturerName.containsIgnoreCase ("Waves"))
        return;

    const auto folders = vantrel::platform::getVendorPresetFolders();

    // The three roots are searched in order. Unlike the other finders, this one parses each .xps
    // file here, so that only "Preset" elements naming the effect's family are listed; one file
    // may give several entries.
    for (const auto& root : { below (folders.programFilesX86, "Waves/Data/Presets"),
                              below (folders.programFilesX86, "Waves/Data/Setup Libraries"),
                              below (folders.allUsersDocumentsParent, "Waves Audio/Plug-In Settings") })
        for (const auto& product : findProductFolders (root, description))
            for (const auto& file : findFilesBelow (product, "*.xps"))
                readXmlPresetFile (file, description, out);
}

void readXmlPresetFile (const juce::File& file, const juce::PluginDescription& description,
                        std::vector<VendorPreset>& out)
{
    // A file that fails to load or to parse adds nothing.
    if (const auto root = readSmallXmlFile (file))
        addXmlPresetEntries (*root, file, description, out);
}

void addXmlPresetEntries (const juce::XmlElement& root, const juce::File& file,
                          const juce::PluginDescription& description, std::vector<VendorPreset>& out)
{
    // A root that is itself a Preset becomes entry 0, and its children are not looked at.
    if (hasTagNameIgnoringCase (root, "Preset"))
    {
        addXmlPresetEntry (root, 0, file, description, out);
        return;
    }

    int ordinal = 0;
    // The ordinal counts every "Preset" child, including those that addXmlPresetEntry rejects, so
    // it stays the element's position among the file's Preset elements; children with other tags
    // are not counted.
    for (const auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTagNameIgnoringCase (*child, "Preset"))
            addXmlPresetEntry (*child, ordinal++, file, description, out);
}

void addXmlPresetEntry (const juce::XmlElement& element, int ordinal, const juce::File& file,
                        const juce::PluginDescription& description, std::vector<VendorPreset>& out)
{
    juce::String pluginName;
    // Without a PresetHeader/PluginName pair the plug-in name stays empty, and isSameFamily
    // rejects an empty name, so such an element is never listed.
    if (const auto* header = findChildIgnoringCase (element, "PresetHeader"))
        if (const auto* plugin = findChildIgnoringCase (*header, "PluginName"))
            pluginName = plugin->getAllSubText();

    // When the Name attribute is missing, the file name is used instead.
    const auto name = element.getStringAttribute ("Name", file.getFileNameWithoutExtension());

    if (isSameFamily (pluginName, description.name) && ! isInitOrDefaultName (name))
        out.push_back ({ VendorPresetKind::xmlPreset, file, name, ordinal, {} });
}

juce::String getGoodhertzFolderCode (const juce::String& name)
{
    // The name is reduced to its key first, so letter case, separators and stop words do not
    // matter. For example, "MidSide Matrix" gives "midsidematrix", which reaches the
    // "midsidematrix" row before the "midside" row.
    const auto key = makeNameKey (name);

    for (const auto& row : goodhertzFolderCodes)
        if (key.contains (row.pattern))
            return row.folderCode;

    return {};
}

void findGoodhertzPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description)
{
    // An effect whose name matches no table row has no collection file to read, so nothing is
    // added.
    if (! description.manufacturerName.containsIgnoreCase ("Goodhertz")
        && ! description.name.startsWithIgnoreCase ("Ghz"))
        return;

    const auto folderCode = getGoodhertzFolderCode (description.name);
    if (folderCode.isEmpty())
        return;

    const auto file = below (vantrel::platform::getVendorPresetFolders().allUsersApplicationData,
                             "Goodhertz/" + folderCode + "/PBPresets.json");

    juce::MemoryBlock bytes;
    // The collection is loaded with no cap below the int limit, unlike the 8 MiB cap on XML files.
    if (loadMakerFile (file, std::numeric_limits<int>::max(), bytes))
        readGoodhertzPresets (decodeMakerText (bytes.getData(), bytes.getSize()), folderCode, file, out);
}

void readGoodhertzPresets (const juce::String& jsonText, const juce::String& folderCode, const juce::File& file,
                           std::vector<VendorPreset>& out)
{
    // An empty code would look up an empty JSON key, so nothing is read.
    if (folderCode.isEmpty())
        return;

    const auto root = parseMakerJson (jsonText);
    // The root object holds one member for each folder code, and that member's "sections" array
    // holds the preset arrays. A missing or non-array level ends the read or skips that section
    // quietly.
    const auto* sections = getArrayProperty (root.getProperty (folderCode, {}), "sections");
    if (sections == nullptr)
        return;

    int ordinal = 0;

    for (const auto& section : *sections)
    {
        const auto* presets = getArrayProperty (section, "presets");
        if (presets == nullptr)
            continue;

        for (const auto& preset : *presets)
        {
            const auto name = preset.getProperty ("name", {}).toString();
            const auto values = preset.getProperty ("values", {});

            // A preset needs a name other than an initial or default one and a "values" object.
            // The values travel inside the entry, so applying the preset needs no second read of
            // the file.
            if (! isInitOrDefaultName (name) && values.getDynamicObject() != nullptr)
                out.push_back ({ VendorPresetKind::jsonPreset, file, name, ordinal, values });

            // Incremented for every preset, listed or not, and carried across sections, so the
            // ordinal is the preset's position in the product's whole list.
            ++ordinal;
        }
    }
}
