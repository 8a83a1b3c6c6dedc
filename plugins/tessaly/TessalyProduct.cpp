/*
 * Builds the product record the framework serves: the product's names, version, state id, web site
 * and update origin, plus a lookup that hands out embedded typeface and texture bytes by id. The
 * record is installed once while the library loads, through a namespace-scope initializer, and
 * again on every call of installTessalyProduct, each time by passing the same record to
 * installPluginProduct.
 */
#include "TessalyProduct.h"

#include "util/PluginProduct.h"

#include <TessalyBinaryData.h>

namespace
{
PluginEmbeddedBlob getTessalyEmbeddedData (PluginEmbeddedId id) noexcept
{
    using namespace TessalyBinaryData;
    // Each id with a case returns its embedded bytes and their size, converted to size_t.
    switch (id)
    {
        case PluginEmbeddedId::TEXT_TYPEFACE:      return { IBMPlexMonoSemiBold_ttf, (size_t) IBMPlexMonoSemiBold_ttfSize };
        case PluginEmbeddedId::BOLD_TEXT_TYPEFACE: return { IBMPlexMonoBold_ttf, (size_t) IBMPlexMonoBold_ttfSize };
        case PluginEmbeddedId::ICON_TYPEFACE:      return { MaterialIconsRegular_ttf, (size_t) MaterialIconsRegular_ttfSize };
        case PluginEmbeddedId::TITLE_TYPEFACE:     return { AudiowideRegular_ttf, (size_t) AudiowideRegular_ttfSize };
        case PluginEmbeddedId::BACKGROUND_TEXTURE: return { background_jpg, (size_t) background_jpgSize };
        case PluginEmbeddedId::PANEL_TEXTURE:      return { panel_jpg, (size_t) panel_jpgSize };
        case PluginEmbeddedId::METER_TEXTURE:      return { meter_jpg, (size_t) meter_jpgSize };
        case PluginEmbeddedId::SLIDER_TEXTURE:     return { slider_jpg, (size_t) slider_jpgSize };
        case PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE:
            return { NotoSansMonoGreekSemiBold_ttf, (size_t) NotoSansMonoGreekSemiBold_ttfSize };
        case PluginEmbeddedId::BOLD_TEXT_FALLBACK_TYPEFACE:
            return { NotoSansMonoGreekBold_ttf, (size_t) NotoSansMonoGreekBold_ttfSize };
    }
    // Any id without a case gets a default-built blob.
    return {};
}

const PluginProduct tessalyProduct {
    TessalyProduct::productName, TessalyProduct::stateId, TessalyProduct::version, TessalyProduct::maker, TessalyProduct::shortName,
    getTessalyEmbeddedData, TessalyProduct::webSite, TessalyProduct::updateServiceOrigin
};

// Installed as soon as the plug-in library or the program is loaded, before any host call.
const bool installedAtLoad = (installTessalyProduct(), true);
} // namespace

// Can be called any number of times; the tests call it to switch back from another installed
// product.
void installTessalyProduct() noexcept
{
    installPluginProduct (tessalyProduct);
}
