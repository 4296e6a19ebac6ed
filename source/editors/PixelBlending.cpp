/*
 * Software pixel loops that paint premultiplied ARGB pictures onto an RGB canvas: a plain fill, a
 * straight copy, a blend at an opacity, a bilinear fill of an EdgeTable area through an affine
 * transform, and a cached fade. blendOnto does the source-over arithmetic for every blending path,
 * scaling the sample first by an extra alpha given in 256ths. mix interpolates two packed pixels
 * two channels per multiply. MappedPicture precomputes one bit per 2×2 block, which lets
 * PictureFill skip interpolation where neighbours nearly match. FadingPicture keeps per-channel
 * underlay and pull values, so later frames with the same place, paint count and underlay key cost
 * one multiply-add per channel.
 */
#include "PixelBlending.h"

#include <cstring>

namespace vantrel::pixels
{
namespace
{
// Reads a packed 32-bit value as a PixelARGB through memcpy, so its channel getters see the
// platform's native byte order.
forcedinline juce::PixelARGB toPixel (juce::uint32 nativeARGB)
{
    juce::PixelARGB pixel;
    std::memcpy (static_cast<void*> (&pixel), &nativeARGB, sizeof (pixel));
    return pixel;
}

// `sample` over `dest` at `extraAlpha` 256ths of its opacity. A premultiplied channel never exceeds
// its alpha, so no sum here can overflow.
forcedinline void blendOnto (juce::PixelRGB& dest, juce::uint32 sample, juce::uint32 extraAlpha)
{
    // At 256 the sample is used unchanged. Otherwise the red/blue pair and the alpha/green pair
    // are each scaled in one 32-bit product. For example, extraAlpha 128 halves every channel, so
    // alpha 200 becomes 100.
    if (extraAlpha < 256)
        sample = ((((sample & 0x00ff00ffu) * extraAlpha) >> 8) & 0x00ff00ffu) |
                 ((((sample >> 8) & 0x00ff00ffu) * extraAlpha) & 0xff00ff00u);

    const auto pixel = toPixel (sample);
    // Premultiplied source-over keeps dest × (256 − alpha) / 256 and adds the source channel.
    // Alpha 255 leaves dest × 1 >> 8, which is 0, while alpha 0 keeps dest whole. The result is
    // written opaque because the canvas is RGB.
    const auto inverse = 256u - pixel.getAlpha();
    dest.setARGB (0xff, (juce::uint8) (pixel.getRed() + ((dest.getRed() * inverse) >> 8)),
                  (juce::uint8) (pixel.getGreen() + ((dest.getGreen() * inverse) >> 8)),
                  (juce::uint8) (pixel.getBlue() + ((dest.getBlue() * inverse) >> 8)));
}

// Between two premultiplied pixels, `f` 256ths of the way from a to b, two channels at a time.
forcedinline juce::uint32 mix (juce::uint32 a, juce::uint32 b, juce::uint32 f)
{
    // g + f is 256, so each channel is a weighted average; f 64 gives three parts a to one part b.
    // Each 16-bit lane peaks at 255 × 256, so lanes never spill into one another.
    const auto g = 256 - f;
    const auto evenBytes = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    const auto oddBytes = (((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
    return evenBytes | oddBytes;
}

// An EdgeTable's callback: each covered run of pixels takes the picture's bilinear samples.
struct PictureFill
{
    // stepU and stepV are the picture-space advance per canvas pixel along x, in 16.16 fixed
    // point. lastU and lastV are the largest coordinates whose 2×2 block (a pixel, its right
    // neighbour and the two below) still lies inside the picture, that is width − 2 and height −
    // 2.
    PictureFill (const juce::Image::BitmapData& canvasToUse, const juce::Image::BitmapData& picture,
                 const juce::uint8* flatBlocks, const juce::AffineTransform& canvasToPicture)
        : canvas (canvasToUse),
          toPicture (canvasToPicture),
          flat (flatBlocks),
          pictureWidth ((size_t) picture.width),
          texels (picture.data),
          texelRow ((size_t) picture.lineStride),
          stepU (toFixed (canvasToPicture.mat00)),
          stepV (toFixed (canvasToPicture.mat10)),
          lastU ((juce::int64) (picture.width - 2) << 16),
          lastV ((juce::int64) (picture.height - 2) << 16)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        // Rows are sampled through their pixel centres, hence the half.
        lineY = (float) y + 0.5f;
        line = reinterpret_cast<juce::PixelRGB*> (canvas.getLinePointer (y));
    }

    // EdgeTable levels run 0–255; adding 1 maps them onto blendOnto's 1–256 scale, where 256 means
    // full coverage.
    void handleEdgeTablePixel (int x, int level) noexcept { fill (x, 1, (juce::uint32) level + 1); }
    void handleEdgeTablePixelFull (int x) noexcept { fill (x, 1, 256); }
    void handleEdgeTableLine (int x, int width, int level) noexcept { fill (x, width, (juce::uint32) level + 1); }
    void handleEdgeTableLineFull (int x, int width) noexcept { fill (x, width, 256); }

private:
    static juce::int64 toFixed (float value)
    {
        // Rounds to the nearest 65536th; for example, 1.5 becomes 98304.
        return (juce::int64) std::floor ((double) value * 65536.0 + 0.5);
    }

    void fill (int x, int width, juce::uint32 extraAlpha) const noexcept
    {
        // Where each pixel's centre falls in the picture, less half a picture pixel so that whole values
        // land on the picture's pixel centres (as JUCE samples), in 65536ths of a picture pixel.
        const auto centreX = (float) x + 0.5f;
        const auto u = toFixed (toPicture.mat00 * centreX + toPicture.mat01 * lineY + toPicture.mat02 - 0.5f);
        const auto v = toFixed (toPicture.mat10 * centreX + toPicture.mat11 * lineY + toPicture.mat12 - 0.5f);
        // These are the run's last sample. Along a run the mapping is linear, so if the first and
        // last samples are both in range, every sample between them is too.
        const auto lastStepU = u + stepU * (width - 1);
        const auto lastStepV = v + stepV * (width - 1);
        const auto inside = [this] (juce::int64 value, juce::int64 last)
        { return value >= 0 && value <= last; };

        // Most runs lie wholly inside the picture and need no clamping.
        if (inside (u, lastU) && inside (lastStepU, lastU) && inside (v, lastV) && inside (lastStepV, lastV))
            fillRun<false> (line + x, width, u, v, extraAlpha);
        else
            fillRun<true> (line + x, width, u, v, extraAlpha);
    }

    template <bool clamp>
    forcedinline void fillRun (juce::PixelRGB* dest, int width, juce::int64 u, juce::int64 v,
                               juce::uint32 extraAlpha) const noexcept
    {
        const auto du = stepU, dv = stepV, maxU = lastU, maxV = lastV;
        const auto* const from = texels;
        const auto* const flatBlocks = flat;
        const auto row = texelRow;
        const auto columns = pictureWidth;

        for (int i = 0; i < width; ++i, u += du, v += dv)
        {
            // Clamped runs reuse the nearest border block for samples that fall outside the
            // picture.
            const auto su = clamp ? juce::jlimit ((juce::int64) 0, maxU, u) : u;
            const auto sv = clamp ? juce::jlimit ((juce::int64) 0, maxV, v) : v;
            // The integer parts pick the block's top-left texel. The memory address uses the row
            // stride, while the flat-bit index uses the picture width, so the two are computed
            // separately.
            const auto column = (size_t) (su >> 16);
            const auto texelLine = (size_t) (sv >> 16);
            const auto* above = from + texelLine * row + column * sizeof (juce::PixelARGB);
            const auto texel = texelLine * columns + column;
            juce::uint32 sample;

            // A set flat bit means the four texels differ by at most one step per channel, so the
            // top-left texel is taken as it is, without interpolation.
            if ((flatBlocks[texel >> 3] >> (texel & 7)) & 1)
            {
                sample = load (above);
            }
            else
            {
                const auto* below = above + row;
                // The top 8 bits of the fraction become mix's 0–255 weight. For example, su
                // 0x18000 (1.5) gives column 1 and weight 128, halfway to the right neighbour.
                const auto fractionU = (juce::uint32) (su >> 8) & 0xff;
                const auto fractionV = (juce::uint32) (sv >> 8) & 0xff;
                sample =
                    mix (mix (load (above), load (above + sizeof (juce::PixelARGB)), fractionU),
                         mix (load (below), load (below + sizeof (juce::PixelARGB)), fractionU), fractionV);
            }

            // A sample whose four bytes are all zero is fully transparent in premultiplied form
            // and leaves the canvas pixel untouched.
            if (sample != 0)
                blendOnto (dest[i], sample, extraAlpha);
        }
    }

    static forcedinline juce::uint32 load (const juce::uint8* texel) noexcept
    {
        // Reads a texel's four bytes as one native-order packed value, the form that mix and
        // blendOnto work on.
        return *reinterpret_cast<const juce::uint32*> (texel);
    }

    const juce::Image::BitmapData& canvas;
    const juce::AffineTransform toPicture;
    const juce::uint8* const flat;
    const size_t pictureWidth;
    const juce::uint8* const texels;
    const size_t texelRow;
    const juce::int64 stepU, stepV, lastU, lastV;
    // Set by setEdgeTableYPos before each row's pixel callbacks; fill writes through it.
    juce::PixelRGB* line = nullptr;
    float lineY = 0.0f;
};
} // namespace

void fillCanvas (const juce::Image::BitmapData& canvas, juce::Colour colour)
{
    // An empty canvas has no first row to copy from.
    if (canvas.width <= 0 || canvas.height <= 0)
        return;

    jassert (canvas.pixelStride == sizeof (juce::PixelRGB));
    auto* first = reinterpret_cast<juce::PixelRGB*> (canvas.getLinePointer (0));

    // Only the first row is set pixel by pixel; each later row is a memcpy of it.
    for (int x = 0; x < canvas.width; ++x)
        first[x].set (colour.getPixelARGB());

    for (int y = 1; y < canvas.height; ++y)
        std::memcpy (canvas.getLinePointer (y), first, (size_t) canvas.width * sizeof (juce::PixelRGB));
}

void copyPicture (const juce::Image::BitmapData& canvas, const juce::Image& picture, juce::Point<int> at)
{
    if (! picture.isValid())
        return;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    jassert (canvas.pixelStride == source.pixelStride && canvas.pixelFormat == source.pixelFormat);

    // Clipping to the canvas means a picture placed partly off it copies only the overlap. For
    // example, at x −10 with width 50, canvas columns 0–39 receive picture columns 10–49.
    const auto area = juce::Rectangle<int> (at.x, at.y, source.width, source.height)
                          .getIntersection ({0, 0, canvas.width, canvas.height});

    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (canvas.getPixelPointer (area.getX(), y),
                     source.getPixelPointer (area.getX() - at.x, y - at.y),
                     (size_t) area.getWidth() * (size_t) canvas.pixelStride);
}

void blendPicture (const juce::Image::BitmapData& canvas, const juce::Image& picture, juce::Point<int> at,
                   float opacity)
{
    // Opacity becomes an extra alpha of 0–256, so 0.5 gives 128. Values outside 0–1 are clamped,
    // and 0 returns before any pixel is read.
    const auto extraAlpha = (juce::uint32) juce::jlimit (0, 256, juce::roundToInt (opacity * 256.0f));

    if (extraAlpha == 0 || ! picture.isValid())
        return;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    jassert (canvas.pixelStride == sizeof (juce::PixelRGB) && source.pixelStride == sizeof (juce::PixelARGB));

    const auto area = juce::Rectangle<int> (at.x, at.y, source.width, source.height)
                          .getIntersection ({0, 0, canvas.width, canvas.height});

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* const dest = reinterpret_cast<juce::PixelRGB*> (canvas.getPixelPointer (area.getX(), y));
        const auto* const from =
            reinterpret_cast<const juce::uint32*> (source.getPixelPointer (area.getX() - at.x, y - at.y));
        const auto width = area.getWidth();

        // Zero source pixels are skipped, as they are in PictureFill.
        for (int x = 0; x < width; ++x)
            if (from[x] != 0)
                blendOnto (dest[x], from[x], extraAlpha);
    }
}

MappedPicture::MappedPicture (const juce::Image& picture)
    : image (picture.convertedToFormat (juce::Image::ARGB))
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto width = pixels.width;
    const auto height = pixels.height;
    // One bit per pixel, rounded up to whole bytes. The last row and column are never flagged, so
    // their bits stay 0.
    flat.assign (((size_t) width * (size_t) height + 7) / 8, 0);

