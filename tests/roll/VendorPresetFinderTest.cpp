// The vendor preset finders over makers' folders built in the test HOME: who each finder applies
// to, product folders, XML, NKS, parameter-list and JSON presets, and the process-wide cache.

#include "SlowFolderWalks.h"
#include "VendorPresetTestSupport.h"
#include "roll/VendorPresetFinders.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
using namespace vantrel::test;

// Fills only the maker, name and path of a description, the three fields these tests vary when
// asking the finders who applies.
juce::PluginDescription describe (const juce::String& maker, const juce::String& name, const juce::String& path)
{
    juce::PluginDescription d;
    d.manufacturerName = maker;
    d.name = name;
    d.fileOrIdentifier = path;
    return d;
}

// Short tag for each preset kind, used to build the lines that tests compare; "?" is returned only
// for a value outside the four listed kinds.
const char* kindName (VendorPresetKind kind)
{
    switch (kind)
    {
        case VendorPresetKind::nksPreset:
            return "nks";
        case VendorPresetKind::parameterListPreset:
            return "list";
        case VendorPresetKind::xmlPreset:
            return "xml";
        case VendorPresetKind::jsonPreset:
            return "json";
    }
    return "?";
}

// "kind name #index", in the finders' order.
juce::StringArray listed (const std::vector<VendorPreset>& presets)
{
    juce::StringArray lines;
    for (const auto& p : presets)
        lines.add (juce::String (kindName (p.kind)) + " " + p.name + " #" + juce::String (p.index));
    return lines;
}

// The same without the order the file system walks in.
juce::StringArray listedSorted (const std::vector<VendorPreset>& presets)
{
    auto lines = listed (presets);
    // Sorting case-sensitively gives the plain ordering that the expected arrays in these tests
    // are written in, for example "json Deep #5" before "json Narrow #2".
    lines.sort (false);
    return lines;
}

// Builds one Waves-style preset element with the given attributes and two parameter values;
// passing header as false leaves out the PresetHeader, and the "No Header" case shows that such a
// preset is not listed.
juce::String wavesPreset (const juce::String& attributes, const juce::String& pluginName, bool header = true)
{
    return "<Preset " + attributes + ">"
           + (header ? "<PresetHeader><PluginName>" + pluginName + "</PluginName></PresetHeader>" : juce::String())
           + "<PresetData><Parameters Type=\"RealWorld\">0.5 0.25</Parameters></PresetData></Preset>";
}

// Holds two product codes so that reading "MM3X" must ignore the "MS3X" preset; MM3X's sections
// count presets across sections: Wide 0, Init 1, Narrow 2, Number Values 3, Text Values 4, Deep 5,
// and only Wide, Narrow and Deep are listed.
juce::String goodhertzCollection()
{
    return R"({
  "MS3X": { "sections": [ { "presets": [ { "name": "Wrong Product", "values": { "a": 1 } } ] } ] },
  "MM3X": { "sections": [
      { "name": "Factory", "presets": [
          { "name": "Wide", "values": { "width": "0.8" } },
          { "name": "Init", "values": { "width": "0.5" } },
          { "name": "Narrow", "values": { "width": "0.2" } } ] },
      { "name": "No presets here" },
      { "presets": "not an array" },
      { "presets": [
          { "name": "Number Values", "values": 3 },
          { "name": "Text Values", "values": "loud" },
          { "name": "Deep", "values": { "width": 1, "mode": "mid" } } ] } ] }
})";
}

