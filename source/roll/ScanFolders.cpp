/*
 * Keeps the user's scan-folder settings as one process-wide copy, read lazily from scan-paths.txt
 * under a lock and replaced whole on save, with a parser and a formatter that turn the file's text
 * into settings and back. Folder paths are normalised and deduplicated under the platform's case
 * rule before they are kept. getSearchPath joins the standard folders (when switched on) to the
 * user's and drops redundant and missing ones. isInSearchFolders then tests a bundle path against
 * that list: it compares raw bytes when the path is a normal absolute path on a case-sensitive "/"
 * system, and goes through juce::File otherwise.
 */
#include "ScanFolders.h"

#include "AsciiText.h"
#include "SettingsFolder.h"
#include "../platform/Platform.h"
#include "../platform/RegularFile.h"
#include "../processor/BoundedParsing.h"
#include "../processor/DiagnosticLog.h"

#include <algorithm>

namespace
{
// All three are guarded by this lock; the loaded flag keeps the file to one read per process, and
// a save sets it so that a later load cannot bring back older text.
juce::CriticalSection scanFolderSettingsLock;
ScanFolderSettings scanFolderSettings;
bool scanFolderSettingsLoaded = false;

// Folder names compare as the platform's file names do: case counts on Linux, not on Windows.
bool isSameFolderPath (const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.equalsIgnoreCase (b);
}

bool containsFolder (const juce::StringArray& folders, const juce::String& folder)
{
    for (const auto& f : folders)
        if (isSameFolderPath (f, folder))
            return true;

    return false;
}
} // namespace

juce::String normaliseFolderPath (const juce::String& path)
{
    auto result = path.trim().unquoted().trim();

    // Blanks left before the separators go too: the file's lines are read trimmed, and the folder
    // must read back as it was written.
    while (result.length() > 1
           && (result.endsWithChar ('\\') || result.endsWithChar ('/')
               || juce::CharacterFunctions::isWhitespace (result.getLastCharacter()))
           && ! result.endsWith (":\\") && ! result.endsWith (":/"))
        result = result.dropLastCharacters (1);

    return result;
}

juce::StringArray keepAbsoluteDistinctFolders (const juce::StringArray& folders)
{
    juce::StringArray kept;

    for (const auto& folder : folders)
    {
        const auto normalised = normaliseFolderPath (folder);

        // A path that normalising left empty is not absolute and is dropped; when two entries
        // differ only in case on a case-insensitive system, the first spelling is kept.
        if (juce::File::isAbsolutePath (normalised) && ! containsFolder (kept, normalised))
            kept.add (normalised);
    }

    return kept;
}

ScanFolderSettings parseScanPaths (const juce::String& text)
{
    ScanFolderSettings settings;
    juce::StringArray lines;
    lines.addLines (makeValidText (text));

    juce::StringArray folderLines;

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Blanks are removed only for the switch test, so " defaults = OFF " is recognised; every
        // other line keeps its inner spaces. When both switches appear, the last one wins.
        const auto squeezed = line.removeCharacters (" \t");

        if (squeezed.equalsIgnoreCase ("defaults=off"))
            settings.useStandardFolders = false;
        else if (squeezed.equalsIgnoreCase ("defaults=on"))
            settings.useStandardFolders = true;
        else
            folderLines.add (line);
    }

    settings.userFolders = keepAbsoluteDistinctFolders (folderLines);
    return settings;
}

juce::String formatScanPaths (const ScanFolderSettings& settings)
{
    juce::StringArray lines { "# Vantrel - where to look for plug-ins.",
                              "#",
                              "# One absolute folder path per line. Lines starting with '#' are ignored.",
                              "# 'defaults=off' stops the standard VST3 folders being walked as well.",
                              "#",
                              "# Edited by the gear in the plug-in's own window; safe to edit by hand.",
                              "" };

    // "defaults=on" is never written, because the parser already takes the standard folders as on
    // when no switch line is present.
    if (! settings.useStandardFolders)
        lines.addArray ({ "defaults=off", "" });

    lines.addArray (settings.userFolders);

    // The final "\n" ends the last folder line; writeSettingsFile later turns each "\n" into CR
    // LF.
    return lines.joinIntoString ("\n") + "\n";
}

ScanFolderSettings loadScanFolderSettings()
{
    const juce::ScopedLock sl (scanFolderSettingsLock);

    if (! scanFolderSettingsLoaded)
    {
        // The flag is set before the read, so a missing file also counts as loaded and the
        // defaults (standard folders on, no user folders) hold for the rest of the process.
        scanFolderSettingsLoaded = true;
        const auto file = getScanPathsFile();

        if (file.existsAsFile())
            scanFolderSettings = parseScanPaths (vantrel::platform::loadRegularFileAsString (file));
    }

    // A copy is returned, so the caller can use it after the lock is released.
    return scanFolderSettings;
}

