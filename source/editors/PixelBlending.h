#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Pixel loops for the native editor's canvas, an RGB image of its own, for what the die draws on
// every frame: JUCE's general image fills do the same at several times the cost. Pictures are
// premultiplied ARGB.
namespace vantrel::pixels
{
// Fills the whole canvas with an opaque colour.
void fillCanvas (const juce::Image::BitmapData& canvas, juce::Colour colour);

// Copies an RGB picture onto `canvas`, its top-left pixel at `at`.
void copyPicture (const juce::Image::BitmapData& canvas, const juce::Image& picture, juce::Point<int> at);

// Blends `picture` onto `canvas` at `opacity`, its top-left pixel at `at`.
void blendPicture (const juce::Image::BitmapData& canvas, const juce::Image& picture, juce::Point<int> at,
                   float opacity);

// A picture made ready to be mapped onto the canvas. For each pixel it notes (in one bit) whether that pixel,
// its right neighbour and the two below them differ by at most one step in every channel: a bilinear sample
// among them then takes the first as it is, which differs from the exact sample by at most that step. Its
// outermost pixels must be transparent: samples beyond the picture take them.
class MappedPicture
{
public:
    MappedPicture() = default;
    explicit MappedPicture (const juce::Image& picture);

    const juce::Image& getImage() const noexcept { return image; }

private:
    friend void fillWithPicture (const juce::Image::BitmapData&, const juce::EdgeTable&, const MappedPicture&,
                                 const juce::AffineTransform&);

    juce::Image image;
    std::vector<juce::uint8> flat;
};

// Fills `area` (its coverage in the canvas's pixels) with `picture` mapped by `pictureToCanvas`,
// sampled bilinearly at the pixel centres as JUCE samples a transformed image.
void fillWithPicture (const juce::Image::BitmapData& canvas, const juce::EdgeTable& area,
                      const MappedPicture& picture, const juce::AffineTransform& pictureToCanvas);

// A picture blended at an opacity that changes from frame to frame over pixels that do not: for each
// pixel channel it keeps what lies under the picture and the picture's pull on it, so a frame costs
// one multiply-add per channel instead of a blend.
class FadingPicture
{
public:
    // Names what lies under the picture: whatever tells one underlay from another.
    using UnderlayKey = std::array<double, 10>;

    // Blends `picture` onto `canvas` at `opacity`, its top-left pixel at `at`, as blendPicture does.
    // What lies under it is read from the canvas anew when `underlay`, `picturePaints` (which counts
    // the paints of the picture) or the place differs from the last call's.
    void blend (const juce::Image::BitmapData& canvas, const juce::Image& picture, int picturePaints,
                juce::Point<int> at, float opacity, const UnderlayKey& underlay);

private:
    juce::Rectangle<int> area; // the part of the canvas it covers
    std::vector<juce::uint8> under;
    std::vector<juce::int16> pull; // in 128ths of a channel step
    UnderlayKey key{};
    int paints = -1;
};
} // namespace vantrel::pixels
