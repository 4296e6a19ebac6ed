// The native editor's paint order, drawing vocabulary, background, status texts and confetti.

#include "NativePalette.h"
#include "VantrelEditor.h"
#include "processor/VantrelProcessor.h"

using namespace vantrel::native;

namespace
{
// The rack picture starts this far down the design; the background cache covers the design's
// height below this line.
constexpr float pictureTop = 146.0f;
// The number of particles spawned for each burst.
constexpr int confettiCount = 54;
constexpr float resultRowMargin = 48.0f; // the result row keeps this far from the window's sides

const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
} // namespace

//==============================================================================
void VantrelEditor::paint (juce::Graphics& g)
{
    // The clip, in physical pixels and rounded outwards; the canvas covers only this area.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto area = (g.getClipBounds().toFloat() * pixelScale).getSmallestIntegerContainer();

    // An empty clip has nothing to draw.
    if (area.isEmpty())
        return;

    // The canvas's pixels are kept from paint to paint: a new image only when a larger one is needed.
    if (canvasStore.getWidth() < area.getWidth() || canvasStore.getHeight() < area.getHeight())
        canvasStore = juce::Image (juce::Image::RGB, juce::jmax (area.getWidth(), canvasStore.getWidth()),
                                  juce::jmax (area.getHeight(), canvasStore.getHeight()), false,
                                  juce::SoftwareImageType());

    // Maps logical coordinates to canvas pixels. With a pixel scale of 2 and a clip at (10, 20),
    // the area starts at (20, 40), so the point (10, 20) lands on the canvas's (0, 0).
    const auto toCanvas =
        juce::AffineTransform::scale (pixelScale).translated ((float) -area.getX(), (float) -area.getY());
    // A view of canvasStore's top-left corner that is exactly the clip's size.
    canvas = canvasStore.getClippedImage (area.withZeroOrigin());
    canvasOrigin = area.getTopLeft();
    // Design units to canvas pixels; the layers' update and drawDrawerLayer's inverse depend on
    // it, and it matches this paint only.
    designToCanvas = getDesignTransform().followedBy (toCanvas);

    // The reused pixels still hold the last paint, so the whole area is filled before the layers
    // draw.
    vantrel::pixels::fillCanvas (juce::Image::BitmapData (canvas, juce::Image::BitmapData::writeOnly),
                                 backgroundColour);

    {
        // Scoped so that this Graphics is finished with the canvas before the canvas is drawn onto
        // g.
        juce::Graphics canvasGraphics (canvas);
        canvasGraphics.addTransform (toCanvas);
        paintLayers (canvasGraphics);
    }

    // In place the canvas's pixels fall on the target's, and JUCE copies them without resampling.
    g.drawImageTransformed (canvas, toCanvas.inverted());
    // The canvas is valid only during a paint; the layer methods that write to it are reached only
    // from paintLayers.
    canvas = {};
}

// The paint order on the canvas, which paint has already filled with the background colour.
void VantrelEditor::paintLayers (juce::Graphics& g)
{
    g.saveState();
    // On top of toCanvas, so every layer below draws in design units.
    g.addTransform (getDesignTransform());

    // While rolling, the background picture is skipped; paint has already filled the canvas with
    // the background colour.
    if (state != EditorState::rolling)
        drawBackgroundLayer();

    if (state == EditorState::landing || state == EditorState::shown)
    {
        // A tick repaints the die region, where the drawer does not show: it is not laid out then.
        const auto pop = getDrawerPopScale();

        // The reach includes the drop shadow, so any clip that touches the shadow also redraws the
        // drawer.
        if (g.clipRegionIntersects (getDrawerReach (pop).getSmallestIntegerContainer()))
            drawDrawerLayer (g, pop);
    }

    // Drawn after the drawer, so the die, the texts and the confetti sit on top of it.
    drawDie (g);
    drawStatusTexts (g);
    drawConfetti (g);

    g.restoreState();
}

