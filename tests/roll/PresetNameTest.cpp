// The name tests shared by the preset choice, the preset file index and the control randomiser.

#include "roll/ControlRandomiser.h"
#include "roll/PresetChoice.h"
#include "roll/VstPresetIndex.h"

#include <gtest/gtest.h>

namespace
{
// A name, and whether isInitOrDefaultName should accept it.
struct NameCase
{
    const char* name;
    bool expected;
};

TEST (PresetNames, InitOrDefaultNames)
{
    // Accepted: blank, punctuation-only or digit-only names, and names that begin with the whole
    // word init, default, initial, initialize or initialise, in any case and with surrounding
    // spaces ignored. Refused: those words joined to more letters or digits (Init2, Defaults,
    // Initiate), or placed after another word (My Default).
    const NameCase cases[] = {
        { "", true },
        { "   ", true },
        { "---", true },
        { "012", true },
        { " 7 ", true },
        { "Init", true },
        { "INIT", true },
        { "init 2", true },
        { "INIT 2", true },
        { "Default", true },
        { " default state ", true },
        { "Default Dark", true },
        { "Initial", true },
        { "Initialize", true },
        { "Initialise", true },
        { "Initiate", false },
        { "Init2", false },
        { "Defaults", false },
        { "Warm Hall", false },
        { "A1", false },
        { "01 Lead", false },
        { "Ünïcode", false },
        { "My Default", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isInitOrDefaultName (juce::String::fromUTF8 (c.name)), c.expected) << c.name;
}

TEST (PresetNames, NameKeys)
{
    // Bracketed text and whole words such as VST3, x64, Stereo, Mono, Lite, Live, GHz, Setups,
    // Library and Component are dropped, then anything but ASCII letters and digits, with the rest
    // lowered. "MONOverb" survives because Mono is not a whole word there. "Ça Va" keeps only
    // "ava", and "VST3 (x64)" leaves an empty key.
    const std::pair<const char*, const char*> cases[] = {
        { "Tape Delay-II (Stereo) x64", "tapedelayii" },
        { "Reverb 2.0 VST3", "reverb20" },
        { "VST3 (x64)", "" },
        { "Plate_Reverb [Mono]", "platereverb" },
        { "Comp/Lite\\Setup", "comp" },
        { "Stereo Delay {Plugin}", "delay" },
        { "Echo.Component", "echo" },
        { "Echo's Library", "echos" },
        { "Mono-Synth", "synth" },
        { "Live   Room", "room" },
        { "GHz Lab", "lab" },
        { "Setups 3", "3" },
        { "MONOverb", "monoverb" },
        { "Ça Va", "ava" },
    };

    for (const auto& [name, key] : cases)
        EXPECT_EQ (makeNameKey (juce::String::fromUTF8 (name)), juce::String (key)) << name;
}

TEST (PresetNames, SameFamily)
{
    struct FamilyCase
    {
        const char* a;
        const char* b;
        bool expected;
    };
    // Two names are one family when their keys are equal and not empty, or when one key contains
    // the other and the shorter key has at least 6 characters. "reverb" (6) inside "platereverb"
    // counts; "delay" (5) inside "delayer" and "phase" inside "phaser" do not.
    const FamilyCase cases[] = {
        { "delay", "delayer", false },          // shorter key below 6 characters
        { "reverb", "Plate Reverb", true },     // reverb inside platereverb
        { "Plate Reverb", "reverb", true },
        { "VST3 (x64)", "VST3 (x64)", false },  // empty keys match nothing
        { "", "", false },
        { "Echo", "Echo (Stereo)", true },      // equal keys, whatever their length
        { "Tape Delay-II", "TapeDelay II x64", true },
        { "Chorus", "Flanger", false },
        { "Phaser", "Phase", false },
        { "Vibrato", "Vibrato Deluxe", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSameFamily (c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST (PresetNames, ParameterRoles)
{
    using R = ParameterRole;
    struct RoleCase
    {
        const char* name;
        const char* id;
        ParameterRole expected;
    };
    // Whole names are judged, not single words: Meter is left alone but Meter Speed is musical,
    // and Output Gain is left alone while Drive Gain and Input Gain are musical. An exclusion in
    // the ID wins even when the name alone would say otherwise.
    const RoleCase cases[] = {
        // excluded by level, routing, quality, metering or the effect's own interface
        { "Output", "", R::leaveAlone },
        { "Out", "", R::leaveAlone },
        { "Master Volume", "", R::leaveAlone },
        { "Input Trim", "", R::leaveAlone },
        { "Makeup", "", R::leaveAlone },
        { "Ceiling", "", R::leaveAlone },
        { "Gain", "", R::leaveAlone },
        { "Level", "", R::leaveAlone },
        { "Output Gain", "", R::leaveAlone },
        { "Main Level", "", R::leaveAlone },
        { "Auto Gain", "", R::leaveAlone },
        { "Bypass", "", R::leaveAlone },
        { "Oversampling", "", R::leaveAlone },
        { "Quality", "", R::leaveAlone },
        { "Meter", "", R::leaveAlone },
        { "Scale", "", R::leaveAlone },
        { "Latency Comp", "", R::leaveAlone },
        { "Preset Select", "", R::leaveAlone },
        { "GUI Size", "", R::leaveAlone },
        { "Sidechain Source", "", R::leaveAlone },
        { "Delta", "", R::leaveAlone },
        { "Loudness Compensation", "", R::leaveAlone },
        // the ID is tested as well, excluded first
        { "Amount", "outputVolume", R::leaveAlone },
        { "P1", "bypass", R::leaveAlone },
        // musical
        { "Drive Gain", "", R::musical },
        { "Input Gain", "", R::musical },
        { "Q", "", R::musical },
        { "Mix", "", R::musical },
        { "Dry/Wet", "", R::musical },
        { "Auto Release", "", R::musical },
        { "Meter Speed", "", R::musical },
        { "Pre-Delay (ms)", "", R::musical },
        { "P7", "feedback", R::musical },
        { "Air", "", R::musical },
        // neutral
        { "Pan", "", R::neutral },
        { "Output Pan", "", R::neutral },
        { "Freeze", "", R::neutral },
        { "On/Off", "", R::neutral },
        { "", "", R::neutral },
    };

    for (const auto& c : cases)
        EXPECT_EQ (classifyParameter (c.name, c.id), c.expected) << c.name << " / " << c.id;
}

TEST (PresetNames, MusicalKeywordsAreTestedOnKeys)
{
    // hasMusicalKeyword takes keys that makeParameterKey has already made, lower case with spaces
    // and punctuation removed. "q" counts on its own but not inside "eq", and "Drive" is not found
    // because of its capital.
    EXPECT_TRUE (hasMusicalKeyword ("predelayms"));
    EXPECT_TRUE (hasMusicalKeyword ("q"));
    EXPECT_FALSE (hasMusicalKeyword ("eq"));
    EXPECT_TRUE (hasMusicalKeyword ("outputlevel"));
    EXPECT_FALSE (hasMusicalKeyword ("Drive")); // keys are lower case already
    EXPECT_EQ (makeParameterKey ("Pre-Delay (ms)"), "predelayms");
    EXPECT_EQ (makeParameterKey ("Dry/Wet"), "drywet");
}
} // namespace
