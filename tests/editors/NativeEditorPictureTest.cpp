// The native editor drawn at fixed moments of a real roll (rolling, landing, shown with the fixture's
// editor, error, idle) and compared with reference pictures in tests/editors/reference, so that any
// change to the drawing is seen. The whole window is compared at half its size; the texts under the
// die and the drawer's header, where a wrong word, colour or a shift of a few units is only a few
// hundred pixels, at full size and with a tight budget.
//
// To write the references anew after a deliberate change, look at the pictures that a failing run
// leaves in build/tests/pictures, then run (from the repository's root)
//     VANTREL_WRITE_REFERENCES=1 scripts/with-xvfb.sh build/tests/vantrel_tests_editors --gtest_filter='NativeEditorPictures.*'
// and check the new files by eye before committing them.

#include "BuildPaths.h"
#include "NativeEditorTestSupport.h"
#include "Sanitizers.h"
#include "roll/PresetChoice.h"

using namespace vantrel::test;

namespace
{
// The whole window at half its size, with the usual budget.
constexpr PictureBudget wholeWindow {};
// The bands come from the same software renderer every run: a hairline half a unit thicker is a few shades.
constexpr PictureBudget band { 6, 0.0002 };

void expectPictureLooksLikeReference (const juce::Image& snapshot, const juce::String& name, PictureBudget budget)
{
    vantrel::test::expectLooksLikeReference (snapshot, "native-" + name + ".png", budget);
}

void expectLooksLikeReference (VantrelEditor& editor, const juce::String& name)
{
    expectPictureLooksLikeReference (editor.createComponentSnapshot (editor.getLocalBounds(), true, 0.5f), name,
                                     wholeWindow);
}

// A band of the window across its whole width, at full size.
void expectBandLooksLikeReference (VantrelEditor& editor, const juce::String& name, float designTop,
                                   float designHeight)
{
    const auto design = editor.getDesignSize();
    const auto area = juce::Rectangle<float> (0.0f, designTop, design.x, designHeight)
                          .transformedBy (editor.getDesignTransform())
                          .getSmallestIntegerContainer()
                          .getIntersection (editor.getLocalBounds());
    expectPictureLooksLikeReference (editor.createComponentSnapshot (area, true, 1.0f), name, band);
}

// The first line and what is under it: the subtitle, the error or the result row.
void expectStatusTextsLookLikeReference (VantrelEditor& editor, const juce::String& name)
{
    const auto base = editor.getDieTop() + 170.0f * editor.getDieScale();
    expectBandLooksLikeReference (editor, name + "-texts", base - 4.0f, 52.0f);
}

void expectHeaderLooksLikeReference (VantrelEditor& editor, const juce::String& name)
{
    // The references come from the release build. A sanitizer build measures the header's texts a
    // fraction of a unit otherwise, and the divider and the pill placed after them move by more
    // shades than the band's budget allows; the whole window is still compared there.
    if (VANTREL_UNDER_SANITIZER)
        return;

    const auto header = editor.getHeaderRect();
    expectBandLooksLikeReference (editor, name + "-header", header.getY(), header.getHeight());
}

void expectLooksLikeReferenceInFull (VantrelEditor& editor, const juce::String& name)
{
    expectLooksLikeReference (editor, name);
    expectStatusTextsLookLikeReference (editor, name);
}

struct NativeEditorPictures : public NativeEditorTest
{
};
} // namespace

