/*
 * Holds the installed product in an atomic pointer and falls back to a default-constructed neutral
 * product. Embedded data is looked up through the installed product's provider.
 */
#include "util/PluginProduct.h"

#include <atomic>

namespace
{
const PluginProduct neutralProduct;
std::atomic<const PluginProduct*> installedProduct { nullptr };
} // namespace

void installPluginProduct (const PluginProduct& product) noexcept
{
    // The release store pairs with the acquire load below, so the product's fields are visible to
    // readers.
    installedProduct.store (&product, std::memory_order_release);
}

const PluginProduct& getPluginProduct() noexcept
{
    const auto* product = installedProduct.load (std::memory_order_acquire);
    return product != nullptr ? *product : neutralProduct;
}

PluginEmbeddedBlob getPluginEmbeddedData (PluginEmbeddedId id) noexcept
{
    const auto provider = getPluginProduct().embeddedData;
    return provider != nullptr ? provider (id) : PluginEmbeddedBlob {};
}
