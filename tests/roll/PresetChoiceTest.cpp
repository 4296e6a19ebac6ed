// The preset choice on real fixtures: programs, .vstpreset files, the factory default.

#include "InProcessPlugin.h"
#include "TestSupport.h"
#include "VendorPresetTestSupport.h"
#include "roll/PresetChoice.h"
#include "roll/VstPresetIndex.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

// Folder under the test home where the fixtures' .vstpreset files are written; the preset index
// reads from it, as the pipe test's index size check shows.
juce::File presetFolder() { return getTestHome().getChildFile (".vst3/presets"); }

// Asks the instance's VST3 client for its preset image. A failed call records a failure and
// returns an empty block, which the 40-byte minimum in writeFixturePreset then stops.
juce::MemoryBlock getPresetImage (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock image;
    EXPECT_TRUE (withVst3Client (instance, [&] (const auto& client) { image = client.getPreset(); }));
    return image;
}

// A preset of the fixture written from its own getPreset, after setting one control.
void writeFixturePreset (const juce::String& fixture, const juce::String& parameter, float value,
                         const juce::File& file)
{
    auto instance = createInstance (describeFixture (fixture));
    ASSERT_NE (instance, nullptr);
    auto* p = findParameter (*instance, parameter);
    ASSERT_NE (p, nullptr);
    // The control is set before the image is taken, so the written file carries a value that
    // valueOf can tell apart from the fixture's creation state.
    p->setValueNotifyingHost (value);
    const auto image = getPresetImage (*instance);
    // A preset shorter than 40 bytes cannot hold the header span, bytes 8 to 39, that
    // ClassIdMatchIgnoresLetterCase rewrites as the class ID.
    ASSERT_GE (image.getSize(), 40u);
    // Several tests write more than one preset into the same folder, so this must succeed when the
    // folder already exists.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));
}

// Returns -1 when there is no such control. That value lies outside 0 to 1, so an EXPECT_NEAR
// against a preset value fails instead of passing on a missing control.
float valueOf (juce::AudioProcessor& instance, const juce::String& parameter)
{
    auto* p = findParameter (instance, parameter);
    return p != nullptr ? p->getValue() : -1.0f;
}

// What the effect does to a constant signal: the sound of its current state.
float processedGain (juce::AudioPluginInstance& instance)
{
    // Fills both channels with 0.5, runs one 64-sample block and divides the last sample of
    // channel 0 by 0.5. A program at -6 dB therefore gives about 0.501, and one at +2 dB gives
    // about 1.259.
    instance.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
    instance.processBlock (buffer, midi);
    instance.releaseResources();
    return buffer.getSample (0, 63) / 0.5f;
}

// The answer's five fields, as the install reads them.
void expectAnswer (const PresetChoice& choice, const juce::String& via, const juce::String& name, int index, int count)
{
    // This is true even for the factory-default answer, so chosen marks that an answer was
    // reached, not that the state changed.
    EXPECT_TRUE (choice.chosen);
    EXPECT_EQ (choice.via, via);
    EXPECT_EQ (choice.presetName, name);
    EXPECT_EQ (choice.index, index);
    EXPECT_EQ (choice.count, count);
}

void expectSameState (juce::AudioPluginInstance& instance, const StateSnapshot& reference)
{
    // differsFrom follows the rules shown in SnapshotsCompareStateImageAndValues: values within
    // 1e-4 count as equal, and an empty block on either side is skipped.
    EXPECT_FALSE (reference.differsFrom (captureStateSnapshot (instance)));
}

// The Gain fixture, for which nothing takes: it keeps the state it was created with.
void expectGainKeepsTheFactoryDefault()
{
    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);
    // The reference is taken before choosePreset. If the state still matches it afterwards, any
    // candidate that was tried and refused was rolled back.
    const auto reference = captureStateSnapshot (*instance);

    const auto choice = choosePreset (*instance, description, 44100.0, 512);

    // The answer is index 0 of count 1, because the Gain fixture has one program, named "Default
    // state" (see ProgramNamesFallBack).
    expectAnswer (choice, "factory default - nothing else took", "Default state", 0, 1);
    expectSameState (*instance, reference);
}

