#pragma once

#include "PixelBlending.h"
#include "PixelLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class VantrelProcessor;

enum class EditorState : int
{
    idle = 0,
    rolling = 1,
    landing = 2,
    shown = 3,
    error = 4
};

// One piece of a landing's confetti.
struct ConfettiParticle
{
    float angle = 0.0f;    // direction of flight, radians
    float distance = 0.0f; // length of flight, design units
    float size = 0.0f;     // width, design units
    float spin = 0.0f;     // total rotation over the flight, radians
    float duration = 0.0f; // seconds
    float delay = 0.0f;    // seconds after the landing start
    bool round = false;    // a disc, else a small bar
    juce::Colour colour;
};

// The native editor: one custom-painted component with a spinning die to roll, the status under it,
// confetti on a landing and a rack drawer whose header names the hosted effect, with that effect's own
// editor under it. Everything is laid out in design units and drawn through one transform, fitted to
// the display. States and layout live in VantrelEditor.cpp, the drawing in VantrelEditorDrawing.cpp,
// the die in VantrelEditorDie.cpp and the drawer in VantrelEditorDrawer.cpp.
class VantrelEditor : public juce::AudioProcessorEditor,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    // The invisible click target over the die; the editor draws the die and reads the pressed state.
    class RollButton : public juce::Button
    {
    public:
        RollButton();
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    explicit VantrelEditor (VantrelProcessor& processorToUse);
    ~VantrelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // The die's click: a roll.
    void rollButtonClicked();

    //==============================================================================
    // Layout, in design units unless said otherwise
    juce::Rectangle<float> getFrameMetrics (float fitScale) const;
    juce::Point<float> getDesignSize() const;
    float getDieScale() const;
    float getDieTop() const;
    juce::Point<float> getDieCentre() const;
    juce::Rectangle<int> getDieHitArea() const; // window pixels
    juce::Rectangle<float> getHeaderRect() const;
    juce::Rectangle<int> getDieRepaintArea() const;      // window pixels
    juce::Rectangle<int> getConfettiReach() const;       // window pixels
    juce::RectangleList<int> getTickRepaintArea() const; // window pixels: what each tick repaints
    float getDrawerPopScale() const;
    juce::Rectangle<float> getDrawerReach (float popScale) const; // the drawer with its shadows
    juce::Rectangle<float> getHostedEditorRect() const;
    juce::AffineTransform getDesignTransform() const;

    void fitToDisplay();
    float getFitScaleFor (juce::Rectangle<int> userArea) const; // the fit rule on this design
    void relayout();
    void showHostedEditor();
    void removeHostedEditor();
    void placeHostedEditor();

    // The fit rule: the largest scale up to 1 (at least 0.3, at most 8 shrinks) at which the design
    // whose size designSizeAt gives for a scale fits the display's user area.
    static float computeFitScale (juce::Rectangle<int> userArea,
                                  const std::function<juce::Point<float> (float)>& designSizeAt);

    //==============================================================================
    // Drawing vocabulary
    void drawBackground (juce::Graphics& g);
    void drawBackgroundLayer();
    void rebuildBackgroundCache();
    void drawStatusTexts (juce::Graphics& g);
    void spawnConfetti();
    void spawnConfetti (juce::Random& random);
    void drawConfetti (juce::Graphics& g);
    juce::Colour getAccentColour() const;

    float clampFontHeight (float size) const;
    juce::Font getDisplayFont (float size, float tracking) const;
    juce::Font getTextFont (float size, int weight, float tracking) const;
    static float getTextWidth (const juce::Font& font, const juce::String& text);
    static void drawTrackedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x,
                                 float baseline);

    static float clampFontHeightAtScale (float size, float fitScale);
    static int getAccentIndex (int hash);
    static float easeOutCubic (float t);
    static float easeOutBack (float t);
    static void fillSoftEllipse (juce::Graphics& g, juce::Point<float> centre, float radiusX, float radiusY,
                                 juce::Colour colour);
    static void fillVerticalFade (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area,
                                  float height, juce::Colour colour);
    static juce::ColourGradient makeAngledGradient (juce::Rectangle<float> area, float degrees, juce::Colour from,
                                                    juce::Colour to);

    // The die, drawn into the canvas that paint makes
    void drawDie (juce::Graphics& g);
    void drawDieCube (juce::Graphics& g, juce::Point<float> centre, float sizeFactor, float angle);

    // The drawer
    void drawDrawer (juce::Graphics& g, float popScale);
    void drawDrawerLayer (juce::Graphics& g, float popScale);
    void drawHeader (juce::Graphics& g, juce::Rectangle<float> content, juce::Colour accent);

    // The drawer header's name: shrunk from 28 down to 14 units to fit the room, then cut with "…".
    struct FittedName
    {
        juce::String text;
        float size = 28.0f;
    };
    FittedName fitName (const juce::String& name, float room) const;

    // Where the drawer header's texts go, in design units, for the content rectangle r.
    struct HeaderLayout
    {
        float centreY = 0.0f;
        float dividerX = 0.0f;
        juce::String tag;
        float tagX = 0.0f;
        bool showsTag = false;
        juce::String preset; // as drawn in the pill, cut to fit it
        float pillX = 0.0f, pillWidth = 0.0f;
        float nameX = 0.0f, nameRoom = 0.0f;
        FittedName name;
    };
    juce::Rectangle<float> getHeaderContent() const;
    HeaderLayout layOutHeader (juce::Rectangle<float> r) const;

    // The result row under the die once an effect is shown, in design units: "YOU GOT", the name and
    // the preset's pill, centred and kept inside the window.
    struct ResultRow
    {
        juce::String name, preset; // as drawn, cut to fit
        float x0 = 0.0f;           // where the row starts
        float labelWidth = 0.0f, nameWidth = 0.0f, pillWidth = 0.0f;
        float getWidth() const { return labelWidth + 12.0f + nameWidth + 12.0f + pillWidth; }
    };
    ResultRow layOutResultRow();

    // The result row's name and preset as they fit `room`, the width for the name and the pill
    // together: whole when they fit, else cut with "…".
    struct ResultTexts
    {
        juce::String name, preset;
    };
    static ResultTexts cutResultTexts (const juce::Font& nameFont, const juce::Font& presetFont,
                                       const juce::String& name, const juce::String& preset, float room);

    // The texts under the die for a state: the first line and, but for `shown` (whose result row
    // takes its place), the line under it in its colour; errorMessage is the error state's line.
    struct StatusLines
    {
        juce::String firstLine;
        juce::String subtitle;
        juce::Colour subtitleColour;
        int subtitleWeight = 400;
    };
    static StatusLines getStatusLines (EditorState forState, const juce::String& errorMessage);

    // How much smaller the cube is drawn while the die is held down: 1 when it is not.
    float getPressFactor() const;

    // `text` whole when it fits `room` in `font`, else its longest start that fits with "…" after
    // it, trailing blanks dropped ("…" alone when nothing fits).
    static juce::String cutToWidth (const juce::Font& font, const juce::String& text, float room);

    //==============================================================================
    EditorState getState() const noexcept { return state; }
    const juce::String& getMessage() const noexcept { return message; }
    float getScale() const noexcept { return scale; }
    bool isFrozen() const noexcept { return frozen; }
    juce::Point<float> getFrozenSize() const noexcept { return frozenSize; }
    juce::Component* getHostedEditor() const noexcept { return hostedEditor.get(); }
    juce::int64 getHostedSerial() const noexcept { return hostedSerial; }
    juce::int64 getLandingSerial() const noexcept { return landingSerial; }
    juce::Point<int> getHostedSize() const noexcept { return hostedSize; }
    double getLandingStartMs() const noexcept { return landingStartMs; }
    RollButton& getRollButton() noexcept { return rollButton; }
    const std::vector<ConfettiParticle>& getConfetti() const noexcept { return confetti; }
    const juce::Image& getBackgroundCache() const noexcept { return backgroundCache; }

    float getDieAngle() const noexcept { return dieAngle; }
    float getSpinSpeed() const noexcept { return spinSpeed; }
    float getBobPhase() const noexcept { return bobPhase; }
    float getShakePhase() const noexcept { return shakePhase; }
    float getPulsePhase() const noexcept { return pulsePhase; }
    void setAnimationPhases (float newDieAngle, float newBobPhase, float newShakePhase, float newPulsePhase);

    // The millisecond clock of the animation and the timed transitions (JUCE's high-resolution
    // counter unless replaced, as pictures at fixed moments need).
    void setClock (std::function<double()> newClock);

