/*
 * Reads a rectangle of the root window from the X server in one XGetImage call and turns each
 * pixel into 0xRRGGBB, row by row. When no display opens or the grab fails, the result is an empty
 * vector.
 */
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantrel::test
{
std::vector<juce::uint32> grabScreen (juce::Rectangle<int> area)
{
    std::vector<juce::uint32> pixels;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return pixels;

    XSync (display, False);

    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back ((juce::uint32) (XGetPixel (image, x, y) & 0xffffff));

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}
} // namespace vantrel::test