// One tree holding every maker's folders, for the applicability table.
void writeMakersTree (const TestVendorFolders& vendor)
{
    const auto& f = vendor.folders;
    const auto arturia = f.allUsersApplicationData.getChildFile ("Arturia");
    const auto pigments = arturia.getChildFile ("Pigments FX/Third Party/Native Instruments/presets");
    writeFile (pigments.getChildFile ("Bank A/Lush.nksf"), juce::String ("x"));
    // Init.nksf and Readme.txt sit beside Lush.nksf, yet the Pigments expectation lists only Lush,
    // so neither is taken.
    writeFile (pigments.getChildFile ("Bank A/Init.nksf"), juce::String ("x"));
    writeFile (pigments.getChildFile ("Bank A/Readme.txt"), juce::String ("x"));
    // Stray.nksf is inside the product folder but outside the Native Instruments presets path, and
    // it is not listed.
    writeFile (arturia.getChildFile ("Pigments FX/Elsewhere/Stray.nksf"), juce::String ("x"));
    // Belongs to another product, so it must not appear for Pigments FX.
    writeFile (arturia.getChildFile ("Tape Delay/Third Party/Native Instruments/presets/Tape.nksf"), juce::String ("x"));

    const auto valhallaAll = f.allUsersApplicationData.getChildFile ("Valhalla DSP, LLC");
    writeFile (valhallaAll.getChildFile ("ValhallaRoom/Factory/Big Hall.vpreset"), juce::String ("<x/>"));
    // Default and 001 share Big Hall's folder but are absent from the room expectation.
    writeFile (valhallaAll.getChildFile ("ValhallaRoom/Factory/Default.vpreset"), juce::String ("<x/>"));
    writeFile (valhallaAll.getChildFile ("ValhallaRoom/Factory/001.vpreset"), juce::String ("<x/>"));
    writeFile (valhallaAll.getChildFile ("ValhallaDelay/Echo.vpreset"), juce::String ("<x/>"));
    // A user-level preset for the same product; the room expectation holds both it and Big Hall,
    // so both roots are read.
    writeFile (f.userApplicationData.getChildFile ("Valhalla DSP, LLC/ValhallaRoom/User/Mine.vpreset"),
               juce::String ("<x/>"));

    const auto waves = f.programFilesX86.getChildFile ("Waves/Data");
    // One file holding two presets; only Cathedral appears in the reverb expectation, so the Init
    // entry is dropped.
    writeFile (waves.getChildFile ("Presets/H-Reverb/H-Reverb.xps"),
               "<PresetChunk>" + wavesPreset ("Name=\"Cathedral\"", "H-Reverb")
                   + wavesPreset ("Name=\"Init\"", "H-Reverb") + "</PresetChunk>");
    writeFile (waves.getChildFile ("Setup Libraries/H-Reverb/Libraries/Lib.xps"),
               wavesPreset ("Name=\"Library One\"", "H-Reverb"));
    // The folder is named for the stereo variant and the preset's header names "H-Reverb Stereo",
    // while the other two Waves files name "H-Reverb"; all three are listed for the stereo effect.
    writeFile (f.allUsersDocumentsParent.getChildFile ("Waves Audio/Plug-In Settings/H-Reverb Stereo/Mine.xps"),
               wavesPreset ("Name=\"User One\"", "H-Reverb Stereo"));

    // The collection sits in the folder named by the product code, which getGoodhertzFolderCode
    // derives from the effect name.
    writeFile (f.allUsersApplicationData.getChildFile ("Goodhertz/MM3X/PBPresets.json"), goodhertzCollection());
}

