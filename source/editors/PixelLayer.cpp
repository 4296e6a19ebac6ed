/*
 * Keeps one drawing cached as an image in device pixels. update redraws into a fresh image only
 * when the area's pixel size, the scale or the contents name changes. Between redraws only the
 * returned placement moves, by the area's rounded pixel offset from where it was last drawn.
 */
#include "PixelLayer.h"

juce::Point<int> PixelLayer::update (const juce::AffineTransform& toPixels, juce::Rectangle<float> area,
                                     const juce::String& contents,
                                     const std::function<void (juce::Graphics&)>& paint)
{
    const auto pixelArea = area.transformedBy (toPixels);
    // From the area's size alone: a moving area's corners round differently from frame to frame.
    const juce::Point<float> scale (toPixels.mat00, toPixels.mat11);
    const juce::Point<float> size (area.getWidth() * scale.x, area.getHeight() * scale.y);

    if (! picture.isValid() || size != paintedSize || scale != paintedScale || contents != paintedContents)
    {
        // Covers the fractional pixel area; an area that rounds to nothing still gets a 1×1
        // picture.
        const auto bounds = pixelArea.getSmallestIntegerContainer();
        picture = juce::Image (under.isOpaque() ? juce::Image::RGB : juce::Image::ARGB,
                               juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true,
                               juce::SoftwareImageType());
        juce::Graphics g (picture);

        if (under.isOpaque())
            g.fillAll (under);

        g.addTransform (toPixels.translated ((float) -bounds.getX(), (float) -bounds.getY()));
        paint (g);

        pictureOrigin = bounds.getTopLeft();
        paintedOrigin = pixelArea.getTopLeft();
        paintedSize = size;
        paintedScale = scale;
        paintedContents = contents;
        ++paints;
    }

    return pictureOrigin + (pixelArea.getTopLeft() - paintedOrigin).roundToInt();
}