TEST (PresetChoice, ProgramNamesFallBack)
{
    auto programs = createInstance (describeFixture ("Test Programs"));
    ASSERT_NE (programs, nullptr);
    // Index 7 is beyond the five programs of Test Programs, so it falls back to "Program" plus the
    // index counted from one: 7 gives "Program 8".
    EXPECT_EQ (getProgramNameOrFallback (*programs, 1), "Warm Hall");
    EXPECT_EQ (getProgramNameOrFallback (*programs, 7), "Program 8");

    auto gain = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (getProgramNameOrFallback (*gain, 0), "Default state");
}

TEST (PresetChoice, SnapshotsCompareStateImageAndValues)
{
    auto instance = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (instance, nullptr);
    // A snapshot holds two state blocks and one value per parameter. restoreStateSnapshot must
    // bring back all of them, or a refused candidate would leave a trace.
    const auto reference = captureStateSnapshot (*instance);
    EXPECT_FALSE (reference.state.isEmpty());
    EXPECT_FALSE (reference.alternateState.isEmpty());
    EXPECT_EQ (reference.parameterValues.size(), (size_t) instance->getParameters().size());
    expectSameState (*instance, reference);

    // A change to a single control is enough for differsFrom to report a difference.
    findParameter (*instance, "Gain")->setValueNotifyingHost (0.1f);
    EXPECT_TRUE (reference.differsFrom (captureStateSnapshot (*instance)));

    restoreStateSnapshot (*instance, reference);
    expectSameState (*instance, reference);

    // Values alone decide when the blocks are empty; a change within 1e-4 is no change.
    StateSnapshot a, b;
    // Worked numbers: 0.50005 is 5e-5 away, under the 1e-4 tolerance, so there is no change.
    // 0.2502 is 2e-4 away, which is a change. A value list of another length also differs.
    a.parameterValues = { 0.5f, 0.25f };
    b.parameterValues = { 0.50005f, 0.25f };
    EXPECT_FALSE (a.differsFrom (b));
    b.parameterValues = { 0.5f, 0.2502f };
    EXPECT_TRUE (a.differsFrom (b));
    b.parameterValues = { 0.5f };
    EXPECT_TRUE (a.differsFrom (b));
    b.parameterValues = a.parameterValues;
    // With b.state empty, the one byte in a.state is ignored. Once both blocks hold a byte and the
    // bytes differ, the blocks decide.
    a.state.append ("x", 1);
    EXPECT_FALSE (a.differsFrom (b)) << "an empty block on either side is not compared";
    b.state.append ("y", 1);
    EXPECT_TRUE (a.differsFrom (b));
}

TEST (PresetChoice, ChoosesAProgramThatChangesTheState)
{
    const auto description = describeFixture ("Test Programs");
    std::set<int> seen;

    // Forty fresh instances give the shuffle room to put each of the three candidates first at
    // least once. The set check at the end depends on that.
    for (int run = 0; run < 40; ++run)
    {
        auto instance = createInstance (description);
        ASSERT_NE (instance, nullptr);
        const auto reference = captureStateSnapshot (*instance);

        const auto choice = choosePreset (*instance, description, 44100.0, 512);

        EXPECT_TRUE (choice.chosen);
        EXPECT_EQ (choice.via, "program");
        EXPECT_EQ (choice.count, 5);
        // Only programs 1, 3 and 4 are ever accepted here. Program 0 and program 2 never appear as
        // the answer.
        EXPECT_TRUE (choice.index == 1 || choice.index == 3 || choice.index == 4) << choice.index;
        EXPECT_EQ (choice.presetName, instance->getProgramName (choice.index));
        EXPECT_EQ (instance->getCurrentProgram(), choice.index);
        // Output level in dB for each program index. For example, program 4 at -6 dB should leave
        // about 0.501 of the input, and program 3 at +2 dB about 1.259 times it.
        const float levels[] = { 0.0f, -3.0f, 0.0f, 2.0f, -6.0f };
        EXPECT_NEAR (processedGain (*instance), juce::Decibels::decibelsToGain (levels[choice.index]), 1.0e-4f);
        seen.insert (choice.index);
    }

    // Each candidate is tried first now and then, program 1 too, which comes first before the
    // shuffle: a shuffle that always moves every candidate would never try it first.
    EXPECT_EQ (seen, (std::set<int> { 1, 3, 4 })) << "the candidates are shuffled uniformly";
}

