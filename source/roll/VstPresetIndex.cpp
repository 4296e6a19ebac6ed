/*
 * Builds and serves the process-wide index of .vstpreset files, and holds the name matching that
 * the vendor-preset finders share. getVstPresetIndex walks the roots from getVstPresetRoots once,
 * under a lock, and reads each file's 40-byte header for its class ID. It keeps the result only
 * when the walk ran to its end. makeNameKey and isSameFamily reduce product and folder names to
 * keys that can be compared.
 */
#include "VstPresetIndex.h"

#include "FolderWalk.h"
#include "StateSnapshot.h"
#include "platform/Platform.h"
#include "platform/RegularFile.h"

#include <optional>
#include <vector>

namespace
{
// The header layout checked here: the "VST3" tag in the first 4 bytes, then 32 hexadecimal
// characters from offset 8, ending exactly at byte 40.
constexpr int presetHeaderSize = 40;
constexpr int classIdOffset = 8;
constexpr int classIdLength = 32;

// The index and its built flag are read and written only while vstPresetIndexLock is held.
juce::CriticalSection vstPresetIndexLock;
std::vector<VstPresetEntry> vstPresetIndex;
bool vstPresetIndexBuilt = false;

// The 32 bytes must be ASCII hexadecimal digits: anything else is no class ID, and a byte that
// starts a multi-byte sequence must not make a decoder read past the header.
juce::String classIdFromHeader (const char* header)
{
    if (std::memcmp (header, "VST3", 4) != 0)
        return {};

    const auto* classId = header + classIdOffset;

    for (int i = 0; i < classIdLength; ++i)
        if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) classId[i]) < 0)
            return {};

    // Built from exactly 32 bytes, which the loop above has shown to be single-byte hexadecimal
    // digits.
    return juce::String (classId, (size_t) classIdLength);
}

const juce::StringArray& getNameKeyStopWords()
{
    // Whole tokens dropped from name keys after lower-casing. For example, "Pro-Q 3 (Mono)" splits
    // into pro, q, 3 and mono, and keys to "proq3".
    static const juce::StringArray words { "mono",      "stereo", "lite",   "live",    "x64",     "vst3",
                                           "plugin",    "component", "setup", "setups", "library", "ghz" };
    return words;
}

// Every root in one walk, so a folder that two roots reach is indexed once; none once stopped.
std::optional<std::vector<VstPresetEntry>> collectEntries (const juce::Array<juce::File>& roots,
                                                           std::function<bool()> shouldStop)
{
    std::vector<VstPresetEntry> entries;
    // One FolderWalk serves all the roots, so its record of folders already entered spans every
    // root.
    FolderWalk walk (std::move (shouldStop));

    for (const auto& root : roots)
    {
        walk.walkFiles (root, "*.vstpreset", [&] (const juce::File& file)
        {
            if (isInitOrDefaultName (file.getFileNameWithoutExtension()))
                return;

            if (auto classId = readPresetClassId (file); classId.isNotEmpty())
                entries.push_back ({ file, std::move (classId), file.getParentDirectory().getFileName() });
        });
    }

    if (walk.wasStopped())
        return std::nullopt;

    return entries;
}
} // namespace

juce::Array<juce::File> findFilesBelow (const juce::File& folder, const juce::String& wildcard)
{
    juce::Array<juce::File> files;
    FolderWalk (isCurrentJobAskedToExit)
        .walkFiles (folder, wildcard, [&files] (const juce::File& file) { files.add (file); });
    return files;
}

std::vector<VstPresetEntry> getVstPresetIndex()
{
    // The lock is held for the whole first walk, so other callers wait and then receive the built
    // index instead of walking again.
    const juce::ScopedLock sl (vstPresetIndexLock);

    if (! vstPresetIndexBuilt)
    {
        // A pool job asked to exit leaves the index unbuilt: the next caller walks the whole way.
        auto entries = collectEntries (getVstPresetRoots(), isCurrentJobAskedToExit);
        // When the walk is cancelled, this caller gets an empty list and the flag stays false.
        if (! entries.has_value())
            return {};

        vstPresetIndex = std::move (*entries);
        vstPresetIndexBuilt = true;
    }

    return vstPresetIndex;
}

