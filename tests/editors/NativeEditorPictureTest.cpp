// The native editor drawn at fixed moments of a real roll (rolling, landing, shown with the fixture's
// editor, error, idle) and compared with reference pictures in tests/editors/reference, so that any
// change to the drawing is seen. The pictures are half the window's size.
//
// To write the references anew after a deliberate change, look at the pictures that a failing run
// leaves in build/tests/native-pictures, then run (from the repository's root)
//     VANTREL_WRITE_REFERENCES=1 scripts/with-xvfb.sh build/tests/vantrel_tests_editors --gtest_filter='NativeEditorPictures.*'
// and check the new files by eye before committing them.

#include "BuildPaths.h"
#include "NativeEditorTestSupport.h"

using namespace vantrel::test;

namespace
{
juce::File referenceFolder() { return juce::File (VANTREL_TEST_SOURCE_DIR).getChildFile ("editors/reference"); }
juce::File failureFolder() { return juce::File (vantrel::test::testBinaryDir).getChildFile ("native-pictures"); }

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

struct Difference
{
    int differing = 0; // pixels where a channel differs by more than the tolerance
    int total = 0;
    juce::Image picture; // the differing pixels in red
};

Difference compare (const juce::Image& actual, const juce::Image& reference, int tolerance)
{
    Difference result;
    result.total = actual.getWidth() * actual.getHeight();
    result.picture = juce::Image (juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);

    forEachPixelDifference (actual, reference, [&] (int x, int y, int worst) {
        if (worst > tolerance)
        {
            ++result.differing;
            result.picture.setPixelAt (x, y, juce::Colours::red);
        }
        else
        {
            result.picture.setPixelAt (x, y, actual.getPixelAt (x, y).withMultipliedBrightness (0.3f));
        }
    });

    return result;
}

// Antialiased edges may move by a shade between machines; a changed drawing moves far more.
constexpr int channelTolerance = 24;
constexpr double differingShare = 0.002;

void expectLooksLikeReference (VantrelEditor& editor, const juce::String& name)
{
    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 0.5f)
                             .convertedToFormat (juce::Image::RGB);
    const auto referenceFile = referenceFolder().getChildFile ("native-" + name + ".png");

    if (juce::SystemStats::getEnvironmentVariable ("VANTREL_WRITE_REFERENCES", {}) == "1")
    {
        ASSERT_TRUE (writePng (picture, referenceFile)) << referenceFile.getFullPathName();
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << referenceFile.getFullPathName();

    const auto actualFile = failureFolder().getChildFile ("native-" + name + ".png");

    if (reference.getBounds() != picture.getBounds())
    {
        writePng (picture, actualFile);
        FAIL() << name << ": " << picture.getWidth() << "x" << picture.getHeight() << " instead of "
               << reference.getWidth() << "x" << reference.getHeight() << "; see " << actualFile.getFullPathName();
    }

    const auto difference = compare (picture, reference, channelTolerance);

    if ((double) difference.differing > differingShare * difference.total)
    {
        writePng (picture, actualFile);
        writePng (difference.picture, failureFolder().getChildFile ("native-" + name + "-difference.png"));
        ADD_FAILURE() << name << ": " << difference.differing << " of " << difference.total
                      << " pixels differ; see " << actualFile.getFullPathName();
    }
}

struct NativeEditorPictures : public NativeEditorTest
{
};
} // namespace

TEST_F (NativeEditorPictures, ARollFromOpeningToTheDrawer)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_EQ (editor->getState(), EditorState::rolling);

    // The die mid-shake, turned towards its right face.
    editor->setAnimationPhases (0.8f, 0.0f, 0.3f, 1.2f);
    expectLooksLikeReference (*editor, "rolling");

    ASSERT_TRUE (waitForState (*editor, EditorState::landing));
    editor->stopTimer();
    juce::Random seeded (20240611);
    editor->spawnConfetti (seeded);

    // The drawer at the top of its overshoot, the confetti in flight.
    clockMs = editor->getLandingStartMs() + 250.0;
    editor->setAnimationPhases (-0.55f, 0.25f, 0.0f, 2.0f);
    expectLooksLikeReference (*editor, "landing");

    tick (*editor, 370.0);
    ASSERT_EQ (editor->getState(), EditorState::shown);
    ASSERT_NE (editor->getHostedEditor(), nullptr);
    clockMs = editor->getLandingStartMs() + 900.0;
    editor->setAnimationPhases (-0.3f, 0.6f, 0.0f, 4.0f);
    expectLooksLikeReference (*editor, "shown");
}

TEST_F (NativeEditorPictures, AnEmptyRollAndThenIdle)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_TRUE (waitForState (*editor, EditorState::error));
    editor->stopTimer();

    editor->setAnimationPhases (-0.55f, 0.1f, 0.0f, 0.0f);
    expectLooksLikeReference (*editor, "error");

    processor.setStatus (0, "Ready for a vantrel", "Open the window or press Roll Again to choose a VST3.");
    ASSERT_TRUE (waitForState (*editor, EditorState::idle));
    editor->setAnimationPhases (0.4f, 0.5f, 0.0f, 3.0f);
    expectLooksLikeReference (*editor, "idle");
}
