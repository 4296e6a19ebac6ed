// The die: a golden cube in perspective, drawn face by face, with its glow and contact shadow.
//
// The die is drawn on every frame, so it goes straight into the pixels of the canvas that paint
// makes: the glow and the shadow are pictures made once and blended, and each face is a picture of
// its look made once and mapped onto the projected face. The back faces are drawn only where the
// faces in front of them leave them to be seen.

#include "NativePalette.h"
#include "PixelBlending.h"
#include "VantrelEditor.h"

#include <algorithm>
#include <array>

using namespace vantrel::native;

namespace
{
constexpr float tilt = -0.34906584f;
constexpr float perspectiveDistance = 760.0f;
constexpr float faceCorner = 14.0f;

// The perspective factor of the cube's nearest corner, 64√3 units in front of its centre: no face
// is shown larger than the face square at that factor.
const float nearestPerspective = perspectiveDistance / (perspectiveDistance - 64.0f * std::sqrt (3.0f));

// The face pictures have this many transparent pixels round the face square, so that the face's own
// antialiased edge lies inside the picture and samples beyond the picture are transparent.
constexpr float facePictureMargin = 2.0f;

// A face hides what lies under it where its picture is opaque: the face square but for its rounded
// corners, kept this many pixels away from every antialiased edge.
constexpr float coverMarginPixels = 3.0f;

// A convex polygon: a projected face, or the overlap of such polygons.
struct Polygon
{
    std::array<juce::Point<float>, 16> points;
    size_t size = 0;

    void add (juce::Point<float> p)
    {
        if (size < points.size())
            points[size++] = p;
    }

    juce::Rectangle<float> getBounds() const
    {
        return juce::Rectangle<float>::findAreaContainingPoints (points.data(), (int) size);
    }

    void addTo (juce::Path& path) const
    {
        if (size < 3)
            return;

        path.startNewSubPath (points[0]);

        for (size_t i = 1; i < size; ++i)
            path.lineTo (points[i]);

        path.closeSubPath();
    }
};

float cross (juce::Point<float> a, juce::Point<float> b) { return a.x * b.y - a.y * b.x; }

// The part of `subject` inside the convex polygon `clip` (Sutherland-Hodgman).
Polygon intersect (const Polygon& subject, const Polygon& clip)
{
    float area = 0.0f;

    for (size_t i = 0; i < clip.size; ++i)
        area += cross (clip.points[i], clip.points[(i + 1) % clip.size]);

    const auto side = area < 0.0f ? -1.0f : 1.0f;
    auto result = subject;

    for (size_t e = 0; e < clip.size && result.size > 0; ++e)
    {
        const auto a = clip.points[e];
        const auto b = clip.points[(e + 1) % clip.size];
        const auto input = result;
        result.size = 0;

        for (size_t k = 0; k < input.size; ++k)
        {
            const auto p = input.points[k];
            const auto q = input.points[(k + 1) % input.size];
            const auto dp = side * cross (b - a, p - a);
            const auto dq = side * cross (b - a, q - a);

            if (dp >= 0.0f)
                result.add (p);

            if ((dp >= 0.0f) != (dq >= 0.0f))
                result.add (p + (q - p) * (dp / (dp - dq)));
        }
    }

    return result;
}

// The least that the linear part of `t` stretches any direction by: its smaller singular value.
float smallestStretch (const juce::AffineTransform& t)
{
    const auto sum = t.mat00 * t.mat00 + t.mat01 * t.mat01 + t.mat10 * t.mat10 + t.mat11 * t.mat11;
    const auto det = t.getDeterminant();
    return std::sqrt (juce::jmax (0.0f, (sum - std::sqrt (juce::jmax (0.0f, sum * sum - 4.0f * det * det))) * 0.5f));
}

// From a face picture's pixels to face-square units.
juce::AffineTransform fromFacePicture (float pixelsPerUnit)
{
    return juce::AffineTransform::translation (-facePictureMargin, -facePictureMargin).scaled (1.0f / pixelsPerUnit);
}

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
void blendSoftEllipse (const juce::Image::BitmapData& canvas, PixelLayer& layer, const juce::AffineTransform& toCanvas,
                       juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour, float opacity)
{
    if (radiusX <= 0.0f || radiusY <= 0.0f || colour.isTransparent() || opacity <= 0.0f)
        return;

    const juce::Rectangle<float> area (centre.x - radiusX, centre.y - radiusY, 2.0f * radiusX, 2.0f * radiusY);
    const auto at = layer.update (toCanvas, area, {}, [&] (juce::Graphics& g) {
        VantrelEditor::fillSoftEllipse (g, centre, radiusX, radiusY, colour);
    });
    vantrel::pixels::blendPicture (canvas, layer.getPicture(), at, opacity);
}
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

