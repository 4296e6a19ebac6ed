// The native editor's states driven by a real processor's status: opening rolls, the landing, the
// hosted editor in the drawer and which editor that is, new rolls, errors, the clock, the die's spin
// and press, the fit to the display and the die's click target.

#include "NativeEditorTestSupport.h"
#include "editors/HostedEditor.h"

using namespace vantrel::test;

namespace
{
// Rounds the design size times the editor's scale, which is the window size in pixels that the
// editor should have.
juce::Point<int> pixelSizeOf (const VantrelEditor& editor)
{
    const auto design = editor.getDesignSize();
    return { juce::roundToInt (editor.getScale() * design.x), juce::roundToInt (editor.getScale() * design.y) };
}

// Checks that the hosted editor is the editor's child, that its size matches the recorded one,
// that the frame is derived from that size, that it sits at its place in the design, and that the
// window is sized to the scaled design.
void expectHostedEditorInTheDrawer (const VantrelEditor& editor)
{
    auto* hosted = editor.getHostedEditor();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getParentComponent(), &editor);
    EXPECT_EQ (editor.getHostedSize(), juce::Point<int> (hosted->getWidth(), hosted->getHeight()));

    // Under the header, centred in the frame, at its own pixel size.
    const auto s = editor.getScale();
    const auto frame = editor.getFrameMetrics (s);
    // The frame is the hosted width in design units plus 88, but never under 664. A 428-wide
    // editor at scale 1 gives 516, raised to 664. The height adds 112 and has no minimum.
    EXPECT_FLOAT_EQ (frame.getWidth(), juce::jmax ((float) hosted->getWidth() / s + 88.0f, 664.0f));
    EXPECT_FLOAT_EQ (frame.getHeight(), (float) hosted->getHeight() / s + 112.0f);

    // The drawer rectangle's corner is taken through the design transform and rounded. The hosted
    // editor itself is not scaled, so only its position follows the design.
    const auto corner = editor.getHostedEditorRect().getTopLeft().transformedBy (editor.getDesignTransform());
    EXPECT_EQ (hosted->getPosition(), juce::Point<int> (juce::roundToInt (corner.x), juce::roundToInt (corner.y)));
    EXPECT_EQ (juce::Point<int> (editor.getWidth(), editor.getHeight()), pixelSizeOf (editor));
}
} // namespace

