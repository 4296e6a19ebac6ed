#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// A drawing that stays the same from one frame to the next, kept as a picture in the pixels it is
// shown at and drawn anew only when its size, scale or contents change. A layer that moves goes to the
// nearest whole pixel, which soft shapes such as glows and shadows hide.
class PixelLayer
{
public:
    // A layer over a transparent background has an ARGB picture; one over an opaque colour has an RGB
    // picture that starts filled with it.
    explicit PixelLayer (juce::Colour background = juce::Colours::transparentBlack) : under (background) {}

    // Brings the picture that `paint` makes of `area` up to date and returns where its top-left pixel
    // lies now. `toPixels` maps the units of `area` and of `paint` to the pixels it is shown in;
    // `contents` names what the picture shows, so that other contents draw it anew.
    juce::Point<int> update (const juce::AffineTransform& toPixels, juce::Rectangle<float> area,
                             const juce::String& contents,
                             const std::function<void (juce::Graphics&)>& paint);

    const juce::Image& getPicture() const noexcept { return picture; }

    // How many times the picture has been drawn: it changes whenever the picture does.
    int getPaints() const noexcept { return paints; }

private:
    const juce::Colour under;
    juce::Image picture;
    juce::Point<int> pictureOrigin;   // where the picture's top-left pixel lay when it was drawn
    juce::Point<float> paintedOrigin; // the area's top-left in pixels when it was drawn
    juce::Point<float> paintedSize;   // the area's size in pixels when it was drawn
    juce::Point<float> paintedScale;  // pixels per unit when it was drawn
    juce::String paintedContents;
    int paints = 0;
};