// The maker's own preset is tried first: the effect's programs and its .vstpreset file (or the file
// alone, for an effect of one program) would each change its sound as well.
TEST (PresetChoice, AVendorPresetComesBeforeProgramsAndPresetFiles)
{
    // Gives the test the set of vendor folders; vendor presets are written under its
    // userApplicationData entry.
    TestVendorFolders vendor;

    for (const auto& [fixture, parameter] : { std::pair ("Test Programs", "Tone"), std::pair ("Test Gain", "Gain") })
    {
        // Each fixture also gets a .vstpreset file that sets its control to 0.25, and Test
        // Programs has its own programs too. The vendor preset has to beat all of these.
        writeFixturePreset (fixture, parameter, 0.25f, presetFolder().getChildFile (fixture).getChildFile ("Quiet.vstpreset"));
        // The vendor preset is plain text setting the fixture's control to 0.77. It sits in a
        // folder named after the vendor name given to the description below, then the fixture.
        writeFile (vendor.folders.userApplicationData.getChildFile ("Valhalla DSP, LLC").getChildFile (fixture)
                       .getChildFile ("Dark.vpreset"),
                   "<V " + juce::String (parameter) + "=\"0.77\"/>");
    }

    for (const auto& [fixture, parameter] : { std::pair ("Test Programs", "Tone"), std::pair ("Test Gain", "Gain") })
    {
        const auto description = describeAs (describeFixture (fixture), "Valhalla DSP, LLC");

        // Eight runs must all give the same answer, so shuffling the other candidates never puts
        // them ahead of the vendor preset.
        for (int run = 0; run < 8; ++run)
        {
            auto instance = createInstance (description);
            ASSERT_NE (instance, nullptr);

            const auto choice = choosePreset (*instance, description, 44100.0, 512);

            // The answer is index 0 of count 1 even for Test Programs: once a vendor preset
            // answers, its five programs are not counted.
            expectAnswer (choice, "vendor preset", "Dark", 0, 1);
            EXPECT_NEAR (valueOf (*instance, parameter), 0.77f, 1.0e-4f) << fixture;
            // The value 0.77 arrives while program 0 stays current, so no program switch takes
            // place.
            EXPECT_EQ (instance->getCurrentProgram(), 0) << fixture;
        }
    }
}

TEST (PresetChoice, IgnoredProgramSwitchIsNotAccepted)
{
    // Test Stubborn has three programs but, going by its name, switching to them changes nothing.
    // A switch that leaves the snapshot equal is refused, and the answer falls back to program 0,
    // "Init", of 3.
    const auto description = describeFixture ("Test Stubborn");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);
    // Guards the program count of 3 that the expected answer below depends on.
    ASSERT_EQ (instance->getNumPrograms(), 3);
    const auto reference = captureStateSnapshot (*instance);

    const auto choice = choosePreset (*instance, description, 44100.0, 512);

    expectAnswer (choice, "factory default - nothing else took", "Init", 0, 3);
    EXPECT_EQ (instance->getCurrentProgram(), 0);
    expectSameState (*instance, reference);
}

TEST (PresetChoice, FindsTheProgramSelector)
{
    auto programs = createInstance (describeFixture ("Test Programs"));
    ASSERT_NE (programs, nullptr);
    auto* selector = findProgramSelector (*programs);
    ASSERT_NE (selector, nullptr);
    // With five programs, 0.25 across four steps lands on program 1, "Warm Hall". This shows the
    // selector maps its normalised range onto the program list.
    EXPECT_EQ (selector->getText (0.25f, 128), "Warm Hall");

    auto gain = createInstance (describeFixture ("Test Gain"));
    // The Gain fixture exposes no such control.
    EXPECT_EQ (findProgramSelector (*gain), nullptr);
}