float VantrelEditor::getDrawerPopScale() const
{
    if (state != EditorState::landing)
        return 1.0f;

    // Progress of the pop from 0 to 1 over landingPopSeconds. The scale runs from 0.6 at t = 0 to
    // 1 at t = 1 and overshoots on the way: at t = 0.6, easeOutBack gives about 1.10, a scale of
    // about 1.04.
    const auto t = juce::jlimit (0.0f, 1.0f, (float) ((now() - landingStartMs) / 1000.0) / landingPopSeconds);
    return 0.6f + 0.4f * easeOutBack (t);
}

juce::Rectangle<float> VantrelEditor::getDrawerReach (float popScale) const
{
    // The panel's drop shadow reaches 37 units below it.
    const auto header = getHeaderRect();
    // The same pivot as the drawer's pop; the 40-unit margin covers the wide shadow's 20-unit
    // offset plus its 17-unit blur.
    const auto pop = juce::AffineTransform::scale (popScale, popScale, header.getCentreX(), header.getY() + 48.0f);
    return header.transformedBy (pop).expanded (40.0f);
}

//==============================================================================
float VantrelEditor::clampFontHeightAtScale (float size, float fitScale)
{
    // A font is never shown smaller than 9.5 units on screen nor made more than 1.6 times its
    // design size; the scale is floored at 0.05. For example, size 10 at scale 0.5 gives max(10,
    // 19) = 19, capped at 16.
    return juce::jmin (juce::jmax (size, 9.5f / juce::jmax (fitScale, 0.05f)), 1.6f * size);
}

float VantrelEditor::clampFontHeight (float size) const
{
    return clampFontHeightAtScale (size, scale);
}

// The one place that makes the editor's fonts.
juce::Font VantrelEditor::makeFont (const juce::Typeface::Ptr& typeface, float size, float tracking) const
{
    const auto h = clampFontHeight (size);
    juce::Font font (juce::FontOptions (typeface).withPointHeight (h));

    // Tracking is given as a fraction of the height, turned into JUCE's kerning factor relative to
    // the font's actual height.
    if (! juce::exactlyEqual (tracking, 0.0f))
        font.setExtraKerningFactor (h * tracking / juce::jmax (font.getHeight(), 1.0f));

    return font;
}

juce::Font VantrelEditor::getDisplayFont (float size, float tracking) const
{
    return makeFont (displayTypeface, size, tracking);
}

juce::Font VantrelEditor::getTextFont (float size, int weight, float tracking) const
{
    // A weight of 700 or more selects bold, below 500 regular, and anything between medium.
    const auto& typeface = weight >= 700 ? textTypefaceBold : (weight < 500 ? textTypefaceRegular : textTypefaceMedium);
    return makeFont (typeface, size, tracking);
}

float VantrelEditor::getTextWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The bounding box includes whitespace, so trailing spaces count towards the width.
    auto width = glyphs.getBoundingBox (0, -1, true).getWidth();

    // The letter space after the last glyph does not count.
    if (const auto k = font.getExtraKerningFactor(); ! juce::exactlyEqual (k, 0.0f))
        width -= font.getHeight() * k;

    return width;
}

juce::String VantrelEditor::cutToWidth (const juce::Font& font, const juce::String& text, float room)
{
    // Text that already fits is returned without an ellipsis.
    if (getTextWidth (font, text) <= room)
        return text;

    // The longest start that fits with "…" after it; a longer start is never narrower, so halving
    // the lengths finds it in a few measures.
    int fits = 0;
    // The search keeps two rules: a start of `fits` characters plus an ellipsis fits (0 is assumed
    // to), and one of `tooLong` does not.
    int tooLong = text.length();

    while (tooLong - fits > 1)
    {
        const auto length = (fits + tooLong) / 2;

        if (getTextWidth (font, text.substring (0, length) + ellipsis) <= room)
            fits = length;
        else
            tooLong = length;
    }

    // Trailing spaces are dropped before the ellipsis. If not even an ellipsis fits, fits stays 0
    // and a lone ellipsis is returned, which may still be wider than room.
    return text.substring (0, fits).trimEnd() + ellipsis;
}