TEST (VendorPresetFinders, EachMakerByMakerNameOrBundlePath)
{
    TestVendorFolders vendor;
    writeMakersTree (vendor);

    const juce::StringArray pigments { "nks Lush #0" };
    const juce::StringArray room { "list Big Hall #0", "list Mine #0" };
    const juce::StringArray reverb { "xml Cathedral #0", "xml Library One #0", "xml User One #0" };
    // Ordinals come from each preset's place in the MM3X collection, so Deep keeps #5 after the
    // five entries before it.
    const juce::StringArray matrix { "json Deep #5", "json Narrow #2", "json Wide #0" };

    struct Case
    {
        const char* maker;
        const char* name;
        const char* path;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "Arturia", "Pigments FX", "/plugins/Pigments FX.vst3", pigments },
        { "", "Pigments FX", "/usr/lib/vst3/ARTURIA/Pigments FX.vst3", pigments }, // the path alone
        { "Someone Else", "Pigments FX", "/plugins/other/Pigments FX.vst3", {} },
        { "Valhalla DSP, LLC", "ValhallaRoom", "/plugins/ValhallaRoom.vst3", room }, // both roots
        { "", "ValhallaRoom", "/plugins/Room.vst3", room },                         // the name alone
        { "Valhalla DSP, LLC", "Room", "/plugins/Room.vst3", {} },                   // no folder of its family
        { "Someone Else", "ValhallaRoom", "/plugins/Valhalla/ValhallaRoom.vst3", room },
        { "Waves", "H-Reverb Stereo", "/plugins/WaveShell.vst3", reverb },            // all three roots
        { "Someone Else", "H-Reverb", "/plugins/Waves/H-Reverb.vst3", {} },          // Waves by maker only
        { "Goodhertz", "Midside Matrix", "/plugins/Midside Matrix.vst3", matrix },
        { "", "Ghz Midside Matrix 3", "/plugins/x.vst3", matrix },                    // "ghz" is a stop word
        { "Goodhertz", "Unheard Of", "/plugins/Unheard Of.vst3", {} },                // no folder code
        { "Goodhertz", "Tupe", "/plugins/Tupe.vst3", {} },                            // no such file
    };

    // Results are sorted first because the order among files of one maker follows the file system
    // walk.
    for (const auto& c : cases)
        EXPECT_EQ (listedSorted (getVendorPresets (describe (c.maker, c.name, c.path))), c.expected)
            << c.maker << " / " << c.name << " / " << c.path;
}

TEST (VendorPresetFinders, MakersInTheirOrder)
{
    TestVendorFolders vendor;
    const auto& f = vendor.folders;
    writeFile (f.allUsersApplicationData.getChildFile ("Arturia/Tilt Shift/Third Party/Native Instruments/presets/A.nksf"),
               juce::String ("x"));
    writeFile (f.userApplicationData.getChildFile ("Valhalla DSP, LLC/Tilt Shift/B.vpreset"), juce::String ("<x/>"));
    writeFile (f.programFilesX86.getChildFile ("Waves/Data/Presets/Tilt Shift/C.xps"),
               wavesPreset ("Name=\"C\"", "TiltShift"));
    writeFile (f.allUsersApplicationData.getChildFile ("Goodhertz/TS3X/PBPresets.json"),
               juce::String (R"({ "TS3X": { "sections": [ { "presets": [ { "name": "D", "values": {} } ] } ] } })"));

    // One maker string names all four makers, so every finder applies, and the unsorted result
    // shows the makers' fixed order: Arturia, Valhalla, Waves, Goodhertz.
    const auto presets = getVendorPresets (describe ("Arturia, Valhalla, Waves, Goodhertz", "Tilt Shift", "/p/t.vst3"));
    EXPECT_EQ (listed (presets), juce::StringArray ({ "nks A #0", "list B #0", "xml C #0", "json D #0" }));
    ASSERT_EQ (presets.size(), 4u);
    // A JSON preset carries its values as an object, while an NKS preset, checked below, leaves
    // values void.
    EXPECT_TRUE (presets[3].values.getDynamicObject() != nullptr);
    EXPECT_EQ (presets[3].file, f.allUsersApplicationData.getChildFile ("Goodhertz/TS3X/PBPresets.json"));
    EXPECT_TRUE (presets[0].values.isVoid());
}

