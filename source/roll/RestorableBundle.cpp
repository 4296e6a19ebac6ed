#include "RestorableBundle.h"

#include "Quarantine.h"
#include "platform/Platform.h"

namespace
{
constexpr size_t longestPathBytes = 4096;

// The bundle, or a bundle that holds it, is on the quarantine list under this spelling.
bool isInQuarantinedBundle (const juce::File& bundle)
{
    for (auto file = bundle;; file = file.getParentDirectory())
    {
        if ((file == bundle || file.hasFileExtension (".vst3")) && isQuarantined (file.getFullPathName()))
            return true;

        if (file.getParentDirectory() == file)
            return false;
    }
}
} // namespace

juce::String findRestoreRefusal (const juce::String& bundlePath, const juce::Array<juce::File>& searchFolders)
{
    const juce::String outside ("Not loaded: it lies outside the folders Vantrel searches for VST3s.");

    // juce::File would read a relative path from the working folder. No system opens a path longer
    // than the limit, and the tests below take a hostile one apart component by component.
    if (! juce::File::isAbsolutePath (bundlePath) || bundlePath.getNumBytesAsUTF8() > longestPathBytes)
        return outside;

    const juce::File bundle (bundlePath);
    const auto realPath = vantrel::platform::getCanonicalPath (bundle);

    // The spellings a quarantine line may have: discovery writes the walk's, which for a bundle
    // found by its real path is the folder's path followed by the rest of the real one.
    juce::Array<juce::File> spellings { bundle };
    bool inside = false;

    if (realPath.isNotEmpty())
        spellings.addIfNotAlreadyThere (juce::File (realPath));

    for (const auto& folder : searchFolders)
    {
        if (bundle.isAChildOf (folder))
        {
            inside = true;
            continue;
        }

        const auto realFolder = vantrel::platform::getCanonicalPath (folder);

        if (realPath.isNotEmpty() && realFolder.isNotEmpty() && juce::File (realPath).isAChildOf (juce::File (realFolder)))
        {
            inside = true;
            spellings.addIfNotAlreadyThere (
                folder.getChildFile (juce::File (realPath).getRelativePathFrom (juce::File (realFolder))));
        }
    }

    if (! inside)
        return outside;

    for (const auto& spelling : spellings)
        if (isInQuarantinedBundle (spelling))
            return "Not loaded: it is quarantined, since cataloguing it took the host down. Delete its line from "
                   "scan-quarantine.txt in Vantrel's settings folder to retry it.";

    return {};
}
