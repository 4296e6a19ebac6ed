// The die: a golden cube in perspective, drawn face by face, with its glow and contact shadow.

#include "NativePalette.h"
#include "VantrelEditor.h"

#include <algorithm>
#include <array>

using namespace vantrel::native;

namespace
{
constexpr float tilt = -0.34906584f;
constexpr float perspectiveDistance = 760.0f;
constexpr float faceCorner = 14.0f;

const juce::Colour pipColour { 0xffe9795b };
const juce::Colour questionColour { 0xfffffdf6 };
const juce::Colour questionShadowColour = juce::Colour (0xffa0500a).withAlpha (0.35f);
const juce::Colour faceFadeColour { 0xff964e00 };

struct Vec3
{
    float x, y, z;
};

enum class Decoration
{
    pipsAndQuestion,
    pips,
    highlight,
    none
};

struct Face
{
    Vec3 centre;
    Vec3 (*toSpace) (float u, float v); // face-square point (u, v) in 0..128 to the cube's space
    juce::Colour centreColour, edgeColour;
    float middleStop; // 0 when there is none
    juce::Colour middleColour;
    Decoration decoration;
    float fadeAlpha; // 0 when there is no fade
    juce::Colour outline;
    bool gradientCentredVertically;
};

const std::array<Face, 6> faces { {
    { { 0, 0, 64 }, [] (float u, float v) { return Vec3 { u - 64, v - 64, 64 }; }, juce::Colour (0xfffcd658),
      juce::Colour (0xffe4941a), 0.52f, juce::Colour (0xfff4b21e), Decoration::pipsAndQuestion, 0.3f,
      juce::Colours::white.withAlpha (0.16f), false },
    { { 0, 0, -64 }, [] (float u, float v) { return Vec3 { 64 - u, v - 64, -64 }; }, juce::Colour (0xfffcd658),
      juce::Colour (0xffe4941a), 0.52f, juce::Colour (0xfff4b21e), Decoration::pipsAndQuestion, 0.3f,
      juce::Colours::white.withAlpha (0.16f), false },
    { { 64, 0, 0 }, [] (float u, float v) { return Vec3 { 64, v - 64, 64 - u }; }, juce::Colour (0xfff6c23e),
      juce::Colour (0xffd98713), 0.55f, juce::Colour (0xffeba61c), Decoration::pips, 0.34f,
      juce::Colours::white.withAlpha (0.13f), false },
    { { -64, 0, 0 }, [] (float u, float v) { return Vec3 { -64, v - 64, u - 64 }; }, juce::Colour (0xfff6c23e),
      juce::Colour (0xffd98713), 0.55f, juce::Colour (0xffeba61c), Decoration::pips, 0.34f,
      juce::Colours::white.withAlpha (0.13f), false },
    { { 0, -64, 0 }, [] (float u, float v) { return Vec3 { u - 64, -64, v - 64 }; }, juce::Colour (0xfffee28a),
      juce::Colour (0xffeeb52e), 0.6f, juce::Colour (0xfff8c948), Decoration::highlight, 0.3f,
      juce::Colours::white.withAlpha (0.16f), true },
    { { 0, 64, 0 }, [] (float u, float v) { return Vec3 { u - 64, 64, 64 - v }; }, juce::Colour (0xffd9971c),
      juce::Colour (0xffc07e12), 0.0f, {}, Decoration::none, 0.0f, juce::Colours::black.withAlpha (0.12f), true },
} };

struct ShakeKeyframe
{
    float offset, degrees;
};

constexpr ShakeKeyframe shakeKeyframes[] = { { -1.2f, -1.8f }, { -6.6f, 1.8f }, { -1.8f, -2.4f }, { -7.2f, 2.1f },
                                             { -1.2f, -1.8f } };

// Turned by the die angle about the vertical axis, then tilted; z2 is the depth towards the viewer.
struct Projection
{
    float cosA, sinA, cosT, sinT;

    Vec3 rotate (Vec3 p) const
    {
        const auto x1 = p.x * cosA + p.z * sinA;
        const auto z1 = p.z * cosA - p.x * sinA;
        return { x1, p.y * cosT - z1 * sinT, z1 * cosT + p.y * sinT };
    }

    juce::Point<float> toScreen (Vec3 p, juce::Point<float> centre, float sizeFactor) const
    {
        const auto r = rotate (p);
        const auto k = perspectiveDistance / juce::jmax (perspectiveDistance - r.z, 1.0f);
        return { centre.x + r.x * k * sizeFactor, centre.y + r.y * k * sizeFactor };
    }
};
} // namespace