TEST (PresetChoice, AppliesAPresetFileOfTheEffectsClassId)
{
    // The file sits under folder names unrelated to the fixture, so only the class ID in its
    // header can tie it to Test Gain.
    writeFixturePreset ("Test Gain", "Gain", 0.25f, presetFolder().getChildFile ("Fixture Works/Elsewhere/Quiet.vstpreset"));

    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);

    const auto choice = choosePreset (*instance, description, 44100.0, 512);

    expectAnswer (choice, ".vstpreset", "Quiet", 0, 1);
    // 0.25 is the value written into the file, so the file's state reached the instance.
    EXPECT_NEAR (valueOf (*instance, "Gain"), 0.25f, 1.0e-4f);
}

TEST (PresetChoice, ClassIdMatchIgnoresLetterCase)
{
    const auto file = presetFolder().getChildFile ("Elsewhere/Quiet.vstpreset");
    writeFixturePreset ("Test Gain", "Gain", 0.25f, file);

    juce::MemoryBlock image;
    ASSERT_TRUE (file.loadFileAsData (image));
    auto* bytes = static_cast<char*> (image.getData());
    // Lowers the header bytes that hold the class ID text, so the file's ID can match the effect's
    // only when letter case is ignored.
    for (int i = 8; i < 40; ++i)
        bytes[i] = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) bytes[i]);
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));

    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description);
    const auto choice = choosePreset (*instance, description, 44100.0, 512);
    EXPECT_EQ (choice.via, ".vstpreset");
    EXPECT_NEAR (valueOf (*instance, "Gain"), 0.25f, 1.0e-4f);
}

TEST (PresetChoice, NeverAppliesAFileOfAnotherClassId)
{
    // Another effect's preset, in a folder named after this one: a family candidate that the
    // effect refuses.
    writeFixturePreset ("Test Programs", "Level", 0.9f, presetFolder().getChildFile ("Test Gain/Other.vstpreset"));

    // The file holds Test Programs' state. If it were applied, the snapshot would differ from the
    // reference and the answer would name "Other".
    expectGainKeepsTheFactoryDefault();
}

// The index was walked while the file was a preset; a pipe has taken its name since. The install
// on the message thread passes over it rather than wait for a writer.
TEST (PresetChoice, AnIndexedPresetThatBecameAPipeIsPassedOver)
{
    // The file is written and indexed as a real preset, then replaced by a FIFO at the same path.
    // Opening a FIFO for reading blocks until a writer appears, so the choice must not open it.
    const auto file = presetFolder().getChildFile ("Fixture Works/Test Gain/Quiet.vstpreset");
    writeFixturePreset ("Test Gain", "Gain", 0.25f, file);
    // The index holds exactly this one file, so the pipe stands at a path the choice will look at.
    ASSERT_EQ (getVstPresetIndex().size(), 1u);
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (makeFifo (file));

    expectGainKeepsTheFactoryDefault();
}

TEST (PresetChoice, FilesJoinProgramsOnlyByClassId)
{
    const auto folder = presetFolder().getChildFile ("Fixture Works/Test Programs");
    // Two files with the class ID of Test Programs, telling each other apart by Tone: 0.05 for
    // Murky and 0.95 for Shiny.
    writeFixturePreset ("Test Programs", "Tone", 0.05f, folder.getChildFile ("Murky.vstpreset"));
    writeFixturePreset ("Test Programs", "Tone", 0.95f, folder.getChildFile ("Shiny.vstpreset"));
    // same family by folder name, another class ID: stays out while programs are candidates
    writeFixturePreset ("Test Gain", "Gain", 0.5f, folder.getChildFile ("Stranger.vstpreset"));

    const auto description = describeFixture ("Test Programs");
    std::set<juce::String> vias;

    // 24 runs so that both kinds of answer turn up. The final check wants exactly two vias, which
    // means "Stranger" is never applied under a via of its own.
    for (int run = 0; run < 24; ++run)
    {
        auto instance = createInstance (description);
        ASSERT_NE (instance, nullptr);
        const auto choice = choosePreset (*instance, description, 44100.0, 512);
        vias.insert (choice.via);

        if (choice.via == ".vstpreset")
        {
            // The count is 5 whether a file or a program answers.
            EXPECT_EQ (choice.count, 5);
            EXPECT_TRUE (juce::isPositiveAndBelow (choice.index, 5));
            EXPECT_TRUE (choice.presetName == "Murky" || choice.presetName == "Shiny") << choice.presetName;
            EXPECT_NEAR (valueOf (*instance, "Tone"), choice.presetName == "Murky" ? 0.05f : 0.95f, 1.0e-4f);
        }
        else
        {
            EXPECT_EQ (choice.via, "program");
            EXPECT_EQ (choice.count, 5);
        }
    }

    EXPECT_EQ (vias.size(), 2u);
}

