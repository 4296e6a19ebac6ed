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

namespace
{
// Unlike File::replaceWithText, a temporary file that was not written completely (a full disk)
// never replaces the old file.
template <typename Write> bool writeThroughTemporary (const juce::File& file, Write&& write)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! write (out))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeSettingsFile (const juce::File& file, const juce::String& text)
{
    return writeThroughTemporary (file, [&text] (juce::OutputStream& out)
                                  { return out.writeText (text, false, false, "\r\n"); });
}

bool writeSettingsFileBytes (const juce::File& file, const void* data, size_t size)
{
    return writeThroughTemporary (file, [&] (juce::OutputStream& out) { return out.write (data, size); });
}
