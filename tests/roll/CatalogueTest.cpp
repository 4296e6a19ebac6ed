// The catalogue: "plugin-cache.xml", lookups that enumerate only what is new or changed, and the
// background cataloguing.

#include "ScanHelperRun.h"
#include "TestSupport.h"
#include "roll/BundleDiscovery.h"
#include "roll/Catalogue.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFolder.h"

using namespace vantrel::test;

namespace
{
// A copy of a fixture bundle inside the test's HOME, so its modification time may change.
juce::File copyFixture (const juce::String& name, const juce::String& folder = "vst")
{
    // Builds the copy under HOME/<folder>/<name>.vst3 and creates the parent first, so nested
    // folders such as "vst/b" exist before the copy. EXPECT_TRUE is used rather than ASSERT_TRUE
    // because gtest's ASSERT macros can only appear in functions returning void.
    const auto target = getTestHome().getChildFile (folder).getChildFile (name + ".vst3");
    target.getParentDirectory().createDirectory();
    EXPECT_TRUE (getFixtureBundle (name).copyDirectoryTo (target));
    return target;
}

// An empty directory with a .vst3 name is looked up like a bundle and yields no types; the tests
// rely on that to get catalogue entries whose type list is empty.
juce::File makeEmptyBundle (const juce::String& name, const juce::String& folder = "vst")
{
    const auto bundle = getTestHome().getChildFile (folder).getChildFile (name + ".vst3");
    EXPECT_TRUE (bundle.createDirectory());
    return bundle;
}

// Formats the time in milliseconds as decimal text, the same form the hand-written files use in
// their modTime attributes, so a written value and a loaded one compare as strings.
juce::String modTimeOf (const juce::File& bundle)
{
    return juce::String (bundle.getLastModificationTime().toMilliseconds());
}



// Passes an empty third argument to getBundleTypes. The tests expect fromCatalogue to come back
// false when the bundle was enumerated and true when its entry was served from memory.
juce::Array<juce::PluginDescription> lookUp (const juce::File& bundle, bool& fromCatalogue)
{
    return getBundleTypes (bundle.getFullPathName(), fromCatalogue, {});
}

// Returns a copy taken under the catalogue lock after loadCatalogue, so later lookups or saves
// cannot change what a test inspects. The load happens only once per process, so later edits of
// the file do not reach this copy.
CatalogueMap catalogueCopy()
{
    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();
    return getCatalogue();
}

// Returns void, which lets ASSERT_TRUE stop the test when the file cannot be written.
void writeCatalogueText (const juce::String& text)
{
    getTestSettingsFolder();
    ASSERT_TRUE (getCatalogueFile().replaceWithText (text));
}

// Produces one single-line plug-in element with no XML header, so it can be spliced into
// hand-built BUNDLE elements. Deriving uniqueId from the name's hash keeps each spliced type
// distinct.
juce::String pluginXml (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Maker";
    d.category = "Fx|Delay";
    d.fileOrIdentifier = "/somewhere/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    return d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}
} // namespace

TEST (Catalogue, LoadKeepsCurrentEntriesAndDropsStaleOnes)
{
    const auto a = makeEmptyBundle ("A");
    const auto b = makeEmptyBundle ("B");
    const auto gone = getTestHome().getChildFile ("vst/Gone.vst3").getFullPathName();

    // A is listed twice and the later entry wins: entryA ends with only "Later A", not the first
    // entry's two types. Gone has no folder on disk, B's first entry has the lowest 64-bit time,
    // and one BUNDLE has no path, so those three are dropped as stale. SOMETHING_ELSE and OTHER
    // are skipped without being counted. That gives 3 bundles loaded (A, B, A) holding 2 + 0 + 1 =
    // 3 plug-ins.
    writeCatalogueText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VANTRELPLUGINCACHE version=\"1\">\n"
                        "<BUNDLE path=\"" + a.getFullPathName() + "\" modTime=\"" + modTimeOf (a) + "\">"
                        + pluginXml ("First A") + pluginXml ("Second A") + "<OTHER/></BUNDLE>\n"
                        "<BUNDLE path=\"" + gone + "\" modTime=\"0\">" + pluginXml ("Gone") + "</BUNDLE>\n"
                        "<BUNDLE path=\"" + b.getFullPathName() + "\" modTime=\"-9223372036854775808\"/>\n"
                        "<BUNDLE modTime=\"0\"/>\n"
                        "<SOMETHING_ELSE path=\"/x\"/>\n"
                        "<BUNDLE path=\"" + b.getFullPathName() + "\" modTime=\"" + modTimeOf (b) + "\"/>\n"
                        "<BUNDLE path=\"" + a.getFullPathName() + "\" modTime=\"" + modTimeOf (a) + "\">"
                        + pluginXml ("Later A") + "</BUNDLE>\n"
                        "</VANTRELPLUGINCACHE>\n");

