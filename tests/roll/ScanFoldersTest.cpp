// The settings folder's files and the search folders: "scan-paths.txt", the search path and the
// processor's folder operations.

#include "TestSupport.h"
#include "processor/VantrelProcessor.h"
#include "roll/BundleDiscovery.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

using namespace vantrel::test;

namespace
{
// One row of the parse table: name labels the gtest case, text is the raw file contents, folders
// lists the expected userFolders in order, and useStandardFolders is the expected switch.
struct ParseCase
{
    const char* name;
    const char* text;
    std::vector<const char*> folders;
    // True unless the last "defaults" line that was read set it off; the Empty and
    // CommentsAndBlanks rows show that a file with no switch leaves it on.
    bool useStandardFolders;
};

// Case counts in folder names here: this platform's file names are case-sensitive.
const ParseCase parseCases[] = {
    { "Empty", "", {}, true },
    { "CommentsAndBlanks", "# a comment\r\n   # indented\r\n\r\n   \t \r\n", {}, true },
    { "SwitchWithBlanksAndCase", "  Defaults \t=  OFF  \r\n", {}, false },
    { "LaterSwitchWins", "defaults=off\r\nDEFAULTS = on\r\n", {}, true },
    { "SwitchThenFolders", "defaults=off\n/opt/vst3\n", { "/opt/vst3" }, false },
    { "QuotesAndTrailingSeparators", "  \"/opt/my vst3//\"  \r\n'/srv/plugins/'\r\n",
      { "/opt/my vst3", "/srv/plugins" }, true },
    { "LeadingQuoteOnly", "\"/opt/half", { "/opt/half" }, true },
    { "RootKeepsItsSeparator", "/\r\n", { "/" }, true },
    { "RelativeLinesIgnored", "relative/path\r\nvst3\r\nC:\\VST3\r\n/ok\r\n", { "/ok" }, true },
    { "HomeRelativeIsAbsoluteHere", "~/vst3\r\n", { "~/vst3" }, true },
    { "DuplicatesDropped", "/opt/A\r\n/opt/A/\r\n/opt/a\r\n", { "/opt/A", "/opt/a" }, true },
    { "AnyLineEnds", "/one\r/two\n/three\r\n/four", { "/one", "/two", "/three", "/four" }, true },
    { "OrderKept", "/z\n/a\n/m\n", { "/z", "/a", "/m" }, true },
};

// gtest finds this through argument-dependent lookup, so a failing case is printed by its name
// rather than as the struct's raw bytes.
void PrintTo (const ParseCase& c, std::ostream* os) { *os << c.name; }

// Empty fixture; it only binds ParseCase as the parameter type for TEST_P and
// INSTANTIATE_TEST_SUITE_P.
class ParseScanPaths : public testing::TestWithParam<ParseCase>
{
};

// Turns the expected folders into a juce::StringArray so EXPECT_EQ compares element by element and
// in order; an empty vector gives an empty array.
juce::StringArray toStringArray (const std::vector<const char*>& items)
{
    juce::StringArray result;
    for (auto* item : items)
        result.add (item);
    return result;
}

// Creates the folder under the test home and checks that creation succeeded. The File is still
// returned on failure, so later checks in the test report what went wrong.
juce::File makeFolder (const juce::String& relativePath)
{
    auto folder = getTestHome().getChildFile (relativePath);
    EXPECT_TRUE (folder.createDirectory());
    return folder;
}
} // namespace

// Each row's text is decoded as UTF-8 before parsing. The rows show the rules: quotes and trailing
// separators are stripped, "/" stays "/", and relative or drive-letter lines are dropped.
// Duplicates are compared after normalising and case-sensitively, so "/opt/A/" repeats "/opt/A"
// but "/opt/a" is kept.
TEST_P (ParseScanPaths, ReadsFoldersAndSwitch)
{
    const auto& c = GetParam();
    const auto settings = parseScanPaths (juce::String::fromUTF8 (c.text));
    EXPECT_EQ (settings.userFolders, toStringArray (c.folders));
    EXPECT_EQ (settings.useStandardFolders, c.useStandardFolders);
}

