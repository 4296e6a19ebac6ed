// The native editor's own pixel loops against JUCE's drawing of the same (a picture mapped onto an
// area, blended at an opacity, faded over an unchanging underlay), and the layers that keep pictures.

#include "NativeEditorTestSupport.h"
#include "editors/PixelBlending.h"
#include "editors/PixelLayer.h"

namespace
{
// Smooth and sharp parts, partly transparent, with a transparent border.
juce::Image makePicture (int size)
{
    // The image is ARGB and cleared, so everything outside the rounded rectangle stays fully
    // transparent, and the 3-pixel inset leaves the transparent border all round.
    juce::Image picture (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    const auto area = picture.getBounds().toFloat().reduced (3.0f);
    // A radial gradient, set by the true flag, runs from an opaque colour at the centre to a
    // partly transparent one at the corner, so the smooth part also varies in alpha.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffcd658), area.getCentre(), juce::Colour (0xc0c07e12),
                                             area.getTopLeft(), true));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (juce::Colour (0xffe9795b));
    // The disc's inset grows with the size. For 64, the 58-pixel area loses 19.2 on each side,
    // leaving a disc about 19.6 across whose hard edge shows any misplaced sample.
    g.fillEllipse (area.reduced ((float) size * 0.3f));
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    // The ring is 1.5 pixels wide and translucent white, giving thin, sharp, partly transparent
    // detail.
    g.drawEllipse (area.reduced (6.0f), 1.5f);
    return picture;
}

// The canvas is opaque RGB, so only the colour channels are compared. Its gradient runs diagonally
// from the top-left corner to the bottom-right, and the corner colour is a parameter so that tests
// can give two different underlays.
juce::Image makeCanvas (juce::Colour corner = juce::Colour (0xff6a4c2e))
{
    juce::Image canvas (juce::Image::RGB, 160, 120, false, juce::SoftwareImageType());
    juce::Graphics g (canvas);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff091418), 0.0f, 0.0f, corner, 160.0f, 120.0f, false));
    g.fillAll();
    return canvas;
}

// Holds the summary of one comparison: the worst channel difference and how many pixels went past
// a tolerance.
struct Differences
{
    int largest = 0; // in channel steps
    int over = 0;    // pixels that differ by more than the tolerance
};

// For each pixel difference that forEachPixelDifference reports, keeps the maximum and counts
// those above the tolerance. With a tolerance of 0, any nonzero difference is counted.
Differences compare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    Differences result;
    vantrel::test::forEachPixelDifference (a, b, [&] (int, int, int difference) {
        result.largest = juce::jmax (result.largest, difference);
        result.over += difference > tolerance ? 1 : 0;
    });
    return result;
}

// The BitmapData is read-write so that the pixel functions write straight into the image, which
// must outlive the returned data.
juce::Image::BitmapData pixelsOf (juce::Image& image)
{
    return juce::Image::BitmapData (image, juce::Image::BitmapData::readWrite);
}
} // namespace

TEST (NativeEditorPixels, AMappedPictureLooksAsJuceDrawsItTransformed)
{
    // Built once and reused for every transform below.
    const auto picture = makePicture (64);
    const vantrel::pixels::MappedPicture mapped (picture);

    struct Case
    {
        const char* name;
        juce::AffineTransform transform;
    };
    // The cases cover a whole-pixel shift, a subpixel shift, shrinking, enlarging, rotation about
    // the picture's centre, and a general affine map of three corners.
    const Case cases[] = {
        { "in place", juce::AffineTransform::translation (30.0f, 20.0f) },
        { "between pixels", juce::AffineTransform::translation (30.4f, 20.7f) },
        { "smaller", juce::AffineTransform::scale (0.8f).translated (40.0f, 30.0f) },
        { "a little larger", juce::AffineTransform::scale (1.17f).translated (25.0f, 10.0f) },
        { "turned", juce::AffineTransform::rotation (0.5f, 32.0f, 32.0f).translated (40.0f, 20.0f) },
        { "seen aslant", juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, 50.0f, 10.0f, 64.0f, 0.0f, 70.0f, 25.0f,
                                                                   0.0f, 64.0f, 45.0f, 90.0f) },
    };

    // A quad that cuts through the picture, with antialiased edges of every slope.
    juce::Path area;
    // The same path clips both drawings: through reduceClipRegion for JUCE, and through an
    // EdgeTable for the native loop.
    area.addQuadrilateral (35.0f, 15.0f, 120.0f, 30.0f, 110.0f, 105.0f, 28.0f, 80.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto expected = makeCanvas();
        {
            juce::Graphics g (expected);
            // The clip is set before drawing, so JUCE paints only inside the quad, just as the
            // EdgeTable limits fillWithPicture.
            g.reduceClipRegion (area);
            g.drawImageTransformed (picture, c.transform);
        }

        auto actual = makeCanvas();
        // The EdgeTable takes the path untransformed ({}) and limits it to the canvas bounds.
        vantrel::pixels::fillWithPicture (pixelsOf (actual), juce::EdgeTable (actual.getBounds(), area, {}), mapped,
                                          c.transform);

        // Rounding apart, the same: a sample off by half a pixel or a channel out of place shows at
        // once on the disc and the ring.
        const auto differences = compare (actual, expected, 3);
        // Up to 20 pixels may be off by more than 3 channel steps, but no pixel may be off by more
        // than 8.
        EXPECT_LE (differences.largest, 8);
        EXPECT_LE (differences.over, 20);
    }
}

