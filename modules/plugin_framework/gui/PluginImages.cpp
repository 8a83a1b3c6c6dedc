/*
 * Paints into an image that already exists, preferring an image file on disk over embedded encoded
 * bytes. The image is never resized or cleared first.
 */
#include "gui/PluginImages.h"

void loadImageInto (juce::Image& image, const void* data, size_t dataSize, const juce::String& fileName)
{
    if (! image.isValid())
        return;

    juce::Graphics g (image);

    if (fileName.isNotEmpty())
    {
        // A relative name is resolved against the process's current working directory, so the
        // result depends on where the host was started.
        const juce::File file (juce::File::isAbsolutePath (fileName) ? juce::File (fileName)
                                                                      : juce::File::getCurrentWorkingDirectory().getChildFile (fileName));
        if (const auto fromFile = juce::ImageFileFormat::loadFrom (file); fromFile.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // stretchToFit distorts the file to the image's size, so a 64 by 32 file fills a 128
            // by 128 image.
            g.drawImage (fromFile, juce::Rectangle<float> (0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight()),
                         juce::RectanglePlacement::stretchToFit);
            return;
        }
    }

    if (data == nullptr || dataSize == 0)
        return;

    // Drawn at its own size: larger data is clipped, and smaller data leaves the rest of the image
    // untouched.
    if (const auto embedded = juce::ImageFileFormat::loadFrom (data, dataSize); embedded.isValid())
        g.drawImageAt (embedded, 0, 0);
}