// Lays the line out anew on every call, unlike drawTextInBox, which uses the kept lines.
void VantrelEditor::drawTrackedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x,
                                     float baseline)
{
    if (text.isEmpty())
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    glyphs.draw (g);
}

void VantrelEditor::drawTextInBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x,
                                   float top, float boxHeight)
{
    if (text.isEmpty())
        return;

    // The font's height is centred in the box and the ascent added to reach the baseline; a font
    // clamped taller than its box overflows evenly above and below.
    const auto baseline = top + (boxHeight - font.getHeight()) / 2.0f + font.getAscent();
    // Kept lines are laid out at the origin and moved into place when drawn.
    layOutLine (font, text).glyphs.draw (g, juce::AffineTransform::translation (x, baseline));
}

float VantrelEditor::measureLine (const juce::Font& font, const juce::String& text)
{
    return layOutLine (font, text).width;
}

// Shaping a line of text is the costly part of drawing it, and the texts under the die stay the same
// from frame to frame: the lines laid out last are kept.
const VantrelEditor::LaidOutLine& VantrelEditor::layOutLine (const juce::Font& font, const juce::String& text)
{
    // A line matches only on both the same text and an equal font.
    for (const auto& line : laidOutLines)
        if (line.text == text && line.font == font)
            return line;

    // When the store is full, the line kept longest is dropped first.
    if (laidOutLines.size() >= keptLines)
        laidOutLines.erase (laidOutLines.begin());

    // The width comes from getTextWidth, so the trailing letter space is already left out.
    LaidOutLine line { font, text, {}, getTextWidth (font, text) };
    line.glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    laidOutLines.push_back (std::move (line));
    return laidOutLines.back();
}

//==============================================================================
float VantrelEditor::easeOutCubic (float t)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    return 1.0f - std::pow (1.0f - t, 3.0f);
}

float VantrelEditor::easeOutBack (float t)
{
    // Returns 0 at t = 0 and 1 at t = 1, rising above 1 in between; 2.70158 is 1.70158 + 1.
    const auto u = juce::jlimit (0.0f, 1.0f, t) - 1.0f;
    return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
}

void VantrelEditor::fillSoftEllipse (juce::Graphics& g, juce::Point<float> centre, float radiusX, float radiusY,
                                     juce::Colour colour)
{
    // Draws nothing for a non-positive radius or a fully transparent colour.
    if (radiusX <= 0.0f || radiusY <= 0.0f || colour.isTransparent())
        return;

    // Fades from the full colour at the centre to clear at radiusX, with the stops shaping the
    // falloff.
    juce::ColourGradient gradient (colour, centre, colour.withAlpha (0.0f), { centre.x + radiusX, centre.y }, true);
    gradient.addColour (0.35, colour.withMultipliedAlpha (0.76f));
    gradient.addColour (0.58, colour.withMultipliedAlpha (0.42f));
    gradient.addColour (0.78, colour.withMultipliedAlpha (0.16f));
    gradient.addColour (0.91, colour.withMultipliedAlpha (0.05f));

    g.saveState();

    if (! juce::approximatelyEqual (radiusX, radiusY))
        g.addTransform (juce::AffineTransform::scale (1.0f, radiusY / radiusX, centre.x, centre.y));

    g.setGradientFill (gradient);
    g.fillEllipse (centre.x - radiusX, centre.y - radiusX, 2.0f * radiusX, 2.0f * radiusX);
    g.restoreState();
}

void VantrelEditor::fillVerticalFade (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area,
                                      float height, juce::Colour colour)
{
    g.saveState();
    g.reduceClipRegion (clip);
    // Full colour at the area's bottom, fading to clear `height` units above it; a negative height
    // fills nothing.
    g.setGradientFill (juce::ColourGradient (colour, area.getX(), area.getBottom(), colour.withAlpha (0.0f),
                                             area.getX(), area.getBottom() - height, false));
    g.fillRect (area.getX(), area.getBottom() - height, area.getWidth(), juce::jmax (height, 0.0f));
    g.restoreState();
}

