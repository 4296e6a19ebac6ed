// The drawer: a rack-unit front panel that names the hosted effect, above the effect's own editor.

#include "NativePalette.h"
#include "VantrelEditor.h"
#include "processor/VantrelProcessor.h"

using namespace vantrel::native;

namespace
{
// Design units, not pixels; the screw tops at 20 and 61 and the pop pivot at 48 assume this
// 96-unit height, with 48 as its middle.
constexpr float panelHeight = 96.0f;
constexpr float panelCorner = 9.0f;
// Each screw is centred at earX + 22, the middle of this width.
constexpr float earWidth = 44.0f;

// These lines are drawn by drawHeader and measured by layOutHeader to place the divider, so both
// must use the same fonts for each line.
const juce::String makerLine ("Qelm");
const juce::String productLine ("VANTREL");

// A screw lit from the upper left, its top at `top`.
void drawScrew (juce::Graphics& g, float centreX, float top)
{
    // A radial gradient centred 2.25 units left of the screw's centre and 3 units above it, with
    // an 11-unit radius, gives the 15-unit disc its upper-left light.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9ad96), centreX - 2.25f, top + 4.5f,
                                             juce::Colour (0xff3a352c), centreX + 8.75f, top + 4.5f, true));
    g.fillEllipse (centreX - 7.5f, top, 15.0f, 15.0f);
}
} // namespace

// The drawer goes into a picture, drawn anew only when what it shows changes: otherwise its shadows
// would be blurred and its name fitted again on every paint that reaches it. While it pops in, the
// picture is shown scaled.
void VantrelEditor::drawDrawerLayer (juce::Graphics& g, float popScale)
{
    // The key joins the four texts the drawer shows, so any change to any of them makes update
    // redraw the picture; the accent colour comes from the name and manufacturer, which are part
    // of the key.
    const auto status = processor.getStatusSnapshot();
    const auto contents = juce::StringArray { status.pluginName, status.manufacturer, status.detail, status.presetName }
                              .joinIntoString ("\n");
    // The picture is always drawn at pop scale 1, so a cached picture stays valid through the
    // whole pop; `at` is its position in canvas pixels.
    const auto at = drawerLayer.update (designToCanvas, getDrawerReach (1.0f), contents,
                                        [this] (juce::Graphics& picture) { drawDrawer (picture, 1.0f); });

    // At full size the picture's pixels are blended straight into the canvas at `at`, which skips
    // Graphics and any resampling.
    if (juce::approximatelyEqual (popScale, 1.0f))
    {
        vantrel::pixels::blendPicture (juce::Image::BitmapData (canvas, juce::Image::BitmapData::readWrite),
                                       drawerLayer.getPicture(), at, 1.0f);
        return;
    }

    const auto header = getHeaderRect();
    g.saveState();
    // The picture is scaled here, so resampling is needed.
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    // The picture is placed at `at` in canvas pixels, taken back to design units by the inverse,
    // then scaled about the drawer's pivot; g's own transform, design to canvas, maps the result
    // back onto the canvas.
    g.drawImageTransformed (drawerLayer.getPicture(),
                            juce::AffineTransform::translation (at.toFloat())
                                .followedBy (designToCanvas.inverted())
                                .followedBy (juce::AffineTransform::scale (popScale, popScale, header.getCentreX(),
                                                                          header.getY() + 48.0f)));
    g.restoreState();
}

