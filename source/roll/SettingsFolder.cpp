#include "SettingsFolder.h"

#include "../platform/Platform.h"

juce::File getSettingsFolder()
{
    return vantrel::platform::getUserApplicationDataFolder().getChildFile ("Qelm Vantrel");
}

juce::File getCatalogueFile() { return getSettingsFolder().getChildFile ("plugin-cache.xml"); }

juce::File getInflightFile() { return getCatalogueFile().getSiblingFile ("scan-inflight.txt"); }

juce::File getStrikesFile() { return getCatalogueFile().getSiblingFile ("scan-strikes.txt"); }

juce::File getQuarantineFile() { return getCatalogueFile().getSiblingFile ("scan-quarantine.txt"); }

juce::File getScanPathsFile() { return getCatalogueFile().getSiblingFile ("scan-paths.txt"); }

bool writeSettingsFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();

    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    // Unlike File::replaceWithText, a temporary file that was not written completely (a full disk)
    // never replaces the old file. A short write does not always set the stream's status, so the
    // size on disk is what counts.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
