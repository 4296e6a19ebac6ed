// The native editor's text and drawing rules as tables: the texts under the die by state, font
// heights, tracked widths, the drawer's fitted name, the result row's cut texts, the accent colour's
// index, easing and angled gradients.

#include "NativeEditorTestSupport.h"

using namespace vantrel::test;

TEST (NativeEditorText, EachStateHasItsLinesUnderTheDie)
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const juce::String error ("No plug-ins in the folders being searched");
    const juce::Colour muted (0xff8f8674);

    struct Case
    {
        EditorState state;
        juce::String firstLine, subtitle;
        juce::Colour colour;
        int weight;
    };
    const Case cases[] = {
        { EditorState::idle, "SURPRISE ME", "Tap the box to roll", muted, 400 },
        { EditorState::rolling, "ROLLING" + ellipsis, "Shaking up the plugin drawer" + ellipsis, muted, 400 },
        { EditorState::landing, "ROLL AGAIN", "Tap the box to roll", muted, 400 },
        { EditorState::shown, "ROLL AGAIN", {}, muted, 400 }, // the result row takes the subtitle's place
        { EditorState::error, "SURPRISE ME", error, juce::Colour (0xffec5a3c), 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.state);
        const auto lines = VantrelEditor::getStatusLines (c.state, error);
        EXPECT_EQ (lines.firstLine, c.firstLine);
        EXPECT_EQ (lines.subtitle, c.subtitle);
        EXPECT_EQ (lines.subtitleColour, c.colour);
        EXPECT_EQ (lines.subtitleWeight, c.weight);
    }
}

TEST (NativeEditorText, FontHeightKeepsTextReadableButAtMostOneAndAHalfTimesLarger)
{
    struct Case
    {
        float size, scale, height;
    };
    const Case cases[] = {
        { 12.5f, 1.0f, 12.5f },   { 12.5f, 0.8f, 12.5f }, // 10 pixels on screen
        { 12.5f, 0.7f, 9.5f / 0.7f },                     // 9.5 pixels on screen
        { 12.5f, 0.3f, 20.0f },                           // the 1.6 limit wins: 6 pixels on screen
        { 72.0f, 0.3f, 72.0f },   { 9.5f, 0.5f, 15.2f },
        { 9.5f, 0.0f, 15.2f }, // a scale of 0 counts as 0.05
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + " at " + juce::String (c.scale));
        EXPECT_NEAR (VantrelEditor::clampFontHeightAtScale (c.size, c.scale), c.height, 1.0e-4f);
    }
}

// The editor is opened over an empty fixture folder only to reach its loaded typefaces. The scale
// must be 1 so that a requested size is the size in pixels.
TEST_F (NativeEditorTest, TrackedTextAddsItsLetterSpaceBetweenGlyphsOnly)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_FLOAT_EQ (editor->getScale(), 1.0f);

    struct Case
    {
        const char* text;
        bool display;
        float size;
        int weight;
        float tracking;
    };
    // Rows marked display go through getDisplayFont, which takes no weight, so their weight is
    // left at 0.
    const Case cases[] = {
        { "ROLL AGAIN", true, 17.0f, 0, 0.2f },  { "Qelm", true, 23.0f, 0, 0.17f },
        { "VANTREL", false, 10.0f, 700, 0.36f }, { "YOU GOT", false, 9.5f, 500, 0.34f },
        { "Default", false, 11.0f, 500, 0.03f }, { "Tap the box to roll", false, 12.5f, 400, 0.0f },
        { "?", true, 72.0f, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto tracked = c.display ? editor->getDisplayFont (c.size, c.tracking)
                                       : editor->getTextFont (c.size, c.weight, c.tracking);
        const auto plain = c.display ? editor->getDisplayFont (c.size, 0.0f) : editor->getTextFont (c.size, c.weight, 0.0f);

        // Tracking is carried as the font's extra kerning factor, a fraction of its height, so
        // factor times height must equal tracking times size in pixels.
        EXPECT_NEAR (tracked.getHeightInPoints(), c.size, 1.0e-3f);
        EXPECT_NEAR (tracked.getExtraKerningFactor() * tracked.getHeight(), c.tracking * c.size, 1.0e-4f);

        const juce::String text (c.text);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (plain, text, 0.0f, 0.0f);
        // The reference width is the bounding box of the untracked font's glyph arrangement, with
        // trailing whitespace included by the true argument.
        const auto plainWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

        EXPECT_NEAR (VantrelEditor::getTextWidth (plain, text), plainWidth, 1.0e-3f);
        // One letter space is added per gap between glyphs, so n characters give n − 1 spaces. For
        // example, "ROLL AGAIN" has 10 characters and 9 gaps, adding 9 × 0.2 × 17 = 30.6 pixels to
        // the plain width.
        EXPECT_NEAR (VantrelEditor::getTextWidth (tracked, text),
                     plainWidth + c.tracking * c.size * (float) (text.length() - 1), 0.02f);
    }

    // Empty text has no gaps, so its width is exactly zero rather than minus one letter space.
    EXPECT_EQ (VantrelEditor::getTextWidth (editor->getDisplayFont (17.0f, 0.2f), {}), 0.0f);

    // The three weights are three typefaces.
    EXPECT_NE (editor->getTextFont (12.0f, 400, 0).getTypefacePtr(), editor->getTextFont (12.0f, 500, 0).getTypefacePtr());
    EXPECT_NE (editor->getTextFont (12.0f, 500, 0).getTypefacePtr(), editor->getTextFont (12.0f, 700, 0).getTypefacePtr());
    // 499 shares the face of 100, and 699 shares the face of 500, so weights are picked by
    // thresholds at 500 and 700, not by the nearest weight.
    EXPECT_EQ (editor->getTextFont (12.0f, 499, 0).getTypefacePtr(), editor->getTextFont (12.0f, 100, 0).getTypefacePtr());
    EXPECT_EQ (editor->getTextFont (12.0f, 699, 0).getTypefacePtr(), editor->getTextFont (12.0f, 500, 0).getTypefacePtr());
    EXPECT_EQ (editor->getDisplayFont (12.0f, 0).getTypefaceName(), "Bricolage Grotesque");
    EXPECT_EQ (editor->getTextFont (12.0f, 400, 0).getTypefaceName(), "Space Grotesk");
}