TEST (PresetChoice, NothingElseLeavesTheFactoryDefault)
{
    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);
    // Gain is set to 0.3 before choosing. The factory-default answer must keep that state, not
    // reset it to the creation value.
    findParameter (*instance, "Gain")->setValueNotifyingHost (0.3f);
    const auto reference = captureStateSnapshot (*instance);

    const auto choice = choosePreset (*instance, description, 44100.0, 512);

    expectAnswer (choice, "factory default - nothing else took", "Default state", 0, 1);
    expectSameState (*instance, reference);
}

TEST (PresetChoice, RandomisesControlsWhenNothingElseTakes)
{
    const auto description = describeFixture ("Test Controls");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);

    // Going by the test's name, nothing else takes for Test Controls. Its controls are randomised
    // instead, and the answer is named "Randomised".
    const auto choice = choosePreset (*instance, description, 44100.0, 512);

    expectAnswer (choice, "randomised controls", "Randomised", 0, 1);
}

TEST (PresetChoice, ProgramCandidatesByName)
{
    struct Case
    {
        juce::StringArray programs;
        juce::StringArray acceptable;
    };
    // Program 0 is not a candidate in these cases. Names that isInitOrDefaultName accepts are left
    // out, so in the first case only "Good" remains. Empty names are judged by their fallback
    // names, which pass. In the third case nothing takes, and the answer is program 0's name.
    const Case cases[] = {
        { { "Main", "Init", "INIT 2", "Default", "---", "012", "Good" }, { "Good" } },
        { { "", "", "" }, { "Program 2", "Program 3" } }, // unnamed programs carry fallback names
        { { "Main", "Default state", "initialise" }, { "Main" } }, // nothing takes: program 0's name
    };

    for (const auto& c : cases)
    {
        InProcessPlugin plugin;
        auto& level = plugin.add ("Output");
        plugin.programNames = c.programs;
        // Each program sets Output to index / 10, so program 2 gives 0.2. Every switch changes the
        // state, which leaves the names as the only deciding factor.
        plugin.onProgram = [&] (int index) { level.setValueNotifyingHost ((float) index / 10.0f); };

        // An empty description, so the choice works from the plugin alone.
        const auto choice = choosePreset (plugin, {}, 44100.0, 512);

        EXPECT_TRUE (c.acceptable.contains (choice.presetName)) << choice.presetName;
        EXPECT_EQ (choice.count, c.programs.size());
        if (choice.via == "program")
            EXPECT_EQ (plugin.getCurrentProgram(), choice.index);
        else
            EXPECT_EQ (choice.via, "factory default - nothing else took");
    }
}

TEST (PresetChoice, AThrowingProgramIsSkipped)
{
    for (int run = 0; run < 6; ++run)
    {
        InProcessPlugin plugin;
        auto& level = plugin.add ("Output");
        plugin.programNames = { "Main", "Broken", "Working" };
        // Program 1 throws when selected. The choice must catch this and move on. With program 0
        // not a candidate, "Working" at index 2 is the only answer. Six runs give the shuffle
        // chances to put "Broken" first.
        plugin.onProgram = [&] (int index)
        {
            if (index == 1)
                throw std::runtime_error ("no such program");
            level.setValueNotifyingHost ((float) index / 10.0f);
        };

        const auto choice = choosePreset (plugin, {}, 44100.0, 512);
        EXPECT_EQ (choice.via, "program");
        EXPECT_EQ (choice.presetName, "Working");
        EXPECT_EQ (choice.index, 2);
        EXPECT_EQ (choice.count, 3);
    }
}
} // namespace
