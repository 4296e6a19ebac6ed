// The process-wide .vstpreset index: roots, header reading, what is left out, built once.

#include "TestSupport.h"
#include "roll/VstPresetIndex.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
// Two 32-character class IDs that differ, so entries of different plug-ins can be told apart in
// the index.
const juce::String classIdA = "0123456789ABCDEF0123456789ABCDEF";
const juce::String classIdB = "FEDCBA9876543210FEDCBA9876543210";

// Lays out a header: the 4-byte chunk ID, the int 1, then the class ID's UTF-8 bytes, zero-filled
// up to totalSize. With a 32-character ID the fields end at byte 40, so the default 48 leaves 8
// spare bytes.
juce::MemoryBlock makePresetImage (const char* chunkId, const juce::String& classId, size_t totalSize = 48)
{
    juce::MemoryBlock block;
    {
        // The stream writes over block rather than appending to it, and it is scoped so that it is
        // done with block before setSize runs.
        juce::MemoryOutputStream out (block, false);
        out.write (chunkId, 4);
        out.writeInt (1);
        out.write (classId.toRawUTF8(), (size_t) classId.getNumBytesAsUTF8());
        while (out.getPosition() < (juce::int64) totalSize)
            out.writeByte (0);
    }
    // Below 40 the loop writes nothing and this cuts the image short instead. For example, 39
    // drops the last byte of the class ID, which gives the "short" case.
    block.setSize (totalSize);
    return block;
}

// An ASSERT here returns only from this helper, not from the test. A failed write shows up later,
// at the test's own checks.
void writePreset (const juce::File& file, const juce::MemoryBlock& image)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));
}

// The folder that getVstPresetRoots is expected to list first.
juce::File presetFolder() { return vantrel::test::getTestHome().getChildFile (".vst3/presets"); }

// Exactly 40 bytes is the smallest header accepted and 39 is one short. The chunk ID must be
// "VST3" and is compared case by case. Reading a file and reading memory must agree in every case.
TEST (VstPresetIndex, ClassIdFromHeader)
{
    const auto folder = vantrel::test::getTestHome().getChildFile ("headers");
    struct Case
    {
        const char* file;
        juce::MemoryBlock image;
        juce::String expected;
    };
    const Case cases[] = {
        { "good.vstpreset", makePresetImage ("VST3", classIdA), classIdA },
        { "exactly40.vstpreset", makePresetImage ("VST3", classIdB, 40), classIdB },
        { "short.vstpreset", makePresetImage ("VST3", classIdA, 39), {} },
        { "other.vstpreset", makePresetImage ("VST2", classIdA), {} },
        { "lower.vstpreset", makePresetImage ("vst3", classIdA), {} },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.file);
        writePreset (file, c.image);
        EXPECT_EQ (readPresetClassId (file), c.expected) << c.file;
        EXPECT_EQ (getPresetClassId (c.image.getData(), c.image.getSize()), c.expected) << c.file;
    }

    // A missing file and a null pointer with a nonzero size both give an empty ID.
    EXPECT_EQ (readPresetClassId (folder.getChildFile ("missing.vstpreset")), juce::String());
    EXPECT_EQ (getPresetClassId (nullptr, 100), juce::String());
}

// The 32 bytes of the class ID field, taken as they are, in a header that ends right after them.
TEST (VstPresetIndex, ClassIdIsThirtyTwoAsciiHexDigits)
{
    const auto folder = vantrel::test::getTestHome().getChildFile ("class-ids");
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    const std::string lower = "0123456789abcdef0123456789abcdef";
    // Keeps the length at 32 by replacing the end of the upper-case ID. For example, "G" gives 31
    // hex digits followed by "G".
    const auto endingWith = [&] (const std::string& tail) { return upper.substr (0, 32 - tail.size()) + tail; };

    const std::pair<std::string, bool> cases[] = {
        { upper, true },
        { lower, true },
        { endingWith ("G"), false },
        { endingWith (" "), false },
        { endingWith (std::string (1, '\0')), false },
        { endingWith ("\xe2"), false },             // starts a three-byte sequence at the very end
        { endingWith ("\xf0\x9f"), false },         // half of a four-byte sequence
        { endingWith ("\xc3\xa9"), false },         // a whole two-byte character
        { endingWith ("\xef\xbc\xa1"), false },     // a full-width A, a letter but not ASCII
        { std::string (32, '\0'), false },
    };

    int n = 0;
    for (const auto& [field, accepted] : cases)
    {
        ASSERT_EQ (field.size(), 32u);
        // The chunk ID and the int 1 are spelled out byte by byte, so the image is exactly 40
        // bytes and ends right after the field.
        juce::MemoryBlock image ("VST3\1\0\0\0", 8);
        image.append (field.data(), field.size());
        const auto file = folder.getChildFile ("case" + juce::String (n++) + ".vstpreset");
        writePreset (file, image);

        // An accepted field comes back byte for byte, with lower case kept as it is.
        const auto expected = accepted ? juce::String (field.data(), field.size()) : juce::String();
        // n was advanced when the file was named, so the message counts cases from one.
        EXPECT_EQ (getPresetClassId (image.getData(), image.getSize()), expected) << n;
        EXPECT_EQ (readPresetClassId (file), expected) << n;
    }
}

