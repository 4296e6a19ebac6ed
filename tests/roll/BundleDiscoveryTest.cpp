// Discovery over real folder trees: what is walked, counted, listed, skipped and logged.

#include "TestSupport.h"
#include "roll/BundleDiscovery.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

#include <future>
#include <thread>

using namespace vantrel::test;

namespace
{
// Creates the bundle folder and its parents, records a failure without stopping the test, and
// returns the path.
juce::File makeBundle (const juce::File& root, const juce::String& relativePath)
{
    const auto bundle = root.getChildFile (relativePath);
    EXPECT_TRUE (bundle.createDirectory());
    return bundle;
}

// Discovery on a thread of its own; none when it has not finished in time (it is left running).
std::optional<juce::StringArray> discoverWithin (int milliseconds)
{
    // The promise is shared with the thread, so it stays alive if the test returns first.
    auto walked = std::make_shared<std::promise<juce::StringArray>>();
    auto future = walked->get_future();

    std::thread ([walked]
    {
        juce::VST3PluginFormat format;
        walked->set_value (discoverBundles (format));
    }).detach();

    // A walk that never ends then fails the caller's check instead of hanging the test.
    if (future.wait_for (std::chrono::milliseconds (milliseconds)) != std::future_status::ready)
        return std::nullopt;

    return future.get();
}
} // namespace

TEST (BundleDiscovery, OwnBundleTest)
{
    // A path is its own bundle when any folder in it ends in "vantrel.vst3" in any case, including
    // paths inside that bundle. Vantrel2.vst3, a folder named Vantrel without the extension, and
    // other bundles under such a folder are not.
    const std::pair<const char*, bool> cases[] = {
        { "/home/u/.vst3/Vantrel.vst3", true },
        { "/home/u/.vst3/vantrel.VST3", true },
        { "/home/u/.vst3/Vantrel.vst3/Contents/x86_64-linux/Vantrel.so", true },
        { "C:\\Program Files\\Common Files\\VST3\\Vantrel.vst3\\Contents", true },
        { "/opt/vst3/MyVantrel.vst3", true },
        { "/opt/vst3/Vantrel2.vst3", false },
        { "/opt/vst3/Vantrel", false },
        { "/opt/Vantrel/Other.vst3", false },
    };

    for (const auto& [path, own] : cases)
        EXPECT_EQ (isOwnBundle (path), own) << path;
}

TEST (BundleDiscovery, BlacklistTestsTheFileNameBeginning)
{
    // Only the start of the bundle's own name counts, in any case and with any path separator. The
    // same word later in the name, in a parent folder, or spelled with a space ("Wave Shell") is
    // not blacklisted.
    const std::pair<const char*, bool> cases[] = {
        { "/opt/vst3/WaveShell1-VST3 14.0_x64.vst3", true },
        { "/opt/vst3/Groove Agent SE.vst3", true },
        { "/opt/vst3/HALion 7.vst3", true },
        { "/opt/vst3/halion sonic.vst3", true },
        { "/opt/vst3/Retrologue 2.vst3", true },
        { "/opt/vst3/Padshop 2.vst3", true },
        { "/opt/vst3/BACKBONE.vst3", true },
        { "C:\\VST3\\HALion 7.vst3", true },
        { "/opt/vst3/My HALion.vst3", false },
        { "/opt/HALion Folder/Effect.vst3", false },
        { "/opt/vst3/Wave Shell.vst3", false },
    };

    for (const auto& [path, blacklisted] : cases)
        EXPECT_EQ (isBlacklistedBundle (path), blacklisted) << path;
}