juce::ColourGradient VantrelEditor::makeAngledGradient (juce::Rectangle<float> area, float degrees,
                                                        juce::Colour from, juce::Colour to)
{
    const auto radians = juce::degreesToRadians (degrees);
    // 0 degrees points up, 90 to the right and 180 down.
    const juce::Point<float> direction (std::sin (radians), -std::cos (radians));
    const auto middle = area.getCentre();
    // Half the area's extent along the direction, so the gradient runs from edge to edge: at 160°
    // on an 800 × 96 panel, (800·0.342 + 96·0.940) / 2 is about 182.
    const auto half = (std::abs (area.getWidth() * direction.x) + std::abs (area.getHeight() * direction.y)) / 2.0f;
    return juce::ColourGradient (from, middle - direction * half, to, middle + direction * half, false);
}

//==============================================================================
int VantrelEditor::getAccentIndex (int hash)
{
    // The magnitude of -2^31 stays -2^31; widened with its sign it is read as an unsigned number.
    const auto magnitude = hash == std::numeric_limits<int>::min() ? hash : std::abs (hash);
    // For example, a hash of −7 gives 7 % the palette's size.
    return (int) ((juce::uint64) (juce::int64) magnitude % (juce::uint64) std::size (accentPalette));
}

juce::Colour VantrelEditor::getAccentColour() const
{
    const auto status = processor.getStatusSnapshot();

    // Without a plug-in name the accent is gold.
    if (status.pluginName.isEmpty())
        return goldColour;

    // The accent depends only on the name and manufacturer, so the same plug-in gets the same
    // colour every time it is shown.
    return accentPalette[getAccentIndex ((status.pluginName + status.manufacturer).hashCode())];
}

//==============================================================================
void VantrelEditor::drawBackground (juce::Graphics& g)
{
    const auto design = getDesignSize();

    // The cache's pixels are stretched over the design's full width and over its height below
    // pictureTop.
    if (backgroundCache.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (backgroundCache,
                                juce::AffineTransform::scale (design.x / (float) backgroundCache.getWidth(),
                                                              (design.y - pictureTop) / (float) backgroundCache.getHeight())
                                    .translated (0.0f, pictureTop));
    }

    g.setColour (backgroundColour);
    // Solid background down to 164.4, then a fade to clear by 312.4, so the top of the picture
    // melts into the background.
    g.fillRect (0.0f, 0.0f, design.x, 164.4f);
    g.setGradientFill (juce::ColourGradient (backgroundColour, 0.0f, 164.4f, backgroundColour.withAlpha (0.0f), 0.0f,
                                             312.4f, false));
    g.fillRect (0.0f, 164.4f, design.x, 148.0f);

    g.setColour (backgroundColour);
    // The same at the bottom: solid for 59.2 units, fading out 192.4 units up from the bottom.
    g.fillRect (0.0f, design.y - 59.2f, design.x, 59.2f);
    g.setGradientFill (juce::ColourGradient (backgroundColour, 0.0f, design.y - 59.2f,
                                             backgroundColour.withAlpha (0.0f), 0.0f, design.y - 192.4f, false));
    g.fillRect (0.0f, design.y - 192.4f, design.x, 133.2f);
}

// The background changes only with the layout: it is drawn once into an opaque picture over the
// background colour, and each paint copies what it needs of it.
void VantrelEditor::drawBackgroundLayer()
{
    const auto design = getDesignSize();
    // The key follows which image backgroundCache holds, so rebuilding the cache also redraws the
    // picture.
    const auto cache = juce::String::toHexString ((juce::pointer_sized_int) backgroundCache.getPixelData().get());
    const auto at = backgroundLayer.update (designToCanvas, { 0.0f, 0.0f, design.x, design.y }, cache,
                                            [this] (juce::Graphics& picture) { drawBackground (picture); });
    // The picture is opaque, so it is copied in place rather than blended.
    vantrel::pixels::copyPicture (juce::Image::BitmapData (canvas, juce::Image::BitmapData::readWrite),
                                  backgroundLayer.getPicture(), at);
}