// As these rows show, fitName first lowers the font size from 28, but never below 14, until the
// name fits. Only at 14 does it cut characters and append the ellipsis.
TEST_F (NativeEditorTest, TheDrawerNameShrinksThenIsCut)
{
    useFixtures ({});
    auto editor = openEditor();
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    auto widthAt = [&] (const juce::String& text, float size) {
        return VantrelEditor::getTextWidth (editor->getDisplayFont (size, 0.0f), text);
    };

    const juce::String name ("Test Gain");
    const auto full = widthAt (name, 28.0f);

    struct Case
    {
        const char* what;
        juce::String text;
        float room;
        juce::String fitted;
        float size;
    };
    // Each room is a measured width, so it sits exactly on a boundary. The width at 27 is too
    // narrow for 28 but fits at 27, and the extra 0.01 lets just the cut text fit.
    const Case cases[] = {
        { "room to spare", name, full + 1.0f, name, 28.0f },
        { "just too wide", name, widthAt (name, 27.0f), name, 27.0f },
        { "down to 14", name, widthAt (name, 14.0f), name, 14.0f },
        { "cut at 14", "Test Gain", widthAt ("Test" + ellipsis, 14.0f) + 0.01f, "Test" + ellipsis, 14.0f },
        { "the blank before the cut goes", "Test Gain", widthAt ("Test " + ellipsis, 14.0f) + 0.01f,
          "Test" + ellipsis, 14.0f },
        { "no room at all", name, 0.0f, ellipsis, 14.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The result holds both the text to draw and the size it was fitted at.
        const auto fitted = editor->fitName (c.text, c.room);
        EXPECT_EQ (fitted.text, c.fitted);
        EXPECT_EQ (fitted.size, c.size);
    }
}

// cutResultTexts splits one room between the name in the display font and the preset inside its
// pill, cutting either side with an ellipsis when they do not fit together.
TEST_F (NativeEditorTest, TheResultRowCutsWhatDoesNotFitTheWindow)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_FLOAT_EQ (editor->getScale(), 1.0f);
    const auto nameFont = editor->getDisplayFont (19.0f, 0.0f);
    const auto presetFont = editor->getTextFont (11.5f, 500, 0.04f);
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const juce::String longName ("Spectral Multiband Granular Reverberation Processor Deluxe Edition");
    const juce::String longPreset ("Vintage Plate Reverb with Long Predelay and Soft High Cut (Eighties) A");
    constexpr float room = 400.0f;

    struct Case
    {
        const char* what;
        juce::String name, preset;
        bool nameCut, presetCut;
        float smallestPill; // the pill's least width when the preset is cut
    };
    // When the name fits, the pill gets what the name leaves, less a pixel. When both are long,
    // the pill gets a third of the room.
    const Case cases[] = {
        { "both fit", "Test Gain", "Default", false, false, 0.0f },
        { "a long preset takes what the name leaves", "Test Gain", longPreset, false, true,
          room - VantrelEditor::getTextWidth (nameFont, "Test Gain") - 1.0f },
        { "a long name leaves the preset its room", longName, "Default", true, false, 0.0f },
        { "both long: the pill gets a third", longName, longPreset, true, true, room / 3.0f - 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto texts = VantrelEditor::cutResultTexts (nameFont, presetFont, c.name, c.preset, room);
        const auto nameWidth = VantrelEditor::getTextWidth (nameFont, texts.name);
        // The test counts the pill as the preset's text width plus 26 pixels.
        const auto pillWidth = VantrelEditor::getTextWidth (presetFont, texts.preset) + 26.0f;
        EXPECT_LE (nameWidth + pillWidth, room);
        EXPECT_EQ (texts.name == c.name, ! c.nameCut) << texts.name;
        EXPECT_EQ (texts.preset == c.preset, ! c.presetCut) << texts.preset;

        // Any text that was cut must be a prefix of the whole text followed by the ellipsis, and
        // nothing else.
        for (const auto& [cut, whole] : { std::pair (texts.name, c.name), std::pair (texts.preset, c.preset) })
        {
            if (cut != whole)
            {
                EXPECT_TRUE (cut.endsWith (ellipsis) && whole.startsWith (cut.dropLastCharacters (1))) << cut;
            }
        }

        if (c.presetCut)
        {
            EXPECT_GE (pillWidth, c.smallestPill - 12.0f); // within a character of its share
        }
    }
}

// Across these rows the index is the hash's magnitude modulo 7. For example, 8 and −8 both give 1,
// and 2147483647 = 7 × 306783378 + 1 also gives 1.
TEST (NativeEditorText, AccentIndexFromTheNameHash)
{
    struct Case
    {
        int hash, index;
    };
    const Case cases[] = {
        { 0, 0 },  { 7, 0 }, { 8, 1 }, { -8, 1 }, { 2147483647, 1 },
        { std::numeric_limits<int>::min(), 0 }, // its magnitude stays negative: (2^64 - 2^31) mod 7
        { -2147483647, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hash);
        EXPECT_EQ (VantrelEditor::getAccentIndex (c.hash), c.index);
    }
}

// Both curves clamp t to 0..1, as the rows at −1 and 2 show. easeOutCubic is 1 − (1 − t)³, so t =
// 0.5 gives 0.875. easeOutBack matches 1 + 2.70158(t − 1)³ + 1.70158(t − 1)², so t = 0.5 gives 1 −
// 0.3376975 + 0.425395 = 1.0876975, which overshoots 1.
TEST (NativeEditorText, EasingAndAngledGradients)
{
    struct EaseCase
    {
        float t, cubic, back;
    };
    const EaseCase eases[] = {
        { -1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.875f, 1.0876975f }, { 1.0f, 1.0f, 1.0f }, { 2.0f, 1.0f, 1.0f },
    };

    for (const auto& e : eases)
    {
        SCOPED_TRACE (e.t);
        EXPECT_NEAR (VantrelEditor::easeOutCubic (e.t), e.cubic, 1.0e-5f);
        EXPECT_NEAR (VantrelEditor::easeOutBack (e.t), e.back, 1.0e-5f);
    }

    // At 0.58 the back curve is near its overshoot of about 1.1: 1 − 2.70158 × 0.074088 + 1.70158
    // × 0.1764 ≈ 1.1000.
    EXPECT_NEAR (VantrelEditor::easeOutBack (0.58f), 1.0998f, 1.0e-3f);

    struct GradientCase
    {
        float degrees;
        juce::Point<float> from, to;
    };
    // The gradient line runs through the rectangle's centre along the angle, reaching its edge. At
    // 90 degrees it goes from the left middle to the right middle of the 100 by 50 box.
    const GradientCase gradients[] = {
        { 0.0f, { 50, 50 }, { 50, 0 } }, // 0 degrees points up
        { 90.0f, { 0, 25 }, { 100, 25 } },
        { 180.0f, { 50, 0 }, { 50, 50 } },
    };

    for (const auto& c : gradients)
    {
        SCOPED_TRACE (c.degrees);
        const auto g = VantrelEditor::makeAngledGradient ({ 0, 0, 100, 50 }, c.degrees, juce::Colours::red,
                                                          juce::Colours::blue);
        EXPECT_NEAR (g.point1.x, c.from.x, 1.0e-3f);
        EXPECT_NEAR (g.point1.y, c.from.y, 1.0e-3f);
        EXPECT_NEAR (g.point2.x, c.to.x, 1.0e-3f);
        EXPECT_NEAR (g.point2.y, c.to.y, 1.0e-3f);
        // The first colour sits at point1, the start of the line.
        EXPECT_EQ (g.getColourAtPosition (0.0), juce::Colours::red);
        EXPECT_FALSE (g.isRadial);
    }
}