// addPresetRoot is given a parent folder. It adds that folder's "VST3 Presets" child only when the
// child exists, and only once, even when the path ends in a slash.
TEST (VstPresetIndex, RootsAreExistingPresetFoldersListedOnce)
{
    const auto home = vantrel::test::getTestHome();
    juce::Array<juce::File> roots;

    addPresetRoot (roots, home.getChildFile ("nowhere"));
    EXPECT_TRUE (roots.isEmpty());

    ASSERT_TRUE (home.getChildFile ("Documents/VST3 Presets").createDirectory());
    addPresetRoot (roots, home.getChildFile ("Documents"));
    addPresetRoot (roots, home.getChildFile ("Documents/"));
    ASSERT_EQ (roots.size(), 1);
    EXPECT_EQ (roots[0], home.getChildFile ("Documents/VST3 Presets"));

    ASSERT_TRUE (presetFolder().createDirectory());
    // The full list must put presetFolder() first and the Documents folder set up above second.
    const auto all = getVstPresetRoots();
    ASSERT_GE (all.size(), 2);
    EXPECT_EQ (all.indexOf (presetFolder()), 0) << "the platform's own folder comes first";
    EXPECT_EQ (all.indexOf (home.getChildFile ("Documents/VST3 Presets")), 1);
}

TEST (VstPresetIndex, IndexesPresetFilesOnceWithTheirFolderNames)
{
    const auto root = presetFolder();
    writePreset (root.getChildFile ("Maker/Plate Reverb/Big Plate.vstpreset"), makePresetImage ("VST3", classIdA));
    writePreset (root.getChildFile ("Maker/Plate Reverb/Deep/Huge.vstpreset"), makePresetImage ("VST3", classIdA));
    writePreset (root.getChildFile ("Maker/Echo/Slap.vstpreset"), makePresetImage ("VST3", classIdB));
    // left out: initial or default names, short files, other formats, other extensions
    for (const auto* skipped : { "Default.vstpreset", "Init.vstpreset", "001.vstpreset", "init 2.vstpreset" })
        writePreset (root.getChildFile ("Maker/Echo").getChildFile (skipped), makePresetImage ("VST3", classIdB));
    // Thirty bytes is below the 40-byte header, so this file is left out.
    writePreset (root.getChildFile ("Maker/Echo/Short.vstpreset"), makePresetImage ("VST3", classIdB, 30));
    // A chunk ID other than "VST3" leaves the file out.
    writePreset (root.getChildFile ("Maker/Echo/Foreign.vstpreset"), makePresetImage ("RIFF", classIdB));
    // Only the .vstpreset extension is indexed.
    writePreset (root.getChildFile ("Maker/Echo/Slap.fxp"), makePresetImage ("VST3", classIdB));

    const auto index = getVstPresetIndex();

    // Keyed by file name, so a file indexed twice would show up as one entry. The folder name is
    // the file's own parent folder, so "Huge" gets "Deep", not "Plate Reverb".
    std::map<juce::String, VstPresetEntry> byName;
    for (const auto& entry : index)
        byName[entry.file.getFileName()] = entry;

    ASSERT_EQ (byName.size(), 3u);
    EXPECT_EQ (byName["Big Plate.vstpreset"].classId, classIdA);
    EXPECT_EQ (byName["Big Plate.vstpreset"].folderName, "Plate Reverb");
    EXPECT_EQ (byName["Huge.vstpreset"].folderName, "Deep");
    EXPECT_EQ (byName["Slap.vstpreset"].classId, classIdB);
    EXPECT_EQ (byName["Slap.vstpreset"].folderName, "Echo");

    // Built once: files added later are not seen in this process.
    writePreset (root.getChildFile ("Maker/Echo/Later.vstpreset"), makePresetImage ("VST3", classIdB));
    // The later file is not counted, because the first call's index is kept.
    EXPECT_EQ (getVstPresetIndex().size(), index.size());
}