TEST_F (NativeEditorTest, OpeningRollsThenTheLandingShowsTheHostedEditor)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();

    // The opening roll's status arrives synchronously: the die grows into the frozen empty design.
    EXPECT_EQ (editor->getState(), EditorState::rolling);
    EXPECT_FALSE (editor->getRollButton().isEnabled());
    EXPECT_TRUE (editor->isFrozen());
    // While frozen, the design keeps the empty 960 x 786 size.
    EXPECT_EQ (editor->getFrozenSize(), juce::Point<float> (960.0f, 786.0f));
    EXPECT_FLOAT_EQ (editor->getScale(), 1.0f); // Xvfb's 1920 x 1200 screen
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 786);
    // The die is enlarged 314.4 / 128 ≈ 2.456 times and centred vertically. Its height is 2.456 ×
    // 170 + 40.5 ≈ 458.1, so its top is (786 − 458.1) / 2 ≈ 164.
    EXPECT_NEAR (editor->getDieScale(), 314.4f / 128.0f, 1.0e-5f);
    EXPECT_NEAR (editor->getDieTop(), (786.0f - (314.4f / 128.0f * 170.0f + 40.5f)) * 0.5f, 1.0e-3f);
    EXPECT_EQ (editor->getHostedEditor(), nullptr);

    // The first roll's status carries serial 1, which the landing records along with the time it
    // began.
    ASSERT_TRUE (waitForState (*editor, EditorState::landing));
    const auto serial = processor.getStatusSnapshot().serial;
    EXPECT_EQ (serial, 1);
    EXPECT_EQ (editor->getLandingSerial(), serial);
    EXPECT_EQ (editor->getLandingStartMs(), clockMs);
    EXPECT_EQ (editor->getConfetti().size(), 54u);
    EXPECT_FALSE (editor->getRollButton().isEnabled());
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
    // During the landing the die is back at its normal scale, with its top at 46.
    EXPECT_EQ (editor->getDieScale(), 1.0f);
    EXPECT_EQ (editor->getDieTop(), 46.0f);

    // The drawer pops in over 0.42 s, out of the die region's reach: the ticks repaint it as well
    // until the pop has ended. The confetti fly beyond the die region too, and are repainted where
    // they fly for as long as they last.
    const auto header =
        editor->getHeaderRect().transformedBy (editor->getDesignTransform()).getSmallestIntegerContainer();
    const auto confettiReach = editor->getConfettiReach().getIntersection (editor->getLocalBounds());
    // Neither the header nor the confetti lie inside the die's repaint area, so the ticks must add
    // them.
    EXPECT_FALSE (editor->getDieRepaintArea().intersects (header));
    EXPECT_FALSE (editor->getDieRepaintArea().contains (confettiReach));
    // At 250 ms the 420 ms pop is still running, so the header is repainted.
    tick (*editor, 250.0);
    EXPECT_TRUE (editor->getTickRepaintArea().containsRectangle (header));
    EXPECT_TRUE (editor->getTickRepaintArea().containsRectangle (confettiReach));
    // At 619 ms the pop is over and the header is no longer repainted, but the landing goes on.
    tick (*editor, 369.0);
    EXPECT_EQ (editor->getState(), EditorState::landing);
    EXPECT_FALSE (editor->getTickRepaintArea().containsRectangle (header));

    // At 620 ms the landing ends and the hosted editor is shown.
    tick (*editor, 1.0);
    EXPECT_EQ (editor->getState(), EditorState::shown);
    EXPECT_EQ (editor->getHostedSerial(), serial);
    EXPECT_EQ (editor->getLandingSerial(), 0);
    EXPECT_FALSE (editor->isFrozen());
    EXPECT_TRUE (editor->getRollButton().isEnabled());
    expectHostedEditorInTheDrawer (*editor);

    // The confetti go 2200 ms after the landing began.
    tick (*editor, 1580.0);
    EXPECT_FALSE (editor->getConfetti().empty());
    tick (*editor, 1.0);
    EXPECT_TRUE (editor->getConfetti().empty());
    EXPECT_FALSE (editor->getTickRepaintArea().containsRectangle (editor->getConfettiReach()));
}

TEST_F (NativeEditorTest, OpeningWhileAnEffectIsHostedShowsItAtOnceWithoutARoll)
{
    useFixtures ({ "Test Gain" });
    {
        auto first = openEditor();
        // The first editor rolls to shown and is destroyed at the end of the block, while the
        // processor keeps hosting the effect.
        ASSERT_TRUE (rollToShown (*first));
    }

    const auto generation = processor.getGeneration();
    auto editor = openEditor();
    EXPECT_EQ (editor->getState(), EditorState::shown);
    EXPECT_TRUE (editor->getConfetti().empty());
    EXPECT_EQ (editor->getLandingSerial(), 0);
    EXPECT_EQ (editor->getHostedSerial(), processor.getStatusSnapshot().serial);
    expectHostedEditorInTheDrawer (*editor);

    pumpMessages (200);
    // The generation is unchanged, so opening the editor requested no roll.
    EXPECT_EQ (processor.getGeneration(), generation);
    EXPECT_EQ (editor->getState(), EditorState::shown);
}

TEST_F (NativeEditorTest, AHostedEditorThatThrowsGivesWayToTheGenericOne)
{
    // "Test Thrower" throws from the calls VANTREL_FIXTURE_THROW names; nothing may reach the host.
    const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String ("editor"));
    useFixtures ({ "Test Thrower" });
    auto editor = openEditor();
    ASSERT_TRUE (rollToShown (*editor));
    EXPECT_EQ (processor.getStatusSnapshot().pluginName, "Test Thrower");
    // The thrower's own editor has been replaced by JUCE's generic one.
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor->getHostedEditor()), nullptr);
}