TEST (VendorPresetFinders, ProductFoldersOfTheEffectsFamilyOnly)
{
    const auto root = getTestHome().getChildFile ("makers/Valhalla DSP, LLC");
    // Of these folders, the expected names show that only those whose name begins with the product
    // name, including a dotted one, count, while a different product or a shorter name does not.
    for (const auto* name : { "ValhallaRoom", "ValhallaRoom (Legacy)", ".ValhallaRoom", "ValhallaDelay", "Room" })
        ASSERT_TRUE (root.getChildFile (name).createDirectory());
    writeFile (root.getChildFile ("ValhallaRoom.txt"), juce::String ("not a folder"));
    // A matching name nested inside another product's folder is not returned, since only the
    // root's direct children are examined.
    writeFile (root.getChildFile ("ValhallaDelay/ValhallaRoom/Nested.vpreset"), juce::String ("<x/>"));

    juce::StringArray names;
    for (const auto& folder : findProductFolders (root, describe ("", "ValhallaRoom", "")))
        names.add (folder.getFileName());
    names.sort (false);

    EXPECT_EQ (names, juce::StringArray ({ ".ValhallaRoom", "ValhallaRoom", "ValhallaRoom (Legacy)" }));
    // A missing root and a root that is a plain file both give an empty list.
    EXPECT_TRUE (findProductFolders (root.getChildFile ("missing"), describe ("", "ValhallaRoom", "")).empty());
    EXPECT_TRUE (findProductFolders (root.getChildFile ("ValhallaRoom.txt"), describe ("", "ValhallaRoom", "")).empty());
}

TEST (VendorPresetFinders, XmlPresetFilesOfOneAndOfSeveralPresets)
{
    const auto folder = getTestHome().getChildFile ("xps");
    const auto effect = describe ("Waves", "H-Reverb Stereo", "/p/WaveShell.vst3");

    struct Case
    {
        const char* fileName;
        juce::String document;
        juce::StringArray expected;
    };
    // Index counts only Preset elements: in "Bank" B is #1 although <Other/> sits between;
    // "Unnamed" takes the file name; "Init First" drops Init but Good keeps #1; presets deeper
    // than the root's children, other families and malformed text give nothing; element names
    // match in any case.
    const Case cases[] = {
        { "Root", wavesPreset ("Name=\"Cathedral\"", "H-Reverb"), { "xml Cathedral #0" } },
        { "Bank",
          "<Bank>" + wavesPreset ("Name=\"A\"", "H-Reverb") + "<Other/>" + wavesPreset ("Name=\"B\"", "H-Reverb")
              + "</Bank>",
          { "xml A #0", "xml B #1" } },
        { "Unnamed", wavesPreset ("Version=\"2\"", "H-Reverb"), { "xml Unnamed #0" } },
        { "Init First",
          "<Bank>" + wavesPreset ("Name=\"Init\"", "H-Reverb") + wavesPreset ("Name=\"Good\"", "H-Reverb") + "</Bank>",
          { "xml Good #1" } },
        { "Other Family", wavesPreset ("Name=\"Squash\"", "C1 Compressor"), {} },
        { "No Header", wavesPreset ("Name=\"Bare\"", "H-Reverb", false), {} },
        { "Too Deep", "<Bank><Group>" + wavesPreset ("Name=\"Deep\"", "H-Reverb") + "</Group></Bank>", {} },
        { "Any Case",
          "<PRESET Name=\"Loud\"><presetheader><pluginname>H-Reverb</pluginname></presetheader></PRESET>",
          { "xml Loud #0" } },
        { "Malformed", "<Bank>" + wavesPreset ("Name=\"A\"", "H-Reverb"), {} },
    };

    for (const auto& c : cases)
    {
        // Each case writes its own file and fills a fresh vector, so results never carry over
        // between cases.
        const auto file = writeFile (folder.getChildFile (juce::String (c.fileName) + ".xps"), c.document);
        std::vector<VendorPreset> out;
        readXmlPresetFile (file, effect, out);
        EXPECT_EQ (listed (out), c.expected) << c.fileName;

        // Each listed preset records the file it came from, which callers need to read the preset
        // later.
        for (const auto& p : out)
            EXPECT_EQ (p.file, file);
    }
}