TEST (BundleDiscovery, WalksCountsAndSkips)
{
    const auto root = getTestHome().getChildFile ("plugins");
    const auto quarantined = root.getChildFile ("Flaky.vst3");
    const auto ownQuarantined = root.getChildFile ("Maker B/Vantrel.vst3");

    makeBundle (root, "Maker A/Alpha.vst3");
    makeBundle (root, "Maker A/Deeper/Beta.vst3");
    makeBundle (root, "Maker A/Alpha.vst3/Contents/Inner.vst3");  // inside a bundle: never reported
    makeBundle (root, "Gamma.vst3");
    makeBundle (root, "Vantrel.vst3");
    makeBundle (root, "HALion Sonic.vst3");
    makeBundle (root, "halion 7.vst3");
    makeBundle (root, "My HALion.vst3");
    makeBundle (root, "Maker B/WaveShell1-VST3 14.0_x64.vst3");
    makeBundle (root, "Flaky.vst3");
    makeBundle (root, "Maker B/Vantrel.vst3");
    ASSERT_TRUE (root.getChildFile ("Maker A/readme.txt").create());

    getTestSettingsFolder();
    // The quarantine file lists Flaky and the Maker B copy of Vantrel, separated by CRLF.
    ASSERT_TRUE (getQuarantineFile().replaceWithText (quarantined.getFullPathName() + "\r\n"
                                                      + ownQuarantined.getFullPathName()));

    // The nested folder is dropped from the search path, so its bundles are walked once.
    const auto missing = getTestHome().getChildFile ("not-there");
    const auto other = getTestHome().getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());
    changeSearchFolders ({ { root.getChildFile ("Maker A").getFullPathName(), missing.getFullPathName(),
                                root.getFullPathName(), other.getFullPathName() },
                              false });

    juce::VST3PluginFormat format;
    // Eleven folders were made; Inner sits inside Alpha and is not returned, leaving ten.
    const auto walked = format.searchPathsForPlugins (getSearchPath(), true, false);
    ASSERT_EQ (walked.size(), 10);

    const auto bundles = discoverBundles (format);

    juce::StringArray expectedBundles;
    juce::StringArray expectedSkips;
    for (const auto& path : walked)
    {
        const auto name = juce::File (path).getFileName();
        // Four bundles are kept. Of the other six, the root Vantrel.vst3 is dropped without a log
        // line. The five others are logged as blacklisted: the two HALion bundles, WaveShell, the
        // quarantined Flaky, and the quarantined Maker B Vantrel. Inserting at 0 makes the
        // expected skip lines run in reverse walk order.
        if (name == "Alpha.vst3" || name == "Beta.vst3" || name == "Gamma.vst3" || name == "My HALion.vst3")
            expectedBundles.add (path);
        else if (path != root.getChildFile ("Vantrel.vst3").getFullPathName())
            expectedSkips.insert (0, "scan: skipping blacklisted bundle (hangs enumeration): " + path);
    }

    EXPECT_EQ (bundles, expectedBundles);
    // The count is every bundle walked, ten, not the four returned.
    EXPECT_EQ (knownBundleCount.load(), 10);

    // Two folders: Maker A lies inside root and is dropped, and the missing folder is left out.
    // The expected log is this line first, then the skips, then the summary.
    juce::StringArray expectedLines ("scan: 10 bundle(s) found in 2 folder(s): " + root.getFullPathName() + " | "
                                     + other.getFullPathName());
    expectedLines.addArray (expectedSkips);
    expectedLines.add ("scan: skipped 5 blacklisted bundle(s) before enumeration");
    EXPECT_EQ (readLogTexts ("scan:"), expectedLines);

    juce::StringArray expectedMissing;
    // Missing folders list the standard VST3 folders that do not exist, then the missing search
    // folder.
    for (const auto& folder : getStandardVst3Folders())
        if (! juce::File (folder).isDirectory())
            expectedMissing.add (folder);
    expectedMissing.add (missing.getFullPathName());
    EXPECT_EQ (getMissingFolders(), expectedMissing);

    // Cached for the process: no second walk, no second log.
    makeBundle (root, "Delta.vst3");
    EXPECT_EQ (discoverBundles (format), expectedBundles);
    // No new scan line was written.
    EXPECT_EQ (readLogTexts ("scan:").size(), expectedLines.size());
}

// Folder links that lead back to a folder already walked, directly or through another folder: every
// real folder is walked once, so each bundle comes back once, under the path it was first reached by.
TEST (BundleDiscovery, FolderLinkLoopsGiveEachBundleOnce)
{
    struct Case
    {
        const char* what;
        // Link targets are relative to the folder the link is made in.
        std::vector<std::pair<const char*, const char*>> links; // where, relative to the case; target
        juce::StringArray bundles;                              // relative to the case
    };
    const Case cases[] = {
        { "one link back to its own folder", { { "root/loop", "." } }, {} },
        { "two links back up", { { "root/self", "." }, { "root/sub/up", ".." } }, {} },
        { "a link out and one back", { { "root/shared", "../elsewhere" }, { "elsewhere/back", "../root" } },
          { "root/shared/Gamma.vst3" } },
    };

    // Each case gets its own folder, loops0, loops1 and so on.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = getTestHome().getChildFile ("loops" + juce::String (n++));
        makeBundle (folder, "root/Alpha.vst3");
        makeBundle (folder, "root/sub/Beta.vst3");
        makeBundle (folder, "elsewhere/Gamma.vst3");
        for (const auto& [where, target] : c.links)
            ASSERT_TRUE (juce::File::createSymbolicLink (folder.getChildFile (where), target, false))
                << where;

        const auto root = folder.getChildFile ("root");
        changeSearchFolders ({ { root.getFullPathName() }, false });

        juce::StringArray expected { folder.getChildFile ("root/Alpha.vst3").getFullPathName(),
                                     folder.getChildFile ("root/sub/Beta.vst3").getFullPathName() };
        for (const auto& bundle : c.bundles)
            expected.add (folder.getChildFile (bundle).getFullPathName());
        // Both lists are sorted before comparing, so only which paths come back is checked.
        expected.sort (false);

        // The walk runs on its own thread with a ten-second limit, so a link loop that never ends
        // fails instead of hanging.
        auto bundles = discoverWithin (10000);
        ASSERT_TRUE (bundles.has_value()) << "the walk did not end";
        bundles->sort (false);
        EXPECT_EQ (*bundles, expected);
        EXPECT_EQ (knownBundleCount.load(), expected.size());
        // Only the last scan line is checked, since earlier cases have logged too.
        EXPECT_EQ (readLogTexts ("scan: ").strings.getLast(),
                   "scan: " + juce::String (expected.size()) + " bundle(s) found in 1 folder(s): "
                       + root.getFullPathName());
    }
}

