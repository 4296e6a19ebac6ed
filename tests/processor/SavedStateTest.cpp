#include "RollTestSupport.h"
#include "processor/LogText.h"
#include "roll/BundleDiscovery.h"
#include "roll/Quarantine.h"
#include "roll/SettingsFolder.h"

using namespace vantrel::test;

namespace
{
juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock wrap (const juce::String& xmlText) { return wrap (*juce::parseXML (xmlText)); }

std::unique_ptr<juce::XmlElement> unwrap (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> saveState (VantrelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return unwrap (block);
}

void restore (VantrelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A saved state naming the description, with the hosted effect's state when given.
juce::XmlElement makeState (const juce::PluginDescription& description, const juce::MemoryBlock& hosted = {})
{
    juce::XmlElement root ("VANTREL_STATE");
    root.setAttribute ("version", 1);
    root.addChildElement (description.createXml().release());
    if (! hosted.isEmpty())
        root.createNewChildElement ("HOSTED_STATE")->addTextElement (hosted.toBase64Encoding());
    return root;
}

juce::MemoryBlock gainStateAt (float normalisedGain)
{
    auto instance = createInstance (describeFixture ("Test Gain"));
    findParameter (*instance, "Gain")->setValueNotifyingHost (normalisedGain);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

juce::MemoryBlock hostedStateIn (const juce::XmlElement& saved)
{
    juce::MemoryBlock block;
    if (auto* e = saved.getChildByName ("HOSTED_STATE"))
        block.fromBase64Encoding (e->getAllSubText().trim());
    return block;
}

juce::String describedName (const juce::XmlElement& saved)
{
    auto* plugin = saved.getChildByName ("PLUGIN");
    return plugin != nullptr ? plugin->getStringAttribute ("name") : juce::String();
}

// A restore loads only from the search folders: the named fixtures' build folders, each holding
// that fixture alone, or the given folder, are the user's folders while this lives.
class FixtureFoldersSearched
{
public:
    explicit FixtureFoldersSearched (std::initializer_list<const char*> names)
    {
        auto settings = previous;
        for (const auto* name : names)
            settings.userFolders.add (getFixtureBundle (name).getParentDirectory().getFullPathName());
        changeSearchFolders (settings);
    }

    explicit FixtureFoldersSearched (const juce::File& folder)
    {
        auto settings = previous;
        settings.userFolders.add (folder.getFullPathName());
        changeSearchFolders (settings);
    }

    ~FixtureFoldersSearched() { changeSearchFolders (previous); }

private:
    const ScanFolderSettings previous = loadScanFolderSettings();
};
} // namespace

TEST (SavedState, RoundTripBringsBackTheEffectItsStateTheSwitchAndTheBands)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor first;
    first.prepareToPlay (44100.0, 512);
    restore (first, wrap ("<VANTREL_STATE><PEAK_MATCH on=\"0\"/><BANDS lo=\"300\" hi=\"3500.5\" mask=\"5\" slope=\"12\"/>"
                          "</VANTREL_STATE>"));
    ASSERT_TRUE (rollInto (first, describeFixture ("Test Gain")));
    findParameter (*first.getHostedInstance(), "Gain")->setValueNotifyingHost (0.3f);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    const FixtureFoldersSearched searched ({ "Test Gain" });
    VantrelProcessor second;
    second.prepareToPlay (44100.0, 512);
    restore (second, saved);

    // The switch and the bands at once, the effect on the next asynchronous update.
    EXPECT_FALSE (second.isPeakMatchEnabled());
    const auto bands = second.getBandSettings();
    EXPECT_EQ (bands.lowHz, 300.0f);
    EXPECT_EQ (bands.highHz, 3500.5f);
    EXPECT_EQ (bands.mask, 5);
    EXPECT_EQ (bands.slopeDbPerOctave, 12);
    EXPECT_EQ (second.getStatusSnapshot().phase, 2);
    EXPECT_EQ (second.getStatusSnapshot().title, "Restoring your vantrel...");
    EXPECT_EQ (second.getStatusSnapshot().detail, "Test Gain");
    EXPECT_EQ (second.getHostedInstance(), nullptr);

    ASSERT_TRUE (waitForInstall (second, 0));
    EXPECT_EQ (second.getStatusSnapshot().title, "Vantrel restored");
    EXPECT_EQ (second.getGeneration(), 1);
    ASSERT_NE (second.getHostedInstance(), nullptr);
    EXPECT_EQ (second.getHostedInstance()->getName(), "Test Gain");
    EXPECT_NEAR (findParameter (*second.getHostedInstance(), "Gain")->getValue(), 0.3f, 1e-4f);
}

TEST (SavedState, DocumentWithNothingHosted)
{
    VantrelProcessor p;
    const auto saved = saveState (p);
    ASSERT_NE (saved, nullptr);

    EXPECT_EQ (saved->getTagName(), "VANTREL_STATE");
    EXPECT_EQ (saved->getIntAttribute ("version"), 1);
    EXPECT_EQ (saved->getNumChildElements(), 2);
    EXPECT_EQ (saved->getChildByName ("PEAK_MATCH")->getIntAttribute ("on", -1), 1);
    const auto* bands = saved->getChildByName ("BANDS");
    ASSERT_NE (bands, nullptr);
    EXPECT_EQ (bands->getDoubleAttribute ("lo"), 200.0);
    EXPECT_EQ (bands->getDoubleAttribute ("hi"), 2000.0);
    EXPECT_EQ (bands->getIntAttribute ("mask"), 7);
    EXPECT_EQ (bands->getIntAttribute ("slope"), 24);
    EXPECT_EQ (saved->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (saved->getChildByName ("HOSTED_STATE"), nullptr);

    // Restoring it sets the switch and the bands only.
    restore (p, wrap (*saved));
    pumpMessages (50);
    EXPECT_EQ (p.getStatusSnapshot().phase, 0);
    EXPECT_EQ (p.getGeneration(), 0);
}

TEST (SavedState, BandsAndSwitchReadWithDefaultsAndMappings)
{
    struct Case
    {
        const char* xml;
        float lo, hi;
        int mask, slope;
        bool match;
    } cases[] = {
        { "<BANDS slope=\"12\"/>", 200, 2000, 7, 12, true },
        { "<BANDS slope=\"7\"/>", 200, 2000, 7, 12, true },
        { "<BANDS slope=\"5\"/>", 200, 2000, 7, 6, true },
        { "<BANDS slope=\"6\"/>", 200, 2000, 7, 6, true },
        { "<BANDS slope=\"13\"/>", 200, 2000, 7, 24, true },
        { "<BANDS slope=\"100\"/>", 200, 2000, 7, 24, true },
        { "<BANDS mask=\"8\"/>", 200, 2000, 7, 24, true },
        { "<BANDS mask=\"13\"/>", 200, 2000, 5, 24, true },
        { "<BANDS mask=\"0\"/>", 200, 2000, 7, 24, true },
        { "<BANDS mask=\"2\" lo=\"5\" hi=\"99999\"/>", 5, 99999, 2, 24, true },
        { "<PEAK_MATCH/>", 200, 2000, 7, 24, true },
        // Edges that are no finite float read as missing ones.
        { "<BANDS lo=\"nan\" hi=\"1e999\"/>", 200, 2000, 7, 24, true },
        { "<BANDS lo=\"-inf\" hi=\"1e300\"/>", 200, 2000, 7, 24, true },
        { "<BANDS lo=\"1e1234567890\" hi=\"NaN\" mask=\"-2147483648\" slope=\"-2147483648\"/>", 200, 2000, 7, 6, true },
        { "<PEAK_MATCH on=\"0\"/>", 200, 2000, 7, 24, false },
    };

    for (const auto& c : cases)
    {
        VantrelProcessor p;
        p.setPeakMatchEnabled (! c.match);
        restore (p, wrap ("<VANTREL_STATE>" + juce::String (c.xml) + "</VANTREL_STATE>"));

        const auto b = p.getBandSettings();
        EXPECT_EQ (b.lowHz, c.lo) << c.xml;
        EXPECT_EQ (b.highHz, c.hi) << c.xml;
        EXPECT_EQ (b.mask, c.mask) << c.xml;
        EXPECT_EQ (b.slopeDbPerOctave, c.slope) << c.xml;
        // Only a "PEAK_MATCH" element touches the switch.
        const bool touchesSwitch = juce::String (c.xml).contains ("PEAK_MATCH");
        EXPECT_EQ (p.isPeakMatchEnabled(), touchesSwitch ? c.match : ! c.match) << c.xml;
    }
}

TEST (SavedState, UnusableStatesAreRefusedWithoutChange)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    const auto before = p.getStatusSnapshot();
    auto* hosted = p.getHostedInstance();

    auto own = describeFixture ("Test Programs");
    own.fileOrIdentifier = "/home/someone/.vst3/Vantrel.vst3";
    auto ownInside = own;
    ownInside.fileOrIdentifier = "/usr/lib/vst3/vantrel.vst3/Contents/x86_64-linux/Vantrel.so";

    auto wrapped = wrap (makeState (describeFixture ("Test Programs")));
    juce::MemoryBlock truncated (wrapped.getData(), wrapped.getSize() / 2);
    juce::MemoryBlock garbage (300);
    juce::Random random (42);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "own bundle", wrap (makeState (own)) },
        { "inside the own bundle", wrap (makeState (ownInside)) },
        { "truncated", truncated },
        { "garbage", garbage },
        { "empty", {} },
        { "other root", wrap ("<OTHER_STATE><PEAK_MATCH on=\"0\"/></OTHER_STATE>") },
        { "hosted state without a description", wrap ("<VANTREL_STATE><HOSTED_STATE>4.AAAA</HOSTED_STATE></VANTREL_STATE>") },
    };