void VantrelEditor::drawDrawer (juce::Graphics& g, float popScale)
{
    const auto frame = getFrameMetrics (scale);
    const auto accent = getAccentColour();
    const juce::Rectangle<float> panelArea (frame.getX(), frame.getY(), frame.getWidth(), panelHeight);

    g.saveState();

    // The pivot is the panel's vertical middle, 48 of its 96 units, the same point that
    // getDrawerReach and drawDrawerLayer scale about.
    if (! juce::approximatelyEqual (popScale, 1.0f))
        g.addTransform (juce::AffineTransform::scale (popScale, popScale, panelArea.getCentreX(), frame.getY() + 48.0f));

    juce::Path panel;
    panel.addRoundedRectangle (panelArea, panelCorner);

    // The wide shadow, offset 20 with blur 17, is what reaches farthest below the panel; the tight
    // one darkens the edge right under it.
    juce::DropShadow (juce::Colours::black.withAlpha (0.72f), 17, { 0, 20 }).drawForPath (g, panel);
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 6, { 0, 6 }).drawForPath (g, panel);

    // An extra stop at 0.6 keeps the panel dark over most of its width before the last shading.
    auto fill = makeAngledGradient (panelArea, 160.0f, juce::Colour (0xff28241e), juce::Colour (0xff0c0a08));
    fill.addColour (0.6, juce::Colour (0xff171410));
    g.setGradientFill (fill);
    g.fillPath (panel);

    // Brushed metal
    g.saveState();
    g.reduceClipRegion (panel);
    g.setColour (juce::Colours::white.withAlpha (0.03f));

    // One-unit stripes every 3 units; the clip above keeps them inside the rounded corners.
    for (float x = frame.getX(); x < frame.getRight(); x += 3.0f)
        g.fillRect (x, frame.getY(), 1.0f, panelHeight);

    g.restoreState();

    // One ear at each end of the panel, each clipped to the panel so its outer corners stay
    // rounded.
    for (const auto earX : { frame.getX(), frame.getRight() - earWidth })
    {
        const juce::Rectangle<float> ear (earX, frame.getY(), earWidth, panelHeight);
        g.saveState();
        g.reduceClipRegion (panel);
        g.setGradientFill (makeAngledGradient (ear, 180.0f, juce::Colour (0xff1c1915), juce::Colour (0xff0f0d0a)));
        g.fillRect (ear);
        // With 15-unit screws, tops at 20 and 61 leave 20 units above the upper screw and 20 below
        // the lower one inside the 96-unit panel.
        drawScrew (g, earX + 22.0f, frame.getY() + 20.0f);
        drawScrew (g, earX + 22.0f, frame.getY() + 61.0f);
        g.restoreState();
    }

    // Darkens the bottom 34 units of the panel, fading out towards the top.
    fillVerticalFade (g, panel, panelArea, 34.0f, juce::Colours::black.withAlpha (0.5f));

    g.saveState();
    g.reduceClipRegion (panel);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The 4-unit stroke is centred on the outline and clipped to the panel, so only its inner 2
    // units show as a dark inner edge.
    g.strokePath (panel, juce::PathStrokeType (4.0f));
    g.setColour (juce::Colour (0xffffe6be).withAlpha (0.14f));
    g.fillRect (frame.getX(), frame.getY(), frame.getWidth(), 2.0f);
    g.restoreState();

    // The header sits between the ears: see getHeaderContent for the inset.
    drawHeader (g, getHeaderContent(), accent);
    g.restoreState();
}

juce::Rectangle<float> VantrelEditor::getHeaderContent() const
{
    const auto frame = getFrameMetrics (scale);
    // 64 units in from each side clears the 44-unit ear by 20; top 20 with height 56 centres the
    // row in the 96-unit panel. The width is clamped so that a narrow frame gives an empty box
    // rather than a negative one.
    return { frame.getX() + 64.0f, frame.getY() + 20.0f, juce::jmax (frame.getWidth() - 128.0f, 0.0f), 56.0f };
}

VantrelEditor::HeaderLayout VantrelEditor::layOutHeader (juce::Rectangle<float> r) const
{
    const auto status = processor.getStatusSnapshot();
    HeaderLayout layout;
    layout.centreY = r.getY() + r.getHeight() / 2.0f;

    // Text starts 67 units in (a 54-unit badge plus a 13-unit gap); the divider sits 26 units past
    // the wider of the maker and product lines.
    layout.dividerX = r.getX() + 67.0f
                      + juce::jmax (getTextWidth (getTextFont (10.0f, 700, 0.36f), productLine),
                                    getTextWidth (getDisplayFont (23.0f, 0.17f), makerLine))
                      + 26.0f;

    // The tag falls back from detail to manufacturer to "EFFECT", so it is never empty.
    layout.tag = status.detail.trim().toUpperCase();

    if (layout.tag.isEmpty())
        layout.tag = status.manufacturer.toUpperCase();

    if (layout.tag.isEmpty())
        layout.tag = "EFFECT";

    // The pill takes at most a third of the header: a long preset name is cut rather than pushed
    // over the name, the divider and the maker line.
    const auto presetFont = getTextFont (11.0f, 500, 0.03f);
    const auto preset = status.presetName.isNotEmpty() ? status.presetName : juce::String ("Default");
    // The pill's text gets a third of the header minus the pill's 24 units of padding, 12 on each
    // side, which matches the text's offset in drawHeader.
    layout.preset = cutToWidth (presetFont, preset, r.getWidth() / 3.0f - 24.0f);
    layout.pillWidth = getTextWidth (presetFont, layout.preset) + 24.0f;
    layout.pillX = r.getRight() - layout.pillWidth;

    // The name takes what room is left, the tag only when the name keeps 150 units
    layout.nameX = layout.dividerX + 26.0f;
    // The tag ends 14 units before the pill.
    layout.tagX = layout.pillX - 14.0f - getTextWidth (getTextFont (11.0f, 700, 0.24f), layout.tag);
    // Worked through: nameX 199, pillX 616 and a 70-unit tag give tagX 532 and room 532 − 20 − 199
    // = 313, so the tag shows; below 150 it is hidden, and the name may then run up to 20 units
    // before the pill.
    const auto room = layout.tagX - 20.0f - layout.nameX;
    layout.showsTag = room >= 150.0f;
    // Clamped to zero so that fitName never gets a negative room.
    layout.nameRoom = juce::jmax (layout.showsTag ? room : layout.pillX - 20.0f - layout.nameX, 0.0f);
    layout.name = fitName (status.pluginName.isNotEmpty() ? status.pluginName : juce::String ("No plug-in"),
                           layout.nameRoom);
    return layout;
}