    if (! canvas.isValid())
    {
        jassertfalse; // the die is drawn into the canvas that paint makes
        return;
    }

    const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readWrite);

    // The glow breathes by its opacity alone, over the background that it lies on and that changes
    // only with the layout: one picture of it at full strength serves every frame.
    const auto breath = ((std::sin (pulsePhase) * 0.5f + 0.5f) * 0.42f + 0.5f) * 0.32f;
    const juce::Point<float> glowCentre (centre.x, getDieTop() + 118.0f * d);
    const auto glowWidth = 145.0f * d;
    const auto glowHeight = 100.0f * d;
    const auto glowAt = glowLayer.update (designToCanvas,
                                          { glowCentre.x - glowWidth, glowCentre.y - glowHeight, 2.0f * glowWidth,
                                            2.0f * glowHeight },
                                          {}, [&] (juce::Graphics& picture) {
                                              fillSoftEllipse (picture, glowCentre, glowWidth, glowHeight, goldColour);
                                          });
    const auto design = getDesignSize();
    glow.blend (pixels, glowLayer.getPicture(), glowLayer.getPaints(), glowAt, breath,
                { state == EditorState::rolling ? 1.0 : 0.0,
                  (double) (juce::pointer_sized_uint) backgroundCache.getPixelData().get(), design.x, design.y,
                  designToCanvas.mat00, designToCanvas.mat02, designToCanvas.mat11, designToCanvas.mat12,
                  (double) canvasOrigin.x, (double) canvasOrigin.y });

    blendSoftEllipse (pixels, shadowLayer, designToCanvas, { centre.x, centre.y + 68.0f * d }, 76.0f * d, 22.0f * d,
                      juce::Colours::black.withAlpha (0.55f), 1.0f);

    const auto press = getPressFactor();

    const juce::ScopedValueSetter<juce::AffineTransform> turned (
        designToCanvas, juce::AffineTransform::rotation (rotation, centre.x, centre.y).followedBy (designToCanvas));
    drawDieCube (g, centre, press * d, dieAngle);
}

float VantrelEditor::getPressFactor() const
{
    return rollButton.isEnabled() && rollButton.getState() == juce::Button::buttonDown ? 0.97f : 1.0f;
}