    for (const auto& c : cases)
    {
        restore (p, c.data);
        pumpMessages (30);

        const auto s = p.getStatusSnapshot();
        EXPECT_EQ (s.phase, before.phase) << c.what;
        EXPECT_EQ (s.title, before.title) << c.what;
        EXPECT_EQ (s.serial, before.serial) << c.what;
        EXPECT_EQ (p.getHostedInstance(), hosted) << c.what;
        EXPECT_TRUE (p.isPeakMatchEnabled()) << c.what;
    }

    EXPECT_EQ (findLogLine (readLogTexts(), "load: instantiate begin \"Test Programs\""), -1);
}

namespace
{
// Any text in the wrapper that copyXmlToBinary writes, which JUCE's own writer would never produce.
juce::MemoryBlock wrapText (const juce::String& text, std::optional<int> claimedLength = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (claimedLength.value_or ((int) text.getNumBytesAsUTF8() + 1));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Built as bytes: appending to a juce::String looks for its end each time.
juce::String repeated (const char* piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Restores a state that names "Test Programs" with this "HOSTED_STATE" text; what a save made while
// the restore waits holds in its "HOSTED_STATE", "(none)" without one.
juce::String hostedStateKeptByRestore (const juce::String& hostedStateText)
{
    const auto description = describeFixture ("Test Programs").createXml()->toString (
        juce::XmlElement::TextFormat().singleLine().withoutHeader());

    VantrelProcessor p;
    EXPECT_NO_THROW (restore (p, wrapText ("<VANTREL_STATE>" + description + "<HOSTED_STATE>" + hostedStateText
                                           + "</HOSTED_STATE></VANTREL_STATE>")));

    // The restore still goes ahead with the description; a refused element counts as missing.
    const auto saved = saveState (p);
    if (saved == nullptr)
        return "(no saved state)";

    EXPECT_EQ (describedName (*saved), "Test Programs");
    const auto* hosted = saved->getChildByName ("HOSTED_STATE");
    return hosted != nullptr ? hosted->getAllSubText() : juce::String ("(none)");
}
} // namespace

TEST (SavedState, HostedStateIsDecodedOnlyWhenItsTextHoldsTheSize)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    struct Case
    {
        const char* hostedState;
        const char* kept; // nullptr: no "HOSTED_STATE"
    } cases[] = {
        { "3.AAAA", "3.AAAA" },
        { "0.", nullptr }, // empty: nothing to give the effect
        { "-1.AAAA", nullptr },
        { "2000000000.AAAA", nullptr },
        { "4.AAAA", nullptr },
        { "99999999999.AAAA", nullptr },
        { "+3.AAAA", nullptr },
        { " 3.AAAA", "3.AAAA" }, // the element's text is trimmed first
        { "3 .AAAA", nullptr },
        { "AAAA", nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hostedStateKeptByRestore (c.hostedState), juce::String (c.kept != nullptr ? c.kept : "(none)"))
            << c.hostedState;
}

TEST (SavedState, HostedStateThatJucesHostWouldReadUnboundedIsDropped)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    struct Case
    {
        const char* what;
        juce::MemoryBlock hosted;
        bool kept;
    } cases[] = {
        { "a plain document", wrapText ("<VST3PluginState><IComponent>3.AAAA</IComponent></VST3PluginState>"), true },
        { "bytes that are no document", juce::MemoryBlock ("\x01\x02\x03", 3), true },
        { "200,000 levels deep", wrapText (repeated ("<A>", 200000) + repeated ("</A>", 200000)), false },
        { "an instruction followed by text", wrapText ("<VST3PluginState><?x?>text</VST3PluginState>"), false },
        { "a self-referring entity",
          wrapText ("<!DOCTYPE V [<!ENTITY e \"&&e;\">]><VST3PluginState>&e;</VST3PluginState>"), false },
        { "a component state whose length its text cannot hold",
          wrapText ("<VST3PluginState><IComponent>2000000000.AAAA</IComponent></VST3PluginState>"), false },
        { "a negative component length",
          wrapText ("<VST3PluginState><IEditController>-1.AAAA</IEditController></VST3PluginState>"), false },
    };

    for (const auto& c : cases)
    {
        const auto encoded = c.hosted.toBase64Encoding();
        EXPECT_EQ (hostedStateKeptByRestore (encoded), c.kept ? encoded : juce::String ("(none)")) << c.what;
    }
}

TEST (SavedState, HostileBytesChangeNothingAndThrowNothing)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    p.setBands (300.0f, 3000.0f, 5, 12);
    const auto bandsBefore = p.getBandSettings();
    const auto serialBefore = p.getStatusSnapshot().serial;