// The drawer's editor: the effect's own when it says it has one, else JUCE's generic editor for its
// parameters; one that reports no size is given 760 x 480.
TEST_F (NativeEditorTest, TheHostedEditorIsTheEffectsOwnOnlyWhenItHasOne)
{
    auto instance = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (hostedInstanceHasEditor (*instance));

    {
        // Passing false asks for the generic editor, so the effect's own editor is never created.
        const auto generic = createHostedEditorFor (*instance, false);
        ASSERT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic.get()), nullptr);
        EXPECT_EQ (instance->getActiveEditor(), nullptr); // its own editor was not even made
    }

    {
        const auto own = createHostedEditorFor (*instance, true);
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (own.get()), nullptr);
        EXPECT_EQ (instance->getActiveEditor(), own.get());
    }

    juce::Component window;
    // If either reported side is 0, the editor is shown at 760 x 480. Any nonzero size, even 1 x
    // 1, is kept.
    const std::pair<juce::Point<int>, juce::Point<int>> sizes[] = {
        { { 0, 0 }, { 760, 480 } }, { { 300, 0 }, { 760, 480 } }, { { 0, 200 }, { 760, 480 } }, { { 1, 1 }, { 1, 1 } },
        { { 428, 125 }, { 428, 125 } },
    };

    for (const auto& [reported, shown] : sizes)
    {
        SCOPED_TRACE (reported.toString());
        auto editor = createHostedEditorFor (*instance, false);
        editor->setSize (reported.x, reported.y);
        showHostedEditorIn (window, *editor);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), shown);
        EXPECT_EQ (editor->getParentComponent(), &window);
        EXPECT_TRUE (editor->isVisible());
        // After deletion the window has no children left, so the editor was removed as well as
        // destroyed.
        deleteHostedEditorFrom (window, editor);
        EXPECT_EQ (window.getNumChildComponents(), 0);
    }
}

TEST_F (NativeEditorTest, ANewRollFreezesTheDesignAndReplacesTheHostedEditor)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_TRUE (rollToShown (*editor));

    const auto shownDesign = editor->getDesignSize();
    const juce::Point<int> shownPixels (editor->getWidth(), editor->getHeight());
    // The shown design must differ from the empty one, otherwise the frozen-size check below would
    // prove nothing.
    ASSERT_NE (shownDesign, juce::Point<float> (960.0f, 786.0f));

    editor->rollButtonClicked();
    EXPECT_EQ (editor->getState(), EditorState::rolling);
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
    EXPECT_TRUE (editor->isFrozen());
    EXPECT_EQ (editor->getFrozenSize(), shownDesign);
    // The freeze keeps the window's pixel size while the hosted editor is gone.
    EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), shownPixels);
    EXPECT_TRUE (editor->getConfetti().empty());

    // The second landing: a roll during it keeps the design frozen at the first roll's size.
    ASSERT_TRUE (waitForState (*editor, EditorState::landing));
    EXPECT_EQ (editor->getLandingSerial(), 2);
    // Asking for a roll during the landing switches to rolling at once.
    processor.requestRoll();
    EXPECT_EQ (editor->getState(), EditorState::rolling);
    EXPECT_EQ (editor->getFrozenSize(), shownDesign);

    ASSERT_TRUE (rollToShown (*editor));
    // The third roll's status is the one that ends up in the drawer.
    EXPECT_EQ (editor->getHostedSerial(), 3);
    expectHostedEditorInTheDrawer (*editor);
}

TEST_F (NativeEditorTest, AnEmptyRollShowsItsTitleAndReturnsToTheEmptyDesign)
{
    // With no fixtures the roll finds nothing and ends in an error.
    useFixtures ({});
    auto editor = openEditor();
    EXPECT_EQ (editor->getState(), EditorState::rolling);

    ASSERT_TRUE (waitForState (*editor, EditorState::error));
    EXPECT_EQ (editor->getMessage(), "No plug-ins in the folders being searched");
    EXPECT_TRUE (editor->getRollButton().isEnabled());
    EXPECT_FALSE (editor->isFrozen());
    EXPECT_EQ (editor->getDesignSize(), juce::Point<float> (960.0f, 786.0f));
    EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), juce::Point<int> (960, 786));

    // An error without a title shows its detail; the idle status clears the message.
    processor.setStatus (4, {}, "Only a detail");
    pumpMessages (50);
    EXPECT_EQ (editor->getMessage(), "Only a detail");

    // Status 0 returns the editor to idle and clears the message.
    processor.setStatus (0, "Ready for a vantrel", "Open the window or press Roll Again to choose a VST3.");
    pumpMessages (50);
    EXPECT_EQ (editor->getState(), EditorState::idle);
    EXPECT_TRUE (editor->getMessage().isEmpty());
    EXPECT_TRUE (editor->getRollButton().isEnabled());
}

