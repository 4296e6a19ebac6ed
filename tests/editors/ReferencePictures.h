#pragma once

// A picture compared with its reference in tests/editors/reference. To write a reference anew after
// a deliberate change, look at the picture (and the "-difference" picture, the differing pixels in
// red) that a failing run leaves in build/tests/pictures, then run the test with
// VANTREL_WRITE_REFERENCES=1 and check the new file by eye before committing it.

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

// Calls `use` (x, y, the largest difference of a colour channel) for every pixel of two pictures of
// the same size.
template <typename Use>
void forEachPixelDifference (const juce::Image& a, const juce::Image& b, Use&& use)
{
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            use (x, y, juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                   std::abs (p.getBlue() - q.getBlue())));
        }
    }
}

// Antialiased edges may move by a shade between runs; a changed drawing moves far more.
struct PictureBudget
{
    int channelTolerance = 24;
    double differingShare = 0.002;
};

inline void expectLooksLikeReference (const juce::Image& snapshot, const juce::String& fileName,
                                      PictureBudget budget = {})
{
    const auto picture = snapshot.convertedToFormat (juce::Image::RGB);
    const auto referenceFile = juce::File (VANTREL_TEST_SOURCE_DIR).getChildFile ("editors/reference").getChildFile (fileName);
    const auto failures = juce::File (testBinaryDir).getChildFile ("pictures");
    const auto actualFile = failures.getChildFile (fileName);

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
    juce::Image difference (juce::Image::RGB, picture.getWidth(), picture.getHeight(), true);

    forEachPixelDifference (picture, reference, [&] (int x, int y, int worst) {
        const auto differs = worst > budget.channelTolerance;
        differing += differs ? 1 : 0;
        difference.setPixelAt (x, y, differs ? juce::Colours::red : picture.getPixelAt (x, y).withMultipliedBrightness (0.3f));
    });

    const auto total = picture.getWidth() * picture.getHeight();

    if ((double) differing > budget.differingShare * total)
    {
        writePng (picture, actualFile);
        writePng (difference, failures.getChildFile (fileName.upToLastOccurrenceOf (".", false, false) + "-difference.png"));
        ADD_FAILURE() << fileName << ": " << differing << " of " << total << " pixels differ; see "
                      << actualFile.getFullPathName();
    }
}
} // namespace vantrel::test