// The lambda names each instance after its row, so every row name must be unique and made only of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ParseScanPaths, testing::ValuesIn (parseCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ScanFolders, NormalisesFolderPaths)
{
    // Outer blanks and one pair of quotes are removed, then trailing separators and blanks are
    // trimmed: "\"/opt/x/ \t/\"" becomes "/opt/x". A drive root or a lone "\\" keeps one
    // separator, so "C:\\\\" becomes "C:\\".
    const std::pair<const char*, const char*> cases[] = {
        { "  \"C:\\VST3\\\\\"  ", "C:\\VST3" },
        { "C:\\", "C:\\" },
        { "C:\\\\", "C:\\" },
        { "D:/", "D:/" },
        { "\\", "\\" },
        { "\\\\server\\share\\", "\\\\server\\share" },
        { "/opt/vst3///", "/opt/vst3" },
        { "'/opt/x'", "/opt/x" },
        { "  /opt/spaced name  ", "/opt/spaced name" },
        { "\"/opt/blank before /\"", "/opt/blank before" },
        { "\"/opt/x/ \t/\"", "/opt/x" },
    };

    // Each failure message names the input that produced it.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (normaliseFolderPath (input), juce::String (expected)) << input;
}

TEST (ScanFolders, WritesTheFileWholeWithItsHeader)
{
    // The exact header written at the top of every file. Each line ends in CRLF, and a blank line
    // closes the header.
    const juce::String header = "# Vantrel - where to look for plug-ins.\r\n"
                                "#\r\n"
                                "# One absolute folder path per line. Lines starting with '#' are ignored.\r\n"
                                "# 'defaults=off' stops the standard VST3 folders being walked as well.\r\n"
                                "#\r\n"
                                "# Edited by the gear in the plug-in's own window; safe to edit by hand.\r\n"
                                "\r\n";
    // A folder name outside ASCII, built from UTF-8 bytes, to check that writing keeps it byte for
    // byte.
    const auto accented = juce::String::fromUTF8 ("/opt/\xc3\xa9t\xc3\xa9");

    struct Case
    {
        ScanFolderSettings settings;
        juce::String expected;
    };

    // The switch is written only when it is off, followed by a blank line. Folders follow one per
    // line, in the order given and not sorted.
    const Case cases[] = {
        { { {}, true }, header },
        { { {}, false }, header + "defaults=off\r\n\r\n" },
        { { { "/opt/b", "/opt/a" }, true }, header + "/opt/b\r\n/opt/a\r\n" },
        { { { accented }, false }, header + "defaults=off\r\n\r\n" + accented + "\r\n" },
    };

    for (const auto& c : cases)
    {
        // Writes the file whole each time, so every case replaces the text left by the previous
        // one.
        changeSearchFolders (c.settings);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (getScanPathsFile().loadFileAsData (bytes));
        // The raw bytes are decoded as UTF-8, so any other encoding or a byte-order mark shows up
        // as a mismatch.
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (text, c.expected);
        EXPECT_EQ (bytes.getSize(), c.expected.getNumBytesAsUTF8());  // no byte-order mark
        // The default is shown by the switch line being absent, never by "defaults=on".
        EXPECT_FALSE (text.contains ("defaults=on"));
        // A round trip: parsing what was written gives back the same settings.
        EXPECT_EQ (parseScanPaths (text).userFolders, c.settings.userFolders);
        EXPECT_EQ (parseScanPaths (text).useStandardFolders, c.settings.useStandardFolders);
    }
}

TEST (ScanFolders, FileIsReadOncePerProcess)
{
    getTestSettingsFolder();
    ASSERT_TRUE (getScanPathsFile().replaceWithText ("defaults=off\n/opt/first\n"));

    auto settings = loadScanFolderSettings();
    EXPECT_FALSE (settings.useStandardFolders);
    EXPECT_EQ (settings.userFolders, juce::StringArray ({ "/opt/first" }));

    // The edit is not seen: after the first read, loadScanFolderSettings keeps returning the
    // settings held in memory.
    ASSERT_TRUE (getScanPathsFile().replaceWithText ("/opt/edited\n"));
    settings = loadScanFolderSettings();
    EXPECT_EQ (settings.userFolders, juce::StringArray ({ "/opt/first" }));
}