juce::Array<juce::File> getVstPresetRoots()
{
    juce::Array<juce::File> roots;

    // The order here is the search order. The platform's own folders come first. Next come the
    // "VST3 Presets" children of the user and common documents and application-data folders, then
    // that child of ~/Documents. Last comes that child of CommonProgramFiles, when the variable
    // holds an absolute path. A folder already listed is not added twice.
    for (const auto& folder : vantrel::platform::getNativeVstPresetFolders())
        addPresetFolder (roots, folder);

    for (const auto location : { juce::File::userDocumentsDirectory, juce::File::commonDocumentsDirectory,
                                 juce::File::userApplicationDataDirectory,
                                 juce::File::commonApplicationDataDirectory })
        addPresetRoot (roots, juce::File::getSpecialLocation (location));

    addPresetRoot (roots, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents"));

    const auto commonProgramFiles = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
    if (commonProgramFiles.isNotEmpty() && juce::File::isAbsolutePath (commonProgramFiles))
        addPresetRoot (roots, juce::File (commonProgramFiles));

    return roots;
}

std::vector<VstPresetEntry> collectVstPresetEntries (const juce::Array<juce::File>& roots)
{
    // Walks with no stop function and touches neither the lock nor the index, so every call walks
    // again.
    return *collectEntries (roots, {});
}

void addPresetFolder (juce::Array<juce::File>& roots, const juce::File& folder)
{
    // A folder is kept only if it exists, and duplicates are compared as File paths.
    if (folder.isDirectory() && ! roots.contains (folder))
        roots.add (folder);
}

void addPresetRoot (juce::Array<juce::File>& roots, const juce::File& folder)
{
    // A folder that is not one (an empty path) has no child to look at.
    if (folder == juce::File())
        return;

    addPresetFolder (roots, folder.getChildFile ("VST3 Presets"));
}

juce::String readPresetClassId (const juce::File& file)
{
    const auto stream = vantrel::platform::openRegularFile (file);
    if (stream == nullptr)
        return {};

    char header[presetHeaderSize] = {};
    // A short read, under 40 bytes, gives no class ID.
    if (stream->read (header, presetHeaderSize) < presetHeaderSize)
        return {};

    return classIdFromHeader (header);
}

juce::String getPresetClassId (const void* bytes, size_t size)
{
    // Null or fewer than 40 bytes gives no class ID, so classIdFromHeader never reads past the
    // buffer.
    if (bytes == nullptr || size < (size_t) presetHeaderSize)
        return {};

    return classIdFromHeader (static_cast<const char*> (bytes));
}

juce::String makeNameKey (const juce::String& name)
{
    juce::StringArray tokens;
    // Splits on spaces and the listed punctuation; any empty tokens this makes are skipped below.
    tokens.addTokens (name.toLowerCase(), " -_/\\.()[]{}", {});

    const auto& stopWords = getNameKeyStopWords();
    juce::String key;

    for (const auto& token : tokens)
        if (token.isNotEmpty() && ! stopWords.contains (token))
            key << token.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");

    return key;
}

bool isSameFamily (const juce::String& a, const juce::String& b)
{
    const auto ka = makeNameKey (a);
    const auto kb = makeNameKey (b);

    // A name whose key is empty, such as one made only of stop words, matches nothing, not even
    // itself.
    if (ka.isEmpty() || kb.isEmpty())
        return false;

    if (ka == kb)
        return true;

    const auto& shorter = ka.length() <= kb.length() ? ka : kb;
    const auto& longer = ka.length() <= kb.length() ? kb : ka;
    // Otherwise the shorter key must have at least 6 characters and appear inside the longer one.
    // For example, "Deep Reverb" (key "deepreverb") matches "mydeepreverb2", but "Pro-Q" (key
    // "proq", 4 characters) matches only an equal key.
    return shorter.length() >= 6 && longer.contains (shorter);
}
