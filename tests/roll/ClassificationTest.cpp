/*
 * Tests the plugin classification helpers against fixed expectations. A parameterised table drives
 * classifyEffect over name and category pairs. Plain tests cover the keyword tables, the kind
 * names, instrument detection, the mix-room check and eligibility. Each description comes from
 * makeType, which takes a name and category and, optionally, a maker, a file path and a flag. The
 * quarantine test writes into the user's application data folder, so it needs that folder to be
 * writable.
 */
#include "PluginTypes.h"
#include "roll/Classification.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace vantrel::test;

namespace
{
// One row of the classification table: the effect name, the pipe-separated category string passed
// with it, and the kind classifyEffect must return.
struct ClassifyCase
{
    const char* name;
    const char* category;
    EffectKind expected;
};

class ClassifyEffect : public testing::TestWithParam<ClassifyCase>
{
};

TEST_P (ClassifyEffect, FindsTheFamily)
{
    const auto& c = GetParam();
    // The message names both inputs, so a failing instance can be matched to its row among the
    // many generated from the table.
    EXPECT_EQ (classifyEffect (c.name, c.category), c.expected)
        << "name \"" << c.name << "\", category \"" << c.category << "\"";
}

// Rows are grouped by the rule they pin down. Some rows guard the keyword order. With category Fx,
// Bitcrusher expects exotic but Crusher expects distortion, so bitcrush must be tried before
// crush; the table test below checks their indices 43 and 44.
const ClassifyCase classifyCases[] = {
    // the category wins over the name
    {"Tape Delay", "Fx|Reverb", EffectKind::reverb},
    {"Super Compressor", "Fx|Pitch Shift", EffectKind::pitch},
    // a sound-shaping kind anywhere in the category wins over a utility kind
    {"X", "Fx|Mastering|EQ", EffectKind::eq},
    {"X", "Fx|EQ|Mastering", EffectKind::eq},
    {"Limiter", "Fx|Tools|Stereo", EffectKind::spatial},
    // among utility kinds the first in the text wins
    {"X", "Fx|Analyzer|Mastering", EffectKind::analysis},
    {"X", "Fx|Mastering|Analyzer", EffectKind::mastering},
    {"X", "Fx|Restoration", EffectKind::restoration},
    {"X", "Fx|Network", EffectKind::tools},
    {"X", "Fx|Channel Strip", EffectKind::dynamics},
    {"X", "Fx|Up-Downmix", EffectKind::spatial},
    {"X", "Fx|Analyser", EffectKind::analysis},
    // tokens are trimmed and matched whole, in any case
    {"X", "Fx| Delay ", EffectKind::delay},
    {"X", "FX|REVERB", EffectKind::reverb},
    {"Chorus", "Fx|Delays", EffectKind::modulation},
    {"X", "Fx|Delays", EffectKind::other},
    {"X", "Fx||Filter", EffectKind::filter},
    {"X", "Reverb", EffectKind::reverb},
    // with no usable category the name decides, in the keyword order
    {"Tape Delay", "Fx", EffectKind::delay},
    {"Bitcrusher", "Fx", EffectKind::exotic},
    {"Crusher", "Fx", EffectKind::distortion},
    {"Harmonic Exciter", "Fx", EffectKind::pitch},
    {"Multiband Compressor", "Fx", EffectKind::dynamics},
    {"Stereo Widener", "Fx", EffectKind::spatial},
    {"Nothing Special", "Fx", EffectKind::other},
    {"De-Esser", "", EffectKind::restoration},
    {"Spectrum Reverb", "", EffectKind::analysis},
    {"Dither Echo", "Fx", EffectKind::tools},
    {"Reverb Tape", "Fx", EffectKind::reverb},
    {"LUFS Meter", "Fx", EffectKind::analysis},
    {"Wah Wah", "Fx", EffectKind::filter},
    {"Glitch Machine", "Fx", EffectKind::exotic},
    {"Graphic Equalizer", "Fx", EffectKind::eq},
    {"MID/SIDE Tool", "Fx", EffectKind::spatial},
    {"Hard Limiter", "Fx", EffectKind::dynamics},
    // no keyword names mastering
    {"Mastering Suite", "Fx", EffectKind::other},
};

// Every row of classifyCases becomes its own test instance under the Tables prefix.
INSTANTIATE_TEST_SUITE_P (Tables, ClassifyEffect, testing::ValuesIn (classifyCases));

TEST (ClassifyEffect, TokensAreTrimmedOfWhiteSpaceAsJuceTrimsThem)
{
    // Under a UTF-8 locale JUCE's trim also takes the ideographic and the thin space for white
    // space, a no-break space not.
    const juce::String previous (setlocale (LC_CTYPE, nullptr));
    // setlocale returns null when the locale is not available, and the test is skipped then. The
    // previous name was copied into a juce::String first, because the pointer setlocale returns
    // may be overwritten by the next call.
    if (setlocale (LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";

    // Each token puts a white-space candidate before, after or around Delay.
    for (const auto* token : { "\xe3\x80\x80" "Delay", "Delay\xe2\x80\x89", "\xe2\x80\x89 Delay\xe3\x80\x80",
                               "\xc2\xa0" "Delay" })
    {
        const auto text = juce::String::fromUTF8 (token);
        // The expectation is worked out with JUCE's own trim rather than fixed. A token that trims
        // to delay must give delay, and any other must give other, whatever the locale counts as
        // white space.
        const auto expected = text.trim().equalsIgnoreCase ("delay") ? EffectKind::delay : EffectKind::other;
        EXPECT_EQ (classifyEffect ("X", "Fx|" + text), expected) << token;
    }

    // The whole category, prefix included, is decoded from one UTF-8 literal here instead of being
    // joined to a decoded token.
    EXPECT_EQ (classifyEffect ("X", juce::String::fromUTF8 ("Fx|\xe3\x80\x80" "Delay")), EffectKind::delay);
    // Puts back the locale saved at the start, so later tests run under the same LC_CTYPE.
    setlocale (LC_CTYPE, previous.toRawUTF8());
}

// Pinning anchor rows by index catches rows that are added, dropped or reordered in either table.
// The loops then check that no row in either table has a null keyword.
TEST (EffectKindTables, HoldEveryRowInOrder)
{
    EXPECT_STREQ (categoryTokenKinds[0].keyword, "delay");
    EXPECT_STREQ (categoryTokenKinds[19].keyword, "network");
    EXPECT_EQ (categoryTokenKinds[19].kind, EffectKind::tools);

    EXPECT_STREQ (nameKeywordKinds[0].keyword, "de-ess");
    EXPECT_STREQ (nameKeywordKinds[43].keyword, "bitcrush");
    EXPECT_STREQ (nameKeywordKinds[44].keyword, "crush");
    EXPECT_STREQ (nameKeywordKinds[70].keyword, "mid/side");

    for (const auto& row : categoryTokenKinds)
        ASSERT_NE (row.keyword, nullptr);
    for (const auto& row : nameKeywordKinds)
    {
        ASSERT_NE (row.keyword, nullptr);
        // No name keyword maps to mastering. That is why Mastering Suite under category Fx expects
        // other in the table above.
        EXPECT_NE (row.kind, EffectKind::mastering) << row.keyword;
    }
}

TEST (EffectKindNames, NameEveryKindAndFallBackToOther)
{
    // Kinds are cast from the integers 0 to 14, so this list must follow the enum's declared
    // order.
    const char* expected[] = {"reverb", "delay",     "modulation", "distortion",  "pitch",
                              "filter", "exotic",    "spatial",    "dynamics",    "eq",
                              "other",  "mastering", "tools",      "restoration", "analysis"};
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ (getEffectKindName (static_cast<EffectKind> (i)), expected[i]);

    // Values outside 0..14 fall back to other, checked just below and just above the range.
    EXPECT_STREQ (getEffectKindName (static_cast<EffectKind> (-1)), "other");
    EXPECT_STREQ (getEffectKindName (static_cast<EffectKind> (15)), "other");
}

TEST (IsInstrument, FlagCategoryWordsAndName)
{
    struct Case
    {
        juce::PluginDescription type;
        bool expected;
    };
    // The rows expect a category word such as Instrument, Piano, Drum Machine or one containing
    // synth to count, unless a token is exactly Fx. The fifth makeType argument overrides that. A
    // name or bundle stem of kick 3 counts in any case, with slash or backslash paths and with or
    // without an extension, but Kick 33 and a folder named Kick 3.x do not.
    const Case cases[] = {
        {makeType ("Pad", "Instrument|Synth"), true},
        {makeType ("Pad", "Fx|Instrument"), false},
        {makeType ("Pad", "Fx|Instrument", "Maker", "/plugins/Some.vst3", true), true},
        {makeType ("Keys", "Piano"), true},
        {makeType ("Beats", "Drum Machine"), true},
        {makeType ("Keys", "Instrument|Fx"), false},
        // the "fx" test is on untrimmed tokens: " Fx" is not "fx"
        {makeType ("Keys", "Instrument| Fx"), true},
        {makeType ("Fxtra", "Fxsynth"), true},
        {makeType ("kick 3", "Fx"), true},
        {makeType ("Something", "Fx", "Maker", "/plugins/KICK 3.vst3"), true},
        {makeType ("Something", "Fx", "Maker", "C:\\Plugins\\kick 3.vst3"), true},
        {makeType ("Something", "Fx", "Maker", "/plugins/Kick 3"), true},
        {makeType ("Something", "Fx", "Maker", "/plugins/Kick 3.x/Kick 33.vst3"), false},
        {makeType ("Kick 33", "Fx"), false},
        {makeType ("Reverb", ""), false},
        {makeType ("Organ Donor", ""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isInstrument (c.type), c.expected) << c.type.name << " / " << c.type.category;
}

TEST (IsVirtualMixRoom, NeedsTheNameAndAnEmptyOrMatchingMaker)
{
    // The rows expect NX as a whole trimmed name, or a name containing Virtual Mix Room, together
    // with a maker that is blank after trimming or contains waves in any case. Nxtra and Phoenix
    // show that NX inside a longer word does not count.
    EXPECT_TRUE (isVirtualMixRoom (makeType ("NX Ocean Way", "Fx", "WAVES Audio")));
    EXPECT_TRUE (isVirtualMixRoom (makeType ("nx abbey", "Fx", "waves")));
    EXPECT_TRUE (isVirtualMixRoom (makeType (" NX ", "Fx", "")));
    EXPECT_TRUE (isVirtualMixRoom (makeType ("The Virtual Mix Room", "Fx", "  ")));
    EXPECT_FALSE (isVirtualMixRoom (makeType ("Nx", "Fx", "Other Maker")));
    EXPECT_FALSE (isVirtualMixRoom (makeType ("Nxtra", "Fx", "")));
    EXPECT_FALSE (isVirtualMixRoom (makeType ("Phoenix", "Fx", "Waves")));
}
} // namespace

namespace
{
TEST (IsEligible, KeepsOutOwnBlacklistedNamedFilteredInstrumentsAndTheMixRoom)
{
    struct Case
    {
        juce::PluginDescription type;
        const char* filter;
        bool expected;
    };
    // A bundle named Vantrel.vst3, or a path inside one, is kept out, as is a bundle whose file
    // name starts with halion but not one that merely contains it. A name equal to vantrel in any
    // case is kept out. A non-empty filter keeps only names containing it, ignoring case.
    const Case cases[] = {
        { makeType ("Big Verb", "Fx|Reverb"), "", true },
        { makeType ("Big Verb", "Fx|Reverb", "Maker", "/plugins/Vantrel.vst3"), "", false },
        { makeType ("Big Verb", "Fx|Reverb", "Maker", "/plugins/Vantrel.vst3/Contents/x"), "", false },
        { makeType ("Big Verb", "Fx|Reverb", "Maker", "/plugins/halion Sonic.vst3"), "", false },
        { makeType ("Big Verb", "Fx|Reverb", "Maker", "/plugins/My HALion.vst3"), "", true },
        { makeType ("vantrel", "Fx"), "", false },
        { makeType ("VANTREL", "Fx"), "", false },
        { makeType ("Vantrel Two", "Fx"), "", true },
        { makeType ("Big Verb", "Fx|Reverb"), "verb", true },
        { makeType ("SPRINGVERB", "Fx|Reverb"), "verb", true },
        { makeType ("Echo", "Fx|Delay"), "verb", false },
        { makeType ("Pad", "Instrument|Synth"), "", false },
        { makeType ("NX Room", "Fx", "Waves"), "", false },
        { makeType ("NX Room", "Fx", "Someone Else"), "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isEligible (c.type, c.filter), c.expected)
            << c.type.name << " | " << c.type.fileOrIdentifier << " | filter " << c.filter;
}

TEST (IsEligible, AQuarantinedBundleIsNot)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto bundle = home.getChildFile ("Quarantined.vst3").getFullPathName();
    const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Qelm Vantrel");
    // createDirectory makes the settings folder if this is its first use. replaceWithText then
    // overwrites any quarantine list already there.
    settings.createDirectory();
    // The path is padded with spaces and ends with CRLF, so the check below also shows that list
    // entries are trimmed before they are compared.
    settings.getChildFile ("scan-quarantine.txt").replaceWithText ("  " + bundle + "  \r\n");

    EXPECT_FALSE (isEligible (makeType ("Big Verb", "Fx|Reverb", "Maker", bundle), {}));
    // The same path with one more character stays eligible, so entries match whole paths, not
    // prefixes.
    EXPECT_TRUE (isEligible (makeType ("Big Verb", "Fx|Reverb", "Maker", bundle + "2"), {}));
}
} // namespace