    const auto steps = [] (juce::uint32 a, juce::uint32 b)
    {
        // The largest absolute difference over the four bytes, alpha included.
        juce::uint32 largest = 0;

        for (int shift = 0; shift < 32; shift += 8)
            largest = juce::jmax (
                largest, (juce::uint32) std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));

        return largest;
    };

    for (int y = 0; y + 1 < height; ++y)
    {
        const auto* above = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y));
        const auto* below = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y + 1));

        for (int x = 0; x + 1 < width; ++x)
        {
            const auto first = above[x];

            // The first texel stands for its block only if all three neighbours are within one
            // step of it in every channel.
            if (steps (first, above[x + 1]) <= 1 && steps (first, below[x]) <= 1 &&
                steps (first, below[x + 1]) <= 1)
            {
                const auto texel = (size_t) y * (size_t) width + (size_t) x;
                flat[texel >> 3] = (juce::uint8) (flat[texel >> 3] | (1u << (texel & 7)));
            }
        }
    }
}

void fillWithPicture (const juce::Image::BitmapData& canvas, const juce::EdgeTable& area,
                      const MappedPicture& picture, const juce::AffineTransform& pictureToCanvas)
{
    const auto& image = picture.image;

    // Bilinear sampling needs at least a 2×2 picture, and a singular transform has no inverse to
    // map canvas pixels back.
    if (! image.isValid() || image.getWidth() < 2 || image.getHeight() < 2 || pictureToCanvas.isSingularity())
        return;

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    jassert (canvas.pixelStride == sizeof (juce::PixelRGB) && source.pixelStride == sizeof (juce::PixelARGB));
    // The fill walks canvas pixels and looks them up in the picture, so it takes the inverse
    // transform.
    PictureFill fill (canvas, source, picture.flat.data(), pictureToCanvas.inverted());
    area.iterate (fill);
}