TEST_F (NativeEditorTest, StatusChangesDuringTheLandingWaitForItsEnd)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_TRUE (waitForState (*editor, EditorState::landing));

    // During the landing the error status is held back: the state, the message and the disabled
    // button stay as they were.
    processor.setStatus (4, "Could not load Test Gain", "gone");
    pumpMessages (50);
    EXPECT_EQ (editor->getState(), EditorState::landing);
    EXPECT_FALSE (editor->getRollButton().isEnabled());
    EXPECT_TRUE (editor->getMessage().isEmpty());

    // At its end no hosted editor is made for a status that is no longer ready; the error is then taken.
    tick (*editor, 620.0);
    EXPECT_EQ (editor->getState(), EditorState::error);
    EXPECT_EQ (editor->getMessage(), "Could not load Test Gain");
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
    EXPECT_FALSE (editor->isFrozen());
    EXPECT_TRUE (editor->getRollButton().isEnabled());
}

TEST_F (NativeEditorTest, AReadyStatusAlreadyShownChangesNothing)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_TRUE (rollToShown (*editor));
    auto* hosted = editor->getHostedEditor();

    // A ready status moves the editor to idle but keeps the hosted editor that is already shown.
    processor.setStatus (0, "Ready for a vantrel", {});
    pumpMessages (50);
    EXPECT_EQ (editor->getState(), EditorState::idle);
    EXPECT_EQ (editor->getHostedEditor(), hosted);

    // Status 3 also leaves the editor idle with the same hosted editor.
    processor.setStatus (3, "A vantrel occurred", "Fx|Dynamics");
    pumpMessages (50);
    EXPECT_EQ (editor->getState(), EditorState::idle);
    EXPECT_EQ (editor->getHostedEditor(), hosted);
    EXPECT_TRUE (editor->getRollButton().isEnabled());
}

TEST_F (NativeEditorTest, AHostedEditorThatResizesItselfResizesTheWindowOnTheNextTick)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_TRUE (rollToShown (*editor));

    auto* hosted = editor->getHostedEditor();
    // The hosted editor grows by 120 x 80 on its own. The window follows only on the next tick.
    hosted->setSize (hosted->getWidth() + 120, hosted->getHeight() + 80);
    const auto before = juce::Point<int> (editor->getWidth(), editor->getHeight());

    tick (*editor, 16.0);
    EXPECT_EQ (editor->getHostedSize(), juce::Point<int> (hosted->getWidth(), hosted->getHeight()));
    EXPECT_NE (juce::Point<int> (editor->getWidth(), editor->getHeight()), before);
    expectHostedEditorInTheDrawer (*editor);
}

TEST_F (NativeEditorTest, TheClockAdvancesTheAnimationByAtMostTwentiethOfASecond)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_TRUE (waitForState (*editor, EditorState::error));
    // The arguments set the die's angle to 0.5, the bob phase to 0.2, the shake phase to 0.1 and
    // the pulse phase to 1.0, the starting values checked below.
    editor->setAnimationPhases (0.5f, 0.2f, 0.1f, 1.0f);
    const auto speed = editor->getSpinSpeed();

    struct Step
    {
        double ms;
        float seconds;
    };
    // The step is taken in seconds and clamped to 0 to 0.05: 16 ms gives 0.016, 5000 ms gives
    // 0.05, −300 ms gives 0, and 50 ms gives 0.05.
    const Step steps[] = { { 16.0, 0.016f }, { 5000.0, 0.05f }, { -300.0, 0.0f }, { 50.0, 0.05f } };
    float elapsed = 0.0f;
    float expectedSpeed = speed;
    float expectedAngle = 0.5f;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.ms);
        tick (*editor, step.ms);
        elapsed += step.seconds;
        // The spin speed eases toward 0.6283185 (2π / 10) by min(3 × dt, 1) of the remaining gap.
        // A 0.05 s step closes 15% of it.
        expectedSpeed += juce::jmin (3.0f * step.seconds, 1.0f) * (0.6283185f - expectedSpeed);
        // The angle advances by the updated speed times the step.
        expectedAngle += expectedSpeed * step.seconds;

        // Bob advances 1/3.6 per second, shake 2 per second, and pulse 2π / 3.4 radians per
        // second.
        EXPECT_NEAR (editor->getBobPhase(), 0.2f + elapsed / 3.6f, 1.0e-5f);
        EXPECT_NEAR (editor->getShakePhase(), 0.1f + 2.0f * elapsed, 1.0e-5f);
        EXPECT_NEAR (editor->getPulsePhase(), 1.0f + elapsed * juce::MathConstants<float>::twoPi / 3.4f, 1.0e-5f);
        EXPECT_NEAR (editor->getSpinSpeed(), expectedSpeed, 1.0e-5f);
        EXPECT_NEAR (editor->getDieAngle(), expectedAngle, 1.0e-5f);
    }
}