    const auto catalogue = catalogueCopy();

    // Only two keys remain, A and B, because the duplicate A replaced the first one.
    ASSERT_EQ (catalogue.size(), 2u);
    const auto& entryA = catalogue.at (a.getFullPathName().toStdString());
    EXPECT_EQ (modTimeOf (a), juce::String (entryA.modTimeMs));
    ASSERT_EQ (entryA.types.size(), 1);
    EXPECT_EQ (entryA.types[0].name, "Later A");
    EXPECT_EQ (entryA.types[0].category, "Fx|Delay");
    EXPECT_TRUE (catalogue.at (b.getFullPathName().toStdString()).types.isEmpty());

    // A twice and B once loaded; Gone, B with an old time (the lowest there is, which JUCE's own
    // reader overflows on) and the path-less one stale.
    EXPECT_EQ (readLogTexts ("cache: "),
               juce::StringArray ("cache: loaded 3 bundle(s), 3 plug-in(s), dropped 3 stale"));

    // Loaded once per process: an edit of the file changes nothing now.
    writeCatalogueText ("<VANTRELPLUGINCACHE/>");
    // The file now holds an empty root, yet the two entries loaded earlier stay.
    EXPECT_EQ (catalogueCopy().size(), 2u);

    // An entry with no types is remembered: it is not enumerated again.
    bool fromCatalogue = false;
    // B's empty entry is answered from memory with no enumeration, which is why no "scan: loaded"
    // line appears.
    EXPECT_TRUE (lookUp (b, fromCatalogue).isEmpty());
    EXPECT_TRUE (fromCatalogue);
    EXPECT_EQ (readLogTexts ("scan: loaded").size(), 0);
}

TEST (Catalogue, UnreadableOrForeignFileIsIgnored)
{
    // Too deep for JUCE's recursive parser's stack, and text that sends the parser round for good.
    std::string deep = "<VANTRELPLUGINCACHE>";
    for (int i = 0; i < 200000; ++i)
        deep += "<BUNDLE>";

    const char* const cases[] = {
        "",
        "not xml at all \x01\x02 <<<",
        "<OTHERCACHE><BUNDLE path=\"/x\" modTime=\"0\"/></OTHERCACHE>",
        "<VANTRELPLUGINCACHE version=\"1\"><BUNDLE path=\"/x\"",
        deep.c_str(),
        "<VANTRELPLUGINCACHE><BUNDLE path=\"/tmp\" modTime=\"0\"/><?x?>text</VANTRELPLUGINCACHE>",
    };

    // Each text has to make the read fail and leave the map empty. That includes the last case,
    // where a valid-looking BUNDLE with an existing path comes before the odd content, so the file
    // is rejected as a whole rather than read partly.
    for (const auto* text : cases)
    {
        CatalogueMap catalogue;
        CatalogueFileCounts counts;
        writeCatalogueText (text);
        EXPECT_FALSE (readCatalogueFile (getCatalogueFile(), catalogue, counts)) << juce::String (text).substring (0, 80);
        EXPECT_TRUE (catalogue.empty());
    }

    // Byte-order marks with nothing after them, read from a block exactly as long as the file.
    for (const std::string bytes : { "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff" })
    {
        CatalogueMap catalogue;
        CatalogueFileCounts counts;
        ASSERT_TRUE (getCatalogueFile().replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (readCatalogueFile (getCatalogueFile(), catalogue, counts)) << bytes.size();
        EXPECT_TRUE (catalogue.empty());
    }

    // The process-wide load of the last one: empty, silent, and the next save replaces the file.
    EXPECT_TRUE (catalogueCopy().empty());
    EXPECT_EQ (readLogTexts ("cache:").size(), 0);

    const auto bundle = makeEmptyBundle ("Nothing Inside");
    bool fromCatalogue = true;
    // Looking up the empty bundle adds one entry. The save that follows has to replace the
    // unreadable file instead of keeping it, which the reread of exactly one entry confirms.
    lookUp (bundle, fromCatalogue);
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }
    CatalogueMap reread;
    CatalogueFileCounts counts;
    EXPECT_TRUE (readCatalogueFile (getCatalogueFile(), reread, counts));
    EXPECT_EQ (reread.size(), 1u);
}