private:
    static constexpr float landingPopSeconds = 0.42f; // the drawer's pop-in

    double now() const;
    void enterRolling();
    void enterLanding (juce::int64 serial);
    void enterShown();

    juce::Font makeFont (const juce::Typeface::Ptr& typeface, float size, float tracking) const;
    void paintLayers (juce::Graphics& g);
    void paintFacePictures (float pixelsPerUnit, const juce::Font& questionFont);
    void drawTextInBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float top,
                        float boxHeight);
    float measureLine (const juce::Font& font, const juce::String& text);

    struct LaidOutLine
    {
        juce::Font font;
        juce::String text;
        juce::GlyphArrangement glyphs; // at (0, 0)
        float width;                   // by getTextWidth
    };
    const LaidOutLine& layOutLine (const juce::Font& font, const juce::String& text);
    void drawResultRow (juce::Graphics& g, float top);

    VantrelProcessor& processor;
    juce::Typeface::Ptr displayTypeface;
    juce::Typeface::Ptr textTypefaceRegular;
    juce::Typeface::Ptr textTypefaceMedium;
    juce::Typeface::Ptr textTypefaceBold;
    RollButton rollButton;
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    float scale = 1.0f;
    bool frozen = false;
    juce::Point<float> frozenSize;
    float frozenScale = 1.0f;
    juce::Image rackImage;
    juce::Image backgroundCache;
    EditorState state = EditorState::idle;
    juce::String message;
    juce::int64 hostedSerial = 0;
    juce::int64 landingSerial = 0;
    juce::Point<int> hostedSize;
    double landingStartMs = 0.0;
    double lastTickMs = 0.0;
    float dieAngle = -0.55f;
    float spinSpeed = 0.0f;
    float bobPhase = 0.0f;
    float shakePhase = 0.0f;
    float pulsePhase = 0.0f;
    std::vector<ConfettiParticle> confetti;
    std::function<double()> clock;

    // Each paint draws into a canvas of our own, in the pixels of its target, and then copies it there:
    // the die goes straight into the canvas's pixels (VantrelEditorDie.cpp). While a paint runs,
    // `canvas` is the part of `canvasStore` it uses and designToCanvas maps design units to it.
    juce::Image canvasStore;
    juce::Image canvas;
    juce::Point<int> canvasOrigin; // in the target's pixels
    juce::AffineTransform designToCanvas;

    // What stays the same from frame to frame, kept in the pixels it is shown at.
    PixelLayer backgroundLayer; // over the background colour
    PixelLayer glowLayer;
    vantrel::pixels::FadingPicture glow;
    PixelLayer shadowLayer;
    PixelLayer drawerLayer;
    std::array<vantrel::pixels::MappedPicture, 6> facePictures; // each face's look in face-square units
    float facePixelsPerUnit = 0.0f;
    float faceFontHeight = 0.0f;
    static constexpr size_t keptLines = 16;
    std::vector<LaidOutLine> laidOutLines;

    // The result row's cut texts, kept while what they were cut from stays: the row is drawn on every tick.
    juce::String resultTextsKey;
    ResultTexts resultTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelEditor)
};
