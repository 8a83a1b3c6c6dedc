/*
 * Checks that installing the product changes what the framework serves: the name and version text,
 * the state id, the embedded images and typefaces, and the processor that createPluginFilter
 * makes. The fixture installs the product before each test and the test executable's own product
 * afterwards. The factory test has no fixture and does the restoring itself.
 */
#include "TessalyProduct.h"

#include "gui/PluginFonts.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginProduct.h"
#include "util/PluginUtilities.h"

#include "KorvoTestProduct.h"

#include <gtest/gtest.h>

#include <memory>

// createPluginFilter (the product's factory) is declared by juce_audio_processors.h.

namespace
{
/** Runs one test as the real product; the test executable's own product comes back afterwards. */
struct TessalyProductTest : testing::Test
{
    TessalyProductTest() { installTessalyProduct(); }
    ~TessalyProductTest() override { KorvoTestProduct::install(); }
};
} // namespace

TEST_F (TessalyProductTest, NamesAndVersion)
{
    // The product name and version joined with " v".
    EXPECT_EQ (productNameAndVersion(), juce::String ("Korvo Tessaly v6.0.3"));
    EXPECT_STREQ (getPluginProduct().stateId, "KorvoTessaly");
}

TEST_F (TessalyProductTest, EmbeddedTexturesDecodeAtTheirSlotSizes)
{
    // Sizes each embedded texture must decode to; a blob that fails to decode stops the test at
    // the ASSERT.
    const struct { PluginEmbeddedId id; int width, height; } textures[] = {
        { PluginEmbeddedId::BACKGROUND_TEXTURE, 1024, 1024 },
        { PluginEmbeddedId::PANEL_TEXTURE, 1024, 576 },
        { PluginEmbeddedId::METER_TEXTURE, 1024, 1024 },
        { PluginEmbeddedId::SLIDER_TEXTURE, 1024, 1024 },
    };
    for (const auto& t : textures)
    {
        const auto blob = getPluginEmbeddedData (t.id);
        const auto image = juce::ImageFileFormat::loadFrom (blob.data, blob.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), t.width);
        EXPECT_EQ (image.getHeight(), t.height);
    }
}

TEST_F (TessalyProductTest, EmbeddedTypefacesLoad)
{
    // Only name and style are compared, so the 13 px size plays no part.
    const struct { juce::Font font; const char* name; const char* style; } faces[] = {
        { createTextFont (13.0f), "IBM Plex Mono", "SemiBold" },
        { createBoldTextFont (13.0f), "IBM Plex Mono", "Bold" },
        { createIconFont (13.0f), "Material Icons", "Regular" },
        { createTitleFont (13.0f), "Audiowide", "Regular" },
    };
    for (const auto& face : faces)
    {
        EXPECT_EQ (face.font.getTypefaceName(), face.name);
        EXPECT_EQ (face.font.getTypefaceStyle(), face.style) << face.name;
    }
}

TEST (TessalyPluginFactory, CreatesTheProcessorAsTheProduct)
{
    // The test product goes in first, so the checks below show that createPluginFilter installs
    // the real product by itself.
    KorvoTestProduct::install();
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    ASSERT_NE (dynamic_cast<LoudnessAudioProcessor*> (processor.get()), nullptr);
    // The processor's name is the product's state id.
    EXPECT_EQ (processor->getName(), "KorvoTessaly");
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The saved state is XML whose root tag is the state id.
    EXPECT_EQ (xml->getTagName(), "KorvoTessaly");
    // Without a fixture, this test puts the test product back itself.
    KorvoTestProduct::install();
}