    const auto validBands = wrapText ("<VANTREL_STATE><BANDS lo=\"100\"/></VANTREL_STATE>");

    // The host's exact bytes, ending in the first byte of a three-byte UTF-8 sequence.
    const juce::String cutText ("<VANTREL_STATE><BANDS lo=\"100\"/>");
    juce::MemoryBlock cutSequence;
    {
        juce::MemoryOutputStream out (cutSequence, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) cutText.getNumBytesAsUTF8() + 1);
        out.write (cutText.toRawUTF8(), cutText.getNumBytesAsUTF8());
        out.writeByte ((char) 0xe2);
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "200,000 levels deep", wrapText ("<VANTREL_STATE>" + repeated ("<BANDS>", 200000) + repeated ("</BANDS>", 200000)
                                           + "<BANDS lo=\"100\"/></VANTREL_STATE>") },
        { "65 levels deep", wrapText ("<VANTREL_STATE><BANDS lo=\"100\"/>" + repeated ("<A>", 64) + repeated ("</A>", 64)
                                      + "</VANTREL_STATE>") },
        { "a self-referring entity", wrapText ("<!DOCTYPE V [<!ENTITY e \"&&e;\">]><VANTREL_STATE>&e;<BANDS lo=\"100\"/>"
                                               "</VANTREL_STATE>") },
        { "an instruction followed by text", wrapText ("<VANTREL_STATE><BANDS lo=\"100\"/><?x?>text</VANTREL_STATE>") },
        { "length beyond the bytes", wrapText ("<VANTREL_STATE><BANDS lo=\"100\"/>", 1 << 30) },
        { "negative length", wrapText ("<VANTREL_STATE><BANDS lo=\"100\"/></VANTREL_STATE>", -5) },
        { "cut before its end", juce::MemoryBlock (validBands.getData(), validBands.getSize() - 20) },
        { "cut inside a character", cutSequence },
        { "only the marker", juce::MemoryBlock (validBands.getData(), 8) },
    };

    for (const auto& c : cases)
    {
        // Exactly the host's bytes, so that reading one past them is caught by the sanitizer build.
        std::vector<char> bytes ((const char*) c.data.getData(), (const char*) c.data.getData() + c.data.getSize());
        EXPECT_NO_THROW (p.setStateInformation (bytes.data(), (int) bytes.size())) << c.what;

        const auto bands = p.getBandSettings();
        EXPECT_EQ (bands.lowHz, bandsBefore.lowHz) << c.what;
        EXPECT_EQ (bands.mask, bandsBefore.mask) << c.what;
        EXPECT_EQ (p.getStatusSnapshot().serial, serialBefore) << c.what;
    }

    // The same document, sound, is applied: the cases above failed only for what they break.
    restore (p, validBands);
    EXPECT_EQ (p.getBandSettings().lowHz, 100.0f);
}