void VantrelEditor::rebuildBackgroundCache()
{
    // Without a rack image, or while rolling, the cache keeps what it has.
    if (! rackImage.isValid() || state == EditorState::rolling)
        return;

    const auto design = getDesignSize();
    // The target size in pixels at the current scale; a tiny or unchanged size is not rebuilt.
    const auto tw = juce::roundToInt (scale * design.x);
    const auto th = juce::roundToInt ((design.y - pictureTop) * scale);

    if (tw < 16 || th < 16)
        return;

    if (backgroundCache.isValid() && backgroundCache.getWidth() == tw && backgroundCache.getHeight() == th)
        return;

    const auto iw = rackImage.getWidth();
    const auto ih = rackImage.getHeight();
    // Nine-slice corners are capped at 240 × 292 source pixels and kept below half the image, so
    // the middle slices are never empty.
    const auto cw = juce::jmin (iw / 2 - 1, 240);
    const auto ch = juce::jmin (ih / 2 - 1, 292);

    auto targetCorner = [this] (int source, int targetSize) {
        // Corners shrink to 0.625 of their source size times the scale, at least 1 pixel and below
        // half the target: 240 at scale 1 gives 150.
        const auto corner = juce::roundToInt ((float) source * 0.625f * scale);
        return corner < 1 ? 1 : juce::jmin (corner, targetSize / 2 - 1);
    };
    const auto dcw = targetCorner (cw, tw);
    const auto dch = targetCorner (ch, th);

    backgroundCache = juce::Image (juce::Image::ARGB, tw, th, true);
    juce::Graphics g (backgroundCache);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Slice edges: the corners are drawn at the corner size, the edges stretch one way, and the
    // centre stretches both ways.
    const int sourceX[] = { 0, cw, iw - cw, iw };
    const int sourceY[] = { 0, ch, ih - ch, ih };
    const int targetX[] = { 0, dcw, tw - dcw, tw };
    const int targetY[] = { 0, dch, th - dch, th };

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            g.drawImage (rackImage, targetX[column], targetY[row], targetX[column + 1] - targetX[column],
                         targetY[row + 1] - targetY[row], sourceX[column], sourceY[row],
                         sourceX[column + 1] - sourceX[column], sourceY[row + 1] - sourceY[row]);
}

//==============================================================================
VantrelEditor::StatusLines VantrelEditor::getStatusLines (EditorState forState, const juce::String& errorMessage)
{
    switch (forState)
    {
        case EditorState::rolling:
            // Each state has a title, a subtitle, the subtitle's colour and its font weight.
            return { juce::String (juce::CharPointer_UTF8 ("ROLLING\xe2\x80\xa6")),
                     juce::String (juce::CharPointer_UTF8 ("Shaking up the plugin drawer\xe2\x80\xa6")), mutedColour,
                     400 };
        case EditorState::landing:
            return { "ROLL AGAIN", "Tap the box to roll", mutedColour, 400 };
        case EditorState::shown:
            return { "ROLL AGAIN", {}, mutedColour, 400 };
        case EditorState::error:
            // An error shows the given message with the palette's first accent and a heavier
            // weight.
            return { "SURPRISE ME", errorMessage, accentPalette[0], 500 };
        case EditorState::idle:
            break;
    }

    // Idle, and any state the switch does not return for, falls through to this.
    return { "SURPRISE ME", "Tap the box to roll", mutedColour, 400 };
}

