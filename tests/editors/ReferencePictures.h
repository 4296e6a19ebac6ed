#pragma once

// A picture compared with its reference in tests/editors/reference. To write a reference anew after
// a deliberate change, look at the picture that a failing run leaves in build/tests/pictures, then
// run the test with VANTREL_WRITE_REFERENCES=1 and check the new file by eye before committing it.

#include "BuildPaths.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace vantrel::test
{
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Antialiased edges may move by a shade between runs; a changed drawing moves far more.
inline void expectLooksLikeReference (const juce::Image& picture, const juce::String& fileName,
                                      int channelTolerance = 24, double differingShare = 0.002)
{
    const auto referenceFile = juce::File (VANTREL_TEST_SOURCE_DIR).getChildFile ("editors/reference").getChildFile (fileName);
    const auto actualFile = juce::File (testBinaryDir).getChildFile ("pictures").getChildFile (fileName);

    if (juce::SystemStats::getEnvironmentVariable ("VANTREL_WRITE_REFERENCES", {}) == "1")
    {
        ASSERT_TRUE (writePng (picture, referenceFile)) << referenceFile.getFullPathName();
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << referenceFile.getFullPathName();

    if (reference.getBounds() != picture.getBounds())
    {
        writePng (picture, actualFile);
        FAIL() << fileName << ": " << picture.getWidth() << "x" << picture.getHeight() << " instead of "
               << reference.getWidth() << "x" << reference.getHeight() << "; see " << actualFile.getFullPathName();
    }

    int differing = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = picture.getPixelAt (x, y);
            const auto q = reference.getPixelAt (x, y);
            const auto worst = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()));
            differing += worst > channelTolerance ? 1 : 0;
        }
    }

    if ((double) differing > differingShare * picture.getWidth() * picture.getHeight())
    {
        writePng (picture, actualFile);
        ADD_FAILURE() << fileName << ": " << differing << " pixels differ; see " << actualFile.getFullPathName();
    }
}
} // namespace vantrel::test
