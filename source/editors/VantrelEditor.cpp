/*
 * Native editor that scales a fixed design layout to fit the display, animates a spinning die with
 * a roll button laid over it, and embeds the hosted instance's editor in a drawer frame.
 * changeListenerCallback maps the processor's status phase to idle, rolling, landing, shown or
 * error. Rolling freezes the design size and scale, and landing runs for a set time before
 * enterShown installs the hosted editor. A 60 Hz timer advances the animation phases, ends landing
 * and confetti, follows the hosted editor's size and repaints only the regions that move. All
 * geometry is in design units, mapped to pixels by getDesignTransform.
 */
#include "VantrelEditor.h"

#include "EmbeddedWindows.h"
#include "HostedEditor.h"
#include "NativePalette.h"
#include "VantrelNativeAssets.h"
#include "processor/VantrelProcessor.h"

namespace
{
// The drawer frame's top-left corner is fixed; the design adds these margins around the frame.
constexpr float frameX = 148.0f;
constexpr float frameY = 332.0f;
constexpr float marginWidth = 296.0f;
constexpr float marginHeight = 518.0f;
constexpr float emptyFrameWidth = 664.0f;
constexpr float emptyFrameHeight = 268.0f;
constexpr float headerHeight = 96.0f;
constexpr float headerGap = 16.0f;
constexpr float hostedSideRoom = 88.0f;

// Landing lasts 620 ms before the hosted editor is shown; confetti is cleared 2200 ms after the
// landing starts.
constexpr double landingMs = 620.0;
constexpr double confettiLifeMs = 2200.0;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    // The typefaces are built from font data embedded in the binary.
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

VantrelEditor::RollButton::RollButton() : juce::Button ("Roll")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

VantrelEditor::VantrelEditor (VantrelProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      backgroundLayer (vantrel::native::backgroundColour)
{
    setOpaque (true);

    displayTypeface = loadTypeface (VantrelNativeAssets::BricolageGrotesqueExtraBold_ttf,
                                    VantrelNativeAssets::BricolageGrotesqueExtraBold_ttfSize);
    textTypefaceRegular = loadTypeface (VantrelNativeAssets::SpaceGroteskRegular_ttf,
                                        VantrelNativeAssets::SpaceGroteskRegular_ttfSize);
    textTypefaceMedium = loadTypeface (VantrelNativeAssets::SpaceGroteskMedium_ttf,
                                       VantrelNativeAssets::SpaceGroteskMedium_ttfSize);
    textTypefaceBold = loadTypeface (VantrelNativeAssets::SpaceGroteskBold_ttf,
                                     VantrelNativeAssets::SpaceGroteskBold_ttfSize);
    rackImage = juce::ImageFileFormat::loadFrom (VantrelNativeAssets::rack_jpg,
                                                 (size_t) VantrelNativeAssets::rack_jpgSize);

    rollButton.onClick = [this] { rollButtonClicked(); };
    addAndMakeVisible (rollButton);

    setResizable (false, false);
    // A starting size only; relayout then sizes the window from the display and the design.
    setSize (960, 786);
    relayout();

    processor.addChangeListener (this);

    lastTickMs = now();
    // Called directly so the editor takes the processor's current status before any change message
    // arrives.
    changeListenerCallback (nullptr);

    processor.rollIfIdle();
    startTimerHz (60);
}

VantrelEditor::~VantrelEditor()
{
    // The timer and listener are detached first, so no callback runs while the hosted editor is
    // being removed.
    stopTimer();
    processor.removeChangeListener (this);
    removeHostedEditor();
}

void VantrelEditor::rollButtonClicked()
{
    processor.requestRoll();
}

//==============================================================================
double VantrelEditor::now() const
{
    // A clock given through setClock replaces the high-resolution millisecond counter.
    return clock != nullptr ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void VantrelEditor::setClock (std::function<double()> newClock)
{
    clock = std::move (newClock);
    // Resets the tick baseline so the first tick after switching clocks sees no jump.
    lastTickMs = now();
}

void VantrelEditor::setAnimationPhases (float newDieAngle, float newBobPhase, float newShakePhase, float newPulsePhase)
{
    dieAngle = newDieAngle;
    bobPhase = newBobPhase;
    shakePhase = newShakePhase;
    pulsePhase = newPulsePhase;
}

//==============================================================================
juce::Rectangle<float> VantrelEditor::getFrameMetrics (float fitScale) const
{
    // While frozen, the frame is the size captured by enterRolling less the margins.
    if (frozen)
        return { frameX, frameY, frozenSize.x - marginWidth, frozenSize.y - marginHeight };

    if (hostedSize.x > 0 && hostedSize.y > 0)
    {
        // The hosted editor's pixel size becomes design units by dividing by the fit scale. For
        // example, 800×600 at 0.5 gives a frame 1688 wide (1600 + 88) and 1312 tall (1200 + 96 +
        // 16). The 0.05 floor keeps the division finite.
        const auto s = juce::jmax (fitScale, 0.05f);
        return { frameX, frameY, juce::jmax ((float) hostedSize.x / s + hostedSideRoom, emptyFrameWidth),
                 (float) hostedSize.y / s + headerHeight + headerGap };
    }

    return { frameX, frameY, emptyFrameWidth, emptyFrameHeight };
}

juce::Point<float> VantrelEditor::getDesignSize() const
{
    if (frozen)
        return frozenSize;

    const auto frame = getFrameMetrics (scale);
    return { frame.getWidth() + marginWidth, frame.getHeight() + marginHeight };
}

float VantrelEditor::getDieScale() const
{
    if (state != EditorState::rolling)
        return 1.0f;

    const auto design = getDesignSize();
    // Only while rolling does the die grow: the smaller of 40% of design height and 42% of width,
    // over its 128-unit base, kept within 1–3.2. For example, the 960×786 empty design gives
    // min(314.4, 403.2) / 128 ≈ 2.46.
    return juce::jlimit (1.0f, 3.2f, juce::jmin (0.4f * design.y, 0.42f * design.x) / 128.0f);
}

float VantrelEditor::getDieTop() const
{
    if (state != EditorState::rolling)
        return 46.0f;

    // Centres the die's drawn height (170 × scale + 40.5) vertically, at least 8 units from the
    // top; 786 tall at 2.46 gives about 164.
    return juce::jmax (8.0f, (getDesignSize().y - (getDieScale() * 170.0f + 40.5f)) * 0.5f);
}

juce::Point<float> VantrelEditor::getDieCentre() const
{
    // The centre lies 64 × scale below the top, half the die's 128-unit base height.
    return { getDesignSize().x / 2.0f, getDieTop() + 64.0f * getDieScale() };
}

juce::Rectangle<int> VantrelEditor::getDieHitArea() const
{
    const auto d = getDieScale();
    const auto centre = getDieCentre();
    const juce::Rectangle<float> area (centre.x - 81.92f * d, getDieTop() - 10.0f, 163.84f * d, 170.0f * d + 32.0f);
    // The roll button's bounds in component pixels, reaching 10 units above the die and 32 below
    // its drawn height.
    return area.transformedBy (getDesignTransform()).getSmallestIntegerContainer();
}

juce::Rectangle<float> VantrelEditor::getHeaderRect() const
{
    const auto frame = getFrameMetrics (scale);
    return { frame.getX(), frame.getY(), frame.getWidth(), headerHeight };
}

juce::Rectangle<float> VantrelEditor::getHostedEditorRect() const
{
    if (hostedSize.x <= 0 || hostedSize.y <= 0)
        return {};

    const auto s = juce::jmax (scale, 0.05f);
    const auto frame = getFrameMetrics (scale);
    const auto width = (float) hostedSize.x / s;
    // Centred horizontally in the frame, below the header and its gap.
    return { frame.getX() + frame.getWidth() / 2.0f - width / 2.0f, frame.getY() + headerHeight + headerGap, width,
             (float) hostedSize.y / s };
}

juce::AffineTransform VantrelEditor::getDesignTransform() const
{
    const auto design = getDesignSize();
    // Scales the design and centres it in the component, so any slack left by rounding the window
    // size is split evenly.
    return juce::AffineTransform::scale (scale).translated (((float) getWidth() - scale * design.x) * 0.5f,
                                                            ((float) getHeight() - scale * design.y) * 0.5f);
}

//==============================================================================
float VantrelEditor::computeFitScale (juce::Rectangle<int> userArea,
                                      const std::function<juce::Point<float> (float)>& designSizeAt)
{
    float s = 1.0f;

    // The design size depends on s, because a hosted editor's pixels are divided by it, so s is
    // refined for up to 8 passes. Each pass shrinks s by how far the design overflows the user
    // area less 110 px of height and 40 px of width, never below 0.3. For example, 1080 high with
    // design 786 at s 1 gives (1080 − 110) / 786 ≈ 1.23, so s stays 1. s never rises above 1.
    for (int pass = 0; pass < 8; ++pass)
    {
        const auto design = designSizeAt (s);
        const auto fit = juce::jmin (((float) userArea.getHeight() - 110.0f) / (design.y * s),
                                     ((float) userArea.getWidth() - 40.0f) / (design.x * s));

        if (fit >= 1.0f)
            break;

        s = juce::jmax (fit * s, 0.3f);
    }

    return s;
}

void VantrelEditor::fitToDisplay()
{
    if (frozen)
    {
        scale = frozenScale;
        return;
    }

    // A 1920×1080 area is used when no display is found; negative user-area sizes are clamped to
    // 0.
    juce::Rectangle<int> userArea (0, 0, 1920, 1080);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
    {
        const auto area = display->userArea;
        userArea = area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    }

    scale = getFitScaleFor (userArea);
}

float VantrelEditor::getFitScaleFor (juce::Rectangle<int> userArea) const
{
    return computeFitScale (userArea, [this] (float s) {
        const auto frame = getFrameMetrics (s);
        return juce::Point<float> (frame.getWidth() + marginWidth, frame.getHeight() + marginHeight);
    });
}

void VantrelEditor::relayout()
{
    fitToDisplay();

    const auto design = getDesignSize();
    const auto w = juce::roundToInt (scale * design.x);
    const auto h = juce::roundToInt (scale * design.y);

    // setSize calls resized only when the size changes, so an unchanged size calls it directly to
    // lay out for the new scale or state.
    if (getWidth() == w && getHeight() == h)
        resized();
    else
        setSize (w, h);
}

void VantrelEditor::resized()
{
    rollButton.setBounds (getDieHitArea());
    rebuildBackgroundCache();
    placeHostedEditor();
}

void VantrelEditor::placeHostedEditor()
{
    if (hostedEditor == nullptr)
        return;

    // Only the position follows the design transform; the hosted editor keeps its own pixel size
    // and an identity transform. This is why the frame metrics divide its size by the scale.
    const auto corner = getHostedEditorRect().getTopLeft().transformedBy (getDesignTransform());
    hostedEditor->setTransform ({});
    hostedEditor->setTopLeftPosition (juce::roundToInt (corner.x), juce::roundToInt (corner.y));
    followEmbeddedWindows (*hostedEditor);
}

void VantrelEditor::showHostedEditor()
{
    const auto status = processor.getStatusSnapshot();

    if (state != EditorState::shown)
        return;

    // An editor already up for the same serial needs nothing more.
    if (hostedEditor != nullptr && status.serial == hostedSerial)
        return;

    removeHostedEditor();

    auto* instance = processor.getHostedInstance();

    // Without an instance in phase 3, the drawer stays empty.
    if (instance == nullptr || status.phase != 3)
        return;

    hostedEditor = createHostedEditorFor (*instance, hostedInstanceHasEditor (*instance));

    showHostedEditorIn (*this, *hostedEditor);
    hostedSerial = status.serial;
    hostedSize = { hostedEditor->getWidth(), hostedEditor->getHeight() };
    // Showing an editor unfreezes the layout so the frame can grow to fit it.
    frozen = false;
    relayout();
}

void VantrelEditor::removeHostedEditor()
{
    deleteHostedEditorFrom (*this, hostedEditor);
    hostedSerial = 0;
    hostedSize = {};
}

//==============================================================================
void VantrelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto status = processor.getStatusSnapshot();
    const auto previous = state;

    if (status.phase == 1 || status.phase == 2)
    {
        rollButton.setEnabled (false);

        if (state != EditorState::rolling)
            enterRolling();
    }
    else if (state == EditorState::landing)
    {
        // The landing runs to its end; whatever came meanwhile is taken when it has.
        rollButton.setEnabled (false);
    }
    else
    {
        rollButton.setEnabled (true);

        if (status.phase == 3)
        {
            message.clear();

            // A serial already shown or mid-landing is ignored, so repeated change messages for
            // one install do not restart it.
            if (status.serial != hostedSerial && status.serial != landingSerial)
            {
                if (state == EditorState::rolling)
                {
                    enterLanding (status.serial);
                }
                else
                {
                    // An install this window never saw rolling is shown at once.
                    state = EditorState::shown;
                    showHostedEditor();
                }
            }
        }
        else if (status.phase == 4)
        {
            removeHostedEditor();
            state = EditorState::error;
            // The error text prefers the title and falls back to the detail.
            message = status.title.isNotEmpty() ? status.title : status.detail;
            rollButton.setEnabled (true);
            frozen = false;
            relayout();
        }
        else
        {
            state = EditorState::idle;
            message.clear();
        }
    }

    if (state != previous)
        repaint();
}

void VantrelEditor::enterRolling()
{
    if (! frozen)
    {
        const auto frame = getFrameMetrics (scale);
        // The design size is captured only when not already frozen, so a roll started while frozen
        // keeps the first size captured.
        frozenSize = { frame.getWidth() + marginWidth, frame.getHeight() + marginHeight };
    }

    frozenScale = scale;
    frozen = true;
    state = EditorState::rolling;

    shakePhase = 0.0f;
    landingSerial = 0;
    message.clear();
    confetti.clear();

    removeHostedEditor();
    resized();
    repaint();
}

void VantrelEditor::enterLanding (juce::int64 serial)
{
    state = EditorState::landing;
    landingSerial = serial;
    landingStartMs = now();

    rollButton.setEnabled (false);
    spawnConfetti();

    resized();
    repaint();
}

void VantrelEditor::enterShown()
{
    state = EditorState::shown;
    // Clearing the serials makes showHostedEditor build the editor afresh.
    hostedSerial = 0;
    landingSerial = 0;

    showHostedEditor();

    // When nothing could be shown, the frozen rolling layout is released.
    if (hostedEditor == nullptr && frozen)
    {
        frozen = false;
        relayout();
    }

    // Re-reads the status to take any change that came during the landing, which
    // changeListenerCallback held back.
    changeListenerCallback (nullptr);
}

void VantrelEditor::timerCallback()
{
    const auto nowMs = now();
    // dt is clamped to 0–50 ms, so a stalled timer or a clock switch does not jump the animation.
    const auto dt = (float) juce::jlimit (0.0, 0.05, (nowMs - lastTickMs) / 1000.0);
    lastTickMs = nowMs;

    // The pulse cycles every 3.4 s in radians; bob every 3.6 s and shake every 0.5 s, both as
    // fractions of a cycle.
    pulsePhase = std::fmod (pulsePhase + dt * twoPi / 3.4f, twoPi);
    bobPhase = std::fmod (bobPhase + dt / 3.6f, 1.0f);
    shakePhase = std::fmod (shakePhase + 2.0f * dt, 1.0f);

    const auto target = state == EditorState::rolling ? 4.48799f : 0.6283185f;
    // Spin speed eases toward about 4.49 rad/s while rolling and 0.63 otherwise, closing 3 × dt of
    // the gap each tick, capped at the whole gap; at 60 Hz that is about 5% per tick.
    spinSpeed += juce::jmin (3.0f * dt, 1.0f) * (target - spinSpeed);
    dieAngle = std::fmod (dieAngle + spinSpeed * dt, twoPi);

    if (! confetti.empty() && nowMs - landingStartMs > confettiLifeMs)
    {
        // The last particles drawn are wiped wherever they flew.
        repaint (getConfettiReach());
        confetti.clear();
    }

    if (state == EditorState::landing && nowMs - landingStartMs >= landingMs)
    {
        enterShown();
        repaint();
    }

    if (hostedEditor != nullptr)
    {
        const juce::Point<int> size (hostedEditor->getWidth(), hostedEditor->getHeight());

        // A hosted editor that resized itself re-lays out the whole window, and the full repaint
        // covers this tick's partial areas.
        if (size != hostedSize)
        {
            hostedSize = size;
            relayout();
            repaint();
            return;
        }
    }

    for (const auto& area : getTickRepaintArea())
        repaint (area);
}

juce::Rectangle<int> VantrelEditor::getConfettiReach() const
{
    // From the origin (W/2, die top + 80) a particle's corner goes at most 270 units out and 30 up; the
    // particle itself, turned, reaches less than 12 units round its centre.
    const auto originX = getDesignSize().x / 2.0f;
    const auto originY = getDieTop() + 80.0f;
    // Spans 290 units to each side of the origin and runs from 320 above it to 290 below.
    const juce::Rectangle<float> reach (originX - 290.0f, originY - 320.0f, 580.0f, 610.0f);
    return reach.transformedBy (getDesignTransform()).getSmallestIntegerContainer().expanded (2);
}

juce::RectangleList<int> VantrelEditor::getTickRepaintArea() const
{
    juce::RectangleList<int> areas (getDieRepaintArea());

    // Particles fly up to 270 units from their origin, above and below the die region too.
    if (! confetti.empty())
        areas.add (getConfettiReach());

    // The drawer pops in at the start of a landing, which the die region does not reach: it is
    // repainted until its pop has ended and a tick has drawn it at full size.
    if (state == EditorState::landing && now() - landingStartMs <= 1000.0 * (double) landingPopSeconds + 50.0)
        areas.add (getDrawerReach (getDrawerPopScale())
                       .transformedBy (getDesignTransform())
                       .getSmallestIntegerContainer()
                       .expanded (2));

    return areas;
}

juce::Rectangle<int> VantrelEditor::getDieRepaintArea() const
{
    const auto width = getDesignSize().x;
    const auto d = getDieScale();
    const auto top = getDieTop();
    // The half-width is at least the die's 128 units × scale, and is widened to 200 units, or 300
    // while confetti flies.
    const auto half = juce::jmax (128.0f * d, confetti.empty() ? 200.0f : 300.0f);
    const juce::Rectangle<float> area (width / 2.0f - half, top - 128.0f * d, 2.0f * half, 298.0f * d + 60.0f);
    const auto pixels = area.transformedBy (getDesignTransform()).getSmallestIntegerContainer();
    // Adds a 2-pixel margin on each side; jmax keeps the size from going negative.
    return { pixels.getX() - 2, pixels.getY() - 2, juce::jmax (0, pixels.getWidth() + 4),
             juce::jmax (0, pixels.getHeight() + 4) };
}