TEST (ScanFolders, MissingFileGivesDefaultsAndFailedWriteIsLogged)
{
    // With no file on disk, the defaults are used: standard folders on and no user folders.
    auto settings = loadScanFolderSettings();
    EXPECT_TRUE (settings.useStandardFolders);
    EXPECT_TRUE (settings.userFolders.isEmpty());

    // A folder that is not empty where the file should be: the write fails, memory still changes.
    ASSERT_TRUE (getScanPathsFile().getChildFile ("blocker").create());
    changeSearchFolders ({ { "/opt/kept" }, false });

    // The load returns the settings changed in memory even though the file could not be written.
    settings = loadScanFolderSettings();
    EXPECT_FALSE (settings.useStandardFolders);
    EXPECT_EQ (settings.userFolders, juce::StringArray ({ "/opt/kept" }));
    EXPECT_TRUE (readLogTexts().contains ("scan: FAILED to write " + getScanPathsFile().getFullPathName()));
}

TEST (ScanFolders, StandardFoldersFollowTheVst3Convention)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Order matters: the user's ~/.vst3 comes first, then the two system folders.
    EXPECT_EQ (getStandardVst3Folders(), juce::StringArray (home.getChildFile (".vst3").getFullPathName(),
                                                              "/usr/lib/vst3", "/usr/local/lib/vst3"));
}

TEST (ScanFolders, SearchPathDropsRedundantAndMissingFolders)
{
    const auto a = makeFolder ("plugins/a");
    const auto nested = makeFolder ("plugins/a/nested");
    const auto b = makeFolder ("plugins/b");
    const auto missing = getTestHome().getChildFile ("plugins/missing");

    // Input order is nested, missing, b, a. nested is dropped because it lies inside a, and
    // missing because it does not exist. The survivors keep their input order, giving b then a.
    changeSearchFolders (
        { { nested.getFullPathName(), missing.getFullPathName(), b.getFullPathName(), a.getFullPathName() }, false });

    const auto folders = getSearchFolders();
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0], b);
    EXPECT_EQ (folders[1], a);

    const auto path = getSearchPath();
    ASSERT_EQ (path.getNumPaths(), 2);
    EXPECT_EQ (path[0], b);

    // The standard ~/.vst3 enters once it exists and the switch is on; it comes first.
    const auto userVst3 = makeFolder (".vst3");
    // With the switch on and ~/.vst3 present, the standard folder comes before the user folders.
    changeSearchFolders ({ { a.getFullPathName() }, true });
    const auto withStandard = getSearchFolders();
    ASSERT_GE (withStandard.size(), 2);
    EXPECT_EQ (withStandard.getFirst(), userVst3);
    EXPECT_EQ (withStandard.getLast(), a);

    // No user folders and standard folders off gives an empty folder list and an empty search
    // path.
    changeSearchFolders ({ {}, false });
    EXPECT_TRUE (getSearchFolders().isEmpty());
    EXPECT_EQ (getSearchPath().getNumPaths(), 0);
}

TEST (ScanFolders, BundleIsInSearchFoldersWhenInsideOne)
{
    const juce::Array<juce::File> folders { juce::File ("/opt/vst3"), juce::File ("/srv/Plugins") };

    // A path matches when it equals a folder or lies under it after a separator, so
    // "/opt/vst3-other" is outside "/opt/vst3". The match is case-sensitive, and an empty folder
    // list matches nothing.
    EXPECT_TRUE (isInSearchFolders ("/opt/vst3/Maker/Effect.vst3", folders));
    EXPECT_TRUE (isInSearchFolders ("/opt/vst3", folders));
    EXPECT_TRUE (isInSearchFolders ("/srv/Plugins/Effect.vst3", folders));
    EXPECT_FALSE (isInSearchFolders ("/opt/vst3-other/Effect.vst3", folders));
    EXPECT_FALSE (isInSearchFolders ("/srv/plugins/Effect.vst3", folders));
    EXPECT_FALSE (isInSearchFolders ("/elsewhere/Effect.vst3", {}));
}

TEST (ScanFolderOperations, SnapshotBeforeAnyWalk)
{
    VantrelProcessor processor;
    const auto snapshot = processor.getScanFolderSnapshot();

    EXPECT_EQ (snapshot.standardFolders, getStandardVst3Folders());
    EXPECT_TRUE (snapshot.userFolders.isEmpty());
    EXPECT_TRUE (snapshot.missingFolders.isEmpty());
    EXPECT_TRUE (snapshot.useStandardFolders);
    // -1 means no walk has happened yet; after a walk it holds the number of bundles found.
    EXPECT_EQ (snapshot.bundleCount, -1);
}

