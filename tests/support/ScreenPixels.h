#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vantrel::test
{
// What the screen shows in a rectangle, one 0xRRGGBB value a pixel: WebKit and a hosted editor each
// draw into X windows of their own, which only the screen itself puts together.
std::vector<juce::uint32> grabScreen (juce::Rectangle<int> area);
} // namespace vantrel::test