void VantrelEditor::drawStatusTexts (juce::Graphics& g)
{
    const auto cx = getDesignSize().x / 2.0f;
    // The texts sit 170 die-scaled units below the die's top.
    const auto base = getDieTop() + 170.0f * getDieScale();
    const auto lines = getStatusLines (state, message);

    const auto firstFont = getDisplayFont (17.0f, 0.2f);
    g.setColour (goldColour);
    drawTextInBox (g, lines.firstLine, firstFont, cx - measureLine (firstFont, lines.firstLine) / 2.0f, base, 17.0f);

    // Once an effect is shown, the result row takes the subtitle's place.
    if (state == EditorState::shown)
    {
        drawResultRow (g, base + 27.0f);
        return;
    }

    const auto font = getTextFont (12.5f, lines.subtitleWeight, 0.0f);
    g.setColour (lines.subtitleColour);
    drawTextInBox (g, lines.subtitle, font, cx - measureLine (font, lines.subtitle) / 2.0f, base + 28.0f, 12.5f);
}

VantrelEditor::ResultRow VantrelEditor::layOutResultRow()
{
    const auto status = processor.getStatusSnapshot();
    const auto labelFont = getTextFont (9.5f, 500, 0.34f);
    const auto nameFont = getDisplayFont (19.0f, 0.0f);
    const auto presetFont = getTextFont (11.5f, 500, 0.04f);

    const auto name = status.pluginName.isNotEmpty() ? status.pluginName : juce::String ("Nothing");
    const auto preset = status.presetName.isNotEmpty() ? status.presetName : juce::String ("Default");

    ResultRow row;
    row.labelWidth = measureLine (labelFont, "YOU GOT");

    const auto width = getDesignSize().x;
    // The room left for the name and the pill: the width minus both margins, the label and two
    // 12-unit gaps.
    const auto room = juce::jmax (width - 2.0f * resultRowMargin - row.labelWidth - 24.0f, 0.0f);
    // Font heights change with the scale through clamping, so they are part of the key; the texts
    // are cut again only when the key changes.
    const auto key = juce::StringArray { name, preset, juce::String (room), juce::String (nameFont.getHeight()),
                                         juce::String (presetFont.getHeight()) }
                         .joinIntoString ("\n");

    if (key != resultTextsKey)
    {
        resultTexts = cutResultTexts (nameFont, presetFont, name, preset, room);
        resultTextsKey = key;
    }

    row.name = resultTexts.name;
    row.preset = resultTexts.preset;
    row.nameWidth = measureLine (nameFont, row.name);
    row.pillWidth = measureLine (presetFont, row.preset) + 26.0f;
    row.x0 = width / 2.0f - row.getWidth() / 2.0f;
    return row;
}

VantrelEditor::ResultTexts VantrelEditor::cutResultTexts (const juce::Font& nameFont, const juce::Font& presetFont,
                                                          const juce::String& name, const juce::String& preset,
                                                          float room)
{
    const auto nameWidth = getTextWidth (nameFont, name);

    if (nameWidth + getTextWidth (presetFont, preset) + 26.0f <= room)
        return { name, preset };

    // The pill gets what the name leaves, but at least a third.
    const auto cutPreset = cutToWidth (presetFont, preset, juce::jmax (room - nameWidth, room / 3.0f) - 26.0f);
    return { cutToWidth (nameFont, name, room - getTextWidth (presetFont, cutPreset) - 26.0f), cutPreset };
}

void VantrelEditor::drawResultRow (juce::Graphics& g, float top)
{
    const auto row = layOutResultRow();
    const auto accent = getAccentColour();

    g.setColour (mutedColour);
    drawTextInBox (g, "YOU GOT", getTextFont (9.5f, 500, 0.34f), row.x0, top + 5.5f, 9.5f);

    // The name starts 12 units past the label and the pill 12 units past the name, matching the
    // gaps in layOutResultRow's room.
    const auto nameX = row.x0 + row.labelWidth + 12.0f;
    g.setColour (paperColour);
    drawTextInBox (g, row.name, getDisplayFont (19.0f, 0.0f), nameX, top + 0.5f, 19.0f);

    const auto pillX = nameX + row.nameWidth + 12.0f;
    g.setColour (accent);
    // The 1.5-unit stroke is inset by half its width; the text sits 13 units in, centred in the
    // pill's 26 units of padding.
    g.drawRoundedRectangle (pillX + 0.75f, top + 0.75f, juce::jmax (row.pillWidth - 1.5f, 0.0f), 19.0f, 10.25f, 1.5f);
    drawTextInBox (g, row.preset, getTextFont (11.5f, 500, 0.04f), pillX + 13.0f, top + 4.5f, 11.5f);
}