void FadingPicture::blend (const juce::Image::BitmapData& canvas, const juce::Image& picture,
                           int picturePaints, juce::Point<int> at, float opacity, const UnderlayKey& underlay)
{
    if (! picture.isValid())
        return;

    const auto covered = juce::Rectangle<int> (at.x, at.y, picture.getWidth(), picture.getHeight())
                             .getIntersection ({0, 0, canvas.width, canvas.height});

    if (covered.isEmpty())
        return;

    jassert (canvas.pixelStride == sizeof (juce::PixelRGB));
    const auto rowBytes = (size_t) covered.getWidth() * sizeof (juce::PixelRGB);

    // A change in the covered rectangle, the paint count or the underlay key rebuilds the cache
    // from the canvas as it is now. Otherwise the stored underlay is used, and the canvas pixels
    // under the area are not read.
    if (covered != area || picturePaints != paints || underlay != key)
    {
        area = covered;
        paints = picturePaints;
        key = underlay;
        under.resize (rowBytes * (size_t) area.getHeight());
        pull.resize (under.size());

        const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
        auto* u = under.data();
        auto* p = pull.data();

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* dest =
                reinterpret_cast<const juce::PixelRGB*> (canvas.getPixelPointer (area.getX(), y));
            const auto* from = reinterpret_cast<const juce::PixelARGB*> (
                source.getPixelPointer (area.getX() - at.x, y - at.y));

            for (int x = 0; x < area.getWidth();
                 ++x, u += sizeof (juce::PixelRGB), p += sizeof (juce::PixelRGB))
            {
                const auto alpha = (float) from[x].getAlpha() / 255.0f;

                // In the canvas's own byte order.
                const auto keep = [&] (int index, juce::uint8 below, juce::uint8 above)
                {
                    u[index] = below;
                    // pull = (above − below × alpha) × 128, so at full opacity below + pull / 128
                    // equals above + below × (1 − alpha), the premultiplied blend. For example,
                    // below 100 and above 128 at alpha 0.5 give pull (128 − 50) × 128 = 9984.
                    p[index] = (juce::int16) juce::roundToInt (((float) above - (float) below * alpha) * 128.0f);
                };

                keep (juce::PixelRGB::indexR, dest[x].getRed(), from[x].getRed());
                keep (juce::PixelRGB::indexG, dest[x].getGreen(), from[x].getGreen());
                keep (juce::PixelRGB::indexB, dest[x].getBlue(), from[x].getBlue());
            }
        }
    }

    // out = under + opacity × pull, in 16-bit steps that the compiler runs several channels at a time:
    // the opacity in 32768ths, the product's high half in 64ths of a channel step.
    const auto strength = (juce::int16) juce::roundToInt (juce::jlimit (0.0f, 1.0f, opacity) * 32767.0f);
    const auto* u = under.data();
    const auto* p = pull.data();

    for (int y = area.getY(); y < area.getBottom(); ++y, u += rowBytes, p += rowBytes)
    {
        auto* dest = canvas.getPixelPointer (area.getX(), y);

        for (size_t k = 0; k < rowBytes; ++k)
        {
            // strength × pull >> 16 is about opacity × pull / 2, which is the change in 64ths of a
            // channel step; adding 32 and shifting by 6 rounds it. For example, opacity 1 with
            // pull 9984 gives 4991 and then 78, so the channel becomes 178.
            const auto product = (juce::int16) (((juce::int32) strength * p[k]) >> 16);
            const auto value = (juce::int16) (u[k] + (juce::int16) ((product + 32) >> 6));
            // Clamped to 0–255, since rounding can step just past the byte range.
            dest[k] = (juce::uint8) (value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
}
} // namespace vantrel::pixels