void VantrelEditor::drawDie (juce::Graphics& g)
{
    const auto d = getDieScale();
    auto centre = getDieCentre();
    float rotation = 0.0f;

    if (state == EditorState::rolling)
    {
        const auto e = juce::jlimit (0.0f, 3.999f, 4.0f * shakePhase);
        const auto i = (int) e;
        const auto f = e - (float) i;
        const auto& from = shakeKeyframes[i];
        const auto& to = shakeKeyframes[i + 1];
        centre.y += (from.offset + (to.offset - from.offset) * f) * d;
        rotation = juce::degreesToRadians (from.degrees + (to.degrees - from.degrees) * f);
    }
    else
    {
        centre.y += 9.0f * std::cos (juce::MathConstants<float>::twoPi * bobPhase) - 4.0f;
    }

    const auto breath = ((std::sin (pulsePhase) * 0.5f + 0.5f) * 0.42f + 0.5f) * 0.32f;
    fillSoftEllipse (g, { centre.x, getDieTop() + 118.0f * d }, 145.0f * d, 100.0f * d, goldColour.withAlpha (breath));
    fillSoftEllipse (g, { centre.x, centre.y + 68.0f * d }, 76.0f * d, 22.0f * d, juce::Colours::black.withAlpha (0.55f));

    const auto press = rollButton.isEnabled() && rollButton.getState() == juce::Button::buttonDown ? 0.97f : 1.0f;

    g.saveState();

    if (! juce::exactlyEqual (rotation, 0.0f))
        g.addTransform (juce::AffineTransform::rotation (rotation, centre.x, centre.y));

    drawDieCube (g, centre, press * d, dieAngle);
    g.restoreState();
}

void VantrelEditor::drawDieCube (juce::Graphics& g, juce::Point<float> centre, float sizeFactor, float angle)
{
    const Projection projection { std::cos (angle), std::sin (angle), std::cos (tilt), std::sin (tilt) };

    std::array<int, 6> order { 0, 1, 2, 3, 4, 5 };
    std::array<float, 6> depth {};

    for (size_t i = 0; i < faces.size(); ++i)
        depth[i] = projection.rotate (faces[i].centre).z;

    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return depth[(size_t) a] < depth[(size_t) b]; });

    const auto questionFont = getDisplayFont (72.0f, 0.0f);
    const auto questionWidth = getTextWidth (questionFont, "?");

    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, 128.0f, 128.0f, faceCorner);

    for (const auto index : order)
    {
        const auto& face = faces[(size_t) index];
        const auto p0 = projection.toScreen (face.toSpace (0, 0), centre, sizeFactor);
        const auto p1 = projection.toScreen (face.toSpace (128, 0), centre, sizeFactor);
        const auto p2 = projection.toScreen (face.toSpace (128, 128), centre, sizeFactor);
        const auto p3 = projection.toScreen (face.toSpace (0, 128), centre, sizeFactor);

        juce::Path quad;
        quad.startNewSubPath (p0);
        quad.lineTo (p1);
        quad.lineTo (p2);
        quad.lineTo (p3);
        quad.closeSubPath();

        const auto bounds = quad.getBounds();

        if (bounds.getWidth() * bounds.getHeight() < 4.0f)
            continue; // seen edge-on

        const auto toFace = juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, p0.x, p0.y, 128.0f, 0.0f, p1.x, p1.y,
                                                                     0.0f, 128.0f, p3.x, p3.y);

        g.saveState();
        g.reduceClipRegion (quad);
        g.addTransform (toFace);
        g.reduceClipRegion (shape);

        const auto gy = face.gradientCentredVertically ? 64.0f : 53.76f;
        juce::ColourGradient fill (face.centreColour, 64.0f, gy, face.edgeColour, 162.0f, gy, true);

        if (face.middleStop > 0.0f)
            fill.addColour (face.middleStop, face.middleColour);

        g.setGradientFill (fill);
        g.fillPath (shape);

        if (face.decoration == Decoration::highlight)
            fillSoftEllipse (g, { 47.4f, 35.8f }, 19.2f, 12.8f, juce::Colours::white.withAlpha (0.55f));

        if (face.decoration == Decoration::pips || face.decoration == Decoration::pipsAndQuestion)
        {
            g.setColour (pipColour);

            for (const auto pip : { juce::Point<float> (17, 17), juce::Point<float> (17, 111),
                                    juce::Point<float> (111, 17), juce::Point<float> (111, 111) })
                g.fillEllipse (pip.x - 8.0f, pip.y - 8.0f, 16.0f, 16.0f);
        }

        if (face.decoration == Decoration::pipsAndQuestion)
        {
            const auto x = 64.0f - questionWidth / 2.0f;
            const auto baseline = 28.0f + (72.0f - questionFont.getHeight()) / 2.0f + questionFont.getAscent();
            g.setColour (questionShadowColour);
            drawTrackedText (g, "?", questionFont, x, baseline + 4.0f);
            g.setColour (questionColour);
            drawTrackedText (g, "?", questionFont, x, baseline);
        }

        if (face.fadeAlpha > 0.0f)
            fillVerticalFade (g, shape, { 0.0f, 0.0f, 128.0f, 128.0f }, 50.0f, faceFadeColour.withAlpha (face.fadeAlpha));

        g.setColour (face.outline);
        g.strokePath (shape, juce::PathStrokeType (2.0f));
        g.restoreState();
    }
}
