#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fills an existing image: from the image file when fileName is not empty and the file loads
    (stretched over the whole image, high resampling quality), otherwise from the encoded image
    data (drawn at its own size at the top-left corner). When neither loads the image is left as
    it was. Any thread; the image must not be drawn elsewhere meanwhile. */
void loadImageInto (juce::Image& image, const void* data, size_t dataSize, const juce::String& fileName);