// First in this file: the preset index is walked once a process, at the first roll, and a run of
// these tests in one process (as the reference pictures are written) must find the preset there.
TEST_F (NativeEditorPictures, ALongPresetNameKeepsTheHeaderAndTheResultRowInPlace)
{
    // A .vstpreset for the gain fixture, named with 70 characters as vendors' presets may be.
    const juce::String presetName ("Vintage Plate Reverb with Long Predelay and Soft High Cut (Eighties) A");
    ASSERT_EQ (presetName.length(), 70);
    const auto presetFile =
        getTestHome().getChildFile (".vst3/presets/Fixture Works/Test Gain/" + presetName + ".vstpreset");
    {
        auto gain = createInstance (describeFixture ("Test Gain"));
        ASSERT_NE (gain, nullptr);
        findParameter (*gain, "Gain")->setValueNotifyingHost (0.2f);
        juce::MemoryBlock image;
        ASSERT_TRUE (withVst3Client (*gain, [&] (const auto& client) { image = client.getPreset(); }));
        ASSERT_TRUE (presetFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (presetFile.replaceWithData (image.getData(), image.getSize()));
    }

    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    const bool shown = rollToShown (*editor);
    presetFile.deleteFile(); // the other tests roll the same fixture
    ASSERT_TRUE (shown);
    ASSERT_EQ (processor.getStatusSnapshot().presetName, presetName);
    editor->stopTimer();
    clockMs = editor->getLandingStartMs() + 2500.0; // the confetti are gone
    tick (*editor, 0.0);
    editor->setAnimationPhases (-0.3f, 0.6f, 0.0f, 4.0f);

    // The pill keeps to a third of the header and the name keeps its room before it; the preset is cut.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto content = editor->getHeaderContent();
    const auto header = editor->layOutHeader (content);
    EXPECT_TRUE (header.preset.endsWith (ellipsis)) << header.preset;
    EXPECT_TRUE (presetName.startsWith (header.preset.dropLastCharacters (1))) << header.preset;
    EXPECT_LE (header.pillWidth, content.getWidth() / 3.0f);
    EXPECT_GT (header.pillX, header.dividerX + 150.0f);
    EXPECT_EQ (header.name.text, "Test Gain");
    EXPECT_LE (header.nameX + VantrelEditor::getTextWidth (editor->getDisplayFont (header.name.size, 0.0f),
                                                           header.name.text),
               header.pillX - 20.0f);

    // The result row stays inside the window (the drawer made it wide enough for the whole preset).
    const auto row = editor->layOutResultRow();
    EXPECT_EQ (row.preset, presetName);
    EXPECT_EQ (row.name, "Test Gain");
    EXPECT_GE (row.x0, 48.0f);
    EXPECT_LE (row.x0 + row.getWidth(), editor->getDesignSize().x - 48.0f);

    expectLooksLikeReferenceInFull (*editor, "long-preset");
    expectHeaderLooksLikeReference (*editor, "long-preset");
}

TEST_F (NativeEditorPictures, ARollFromOpeningToTheDrawer)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_EQ (editor->getState(), EditorState::rolling);

    // The die mid-shake, turned towards its right face.
    editor->setAnimationPhases (0.8f, 0.0f, 0.3f, 1.2f);
    expectLooksLikeReferenceInFull (*editor, "rolling");

    ASSERT_TRUE (waitForState (*editor, EditorState::landing));
    editor->stopTimer();
    juce::Random seeded (20240611);
    editor->spawnConfetti (seeded);

    // The drawer at the top of its overshoot, the confetti in flight.
    clockMs = editor->getLandingStartMs() + 250.0;
    editor->setAnimationPhases (-0.55f, 0.25f, 0.0f, 2.0f);
    expectLooksLikeReferenceInFull (*editor, "landing");

    tick (*editor, 370.0);
    ASSERT_EQ (editor->getState(), EditorState::shown);
    ASSERT_NE (editor->getHostedEditor(), nullptr);
    clockMs = editor->getLandingStartMs() + 900.0;
    editor->setAnimationPhases (-0.3f, 0.6f, 0.0f, 4.0f);
    expectLooksLikeReferenceInFull (*editor, "shown");
    expectHeaderLooksLikeReference (*editor, "shown");
}

TEST_F (NativeEditorPictures, AnEmptyRollAndThenIdle)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_TRUE (waitForState (*editor, EditorState::error));
    editor->stopTimer();

    editor->setAnimationPhases (-0.55f, 0.1f, 0.0f, 0.0f);
    expectLooksLikeReferenceInFull (*editor, "error");

    processor.setStatus (0, "Ready for a vantrel", "Open the window or press Roll Again to choose a VST3.");
    ASSERT_TRUE (waitForState (*editor, EditorState::idle));
    editor->setAnimationPhases (0.4f, 0.5f, 0.0f, 3.0f);
    expectLooksLikeReferenceInFull (*editor, "idle");
}