TEST (SavedState, OwnBundleStateLeavesAnEarlierPendingRestore)
{
    auto own = describeFixture ("Test Programs");
    own.fileOrIdentifier = "C:\\Program Files\\Common Files\\VST3\\Vantrel.vst3";

    const FixtureFoldersSearched searched ({ "Test Gain" });
    VantrelProcessor p;
    restore (p, wrap (makeState (describeFixture ("Test Gain"))));
    restore (p, wrap (makeState (own)));

    ASSERT_TRUE (waitForInstall (p, 0));
    EXPECT_EQ (p.getHostedInstance()->getName(), "Test Gain");
}

TEST (SavedState, MissingBundleFailsToLoadAndKeepsTheHostedEffect)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    auto* hosted = p.getHostedInstance();

    // Missing from a folder that is searched: JUCE's hosting is asked for it and fails.
    const auto userVst3 = getTestHome().getChildFile (".vst3");
    ASSERT_TRUE (userVst3.createDirectory());
    auto missing = describeFixture ("Test Programs");
    missing.name = "Gone";
    missing.fileOrIdentifier = userVst3.getChildFile ("Gone.vst3").getFullPathName();
    restore (p, wrap (makeState (missing)));

    ASSERT_TRUE (pumpUntil ([&] { return p.getStatusSnapshot().phase == 4; }));
    EXPECT_EQ (p.getStatusSnapshot().title, "Could not load Gone");
    EXPECT_EQ (p.getHostedInstance(), hosted);
    EXPECT_TRUE (logContains ("load: instantiate begin \"Gone\" | " + missing.fileOrIdentifier));

    // What goes on playing is what the session saves.
    EXPECT_EQ (describedName (*saveState (p)), "Test Gain");
}

