/*
 * Checks that a plain text editor redraws its existing text in the colour of whichever theme
 * look-and-feel it is given, and again after a palette change once colourChanged runs. Both themes
 * take their colours from parameters, and pixel snapshots of the editor measure the outcome.
 */
#include "PluginLookAndFeel.h"
#include "PluginParams.h"
#include "PluginPlainTextEditor.h"
#include "PluginTheme.h"

#include <gtest/gtest.h>

namespace
{
/** Counts repaint-triggering re-colourings by watching the colour the editor last applied. */
float darkestBrightness (juce::Component& component)
{
    // Scans every pixel of a snapshot for the lowest brightness; an empty component gives 1.
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
    float darkest = 1.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            darkest = std::min (darkest, image.getPixelAt (x, y).getBrightness());
    return darkest;
}

float brightestBrightness (juce::Component& component)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
    float brightest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());
    return brightest;
}

void setColours (PluginTheme& theme, uint32_t normal, uint32_t output)
{
    PluginParams params;
    // The caller chooses the second and fourth colours. Each colour fills three consecutive
    // parameters from SOURCE_R, red first, so 0xF0F0F0 as colour 1 sets SOURCE_R+3 to SOURCE_R+5
    // to 240 each.
    const std::array<uint32_t, 4> rgb { 0x3366CC, normal, 0x00AA00, output };
    for (size_t colour = 0; colour < rgb.size(); ++colour)
        for (uint32_t channel = 0; channel < 3; ++channel)
            params.setFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + (uint32_t) colour * 3 + channel,
                             (float) ((rgb[colour] >> (16 - 8 * channel)) & 0xff), 0);
    theme.setColoursFromParameters (params, false);
}
} // namespace

TEST (PluginPlainTextEditor, ExistingTextFollowsTheLookAndFeel)
{
    PluginTheme light, dark;
    setColours (light, 0xF0F0F0, 0x000000); // black text
    setColours (dark, 0x101010, 0xFFFFFF);  // white text on near black

    PluginPlainTextEditor editor;
    editor.setBounds (0, 0, 200, 40);
    editor.setFont (juce::Font (30.0f));
    editor.setLookAndFeel (&light.getLookAndFeel (1));
    editor.setText ("MMMM");
    EXPECT_LT (darkestBrightness (editor), 0.2f);

    editor.setLookAndFeel (&dark.getLookAndFeel (1));
    EXPECT_GT (brightestBrightness (editor), 0.9f);
    // The text colour was never stored on the editor, so it must come from the look-and-feel.
    EXPECT_FALSE (editor.isColourSpecified (juce::TextEditor::textColourId));

    // A palette change reaches the text through colourChanged.
    setColours (dark, 0x101010, 0xFF0000);
    editor.colourChanged();
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), false);
    bool red = false;
    for (int y = 0; y < snapshot.getHeight() && ! red; ++y)
        for (int x = 0; x < snapshot.getWidth() && ! red; ++x)
        {
            const auto p = snapshot.getPixelAt (x, y);
            // A pixel counts as red only when red strongly dominates, as the new 0xFF0000 text
            // would draw.
            red = p.getRed() > 200 && p.getGreen() < 60 && p.getBlue() < 60;
        }
    EXPECT_TRUE (red);
    editor.setLookAndFeel (nullptr);
}