TEST (Catalogue, LookupEnumeratesOnceAndSavesInByteOrder)
{
    // The folders "vst/b", "vst/B" and "vst/a" differ only in case and letter, so the saved order
    // shows whether keys are sorted byte by byte rather than case-insensitively.
    const auto programs = copyFixture ("Test Programs", "vst/b");
    const auto gain = copyFixture ("Test Gain", "vst/B");
    const auto empty = makeEmptyBundle ("Empty", "vst/a");

    bool fromCatalogue = true;
    const auto programTypes = lookUp (programs, fromCatalogue);
    EXPECT_FALSE (fromCatalogue);
    ASSERT_EQ (programTypes.size(), 1);
    EXPECT_EQ (programTypes[0].name, "Test Programs");

    EXPECT_EQ (lookUp (gain, fromCatalogue).size(), 1);
    EXPECT_EQ (lookUp (empty, fromCatalogue).size(), 0);
    EXPECT_FALSE (fromCatalogue);

    // The second lookups come from memory.
    EXPECT_EQ (lookUp (programs, fromCatalogue)[0].name, "Test Programs");
    EXPECT_TRUE (fromCatalogue);
    lookUp (empty, fromCatalogue);
    EXPECT_TRUE (fromCatalogue);
    // There are three "scan: loaded" lines, one per bundle, including the empty one. The repeated
    // lookups add none.
    EXPECT_EQ (readLogTexts ("scan: loaded").size(), 3);

    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }

    const auto text = getCatalogueFile().loadFileAsString();
    // Every line ends in CR LF, starting with the declaration, and no bare LF is left once those
    // pairs are removed.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "VANTRELPLUGINCACHE");
    EXPECT_EQ (root->getStringAttribute ("version"), "1");

    // "vst/B" < "vst/a" < "vst/b", byte by byte.
    juce::StringArray paths;
    for (auto* bundle : root->getChildWithTagNameIterator ("BUNDLE"))
    {
        paths.add (bundle->getStringAttribute ("path"));
        // Each BUNDLE carries its path first and its modTime second.
        EXPECT_EQ (bundle->getAttributeName (0), "path");
        EXPECT_EQ (bundle->getAttributeName (1), "modTime");
    }
    EXPECT_EQ (paths, juce::StringArray (gain.getFullPathName(), empty.getFullPathName(), programs.getFullPathName()));
    // The empty bundle is saved as a BUNDLE element with no plug-in children, so reading it back
    // gives a remembered empty entry.
    EXPECT_EQ (root->getChildByAttribute ("path", empty.getFullPathName())->getNumChildElements(), 0);

    // The same entries back, in another process.
    const auto run = runScanHelper ({ "catalogue" });
    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_EQ (run.lines, juce::StringArray (gain.getFullPathName() + "|" + modTimeOf (gain) + "|Test Gain",
                                          empty.getFullPathName() + "|" + modTimeOf (empty) + "|",
                                          programs.getFullPathName() + "|" + modTimeOf (programs) + "|Test Programs"));

    CatalogueMap reread;
    CatalogueFileCounts counts;
    ASSERT_TRUE (readCatalogueFile (getCatalogueFile(), reread, counts));
    // The round trip has to be exact, both by JUCE's duplicate test and by the full XML text of
    // the description.
    EXPECT_TRUE (reread.at (programs.getFullPathName().toStdString())
                     .types[0]
                     .isDuplicateOf (programTypes[0]));
    EXPECT_EQ (reread.at (programs.getFullPathName().toStdString()).types[0].createXml()->toString(),
               programTypes[0].createXml()->toString());

    // Nothing changed since: no write.
    ASSERT_TRUE (getCatalogueFile().deleteFile());
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }
    EXPECT_FALSE (getCatalogueFile().exists());
}

