/*
 * Tests loadImageInto, which decodes an image into a juce::Image the caller has already made. A
 * readable file named by path is stretched over the whole target. Without one, the in-memory data
 * is drawn at its own size from the top left. When neither source decodes, the target keeps its
 * old pixels. Each test builds a 2 x 2 PNG in memory and writes it, or plain text, into a
 * temporary folder, so it controls which source can succeed.
 */
#include "util/PluginEmbeddedData.h"
#include "gui/PluginImages.h"

#include <gtest/gtest.h>

namespace
{
/** A PNG of 2 x 2 pixels: red, green / blue, white. */
juce::MemoryBlock quadrantPng()
{
    // Each quadrant has its own colour, so a sample deep in one corner of a stretched copy shows
    // which source pixel covered it.
    juce::Image image (juce::Image::RGB, 2, 2, false);
    image.setPixelAt (0, 0, juce::Colours::red);
    image.setPixelAt (1, 0, juce::Colour (0xFF00FF00));
    image.setPixelAt (0, 1, juce::Colours::blue);
    image.setPixelAt (1, 1, juce::Colours::white);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// TemporaryFile only reserves a unique path. The constructor turns it into a directory and the
// destructor removes it with everything written inside, so files never outlive the test.
struct TempFolder
{
    juce::TemporaryFile folder;
    TempFolder() { folder.getFile().createDirectory(); }
    ~TempFolder() { folder.getFile().deleteRecursively(); }
    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
};
} // namespace

TEST (PluginImages, FileIsStretchedOverTheWholeImage)
{
    TempFolder temp;
    const auto png = temp.file ("quadrants.png");
    const auto data = quadrantPng();
    ASSERT_TRUE (png.replaceWithData (data.getData(), data.getSize()));

    // At 64 x 32 each source pixel covers a 32 x 16 block, so (2, 2) falls in red's block and (61,
    // 29) in white's. Samples near the corners stay clear of blended edges.
    juce::Image image (juce::Image::RGB, 64, 32, true);
    loadImageInto (image, nullptr, 0, png.getFullPathName());
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (61, 2), juce::Colour (0xFF00FF00));
    EXPECT_EQ (image.getPixelAt (2, 29), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (61, 29), juce::Colours::white);
}

TEST (PluginImages, WithoutAUsableFileTheDataIsDrawnAtItsOwnSize)
{
    TempFolder temp;
    const auto data = quadrantPng();
    const auto broken = temp.file ("broken.png");
    ASSERT_TRUE (broken.replaceWithText ("not an image"));

    // Three names that must all fall back to the data: an empty name, a path with no file, and a
    // file holding text instead of an image.
    for (const auto& name : { juce::String(), temp.file ("missing.png").getFullPathName(), broken.getFullPathName() })
    {
        SCOPED_TRACE (name);
        // Cleared to black, so pixels the 2 x 2 data does not reach stay black.
        juce::Image image (juce::Image::RGB, 8, 8, true);
        loadImageInto (image, data.getData(), data.getSize(), name);
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::red);
        EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::white);
        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black); // left as the caller cleared it
    }
}

TEST (PluginImages, InvalidDataLeavesTheImageAlone)
{
    // Not cleared at creation. The orange fill gives a known colour that both failed loads must
    // preserve.
    juce::Image image (juce::Image::RGB, 8, 8, false);
    image.clear (image.getBounds(), juce::Colours::orange);
    const char junk[] = "definitely not an image";
    // Junk bytes (including the terminating null counted by sizeof) and then null data of size
    // zero, both with an empty file name, must leave every pixel as it was.
    loadImageInto (image, junk, sizeof (junk), {});
    loadImageInto (image, nullptr, 0, {});
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colours::orange);
}
