/*
 * Checks that the installed PluginProduct decides the name-and-version text, the settings folder
 * under the test home and what getPluginEmbeddedData returns, for a product with an embedded-data
 * lookup and for one without. Each test installs its product through ScopedProduct, and the
 * destructor installs the test executable's product again, so later tests see that product.
 */
#include "settings/PluginGlobals.h"
#include "util/PluginProduct.h"
#include "util/PluginUtilities.h"

#include "KorvoTestHome.h"
#include "KorvoTestProduct.h"

#include <gtest/gtest.h>

namespace
{
// Answers only for ICON_TYPEFACE. Every other id gets a default blob, which the tests expect to
// have null data and size zero.
PluginEmbeddedBlob onlyAnIconFont (PluginEmbeddedId id) noexcept
{
    static const char bytes[] = "icon";
    return id == PluginEmbeddedId::ICON_TYPEFACE ? PluginEmbeddedBlob { bytes, sizeof (bytes) } : PluginEmbeddedBlob {};
}

/** Installs another product for one test and puts the test executable's own back afterwards. */
struct ScopedProduct
{
    explicit ScopedProduct (const PluginProduct& product) { installPluginProduct (product); }
    // Reinstalls the test executable's own product rather than whatever was active before, so
    // nesting two of these would not restore the outer one.
    ~ScopedProduct() { KorvoTestProduct::install(); }
};
} // namespace

TEST (PluginProduct, TheInstalledProductNamesTheSettingsAndSuppliesTheEmbeddedFiles)
{
    static const PluginProduct other { "Acme Scope", "AcmeScope", "2.0.1", "Acme", "Scope", onlyAnIconFont };
    KorvoTestHome home;
    ScopedProduct scoped (other);

    EXPECT_EQ (productNameAndVersion(), juce::String ("Acme Scope v2.0.1"));
    EXPECT_EQ (PluginGlobals::getSettingsFolder(), home.getFolder().getChildFile (".config/Acme Scope"));
    // sizeof counts the array's terminating zero, so the four letters give a size of 5.
    EXPECT_EQ (getPluginEmbeddedData (PluginEmbeddedId::ICON_TYPEFACE).size, 5u);
    EXPECT_EQ (getPluginEmbeddedData (PluginEmbeddedId::PANEL_TEXTURE).data, nullptr);
}

TEST (PluginProduct, AProductWithoutEmbeddedFilesGivesEmptyBlobs)
{
    // A null lookup function stands for a product without embedded files.
    static const PluginProduct bare { "Bare", "Bare", "1.0.0", "Maker", "Bare", nullptr };
    ScopedProduct scoped (bare);

    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::TEXT_TYPEFACE);
    EXPECT_EQ (blob.data, nullptr);
    EXPECT_EQ (blob.size, 0u);
}