TEST (Catalogue, ChangedModificationTimeIsEnumeratedAgain)
{
    const auto gain = copyFixture ("Test Gain");

    bool fromCatalogue = true;
    lookUp (gain, fromCatalogue);
    EXPECT_FALSE (fromCatalogue);

    // Moving the time 10 seconds forward makes the stored modTime stale. The next lookup
    // enumerates again, giving two "loaded" lines in total, and records the new time. The lookup
    // after that is served from memory.
    const auto later = gain.getLastModificationTime() + juce::RelativeTime::seconds (10);
    ASSERT_TRUE (gain.setLastModificationTime (later));

    EXPECT_EQ (lookUp (gain, fromCatalogue).size(), 1);
    EXPECT_FALSE (fromCatalogue);
    EXPECT_EQ (readLogTexts ("scan: loaded Test Gain.vst3 -> 1 type(s) in ").size(), 2);
    EXPECT_EQ (catalogueCopy().at (gain.getFullPathName().toStdString()).modTimeMs, later.toMilliseconds());

    lookUp (gain, fromCatalogue);
    EXPECT_TRUE (fromCatalogue);
}

TEST (Catalogue, FailedWriteIsLoggedAndRetried)
{
    const auto bundle = makeEmptyBundle ("Nothing Inside");
    bool fromCatalogue = false;
    lookUp (bundle, fromCatalogue);

    // Creating a child under the catalogue file's path turns that path into a directory, so
    // writing the file fails.
    ASSERT_TRUE (getCatalogueFile().getChildFile ("blocker").create());
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }
    EXPECT_EQ (readLogTexts ("cache: FAILED to write " + getCatalogueFile().getFullPathName()).size(), 1);

    // Once the directory is removed, the next save writes the file. The change that failed to save
    // was kept pending instead of being counted as saved.
    ASSERT_TRUE (getCatalogueFile().deleteRecursively());
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }
    EXPECT_TRUE (getCatalogueFile().existsAsFile());
}

TEST (Catalogue, NewBundlesAreCataloguedInBatches)
{
    copyFixture ("Test Gain");
    copyFixture ("Test Mono");
    makeEmptyBundle ("Nothing Inside");
    // Only the test's "vst" folder is searched, and it holds three bundles, one of them empty.
    changeSearchFolders ({ { getTestHome().getChildFile ("vst").getFullPathName() }, false });

    juce::VST3PluginFormat format;

    // A cancel before the first bundle: nothing is enumerated.
    EXPECT_EQ (catalogueNewBundles (format, 8, [] { return true; }), 0);
    EXPECT_EQ (readLogTexts ("scan: loaded").size(), 0);

    // A batch of 2 catalogues two bundles and saves them, so the file read back holds exactly 2
    // entries.
    EXPECT_EQ (catalogueNewBundles (format, 2, {}), 2);
    EXPECT_EQ (readLogTexts ("cache: catalogued 2 new bundle(s) in the background").size(), 1);
    CatalogueMap saved;
    CatalogueFileCounts counts;
    ASSERT_TRUE (readCatalogueFile (getCatalogueFile(), saved, counts));
    EXPECT_EQ (saved.size(), 2u);

    // The remaining bundle comes next, then there are none. The empty run logs no "catalogued"
    // line, which leaves 2 such lines and 3 loads in total.
    EXPECT_EQ (catalogueNewBundles (format, 8, {}), 1);
    EXPECT_EQ (catalogueNewBundles (format, 8, {}), 0);
    EXPECT_EQ (readLogTexts ("cache: catalogued").size(), 2);
    EXPECT_EQ (readLogTexts ("scan: loaded").size(), 3);
    EXPECT_EQ (catalogueCopy().size(), 3u);
}

TEST (Catalogue, NothingFoundMeansNothingCatalogued)
{
    changeSearchFolders ({ {}, false });
    juce::VST3PluginFormat format;
    // With no search folders nothing is catalogued, and no file is created.
    EXPECT_EQ (catalogueNewBundles (format, 4, {}), 0);
    EXPECT_FALSE (getCatalogueFile().exists());
}

