#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// How a maker's own preset is stored, and so how it is applied. Never stored itself.
enum class VendorPresetKind
{
    nksPreset = 0,           // an ".nksf" file whose "PCHK" chunk holds the VST3 states
    parameterListPreset = 1, // an XML file whose root attributes name parameters and values
    xmlPreset = 2,           // one "Preset" element of an XML preset file
    jsonPreset = 3           // one preset of a JSON collection, its values carried along
};

// One preset in another maker's own format found on disk for a hosted effect.
struct VendorPreset
{
    VendorPresetKind kind = VendorPresetKind::nksPreset;
    juce::File file;
    juce::String name;
    int index = 0;     // the "Preset" element's ordinal, or the preset's ordinal in a JSON file
    juce::var values;  // a JSON preset's "values" object; void for the other kinds
};

// A copy of the effect's vendor presets: found on disk on the first call for the effect (its
// bundle path and name, in any letter case), then from the process-wide cache.
std::vector<VendorPreset> getVendorPresets (const juce::PluginDescription& description);

void findArturiaPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description);
void findValhallaPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description);
void findWavesPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description);
void findGoodhertzPresets (std::vector<VendorPreset>& out, const juce::PluginDescription& description);

// The folders directly inside root whose names are of the effect's family.
std::vector<juce::File> findProductFolders (const juce::File& root, const juce::PluginDescription& description);

// The parsed document of a file of 1 byte to 8 MiB, or null.
std::unique_ptr<juce::XmlElement> readSmallXmlFile (const juce::File& file);

// The same for a file's bytes already in memory.
std::unique_ptr<juce::XmlElement> parseSmallXml (const void* data, size_t size);

// Lists the file's "Preset" elements that belong to the effect.
void readXmlPresetFile (const juce::File& file, const juce::PluginDescription& description,
                        std::vector<VendorPreset>& out);

// readXmlPresetFile on a document already parsed: the root itself when it is a "Preset", else its
// "Preset" children.
void addXmlPresetEntries (const juce::XmlElement& root, const juce::File& file,
                          const juce::PluginDescription& description, std::vector<VendorPreset>& out);

// Lists one "Preset" element when its plug-in name is of the effect's family and its name is no
// initial or default name.
void addXmlPresetEntry (const juce::XmlElement& element, int ordinal, const juce::File& file,
                        const juce::PluginDescription& description, std::vector<VendorPreset>& out);

// The Goodhertz folder code (and JSON key) for an effect's name, or empty.
juce::String getGoodhertzFolderCode (const juce::String& name);

// Lists the presets of one product in the text of a "PBPresets.json" collection.
void readGoodhertzPresets (const juce::String& jsonText, const juce::String& folderCode, const juce::File& file,
                           std::vector<VendorPreset>& out);
