/*
 * Colour constants for the native editor as ARGB values: a dark background, gold, cream, stone,
 * paper and muted tones, a translucent white hairline, and two lists of bright colours, seven for
 * accents and eight for confetti. Declared inline const, so every drawing file that includes the
 * header shares one definition.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The native editor's colours, shared by its drawing files.
namespace vantrel::native
{
inline const juce::Colour backgroundColour { 0xff091418 };
inline const juce::Colour goldColour { 0xfff4b21e };
inline const juce::Colour creamColour { 0xfff4ecdc };
inline const juce::Colour stoneColour { 0xff9a9382 };
inline const juce::Colour paperColour { 0xfff6efe1 };
inline const juce::Colour mutedColour { 0xff8f8674 };
// White at 18% opacity, so hairlines take on the colour beneath them.
inline const juce::Colour hairlineColour = juce::Colours::white.withAlpha (0.18f);

inline const juce::Colour accentPalette[] = { juce::Colour (0xffec5a3c), juce::Colour (0xfff25c8a),
                                              juce::Colour (0xff159b87), juce::Colour (0xff7a5cc0),
                                              juce::Colour (0xff3e9bd6), juce::Colour (0xffe4941a),
                                              juce::Colour (0xff5b8c3a) };

// Shares several colours with accentPalette and adds yellows and an off-white.
inline const juce::Colour confettiPalette[] = { juce::Colour (0xffec5a3c), juce::Colour (0xfff5b841),
                                                juce::Colour (0xff159b87), juce::Colour (0xff3e9bd6),
                                                juce::Colour (0xfffcd658), juce::Colour (0xff7a5cc0),
                                                juce::Colour (0xfff25c8a), juce::Colour (0xfffbf3e4) };
} // namespace vantrel::native