// The file is written without JUCE's element tree and read without its parser when it has the
// writer's own form: both must give exactly what the tree and the parser give.
TEST (Catalogue, FileIsJucesXmlTextAndReadsBackTheSameEitherWay)
{
    CatalogueMap written;
    const juce::String awkward[] = { "Plain", "Quote \" and <angle> & amp", "Ünïcödé ∑ 𝄞", "Tab\tand\nnewline\r",
                                     "A rather long plug-in name that wraps the attribute line twice over" };

    // Bundle 1's folder name holds &, ' and " to exercise attribute escaping. Bundle 2 gets no
    // types. That leaves 3 bundles and 2 × 5 = 10 plug-ins, the counts each variant must
    // reproduce.
    for (int b = 0; b < 3; ++b)
    {
        const auto bundle = makeEmptyBundle ("Bundle " + juce::String (b) + (b == 1 ? " & Co's \"best\"" : ""));
        CatalogueEntry entry;
        entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();

        for (int t = 0; b != 2 && t < (int) std::size (awkward); ++t)
        {
            juce::PluginDescription d;
            d.name = awkward[t];
            d.descriptiveName = t % 2 == 0 ? d.name : d.name + " (descriptive)";
            d.pluginFormatName = "VST3";
            d.category = "Fx|Delay";
            // The fields vary with t, including an empty maker, a negative uniqueId, a zero update
            // time and opposite channel counts, so that every attribute form is written at least
            // once.
            d.manufacturerName = t == 3 ? juce::String() : "Maker " + awkward[(t + 1) % 5];
            d.version = "1.2." + juce::String (t);
            d.fileOrIdentifier = bundle.getFullPathName();
            d.uniqueId = t == 1 ? -123456 : t * 77;
            d.deprecatedUid = -t;
            d.isInstrument = t == 2;
            d.hasSharedContainer = t == 3;
            d.hasARAExtension = t == 4;
            d.lastFileModTime = juce::Time (1700000000123LL + t);
            d.lastInfoUpdateTime = juce::Time (t == 0 ? 0 : 1800000000456LL);
            d.numInputChannels = t;
            d.numOutputChannels = 2 - t;
            entry.types.add (d);
        }

        written[bundle.getFullPathName().toStdString()] = entry;
    }

    const auto file = getTestHome().getChildFile ("cache-format.xml");
    ASSERT_TRUE (writeCatalogueFile (file, written));

    // What JUCE's tree gives, with CR LF line ends.
    juce::XmlElement root ("VANTRELPLUGINCACHE");
    root.setAttribute ("version", "1");
    for (const auto& [key, entry] : written)
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", juce::String::fromUTF8 (key.c_str(), (int) key.size()));
        bundle->setAttribute ("modTime", juce::String (entry.modTimeMs));
        for (const auto& type : entry.types)
            bundle->addChildElement (type.createXml().release());
    }
    juce::MemoryOutputStream expected;
    // The expected text is JUCE's own tree text with CR LF line ends. It is compared both as a
    // string and byte for byte.
    expected.writeText (root.toString(), false, false, "\r\n");

    juce::MemoryBlock actual;
    ASSERT_TRUE (file.loadFileAsData (actual));
    EXPECT_EQ (actual.toString(), expected.toString());
    EXPECT_TRUE (actual == expected.getMemoryBlock());

    // Renders a map as its key, its modTime and each type's single-line XML, so that two maps
    // compare as text, in key order.
    const auto asText = [] (const CatalogueMap& catalogue)
    {
        juce::String text;
        for (const auto& [key, entry] : catalogue)
        {
            text << juce::String::fromUTF8 (key.c_str(), (int) key.size()) << " " << entry.modTimeMs << "\n";
            for (const auto& type : entry.types)
                text << type.createXml()->toString (juce::XmlElement::TextFormat().singleLine()) << "\n";
        }
        return text;
    };

    // The writer's own form, and the same document in forms only JUCE's parser takes.
    const auto own = actual.toString();
    // Besides the writer's own form, the variants add a comment, single quotes, bare LF, CDATA,
    // numeric references padded with zeros in decimal and hex, and a vertical tab before an
    // attribute. Each must still parse with JUCE and read back to the same entries.
    const juce::String variants[] = { own,
                                      own.replace ("<BUNDLE", "<!-- a note --><BUNDLE"),
                                      own.replace ("version=\"1\"", "version='1'"),
                                      own.replace ("\r\n", "\n"),
                                      own.replace ("<BUNDLE", "<![CDATA[ <a note> ]]><BUNDLE"),
                                      own.replace ("&amp;", "&#000000000038;").replace ("&#9;", "&#x00000009;"),
                                      own.replace (" modTime=", "\vmodTime=") };

    for (const auto& text : variants)
    {
        EXPECT_NE (juce::parseXML (text), nullptr);
        ASSERT_TRUE (file.replaceWithText (text));
        CatalogueMap read;
        CatalogueFileCounts counts;
        ASSERT_TRUE (readCatalogueFile (file, read, counts));
        EXPECT_EQ (counts.bundles, 3);
        EXPECT_EQ (counts.plugins, 10);
        EXPECT_EQ (asText (read), asText (written));
    }
}

