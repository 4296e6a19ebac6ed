#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One indexed .vstpreset file.
struct VstPresetEntry
{
    juce::File file;
    juce::String classId;    // the 32 characters of the class ID in the file's header, never empty
    juce::String folderName; // the name of the folder that holds the file
};

// A copy of the process-wide index of .vstpreset files, walked once on the first call.
std::vector<VstPresetEntry> getVstPresetIndex();

// The preset roots that the index walks, in search order.
juce::Array<juce::File> getVstPresetRoots();

// Every .vstpreset file below the roots, in the order of one FolderWalk over them all, without
// initial or default names or unreadable headers. The index is this, taken once.
std::vector<VstPresetEntry> collectVstPresetEntries (const juce::Array<juce::File>& roots);

// Every file matching wildcard below folder, in the order of a FolderWalk (FolderWalk.h): depth
// first, following symbolic links but entering no folder twice. On a pool thread whose job is asked
// to exit, the files found until then. The vendors' preset folders are walked this way.
juce::Array<juce::File> findFilesBelow (const juce::File& folder, const juce::String& wildcard);

// Adds folder's "VST3 Presets" child to the roots when it is an existing folder not yet listed.
void addPresetRoot (juce::Array<juce::File>& roots, const juce::File& folder);

// Adds folder itself to the roots on the same terms.
void addPresetFolder (juce::Array<juce::File>& roots, const juce::File& folder);

// The class ID in a .vstpreset header: empty when the file holds fewer than 40 bytes or is no
// VST3 preset.
juce::String readPresetClassId (const juce::File& file);
juce::String getPresetClassId (const void* bytes, size_t size);

// The normalised key of a product or folder name: lower case, separators and stop words dropped.
juce::String makeNameKey (const juce::String& name);

// Whether two names name the same product family.
bool isSameFamily (const juce::String& a, const juce::String& b);