TEST (SavedState, LaterDescriptionWins)
{
    auto state = makeState (describeFixture ("Test Gain"));
    state.addChildElement (describeFixture ("Test Programs").createXml().release());

    const FixtureFoldersSearched searched ({ "Test Gain", "Test Programs" });
    VantrelProcessor p;
    restore (p, wrap (state));
    ASSERT_TRUE (waitForInstall (p, 0));
    EXPECT_EQ (p.getHostedInstance()->getName(), "Test Programs");
}

TEST (SavedState, RollAndRestoreSupersedeEachOther)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    // A roll while the restore waits drops it for good.
    {
        VantrelProcessor p;
        restore (p, wrap (makeState (describeFixture ("Test Gain"))));
        p.requestRoll();
        pumpMessages (300);

        // The roll, not the restore, decides the status: it finds nothing in the empty search folders.
        EXPECT_EQ (p.getHostedInstance(), nullptr);
        EXPECT_EQ (p.getStatusSnapshot().title, "No plug-ins in the folders being searched");
        EXPECT_EQ (findLogLine (readLogTexts(), "load: instantiate begin \"Test Gain\""), -1);
    }

    // A restore taken while a roll runs wins over the roll's late choice.
    {
        VantrelProcessor p;
        p.requestRoll();
        const int rollGeneration = p.getGeneration();
        const FixtureFoldersSearched searched ({ "Test Gain" });
        restore (p, wrap (makeState (describeFixture ("Test Gain"))));
        ASSERT_TRUE (waitForInstall (p, 0));

        p.holdSpinThenLoad (describeFixture ("Test Programs"), rollGeneration);
        pumpMessages (200);
        EXPECT_EQ (p.getHostedInstance()->getName(), "Test Gain");
        EXPECT_EQ (p.getStatusSnapshot().title, "Vantrel restored");
    }
}