void VantrelEditor::drawDieCube (juce::Graphics&, juce::Point<float> centre, float sizeFactor, float angle)
{
    if (! canvas.isValid())
    {
        jassertfalse; // the cube is drawn into the canvas that paint makes
        return;
    }

    const Projection projection { std::cos (angle), std::sin (angle), std::cos (tilt), std::sin (tilt) };

    std::array<int, 6> order { 0, 1, 2, 3, 4, 5 };
    std::array<float, 6> depth {};

    for (size_t i = 0; i < faces.size(); ++i)
        depth[i] = projection.rotate (faces[i].centre).z;

    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return depth[(size_t) a] < depth[(size_t) b]; });

    const auto pixelsPerUnit = std::sqrt (std::abs (designToCanvas.getDeterminant()));
    const auto largest = pixelsPerUnit * sizeFactor * nearestPerspective;
    const auto questionFont = getDisplayFont (72.0f, 0.0f);

    if (facePixelsPerUnit < largest || facePixelsPerUnit > largest * 1.25f
        || ! juce::exactlyEqual (questionFont.getHeight(), faceFontHeight))
        paintFacePictures (largest, questionFont);

    // Each shown face in drawing order, with the parts of it that are opaque for sure.
    struct ShownFace
    {
        int index;
        Polygon quad;
        juce::AffineTransform toFace;
        std::array<Polygon, 3> cover;
    };

    std::array<ShownFace, 6> shown;
    size_t shownCount = 0;

    for (const auto index : order)
    {
        const auto& face = faces[(size_t) index];
        const auto corner = [&] (float u, float v) {
            return projection.toScreen (face.toSpace (u, v), centre, sizeFactor);
        };
        const auto p0 = corner (0, 0);
        const auto p1 = corner (128, 0);
        const auto p3 = corner (0, 128);
        const Polygon quad { { p0, p1, corner (128, 128), p3 }, 4 };

        if (quad.getBounds().getWidth() * quad.getBounds().getHeight() < 4.0f)
            continue; // seen edge-on

        const auto toFace = juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, p0.x, p0.y, 128.0f, 0.0f, p1.x, p1.y,
                                                                     0.0f, 128.0f, p3.x, p3.y);
        auto& shownFace = shown[shownCount++];
        shownFace = { index, quad, toFace, {} };

        // The opaque part as a cross of three rectangles in face-square units, each taken where both
        // the projection and the fitted picture put it.
        const auto margin = coverMarginPixels / juce::jmax (smallestStretch (toFace) * pixelsPerUnit, 1.0e-3f);
        const juce::Rectangle<float> parts[] = {
            { margin, faceCorner, 128.0f - 2.0f * margin, 128.0f - 2.0f * faceCorner },
            { faceCorner, margin, 128.0f - 2.0f * faceCorner, faceCorner - margin },
            { faceCorner, 128.0f - faceCorner, 128.0f - 2.0f * faceCorner, faceCorner - margin },
        };

        for (size_t k = 0; k < std::size (parts); ++k)
        {
            if (parts[k].isEmpty())
                continue;

            Polygon projected, fitted;

            for (const auto& point : { parts[k].getTopLeft(), parts[k].getTopRight(), parts[k].getBottomRight(),
                                       parts[k].getBottomLeft() })
            {
                projected.add (corner (point.x, point.y));
                fitted.add (point.transformedBy (toFace));
            }

            shownFace.cover[k] = intersect (projected, fitted);
        }
    }

    const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readWrite);
    const juce::Rectangle<int> canvasBounds (pixels.width, pixels.height);
    const auto fromPicture = fromFacePicture (facePixelsPerUnit);

    for (size_t n = 0; n < shownCount; ++n)
    {
        const auto& face = shown[n];

        // What the faces drawn later cover for sure is left out.
        juce::Path area;
        area.setUsingNonZeroWinding (false);
        face.quad.addTo (area);

        for (size_t later = n + 1; later < shownCount; ++later)
            for (const auto& part : shown[later].cover)
                if (part.size >= 3)
                    intersect (part, face.quad).addTo (area);

        vantrel::pixels::fillWithPicture (pixels, juce::EdgeTable (canvasBounds, area, designToCanvas),
                                          facePictures[(size_t) face.index],
                                          fromPicture.followedBy (face.toFace).followedBy (designToCanvas));
    }
}

// Each face's look, drawn once in face-square units at a little more than the largest size it is
// shown at.
void VantrelEditor::paintFacePictures (float pixelsPerUnit, const juce::Font& questionFont)
{
    const auto questionWidth = getTextWidth (questionFont, "?");
    const auto size = (int) std::ceil (128.0f * pixelsPerUnit + 2.0f * facePictureMargin);

    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, 128.0f, 128.0f, faceCorner);

    for (size_t i = 0; i < faces.size(); ++i)
    {
        const auto& face = faces[i];

        // Front and back look alike, and so do left and right.
        if (i == 1 || i == 3)
        {
            facePictures[i] = facePictures[i - 1];
            continue;
        }

        juce::Image picture (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (picture);
        g.addTransform (fromFacePicture (pixelsPerUnit).inverted());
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
        facePictures[i] = vantrel::pixels::MappedPicture (picture);
    }

    facePixelsPerUnit = pixelsPerUnit;
    faceFontHeight = questionFont.getHeight();
}
