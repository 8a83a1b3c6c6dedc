/*
 * Supplies the embedded resources of the test product. The typefaces come from the arrays in
 * KorvoTestData, and the four texture slots are JPEG grey gradients generated once each on first
 * request. install() registers a PluginProduct that carries getTestEmbeddedData as its resource
 * lookup.
 */
#include "KorvoTestProduct.h"

#include "util/PluginProduct.h"

#include <KorvoTestData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <mutex>

namespace
{
/** A smooth grey gradient at one texture slot's size, encoded once per process on first use. */
PluginEmbeddedBlob generatedTexture (PluginEmbeddedId id, int width, int height)
{
    // There is one buffer and one once_flag per texture slot. The index is the id's distance from
    // BACKGROUND_TEXTURE, so the four texture ids must follow it consecutively for the index to
    // stay within 0..3.
    static std::array<juce::MemoryBlock, 4> encoded;
    static std::array<std::once_flag, 4> once;
    const auto index = (size_t) id - (size_t) PluginEmbeddedId::BACKGROUND_TEXTURE;

    std::call_once (once[index], [&]
    {
        // The grey level follows (x + y) % 256, ranging from 0.25 to 0.75. For example, pixel (10,
        // 5) gives 0.25 + 0.5 * 15 / 255, about 0.279.
        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour::greyLevel (0.25f + 0.5f * (float) ((x + y) % 256) / 255.0f));

        // The stream writes into the static block, which outlives every call, so the pointer in
        // the returned blob stays valid for the whole process.
        juce::MemoryOutputStream stream (encoded[index], false);
        juce::JPEGImageFormat jpeg;
        jpeg.writeImageToStream (image, stream);
    });
    // Width and height matter only on a slot's first request; later calls return the stored
    // encoding.
    return { encoded[index].getData(), encoded[index].getSize() };
}

PluginEmbeddedBlob getTestEmbeddedData (PluginEmbeddedId id) noexcept
{
    using namespace KorvoTestData;
    switch (id)
    {
        case PluginEmbeddedId::TEXT_TYPEFACE:      return { IBMPlexMonoSemiBold_ttf, (size_t) IBMPlexMonoSemiBold_ttfSize };
        case PluginEmbeddedId::BOLD_TEXT_TYPEFACE: return { IBMPlexMonoBold_ttf, (size_t) IBMPlexMonoBold_ttfSize };
        case PluginEmbeddedId::ICON_TYPEFACE:      return { MaterialIconsRegular_ttf, (size_t) MaterialIconsRegular_ttfSize };
        case PluginEmbeddedId::TITLE_TYPEFACE:     return { AudiowideRegular_ttf, (size_t) AudiowideRegular_ttfSize };
        case PluginEmbeddedId::BACKGROUND_TEXTURE: return generatedTexture (id, 1024, 1024);
        case PluginEmbeddedId::PANEL_TEXTURE:      return generatedTexture (id, 1024, 576);
        case PluginEmbeddedId::METER_TEXTURE:      return generatedTexture (id, 1024, 1024);
        case PluginEmbeddedId::SLIDER_TEXTURE:     return generatedTexture (id, 1024, 1024);
        case PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE:
            return { NotoSansMonoGreekSemiBold_ttf, (size_t) NotoSansMonoGreekSemiBold_ttfSize };
        case PluginEmbeddedId::BOLD_TEXT_FALLBACK_TYPEFACE:
            return { NotoSansMonoGreekBold_ttf, (size_t) NotoSansMonoGreekBold_ttfSize };
    }
    // Any id not handled by the switch yields an empty blob.
    return {};
}

const PluginProduct testProduct {
    KorvoTestProduct::name, KorvoTestProduct::stateId, KorvoTestProduct::version, "Korvo", "Testbench",
    getTestEmbeddedData, "https://korvo-audio.example/testbench", "https://korvo-audio.example"
};
} // namespace

void KorvoTestProduct::install() noexcept
{
    installPluginProduct (testProduct);
}