TEST (SavedState, SaveDuringARestoreDescribesTheEffectBeingRestored)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto gainState = gainStateAt (0.3f);
    const auto restoring = wrap (makeState (describeFixture ("Test Gain"), gainState));

    VantrelProcessor p;
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Programs")));

    {
        const FixtureFoldersSearched searched ({ "Test Gain" });

        // Pending: not yet taken by the asynchronous update.
        restore (p, restoring);
        auto saved = saveState (p);
        EXPECT_EQ (describedName (*saved), "Test Gain");
        EXPECT_EQ (hostedStateIn (*saved), gainState);

        // Taken, its instance not yet created.
        p.handleAsyncUpdate();
        EXPECT_EQ (p.getHostedInstance()->getName(), "Test Programs");
        saved = saveState (p);
        EXPECT_EQ (describedName (*saved), "Test Gain");
        EXPECT_EQ (hostedStateIn (*saved), gainState);

        // Installed: the hosted effect speaks for itself.
        ASSERT_TRUE (waitForInstall (p, 1));
        saved = saveState (p);
        EXPECT_EQ (describedName (*saved), "Test Gain");
        EXPECT_EQ (hostedStateIn (*saved), gainState);
    }

    // A roll supersedes a restore in flight: the save describes what is hosted.
    restore (p, wrap (makeState (describeFixture ("Test Mono"))));
    p.handleAsyncUpdate();
    p.requestRoll();
    EXPECT_EQ (describedName (*saveState (p)), "Test Gain");
    pumpMessages (200);
    EXPECT_EQ (describedName (*saveState (p)), "Test Gain");
    EXPECT_EQ (p.getHostedInstance()->getName(), "Test Gain");
}

namespace
{
const juce::String outsideReason ("Not loaded: it lies outside the folders Vantrel searches for VST3s.");
const juce::String quarantinedReason ("Not loaded: it is quarantined, since cataloguing it took the host down. "
                                      "Delete its line from scan-quarantine.txt in Vantrel's settings folder to "
                                      "retry it.");

// The Gain fixture's description for a bundle at another path, under another name.
juce::PluginDescription describeGainAt (const juce::String& path, const juce::String& name)
{
    auto description = describeFixture ("Test Gain");
    description.fileOrIdentifier = path;
    description.name = name;
    return description;
}

// The bundles the folder walk offers to rolls, by their real paths.
juce::StringArray realPathsOfWalkedBundles()
{
    juce::VST3PluginFormat format;
    juce::StringArray paths;
    for (const auto& bundle : discoverBundles (format))
        paths.add (vantrel::platform::getCanonicalPath (juce::File (bundle)));
    return paths;
}

bool restoreEnded (VantrelProcessor& p)
{
    return pumpUntil ([&] {
        const auto phase = p.getStatusSnapshot().phase;
        return phase == 3 || phase == 4;
    }, 15000);
}
} // namespace

