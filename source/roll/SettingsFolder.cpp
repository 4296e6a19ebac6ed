/*
 * Locates the settings folder and its files, and writes them so that a failed write leaves the old
 * file: text is encoded in memory with CR LF line ends, written to a hidden temporary file beside
 * the target, checked for its full size on disk, and only then moved over the target. Fingerprints
 * turn the platform's file stamp into the identifier, size and nanosecond time that reveal another
 * process's write.
 */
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

SettingsFileFingerprint getSettingsFileFingerprint (const juce::File& file)
{
    const auto stamp = vantrel::platform::getFileStamp (file);

    // A missing file yields the default fingerprint, which equals that of any other missing file.
    if (! stamp.has_value())
        return {};

    return { stamp->identifier, stamp->size, stamp->modifiedNs };
}

namespace
{
// Unlike File::replaceWithText, a temporary file that was not written completely (a full disk)
// never replaces the old file. A short write does not always set the stream's status, so the size
// on disk is what counts.
bool writeThroughTemporary (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    // The hidden temporary file sits beside the target, so the final replacement stays within one
    // folder.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! out.write (data, size))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) size)
        return false;

    // The temporary file is deleted when it goes out of scope, so each early false return leaves
    // the target untouched.
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeSettingsFile (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // The text goes through memory first, so the size check in writeThroughTemporary knows exactly
    // how many bytes must land on disk.
    bytes.writeText (text, false, false, "\r\n");
    return writeThroughTemporary (file, bytes.getData(), bytes.getDataSize());
}

bool writeSettingsFileBytes (const juce::File& file, const void* data, size_t size)
{
    return writeThroughTemporary (file, data, size);
}