void VantrelEditor::drawHeader (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour accent)
{
    // The layout is worked out again on each draw, and only when the drawer's picture is redrawn.
    const auto status = processor.getStatusSnapshot();
    const auto layout = layOutHeader (r);
    const auto cy = layout.centreY;

    // Badge with the effect's initial
    juce::Path badge;
    // A 54-unit square centred on the row, 27 above and 27 below cy.
    badge.addRoundedRectangle (r.getX(), cy - 27.0f, 54.0f, 54.0f, 15.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 7, { 0, 6 }).drawForPath (g, badge);
    g.setColour (accent);
    g.fillPath (badge);
    g.saveState();
    g.reduceClipRegion (badge);
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    // A 2-unit highlight along the badge's top edge, clipped to its rounded shape.
    g.fillRect (r.getX(), cy - 27.0f, 54.0f, 2.0f);
    g.restoreState();

    // The first character, uppercased, or "?" when no plug-in is named.
    const auto letter = status.pluginName.isNotEmpty() ? status.pluginName.substring (0, 1).toUpperCase()
                                                       : juce::String ("?");
    const auto letterFont = getDisplayFont (30.0f, 0.0f);
    g.setColour (juce::Colours::white);
    // Centred on the badge's middle, r.getX() + 27, in a 30-unit box centred on cy.
    drawTextInBox (g, letter, letterFont, r.getX() + 27.0f - getTextWidth (letterFont, letter) / 2.0f, cy - 15.0f, 30.0f);

    // Maker and product lines
    g.setColour (creamColour);
    // The maker line spans cy − 19.5 to cy + 3.5, and the product line spans cy + 9.5 to cy +
    // 19.5, with the same fonts that layOutHeader measures.
    drawTextInBox (g, makerLine, getDisplayFont (23.0f, 0.17f), r.getX() + 67.0f, cy - 19.5f, 23.0f);
    g.setColour (stoneColour);
    drawTextInBox (g, productLine, getTextFont (10.0f, 700, 0.36f), r.getX() + 67.0f, cy + 9.5f, 10.0f);

    g.setColour (hairlineColour);
    // A 1-unit divider, inset 4 units at the top and at the bottom of the header.
    g.fillRect (layout.dividerX, r.getY() + 4.0f, 1.0f, r.getHeight() - 8.0f);

    // Preset pill and category tag
    g.setColour (hairlineColour);
    // The half-unit inset keeps the 1-unit stroke inside the pill's width; a corner of 11 on a
    // 21-unit height makes round ends.
    g.drawRoundedRectangle (layout.pillX + 0.5f, cy - 10.5f, juce::jmax (layout.pillWidth - 1.0f, 0.0f), 21.0f, 11.0f,
                            1.0f);
    g.setColour (stoneColour);
    drawTextInBox (g, layout.preset, getTextFont (11.0f, 500, 0.03f), layout.pillX + 12.0f, cy - 5.5f, 11.0f);

    if (layout.showsTag)
    {
        g.setColour (accent);
        drawTextInBox (g, layout.tag, getTextFont (11.0f, 700, 0.24f), layout.tagX, cy - 5.5f, 11.0f);
    }

    const auto& name = layout.name;
    g.setColour (creamColour);
    // The box is as tall as the fitted size and centred on cy.
    drawTextInBox (g, name.text, getDisplayFont (name.size, 0.0f), layout.nameX, cy - name.size / 2.0f, name.size);
}

VantrelEditor::FittedName VantrelEditor::fitName (const juce::String& name, float room) const
{
    // The name starts at 28 and shrinks one step at a time down to 14 at the smallest; what still
    // does not fit is cut with an ellipsis. For example, text 400 units wide at 28 in a room of
    // 300 shrinks to about 21.
    FittedName fitted { name, 28.0f };
    auto font = getDisplayFont (fitted.size, 0.0f);

    while (getTextWidth (font, fitted.text) > room && fitted.size > 14.0f)
    {
        fitted.size -= 1.0f;
        font = getDisplayFont (fitted.size, 0.0f);
    }

    fitted.text = cutToWidth (font, fitted.text, room);
    return fitted;
}