TEST (NativeEditorPixels, ABlendedPictureLooksAsJuceDrawsItAtAnOpacity)
{
    const auto picture = makePicture (50);

    // At opacity 0 the canvas must come out unchanged, and at 1 the picture is drawn at full
    // strength.
    for (const auto opacity : { 1.0f, 0.55f, 0.2f, 0.0f })
    {
        // The 50-pixel picture sits inside the canvas, past its top-left corner at (-15, -10), and
        // past its bottom-right corner, since 130 + 50 > 160 and 90 + 50 > 120.
        for (const auto at : { juce::Point<int> (20, 30), juce::Point<int> (-15, -10), juce::Point<int> (130, 90) })
        {
            SCOPED_TRACE (juce::String (opacity) + " at " + at.toString());
            auto expected = makeCanvas();
            {
                juce::Graphics g (expected);
                g.setOpacity (opacity);
                g.drawImageAt (picture, at.x, at.y);
            }

            auto actual = makeCanvas();
            vantrel::pixels::blendPicture (pixelsOf (actual), picture, at, opacity);
            // With a tolerance of 0, only the largest difference is checked: 2 steps at most for
            // every pixel.
            EXPECT_LE (compare (actual, expected, 0).largest, 2);
        }
    }
}

TEST (NativeEditorPixels, AFadingPictureFollowsItsOpacityAndReadsANewUnderlay)
{
    const auto picture = makePicture (90);
    // One FadingPicture serves every step, so whatever it keeps from one step carries into the
    // next.
    vantrel::pixels::FadingPicture fading;
    // The key names an underlay. A different key tells the fading picture that what lies beneath
    // has changed.
    const vantrel::pixels::FadingPicture::UnderlayKey first { 1.0 }, second { 2.0 };

    struct Step
    {
        juce::Colour underlay;
        vantrel::pixels::FadingPicture::UnderlayKey key;
        juce::Point<int> at;
        float opacity;
    };
    // The first two steps share an underlay and a place, the third changes the underlay under the
    // same key change, and the fourth moves the picture so it hangs off the 160 x 120 canvas (45 +
    // 90 > 160).
    const Step steps[] = {
        { juce::Colour (0xff6a4c2e), first, { 30, 10 }, 0.16f },   // reads the underlay
        { juce::Colour (0xff6a4c2e), first, { 30, 10 }, 0.2944f }, // from what it kept
        { juce::Colour (0xff2e6a4c), second, { 30, 10 }, 0.2f },   // another underlay
        { juce::Colour (0xff2e6a4c), second, { 45, 60 }, 1.0f },   // moved, partly off the canvas
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.opacity));
        auto expected = makeCanvas (step.underlay);
        // The expected result is the plain blendPicture on a fresh canvas, so the fading picture
        // must match it whatever it kept.
        vantrel::pixels::blendPicture (pixelsOf (expected), picture, step.at, step.opacity);

        auto actual = makeCanvas (step.underlay);
        fading.blend (pixelsOf (actual), picture, 1, step.at, step.opacity, step.key);
        EXPECT_LE (compare (actual, expected, 0).largest, 2);
    }
}

TEST (NativeEditorPixels, ALayerIsDrawnAnewOnlyWhenItsSizeScaleOrContentsChange)
{
    PixelLayer layer;
    int drawn = 0;
    // The paint callback counts its calls so the test can tell when the layer repainted.
    const auto paint = [&] (juce::Graphics& g)
    {
        ++drawn;
        g.setColour (juce::Colours::white);
        g.fillEllipse (10.0f, 10.0f, 20.0f, 10.0f);
    };
    const auto twice = juce::AffineTransform::scale (2.0f);

    // At scale 2, the bounds at (10, 10), 20 x 10, map to (20, 20) in pixels with a 40 x 20
    // picture.
    EXPECT_EQ (layer.update (twice, { 10.0f, 10.0f, 20.0f, 10.0f }, "a", paint), juce::Point<int> (20, 20));
    EXPECT_EQ (layer.getPicture().getBounds(), juce::Rectangle<int> (40, 20));

    // Moved, it goes to the nearest whole pixel without being drawn again.
    EXPECT_EQ (layer.update (twice, { 13.2f, 10.0f, 20.0f, 10.0f }, "a", paint), juce::Point<int> (26, 20));
    // 13.3 × 2 = 26.6 rounds to 27, and 9 × 2 = 18. Only the position changed, so no repaint
    // happens.
    EXPECT_EQ (layer.update (twice, { 13.3f, 9.0f, 20.0f, 10.0f }, "a", paint), juce::Point<int> (27, 18));
    EXPECT_EQ (drawn, 1);

    // The width going from 20 to 22 changes the picture's size, so the layer repaints.
    layer.update (twice, { 10.0f, 10.0f, 22.0f, 10.0f }, "a", paint);
    EXPECT_EQ (drawn, 2);
    // A new scale repaints the layer even though the bounds stay the same.
    layer.update (juce::AffineTransform::scale (1.5f), { 10.0f, 10.0f, 22.0f, 10.0f }, "a", paint);
    EXPECT_EQ (drawn, 3);
    // The same bounds and scale with contents key "b" instead of "a" repaint the layer.
    layer.update (juce::AffineTransform::scale (1.5f), { 10.0f, 10.0f, 22.0f, 10.0f }, "b", paint);
    EXPECT_EQ (drawn, 4);
    // The layer's own paint count agrees with the callback's count.
    EXPECT_EQ (layer.getPaints(), 4);

    // Over an opaque colour the picture is RGB and starts filled with it.
    PixelLayer opaque (juce::Colours::red);
    // With the identity transform and a callback that draws nothing, each pixel holds only the
    // layer's starting fill.
    opaque.update ({}, { 0.0f, 0.0f, 8.0f, 8.0f }, {}, [] (juce::Graphics&) {});
    EXPECT_EQ (opaque.getPicture().getFormat(), juce::Image::RGB);
    EXPECT_EQ (opaque.getPicture().getPixelAt (3, 3), juce::Colours::red);
}