TEST_F (NativeEditorTest, TheDieTurnsOnceIn1400MsWhileRollingAndOnceIn10SecondsOtherwise)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_EQ (editor->getState(), EditorState::rolling); // until the roll's messages are served

    // Ticks in 50 ms steps, so five seconds take about a hundred ticks, enough for the eased speed
    // to settle.
    auto spinFor = [&] (double seconds) {
        for (double t = 0.0; t < seconds; t += 0.05)
            tick (*editor, 50.0);
    };

    spinFor (5.0);
    ASSERT_EQ (editor->getState(), EditorState::rolling);
    // While rolling, the speed settles at one turn in 1.4 s.
    EXPECT_NEAR (editor->getSpinSpeed(), juce::MathConstants<float>::twoPi / 1.4f, 1.0e-3f);

    ASSERT_TRUE (rollToShown (*editor));
    spinFor (5.0);
    // Once the effect is shown, the speed settles at one turn in 10 s.
    EXPECT_NEAR (editor->getSpinSpeed(), juce::MathConstants<float>::twoPi / 10.0f, 1.0e-3f);
}

TEST_F (NativeEditorTest, TheDieIsDrawnThreePercentSmallerWhileHeldDown)
{
    useFixtures ({});
    auto editor = openEditor();
    ASSERT_TRUE (waitForState (*editor, EditorState::error));
    // The timer is stopped and the phases are fixed, so no tick changes the die between snapshots.
    editor->stopTimer();
    editor->setAnimationPhases (0.0f, 0.25f, 0.0f, 0.0f);
    auto& button = editor->getRollButton();

    // The cube's width in the window: its bright faces above the first line, not the dim glow round it.
    auto cubeWidth = [&] {
        const auto centre = editor->getDieCentre();
        const auto area = juce::Rectangle<float> (centre.x - 150.0f, editor->getDieTop() - 20.0f, 300.0f, 180.0f)
                              .transformedBy (editor->getDesignTransform())
                              .getSmallestIntegerContainer();
        const auto picture = editor->createComponentSnapshot (area, true, 1.0f);
        int left = picture.getWidth(), right = -1;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (const auto p = picture.getPixelAt (x, y); p.getRed() > 200 && p.getGreen() > 120)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        return (float) (right - left + 1);
    };

    const auto released = cubeWidth();
    EXPECT_FLOAT_EQ (editor->getPressFactor(), 1.0f);

    button.setState (juce::Button::buttonDown);
    // Holding the button down shrinks the die by the press factor.
    EXPECT_FLOAT_EQ (editor->getPressFactor(), 0.97f);
    // The measured width is allowed 1% of slack for pixel rounding.
    EXPECT_NEAR (cubeWidth() / released, 0.97f, 0.01f);

    // A disabled button is not pressed, whatever its state says.
    button.setEnabled (false);
    EXPECT_FLOAT_EQ (editor->getPressFactor(), 1.0f);
    EXPECT_EQ (cubeWidth(), released);
}