TEST (VendorPresetFinders, SmallXmlFilesOnly)
{
    const auto folder = getTestHome().getChildFile ("sizes");
    // The size limit is 8 MiB, 8388608 bytes; files of exactly that size are read and one byte
    // more is refused.
    constexpr size_t bound = 8 * 1024 * 1024;

    // A document of exactly the given size: an element padded with blanks.
    const auto ofSize = [&] (size_t size)
    {
        // An empty file is created directly, and the test first confirms it exists so that the
        // null result below comes from its emptiness rather than its absence.
        if (size == 0)
        {
            const auto empty = folder.getChildFile ("0.xml");
            EXPECT_TRUE (empty.create().wasOk());
            EXPECT_TRUE (empty.existsAsFile());
            return empty;
        }

        const juce::String head ("<Preset Name=\"Big\"/>");
        juce::MemoryBlock bytes (size, false);
        bytes.fillWith (' ');
        // The element is written at the start and the rest stays blank; jmin keeps the copy within
        // the block when the size asked for is smaller than the element.
        bytes.copyFrom (head.toRawUTF8(), 0, juce::jmin ((size_t) head.length(), size));
        return writeFile (folder.getChildFile (juce::String ((juce::int64) size) + ".xml"), bytes);
    };

    EXPECT_EQ (readSmallXmlFile (ofSize (0)), nullptr);
    EXPECT_NE (readSmallXmlFile (ofSize (bound)), nullptr);
    EXPECT_EQ (readSmallXmlFile (ofSize (bound + 1)), nullptr);
    EXPECT_EQ (readSmallXmlFile (folder.getChildFile ("missing.xml")), nullptr);
    // A folder, a missing file and unparsable text all give null just like an oversized file.
    EXPECT_EQ (readSmallXmlFile (folder), nullptr);
    EXPECT_EQ (readSmallXmlFile (writeFile (folder.getChildFile ("bad.xml"), juce::String ("<a><b></a"))), nullptr);

    // The same bound for a preset file of the finder.
    std::vector<VendorPreset> out;
    const auto effect = describe ("Waves", "H-Reverb", "");
    const auto big = wavesPreset ("Name=\"Big\"", "H-Reverb");
    // One byte over the bound: the preset sits at the start and trailing blanks pad the rest, so
    // only the size decides the outcome.
    juce::MemoryBlock bytes (bound + 1, false);
    bytes.fillWith (' ');
    bytes.copyFrom (big.toRawUTF8(), 0, (size_t) big.length());
    readXmlPresetFile (writeFile (folder.getChildFile ("over.xps"), bytes), effect, out);
    EXPECT_TRUE (out.empty());
    // Truncating to exactly the bound keeps the preset text intact, so the same content is now
    // accepted.
    bytes.setSize (bound);
    // out is reused without clearing, which works because the oversized file added nothing to it.
    readXmlPresetFile (writeFile (folder.getChildFile ("at.xps"), bytes), effect, out);
    EXPECT_EQ (listed (out), juce::StringArray ({ "xml Big #0" }));
}

TEST (VendorPresetFinders, GoodhertzFolderCodesInTheirOrder)
{
    // Order in the lookup matters: "Midside Matrix" must give MM3X although it also contains
    // "midside"; names with no known product, and the empty name, give an empty code.
    const std::pair<const char*, const char*> cases[] = {
        { "Midside Matrix", "MM3X" },   // before "midside"
        { "MidSide", "MS3X" },          { "Ghz Mid-Side 3", "MS3X" },
        { "CanOpener Studio", "CS3X" }, { "DC19", "DC3X" },
        { "Good Dither", "DT3X" },      { "Faraday Limiter", "FL3X" },
        { "Loudness", "LD3X" },         { "Lohi", "LH3X" },
        { "Lossy", "LS3X" },            { "Megaverb", "MV3X" },
        { "Panpot", "PP3X" },           { "Tone Control", "TC3X" },
        { "Tupe", "TP3X" },             { "Trem Control", "TR3X" },
        { "Tilt Shift", "TS3X" },       { "Vulf Compressor", "VC3X" },
        { "Wow Control", "WC3X" },      { "Tiltshifter", "TS3X" },
        { "Reverb", "" },               { "", "" },
    };

    for (const auto& [name, code] : cases)
        EXPECT_EQ (getGoodhertzFolderCode (name), code) << name;
}