TEST (BundleDiscovery, NoFoldersMeansZeroNotUnknown)
{
    changeSearchFolders ({ {}, false });
    juce::VST3PluginFormat format;

    EXPECT_TRUE (discoverBundles (format).isEmpty());
    EXPECT_EQ (knownBundleCount.load(), 0);
    // No folders gives a count of zero, not the -1 seen below after an overtaken walk, and still
    // writes a found line.
    EXPECT_EQ (readLogTexts ("scan:"), juce::StringArray ("scan: 0 bundle(s) found in 0 folder(s): "));

    // An empty result is not cached: the next call walks (and logs) again.
    discoverBundles (format);
    EXPECT_EQ (readLogTexts ("scan:").size(), 2);
}

TEST (BundleDiscovery, StandardUserFolderIsWalkedWhenSwitchedOn)
{
    const auto userVst3 = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    const auto bundle = makeBundle (userVst3, "Home Effect.vst3");
    juce::VST3PluginFormat format;

    EXPECT_TRUE (discoverBundles (format).contains (bundle.getFullPathName()));
    // The folder now exists, so it is not reported missing.
    EXPECT_FALSE (getMissingFolders().contains (userVst3.getFullPathName()));
}

namespace
{
// A real VST3 format during whose walk the folders change, as when the user saves new folders while
// a pool thread is walking the old ones: the change comes as the walk looks at its first entry.
struct FolderChangeDuringWalk : juce::VST3PluginFormat
{
    bool fileMightContainThisPluginType (const juce::String& path) override
    {
        // std::exchange hands over the function and leaves it empty, so the change runs only on
        // the first entry looked at.
        if (auto change = std::exchange (onFirstEntry, {}))
            change();

        return juce::VST3PluginFormat::fileMightContainThisPluginType (path);
    }

    std::function<void()> onFirstEntry;
};
} // namespace

TEST (BundleDiscovery, AWalkOvertakenByAFolderChangeIsNotKept)
{
    const auto oldRoot = getTestHome().getChildFile ("old");
    const auto newRoot = getTestHome().getChildFile ("new");
    const auto oldBundle = makeBundle (oldRoot, "Old.vst3");
    const auto newBundle = makeBundle (newRoot, "New.vst3");
    changeSearchFolders ({ { oldRoot.getFullPathName() }, false });

    // The round taken before the walk, to show the folder change moved it on.
    const auto roundBefore = getDiscoveryRound();
    FolderChangeDuringWalk racing;
    racing.onFirstEntry = [&] { changeSearchFolders ({ { newRoot.getFullPathName() }, false }); };

    // The overtaken caller gets what it walked; neither the list nor the count is kept.
    EXPECT_EQ (discoverBundles (racing), juce::StringArray (oldBundle.getFullPathName()));
    EXPECT_GT (getDiscoveryRound(), roundBefore);
    // After the overtaken walk the count is -1, and the list is not kept either.
    EXPECT_EQ (knownBundleCount.load(), -1);

    juce::VST3PluginFormat format;
    // The next walk, of the new folder, is kept and counted.
    EXPECT_EQ (discoverBundles (format), juce::StringArray (newBundle.getFullPathName()));
    EXPECT_EQ (knownBundleCount.load(), 1);
    const juce::String found = "scan: 1 bundle(s) found in 1 folder(s): ";
    // Both walks logged a found line, old folder first.
    EXPECT_EQ (readLogTexts (found),
               juce::StringArray (found + oldRoot.getFullPathName(), found + newRoot.getFullPathName()));
}