//==============================================================================
void VantrelEditor::spawnConfetti()
{
    juce::Random random;
    // A fresh Random; the overload below lets a caller pass a seeded one instead.
    spawnConfetti (random);
}

void VantrelEditor::spawnConfetti (juce::Random& random)
{
    // Each burst replaces the last one.
    confetti.clear();
    confetti.reserve ((size_t) confettiCount);

    for (int i = 0; i < confettiCount; ++i)
    {
        // Every particle draws its seven values in a fixed order, so the same seed always gives
        // the same burst.
        const auto a = random.nextFloat();
        const auto b = random.nextFloat();
        const auto c = random.nextFloat();
        const auto d = random.nextFloat();
        const auto e = random.nextFloat();
        const auto f = random.nextFloat();
        const auto gValue = random.nextFloat();

        ConfettiParticle particle;
        particle.angle = juce::MathConstants<float>::twoPi * a;
        // Distance 60–270, size 6–16, spin ±360°, duration 1–1.7 s, delay up to 0.06 s, about 42%
        // of particles round, colours cycling through the palette.
        particle.distance = 60.0f + 210.0f * b;
        particle.size = 6.0f + 10.0f * c;
        particle.spin = juce::degreesToRadians (720.0f * d - 360.0f);
        particle.duration = 1.0f + 0.7f * e;
        particle.delay = 0.06f * f;
        particle.round = gValue < 0.42f;
        particle.colour = confettiPalette[(size_t) i % std::size (confettiPalette)];
        confetti.push_back (particle);
    }
}

void VantrelEditor::drawConfetti (juce::Graphics& g)
{
    if (confetti.empty())
        return;

    // Timed from the same landing start as the drawer's pop.
    const auto seconds = (float) ((now() - landingStartMs) / 1000.0);
    const auto originX = getDesignSize().x / 2.0f;
    const auto originY = getDieTop() + 80.0f;

    for (const auto& particle : confetti)
    {
        const auto t = (seconds - particle.delay) / particle.duration;

        // Skips particles still in their delay, those past their end, and a NaN t.
        if (! (t > 0.0f && t < 1.0f))
            continue;

        const auto p = easeOutCubic (t);
        const auto x = originX + std::cos (particle.angle) * particle.distance * p;
        // Each particle flies out along its angle with an upward bias of 30 units: at angle 0,
        // distance 100 and p = 1 it ends 100 to the right and 30 up.
        const auto y = originY + (std::sin (particle.angle) * particle.distance - 30.0f) * p;
        const auto width = particle.size;
        // Round particles are circles; the others are rectangles half as tall as they are wide.
        const auto height = particle.round ? particle.size : particle.size / 2.0f;
        const auto qx = x + width / 2.0f;
        const auto qy = y + height / 2.0f;

        g.saveState();
        // Each particle spins by p·spin and shrinks to half size about its own centre while fading
        // out.
        g.addTransform (juce::AffineTransform::rotation (p * particle.spin, qx, qy)
                            .scaled (1.0f - p / 2.0f, 1.0f - p / 2.0f, qx, qy));
        g.setColour (particle.colour.withAlpha (1.0f - p));

        if (particle.round)
            g.fillEllipse (x, y, width, height);
        else
            g.fillRoundedRectangle (x, y, width, height, 2.0f);

        g.restoreState();
    }
}