void saveScanFolderSettings (const ScanFolderSettings& settings)
{
    {
        const juce::ScopedLock sl (scanFolderSettingsLock);
        // Memory changes before the file is written, so the new folders hold in this process even
        // when the write fails; that failure is only logged.
        scanFolderSettings = settings;
        scanFolderSettingsLoaded = true;
    }

    const auto file = getScanPathsFile();

    if (! writeSettingsFile (file, formatScanPaths (settings)))
        logLine ("scan: FAILED to write " + file.getFullPathName());
}

juce::StringArray getStandardVst3Folders()
{
    return vantrel::platform::getStandardVst3Folders();
}

juce::FileSearchPath getSearchPath()
{
    const auto settings = loadScanFolderSettings();
    juce::FileSearchPath path;

    if (settings.useStandardFolders)
        for (const auto& folder : getStandardVst3Folders())
            path.add (juce::File (folder));

    for (const auto& folder : settings.userFolders)
        path.add (juce::File (folder));

    // Folders lying inside another listed folder go first, then folders that do not exist, so the
    // walk never visits a bundle twice through nested folders.
    path.removeRedundantPaths();
    path.removeNonExistentPaths();
    return path;
}

juce::Array<juce::File> getSearchFolders()
{
    const auto path = getSearchPath();
    juce::Array<juce::File> folders;

    for (int i = 0; i < path.getNumPaths(); ++i)
        folders.add (path[i]);

    return folders;
}

namespace
{
// A path that juce::File keeps as it is on a system of "/" separators: absolute, without doubled
// separators, "." or ".." components or a trailing separator.
bool isNormalAbsolutePath (std::string_view path) noexcept
{
    // "/a/b" passes; "/a//b", "/a/./b", "/a/../b" and "/a/" do not, since juce::File would rewrite
    // them and a byte comparison would then disagree with it.
    if (path.empty() || path[0] != '/')
        return false;

    if (path.size() == 1)
        return true;

    if (path.back() == '/')
        return false;

    // For "/a/b" the loop reads "a" (start 1, end 2), then "b" (start 3, end 4), and stops when
    // start becomes 5; a missing separator counts as the end of the path.
    for (size_t start = 1; start <= path.size();)
    {
        const auto end = std::min (path.find ('/', start), path.size());
        const auto component = path.substr (start, end - start);

        if (component.empty() || component == "." || component == "..")
            return false;

        start = end + 1;
    }

    return true;
}

// Whether the path can be compared as text: where juce::File would neither change it nor ignore case.
bool comparesAsText (std::string_view path) noexcept
{
    // Only when all three hold can two spellings of one folder not exist, so that comparing bytes
    // gives the same answer as comparing files.
    return juce::File::getSeparatorChar() == '/' && juce::File::areFileNamesCaseSensitive() && isNormalAbsolutePath (path);
}

// A folder holds the bundle when it is the bundle or its path and a separator begin the bundle's.
bool isInFoldersAsText (std::string_view path, const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
    {
        const auto folderPath = asciitext::bytesOf (folder.getFullPathName());

        if (folderPath.empty())
            continue;

        // "/" holds every path accepted here, since each begins with "/"; the separator check
        // keeps "/plug" from holding "/plugins/x.vst3".
        if (folderPath == path || folderPath == "/"
            || (path.size() > folderPath.size() && path.compare (0, folderPath.size(), folderPath) == 0
                && path[folderPath.size()] == '/'))
            return true;
    }

    return false;
}

bool isInFoldersAsFiles (const juce::String& bundlePath, const juce::Array<juce::File>& folders)
{
    const juce::File bundle (bundlePath);

    for (const auto& folder : folders)
        if (bundle == folder || bundle.isAChildOf (folder))
            return true;

    return false;
}
} // namespace

bool isInSearchFoldersUtf8 (std::string_view bundlePathUtf8, const juce::Array<juce::File>& folders)
{
    if (comparesAsText (bundlePathUtf8))
        return isInFoldersAsText (bundlePathUtf8, folders);

    // The bytes are decoded as UTF-8 only on this path; the text path never builds a juce::String
    // for the bundle.
    return isInFoldersAsFiles (juce::String::fromUTF8 (bundlePathUtf8.data(), (int) bundlePathUtf8.size()), folders);
}

bool isInSearchFolders (const juce::String& bundlePath, const juce::Array<juce::File>& folders)
{
    if (const auto path = asciitext::bytesOf (bundlePath); comparesAsText (path))
        return isInFoldersAsText (path, folders);

    return isInFoldersAsFiles (bundlePath, folders);
}