// A saved session may come from anyone: its bundle is loaded only when a roll could have found it.
// Test Crasher takes the process down as soon as its module is asked for its factory, so a restore
// that loads it ends the test.
TEST (SavedState, RestoreLoadsOnlyABundleThatTheFolderWalkOffers)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto home = getTestHome();
    const auto userVst3 = home.getChildFile (".vst3");
    const auto crasher = getRawFixtureBundle ("Test Crasher");
    const auto gain = getFixtureBundle ("Test Gain");

    // A user folder given through a link, and a link in ~/.vst3 to a folder that no setting names.
    const auto plugins = home.getChildFile ("plugins");
    const auto pluginsLink = home.getChildFile ("plugins-link");
    const auto elsewhere = home.getChildFile ("elsewhere");
    ASSERT_TRUE (plugins.createDirectory() && elsewhere.createDirectory() && userVst3.createDirectory());
    ASSERT_TRUE (plugins.createSymbolicLink (pluginsLink, true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (userVst3.getChildFile ("linked"), true));
    changeSearchFolders ({ { pluginsLink.getFullPathName() }, true });

    const auto quarantined = copyBundle (crasher, userVst3.getChildFile ("Test Crasher.vst3"));
    copyBundle (crasher, quarantined.getChildFile ("Contents/Resources/Inner.vst3"));
    copyBundle (crasher, plugins.getChildFile ("Test Crasher.vst3"));
    copyBundle (crasher, home.getChildFile ("outside/Test Crasher.vst3"));
    copyBundle (gain, userVst3.getChildFile ("Test Gain.vst3"));
    copyBundle (gain, elsewhere.getChildFile ("Test Gain.vst3"));
    copyBundle (gain, plugins.getChildFile ("Test Gain.vst3"));

    // Quarantined under the paths the folder walk gives them, before this process first asks.
    const auto linkedCrasher = pluginsLink.getChildFile ("Test Crasher.vst3").getFullPathName();
    ASSERT_TRUE (getQuarantineFile().replaceWithText (quarantined.getFullPathName() + "\n" + linkedCrasher));
    ASSERT_TRUE (isQuarantined (quarantined.getFullPathName()) && isQuarantined (linkedCrasher))
        << "this process read the quarantine list before the test wrote it";

    const auto walked = realPathsOfWalkedBundles();
    const auto homePath = home.getFullPathName();

    struct Case
    {
        const char* what;
        juce::String path;
        juce::String refusal; // empty: the restore loads it
    } cases[] = {
        { "outside every search folder", crasher.getFullPathName(), outsideReason },
        { "out of ~/.vst3 by ..", homePath + "/.vst3/../outside/Test Crasher.vst3", outsideReason },
        { "deeper than any path the system opens", homePath + "/.vst3/" + repeated ("a/", 1 << 19) + "Test Crasher.vst3",
          outsideReason },
        { "quarantined", quarantined.getFullPathName(), quarantinedReason },
        { "quarantined, named with ./", homePath + "/.vst3/./Test Crasher.vst3", quarantinedReason },
        { "inside a quarantined bundle", quarantined.getChildFile ("Contents/Resources/Inner.vst3").getFullPathName(),
          quarantinedReason },
        { "quarantined under the link, named by its real path", plugins.getChildFile ("Test Crasher.vst3").getFullPathName(),
          quarantinedReason },
        { "in ~/.vst3", userVst3.getChildFile ("Test Gain.vst3").getFullPathName(), {} },
        // The walk follows links: a bundle behind a link in a search folder is one a roll may load.
        { "behind a link in ~/.vst3", userVst3.getChildFile ("linked/Test Gain.vst3").getFullPathName(), {} },
        { "by its real path, in a folder given through a link", plugins.getChildFile ("Test Gain.vst3").getFullPathName(),
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool loads = c.refusal.isEmpty();
        const auto name = loads ? juce::String ("Test Gain") : juce::String ("Test Crasher");

        // Restores and rolls agree on what may be loaded.
        EXPECT_EQ (walked.contains (vantrel::platform::getCanonicalPath (juce::File (c.path))), loads);

        const int logLinesBefore = readLogTexts().size();
        VantrelProcessor p;
        restore (p, wrap (makeState (describeGainAt (c.path, name))));
        ASSERT_TRUE (restoreEnded (p));

        const auto s = p.getStatusSnapshot();

        if (loads)
        {
            EXPECT_EQ (s.title, "Vantrel restored");
            ASSERT_NE (p.getHostedInstance(), nullptr);
            EXPECT_EQ (p.getHostedInstance()->getName(), "Test Gain");
            continue;
        }

        // As a restore of a missing bundle ends, with the reason for the error.
        EXPECT_EQ (s.title, "Could not load Test Crasher");
        EXPECT_EQ (s.detail, c.refusal);
        EXPECT_EQ (p.getHostedInstance(), nullptr);
        const auto log = readLogTexts();
        const int begin = findLogLine (log, "load: instantiate begin \"Test Crasher\" | " + c.path, logLinesBefore);
        EXPECT_GE (begin, 0);
        EXPECT_GT (findLogLine (log, "load: instantiate FAILED \"Test Crasher\"" + logtext::dash() + c.refusal, begin),
                   begin);
    }
}

// A restore that fails leaves the session as it was. Where nothing plays, the host's next save
// gives back what the restore was given, until the user rolls; where an effect from before goes on
// playing, every save describes that effect as it is now.
TEST (SavedState, AFailedRestoreIsSavedBackOnlyWhileNothingPlays)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto userVst3 = getTestHome().getChildFile (".vst3");
    ASSERT_TRUE (userVst3.createDirectory());

    // A session as a save writes it, naming the Gain fixture in its build folder, which no search
    // folder holds, with settings of its own.
    juce::MemoryBlock outside;
    {
        VantrelProcessor first;
        ASSERT_TRUE (rollInto (first, describeFixture ("Test Gain")));
        findParameter (*first.getHostedInstance(), "Gain")->setValueNotifyingHost (0.3f);
        first.setPeakMatchEnabled (false);
        first.setBands (300.0f, 3000.0f, 5, 12);
        first.getStateInformation (outside);
    }

    // The same session naming another path for the bundle.
    const auto movedTo = [&outside] (const juce::File& bundle)
    {
        auto document = unwrap (outside);
        EXPECT_NE (document, nullptr);
        EXPECT_NE (document->getChildByName ("HOSTED_STATE"), nullptr);
        document->getChildByName ("PLUGIN")->setAttribute ("file", bundle.getFullPathName());
        return wrap (*document);
    };

    // Gone from ~/.vst3; and in a folder searched while it is restored, with its library damaged
    // (the rolls of the test do not find it there).
    const auto missing = movedTo (userVst3.getChildFile ("Test Gain.vst3"));
    const auto damagedFolder = getTestHome().getChildFile ("damaged");
    const auto damaged = copyBundle (getFixtureBundle ("Test Gain"), damagedFolder.getChildFile ("Damaged Gain.vst3"));
    ASSERT_TRUE (damaged.getChildFile ("Contents/x86_64-linux/Damaged Gain.so").replaceWithText ("not a library"));
    const auto failing = movedTo (damaged);

    const struct
    {
        const char* what;
        juce::MemoryBlock session;
        juce::File searchedAlso;
    } sessions[] = { { "refused", outside, {} }, { "missing", missing, {} }, { "failing", failing, damagedFolder } };

    for (const bool somethingPlays : { false, true })
    {
        for (const auto& [what, session, searchedAlso] : sessions)
        {
            SCOPED_TRACE (juce::String (what) + (somethingPlays ? ", with an effect playing" : ", with nothing playing"));
            VantrelProcessor p;

            if (somethingPlays)
            {
                ASSERT_TRUE (rollInto (p, describeFixture ("Test Programs")));
                findParameter (*p.getHostedInstance(), "Level")->setValueNotifyingHost (0.2f);
            }

            {
                std::optional<FixtureFoldersSearched> searched;
                if (searchedAlso != juce::File())
                    searched.emplace (searchedAlso);

                restore (p, session);
                ASSERT_TRUE (restoreEnded (p));
            }
            ASSERT_EQ (p.getStatusSnapshot().title, "Could not load Test Gain");

            if (! somethingPlays)
            {
                EXPECT_EQ (p.getHostedInstance(), nullptr);
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                EXPECT_EQ (saved, session);
                pumpMessages (50);
                p.getStateInformation (saved);
                EXPECT_EQ (saved, session);

                // The user's roll ends it: from then on the save describes what is hosted, here nothing.
                p.requestRoll();
                EXPECT_EQ (saveState (p)->getChildByName ("PLUGIN"), nullptr);
                continue;
            }

            // What plays is what is saved, edits made after the failed restore included; the
            // switch and the bands are the restored ones.
            auto* playing = p.getHostedInstance();
            ASSERT_NE (playing, nullptr);
            ASSERT_EQ (playing->getName(), "Test Programs");
            findParameter (*playing, "Level")->setValueNotifyingHost (0.7f);
            juce::MemoryBlock playingState;
            playing->getStateInformation (playingState);

            for (int save = 0; save < 2; ++save)
            {
                const auto saved = saveState (p);
                ASSERT_NE (saved, nullptr);
                EXPECT_EQ (describedName (*saved), "Test Programs");
                EXPECT_EQ (saved->getChildByName ("PLUGIN")->getStringAttribute ("file"),
                           getFixtureBundle ("Test Programs").getFullPathName());
                EXPECT_EQ (hostedStateIn (*saved), playingState);
                EXPECT_EQ (saved->getChildByName ("PEAK_MATCH")->getIntAttribute ("on", -1), 0);
                EXPECT_EQ (saved->getChildByName ("BANDS")->getIntAttribute ("mask"), 5);
                pumpMessages (50);
            }
        }
    }
}

TEST (SavedState, StandardFoldersCountForARestoreOnlyWhileTheyAreSearched)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto copy = copyBundleToUserVst3 (getFixtureBundle ("Test Gain"));
    const auto session = wrap (makeState (describeGainAt (copy.getFullPathName(), "Test Gain")));

    for (const bool standardFolders : { false, true })
    {
        SCOPED_TRACE (standardFolders ? "searched" : "switched off");
        changeSearchFolders ({ {}, standardFolders });

        VantrelProcessor p;
        restore (p, session);
        ASSERT_TRUE (restoreEnded (p));
        const auto s = p.getStatusSnapshot();
        EXPECT_EQ (s.title, standardFolders ? "Vantrel restored" : "Could not load Test Gain");
        EXPECT_EQ (s.phase == 4 ? s.detail : juce::String(), standardFolders ? juce::String() : outsideReason);
        EXPECT_EQ (p.getHostedInstance() != nullptr, standardFolders);
    }
}