TEST (Catalogue, MalformedUtf8InNamesAndFoldersReadsBackAsWritten)
{
    // JUCE keeps such bytes in a juce::String and decodes them to values past U+10FFFF, which its
    // writer, and ours, turns into character references.
    const auto keptAsIs = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };
    // The three names carry byte sequences that are not valid UTF-8, and one bundle folder is
    // named the same way.
    const juce::String names[] = { keptAsIs ("\xf6\xb1\xb2\xb3"), keptAsIs ("\xf8\x88\x80\x80"),
                                   keptAsIs ("Delay \xf4\x90\x80\x80") };

    CatalogueMap written;
    for (const auto& bundle : { makeEmptyBundle ("Plain"), makeEmptyBundle (keptAsIs ("\xf7\xbf\xbf\xbf")) })
    {
        CatalogueEntry entry;
        entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();

        for (const auto& name : names)
        {
            juce::PluginDescription d;
            d.name = name;
            d.pluginFormatName = "VST3";
            d.category = "Fx|" + name;
            d.manufacturerName = name + " Audio";
            d.fileOrIdentifier = bundle.getFullPathName();
            entry.types.add (d);
        }

        written[bundle.getFullPathName().toStdString()] = entry;
    }

    const auto file = getTestHome().getChildFile ("cache-above-unicode.xml");
    ASSERT_TRUE (writeCatalogueFile (file, written));
    const auto own = file.loadFileAsString();
    // The odd folder name has to appear in the file as a character reference immediately before
    // ".vst3".
    ASSERT_TRUE (own.contains ("&#2097151;.vst3"));

    // The writer's own form, and one that goes to JUCE's parser.
    for (const auto& text : { own, own.replace ("<BUNDLE", "<!-- a note --><BUNDLE") })
    {
        ASSERT_TRUE (file.replaceWithText (text));
        CatalogueMap read;
        CatalogueFileCounts counts;
        ASSERT_TRUE (readCatalogueFile (file, read, counts));
        EXPECT_EQ (counts.bundles, 2);
        // None is stale, because the odd folder was really created on disk and is found again
        // under its malformed name.
        EXPECT_EQ (counts.stale, 0);
        ASSERT_EQ (read.size(), written.size());

        for (const auto& [key, entry] : written)
        {
            ASSERT_EQ (read.count (key), 1u);
            const auto& types = read.at (key).types;
            ASSERT_EQ (types.size(), entry.types.size());

            for (int i = 0; i < types.size(); ++i)
            {
                // Comparing toStdString results checks that the malformed bytes come back exactly.
                // Each type's fileOrIdentifier must match its bundle's key byte for byte.
                EXPECT_EQ (types[i].name.toStdString(), entry.types[i].name.toStdString());
                EXPECT_EQ (types[i].category.toStdString(), entry.types[i].category.toStdString());
                EXPECT_EQ (types[i].manufacturerName.toStdString(), entry.types[i].manufacturerName.toStdString());
                EXPECT_EQ (types[i].fileOrIdentifier.toStdString(), key);
            }
        }
    }
}