#if JUCE_LINUX
// A link back up to the root, and two links that lead to each other's folders, are walked once; a
// link to a folder outside the root is still followed, and one into another root walks that root's
// files once in all.
TEST (VstPresetIndex, SymbolicLinkLoopsAreWalkedOnce)
{
    const auto home = vantrel::test::getTestHome();
    const auto direct = home.getChildFile ("A/VST3 Presets");
    const auto chained = home.getChildFile ("B/VST3 Presets");
    const auto outside = home.getChildFile ("elsewhere/Shared");
    writePreset (direct.getChildFile ("Maker/Echo/Slap.vstpreset"), makePresetImage ("VST3", classIdB));
    writePreset (chained.getChildFile ("Other/Plate.vstpreset"), makePresetImage ("VST3", classIdA));
    writePreset (outside.getChildFile ("Room.vstpreset"), makePresetImage ("VST3", classIdA));
    ASSERT_TRUE (chained.getChildFile ("Maker").createDirectory());

    // ASSERT inside the lambda returns only from the lambda, so a failed link does not stop the
    // test on its own.
    const auto link = [] (const juce::File& at, const juce::String& target)
    { ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName(); };
    // Relative targets resolve from the link's own folder. Maker/Echo/up therefore leads back to
    // the direct root.
    link (direct.getChildFile ("Maker/Echo/up"), "../..");
    link (direct.getChildFile ("shared"), outside.getFullPathName());
    // Reaching the chained root through this link must not make its files appear twice.
    link (direct.getChildFile ("other root"), chained.getFullPathName());
    // Maker/over leads to Other/back, and Other/back leads back to Maker. The pair forms a loop
    // that a walk must leave after one round.
    link (chained.getChildFile ("Maker/over"), "../Other/back");
    link (chained.getChildFile ("Other/back"), "../Maker");

    juce::StringArray names;
    for (const auto& entry : collectVstPresetEntries ({ direct, chained }))
        names.add (entry.file.getFileName());
    // Sorting makes the comparison independent of the order of the walk.
    names.sort (false);

    EXPECT_EQ (names, juce::StringArray ({ "Plate.vstpreset", "Room.vstpreset", "Slap.vstpreset" }));
}
#endif

#if JUCE_LINUX
// A pipe named like a preset, directly or through a link, is passed over as if it were not there:
// opening it to read its header would wait for a writer that never comes, and the roll job with it.
TEST (VstPresetIndex, APipeNamedLikeAPresetIsPassedOver)
{
    const auto folder = presetFolder().getChildFile ("Maker/Echo");
    writePreset (folder.getChildFile ("Slap.vstpreset"), makePresetImage ("VST3", classIdB));
    const auto pipe = folder.getChildFile ("x.vstpreset");
    ASSERT_TRUE (vantrel::test::makeFifo (pipe));
    const auto elsewhere = vantrel::test::getTestHome().getChildFile ("pipes/y");
    ASSERT_TRUE (vantrel::test::makeFifo (elsewhere));
    ASSERT_TRUE (juce::File::createSymbolicLink (folder.getChildFile ("linked.vstpreset"),
                                                 elsewhere.getFullPathName(), false));

    // Reading the pipe's header returns empty instead of waiting for a writer.
    EXPECT_EQ (readPresetClassId (pipe), juce::String());

    const auto index = getVstPresetIndex();
    // Only Slap remains. Both the pipe and the link to the other pipe are absent.
    ASSERT_EQ (index.size(), 1u);
    EXPECT_EQ (index[0].file, folder.getChildFile ("Slap.vstpreset"));
    EXPECT_EQ (index[0].classId, classIdB);
}
#endif

// The first call finds no preset folder under HOME, so none of its entries may come from there.
TEST (VstPresetIndex, NoPresetFolderGivesAnEmptyIndexThatStaysBuilt)
{
    const auto first = getVstPresetIndex();
    for (const auto& entry : first)
        EXPECT_FALSE (entry.file.isAChildOf (vantrel::test::getTestHome()));

    writePreset (presetFolder().getChildFile ("Maker/Echo/Slap.vstpreset"), makePresetImage ("VST3", classIdB));
    // The file written after that first build is not picked up, even though the folder now exists.
    EXPECT_EQ (getVstPresetIndex().size(), first.size());
}

// All 20 files exist before any thread starts, so every thread must see the same single build of
// 20 entries.
TEST (VstPresetIndex, ConcurrentFirstCallsShareOneBuild)
{
    for (int i = 0; i < 20; ++i)
        writePreset (presetFolder().getChildFile ("Maker/Echo/P" + juce::String (i) + ".vstpreset"),
                     makePresetImage ("VST3", classIdA));

    // Sized up front so that each thread writes only its own slot and no vector grows while
    // threads run.
    std::vector<size_t> sizes (4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < sizes.size(); ++t)
        threads.emplace_back ([&sizes, t] { sizes[t] = getVstPresetIndex().size(); });
    for (auto& thread : threads)
        thread.join();

    for (auto size : sizes)
        EXPECT_EQ (size, 20u);
}
} // namespace