TEST (VendorPresetFinders, GoodhertzCollectionLayout)
{
    // The file need not exist, since the text is passed in and the file is only stored on each
    // preset.
    const juce::File file ("/nowhere/PBPresets.json");
    std::vector<VendorPreset> out;
    readGoodhertzPresets (goodhertzCollection(), "MM3X", file, out);

    // Ordinals count every preset of every section, listed or not.
    EXPECT_EQ (listed (out), juce::StringArray ({ "json Wide #0", "json Narrow #2", "json Deep #5" }));
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].file, file);
    EXPECT_EQ (out[0].values.getProperty ("width", {}).toString(), "0.8");
    EXPECT_EQ (out[2].values.getProperty ("mode", {}).toString(), "mid");

    // Numbers as JavaScript and Python write them, with 19 and more digits after the point.
    std::vector<VendorPreset> precise;
    // Replacing Deep's width of 1 with a 20-digit decimal checks that the value keeps precision to
    // within 1e-17 rather than being rounded more coarsely.
    readGoodhertzPresets (goodhertzCollection().replace ("\"width\": 1,", "\"width\": 0.00012345678901234567,"),
                          "MM3X", file, precise);
    ASSERT_EQ (precise.size(), 3u);
    EXPECT_NEAR ((double) precise[2].values.getProperty ("width", {}), 0.00012345678901234567, 1e-17);

    // Empty text, text that is not JSON, a top-level array, sections given as an object and
    // truncated JSON each yield no presets.
    for (const auto* text : { "", "not json", "[1, 2]", R"({ "MM3X": { "sections": { "presets": [] } } })",
                              "{ \"MM3X\": { \"sections\": [ { \"presets\": [ { \"name\": \"Cut" })
    {
        std::vector<VendorPreset> none;
        readGoodhertzPresets (text, "MM3X", file, none);
        EXPECT_TRUE (none.empty()) << text;
    }
}

#if JUCE_LINUX
// Two links that lead to each other's folders (Maker/over to Other/back, which leads back to Maker)
// and one back up to the product folder, in each maker's preset folders: every preset is listed
// once, and the walk ends.
TEST (VendorPresetFinders, SymbolicLinkLoopsListEachPresetOnce)
{
    TestVendorFolders vendor;
    const auto& f = vendor.folders;
    const auto arturia = f.allUsersApplicationData.getChildFile ("Arturia/Loop FX/Third Party/Native Instruments/presets");
    const auto valhalla = f.userApplicationData.getChildFile ("Valhalla DSP, LLC/Loop FX");
    const auto waves = f.programFilesX86.getChildFile ("Waves/Data/Presets/Loop FX");
    writeFile (arturia.getChildFile ("Maker/A.nksf"), juce::String ("x"));
    writeFile (valhalla.getChildFile ("Maker/B.vpreset"), juce::String ("<x/>"));
    writeFile (waves.getChildFile ("Maker/C.xps"), wavesPreset ("Name=\"C\"", "Loop FX"));

    // symlink resolves a relative target from the folder that holds the link, so "../Maker" in
    // Other/back leads to the Maker folder.
    const auto link = [] (const juce::File& at, const juce::String& target)
    { ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName(); };

    for (const auto& folder : { arturia, valhalla, waves })
    {
        ASSERT_TRUE (folder.getChildFile ("Other").createDirectory());
        // Maker/over leads to Other/back, which leads back to Maker, forming a loop; Other/up
        // points at the presets folder itself.
        link (folder.getChildFile ("Maker/over"), "../Other/back");
        link (folder.getChildFile ("Other/back"), "../Maker");
        link (folder.getChildFile ("Other/up"), "..");
    }

    // Each preset appears once per maker even though the links reach the same files by several
    // paths, and the call returning at all shows the walk ends.
    EXPECT_EQ (listed (getVendorPresets (describe ("Arturia, Valhalla, Waves", "Loop FX", "/p/loop.vst3"))),
               juce::StringArray ({ "nks A #0", "list B #0", "xml C #0" }));
}
#endif