TEST_F (NativeEditorTest, TheDieIsTheClickTargetAndAClickRolls)
{
    useFixtures ({});
    auto editor = openEditor();
    editor->setVisible (true);
    ASSERT_TRUE (waitForState (*editor, EditorState::error));

    auto& button = editor->getRollButton();
    EXPECT_EQ (button.getBounds(), editor->getDieHitArea());
    EXPECT_EQ (button.getName(), "Roll");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // (480 - 81.92, 36) to (480 + 81.92, 238) in design units, at scale 1.
    EXPECT_EQ (editor->getDieHitArea(), juce::Rectangle<int> (398, 36, 164, 202));
    const auto centre = editor->getDieCentre().transformedBy (editor->getDesignTransform()).roundToInt();
    EXPECT_EQ (editor->getComponentAt (centre), &button);
    // A point 220 pixels below the die's centre lies outside the button, so the editor itself is
    // hit.
    EXPECT_EQ (editor->getComponentAt (centre.translated (0, 220)), editor.get());

    const auto generation = processor.getGeneration();
    button.triggerClick();
    // The generation goes up by one for each roll requested, and the log records that number.
    ASSERT_TRUE (pumpUntil ([&] { return processor.getGeneration() == generation + 1; }));
    EXPECT_TRUE (readLogTexts().contains ("---- roll requested (gen " + juce::String (generation + 1) + ") ----"));

    // While rolling the target follows the enlarged die.
    editor->rollButtonClicked();
    ASSERT_EQ (editor->getState(), EditorState::rolling);
    EXPECT_EQ (button.getBounds(), editor->getDieHitArea());
    // While rolling, the enlarged die makes the target more than twice its resting 202 pixels
    // high.
    EXPECT_GT (button.getHeight(), 202 * 2);
}

//==============================================================================
TEST_F (NativeEditorTest, TheFitToTheDisplayShrinksInUpToEightPasses)
{
    useFixtures ({ "Test Gain" });
    auto editor = openEditor();
    ASSERT_TRUE (rollToShown (*editor));
    const auto hosted = editor->getHostedSize();

    struct Case
    {
        const char* what;
        juce::Point<int> hostedEditor; // 0 x 0: none, the empty drawer
        juce::Rectangle<int> userArea;
        float scale;
    };
    // The empty drawer on a 1366 x 728 display fits 786 design units into 728 − 110 = 618 pixels,
    // a scale of about 0.786. The smallest displays stop at 0.3.
    const Case cases[] = {
        { "the fixture's editor, full HD", hosted, { 0, 0, 1920, 1080 }, 1.0f },
        // The hosted editor keeps its pixels while the rest of the design shrinks: every pass
        // shrinks further, and the eighth stands.
        { "800 x 600 editor, full HD", { 800, 600 }, { 0, 0, 1920, 1080 }, 0.5925f },
        { "800 x 600 editor, very small display", { 800, 600 }, { 0, 0, 400, 300 }, 0.3f },
        { "empty drawer, full HD", {}, { 0, 0, 1920, 1080 }, 1.0f },
        { "empty drawer, small laptop", {}, { 0, 0, 1366, 728 }, (728.0f - 110.0f) / 786.0f },
        { "empty drawer, very small display", {}, { 0, 0, 400, 300 }, 0.3f },
        { "empty drawer, no room at all", {}, { 0, 0, 0, 0 }, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A (0, 0) size stands for the empty drawer, so the hosted editor is removed instead of
        // resized.
        if (c.hostedEditor.isOrigin())
            editor->removeHostedEditor();
        else
            editor->getHostedEditor()->setSize (c.hostedEditor.x, c.hostedEditor.y);

        // One tick makes the editor read the hosted editor's new size before the fit is measured.
        tick (*editor, 16.0);
        ASSERT_EQ (editor->getHostedSize(), c.hostedEditor);
        const auto s = editor->getFitScaleFor (c.userArea);
        EXPECT_NEAR (s, c.scale, 5.0e-4f);

        // After the eighth shrink the window is a little taller than the 970 pixels aimed at.
        if (c.hostedEditor == juce::Point<int> (800, 600) && c.userArea.getWidth() == 1920)
        {
            const auto frame = editor->getFrameMetrics (s);
            // At the final scale, the frame plus 296 in width comes to about 1028 pixels, and the
            // frame plus 518 in height comes to about 973, just over 970.
            EXPECT_NEAR (s * (frame.getWidth() + 296.0f), 1028.0f, 1.0f);
            EXPECT_NEAR (s * (frame.getHeight() + 518.0f), 973.0f, 1.0f);
        }
    }
}