TEST (ScanFolderOperations, SetScanFoldersSavesLogsAndForgetsTheWalk)
{
    VantrelProcessor processor;
    const auto existing = makeFolder ("vst/existing");
    const auto missing = getTestHome().getChildFile ("vst/not-there");

    juce::VST3PluginFormat format;
    changeSearchFolders ({ { existing.getFullPathName() }, false });
    // A walk over an existing empty folder sets the count to 0 before the settings change.
    discoverBundles (format);
    ASSERT_EQ (knownBundleCount.load(), 0);

    // The quoted copy with a trailing slash normalises to the same path as the last entry, the
    // relative line is dropped, and the duplicate goes, leaving missing then existing. The log
    // gives the count and the paths joined by " | ".
    processor.setScanFolders ({ "\"" + missing.getFullPathName() + "/\"", "relative/folder",
                                existing.getFullPathName(), missing.getFullPathName() },
                              false);

    const juce::StringArray expectedFolders (missing.getFullPathName(), existing.getFullPathName());
    EXPECT_EQ (parseScanPaths (getScanPathsFile().loadFileAsString()).userFolders, expectedFolders);
    EXPECT_TRUE (readLogTexts().contains ("scan: folders set - standard folders off, 2 added: "
                                          + expectedFolders.joinIntoString (" | ")));

    auto snapshot = processor.getScanFolderSnapshot();
    EXPECT_EQ (snapshot.userFolders, expectedFolders);
    EXPECT_FALSE (snapshot.useStandardFolders);

    // The missing folder stays in the settings, and the next walk reports it.
    discoverBundles (format);
    snapshot = processor.getScanFolderSnapshot();
    EXPECT_EQ (snapshot.bundleCount, 0);
    // The missing folder is kept in the settings and reported by the walk as the last entry of
    // missingFolders.
    EXPECT_EQ (snapshot.missingFolders.indexOf (missing.getFullPathName()), snapshot.missingFolders.size() - 1);
    EXPECT_FALSE (snapshot.missingFolders.contains (existing.getFullPathName()));

    processor.setScanFolders ({}, true);
    // With no folders, the log line ends at "0 added" with no list.
    EXPECT_TRUE (readLogTexts().contains ("scan: folders set - standard folders on, 0 added"));
}

// The processor's operations end in a re-walk job, which may already have walked again when the
// test looks; the forgetting itself is tested here, without a processor.
TEST (ScanFolders, SavingSettingsOrForgettingMakesTheNextDiscoveryWalk)
{
    juce::VST3PluginFormat format;
    const auto folder = makeFolder ("vst");
    ASSERT_TRUE (folder.getChildFile ("One.vst3").createDirectory());

    changeSearchFolders ({ { folder.getFullPathName() }, false });
    // -1 shows that changeSearchFolders dropped any cached walk. discoverBundles then walks and
    // caches its result until the cache is dropped again.
    EXPECT_EQ (knownBundleCount.load(), -1);
    EXPECT_EQ (discoverBundles (format).size(), 1);
    EXPECT_EQ (knownBundleCount.load(), 1);

    ASSERT_TRUE (folder.getChildFile ("Two.vst3").createDirectory());
    // Two.vst3 is not seen: the cached list from the first walk is returned.
    EXPECT_EQ (discoverBundles (format).size(), 1);  // cached

    forgetDiscoveredBundles();
    EXPECT_EQ (knownBundleCount.load(), -1);
    EXPECT_EQ (discoverBundles (format).size(), 2);

    ASSERT_TRUE (folder.getChildFile ("Three.vst3").createDirectory());
    // Saving the same settings again still drops the cache, so Three.vst3 is found.
    changeSearchFolders ({ { folder.getFullPathName() }, false });
    EXPECT_EQ (knownBundleCount.load(), -1);
    EXPECT_EQ (discoverBundles (format).size(), 3);
}

TEST (ScanFolderOperations, RewalkIsLogged)
{
    VantrelProcessor processor;
    // An explicit re-walk request is logged with its own line.
    processor.rewalkFolders();
    EXPECT_TRUE (readLogTexts().contains ("scan: re-walking the folders on request"));
}