#if JUCE_LINUX
// A pool job asked to exit while it walks an effect's preset folder, one that takes seconds to walk,
// ends at once, and what it found part-way is not kept for later calls.
TEST (VendorPresetFinders, AJobAskedToExitStopsItsWalkAndKeepsNothing)
{
    TestVendorFolders vendor;
    const auto product = vendor.folders.allUsersApplicationData.getChildFile ("Arturia/Slow FX");
    const auto presets = product.getChildFile ("Third Party/Native Instruments/presets");
    // The slow tree sits under Bank so that it can be moved out later, leaving the presets folder
    // quick to walk.
    makeSlowFolderTree (presets.getChildFile ("Bank"));
    const auto slow = describe ("Arturia", "Slow FX", "/p/slow.vst3");

    // The watch on the presets folder signals when the job has opened it, so the exit request
    // below arrives mid-walk.
    FolderOpenWatch watch (presets);
    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (1));
    pool.addJob ([slow] { getVendorPresets (slow); });
    ASSERT_TRUE (watch.waitForOpen (10000)) << "no walk began";
    // removeAllJobs with true asks the running job to exit and waits up to 2000 ms, and it returns
    // true only if the job ended within that time.
    EXPECT_TRUE (pool.removeAllJobs (true, 2000));

    // With Bank moved away, a fresh walk finds only Later.nksf; any part-way result that had been
    // kept would show up here instead.
    ASSERT_TRUE (presets.getChildFile ("Bank").moveFileTo (product.getChildFile ("Bank")));
    writeFile (presets.getChildFile ("Later.nksf"), juce::String ("x"));
    EXPECT_EQ (listed (getVendorPresets (slow)), juce::StringArray ({ "nks Later #0" }));
}
#endif

TEST (VendorPresetFinders, EachEffectIsLookedUpOnDiskOnce)
{
    TestVendorFolders vendor;
    const auto product = vendor.folders.userApplicationData.getChildFile ("Valhalla DSP, LLC/ValhallaRoom");
    const auto room = describe ("Valhalla DSP, LLC", "ValhallaRoom", "/plugins/ValhallaRoom.vst3");

    // The first lookup finds nothing, and that empty result is what later calls with an equal
    // description get back.
    EXPECT_TRUE (getVendorPresets (room).empty());

    // Found only for a description not asked about before.
    writeFile (product.getChildFile ("Late.vpreset"), juce::String ("<x/>"));
    EXPECT_TRUE (getVendorPresets (room).empty());
    // A description differing only in the case of its name and path still gets the cached empty
    // result, so the cache compares them without regard to case.
    EXPECT_TRUE (getVendorPresets (describe ("Valhalla DSP, LLC", "VALHALLAROOM", "/PLUGINS/ValhallaRoom.VST3")).empty());

    // A different bundle path counts as a new effect, so this lookup reads the disk and sees the
    // late file.
    const auto elsewhere = describe ("Valhalla DSP, LLC", "ValhallaRoom", "/other/ValhallaRoom.vst3");
    EXPECT_EQ (listed (getVendorPresets (elsewhere)), juce::StringArray ({ "list Late #0" }));

    // A listed file that goes away stays listed.
    ASSERT_TRUE (product.getChildFile ("Late.vpreset").deleteFile());
    // The cached list is returned without checking the disk again, so the deleted file is still
    // listed.
    EXPECT_EQ (listed (getVendorPresets (elsewhere)), juce::StringArray ({ "list Late #0" }));
}
} // namespace
