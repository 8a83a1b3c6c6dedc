/*
 * Checks that text already entered in a PluginPlainTextEditor takes its colour from the editor's
 * current look-and-feel: first across a switch from a light theme to a dark one, then across a
 * palette change delivered through colourChanged.
 */
#include "gui/PluginLookAndFeel.h"
#include "params/PluginParams.h"
#include "gui/PluginPlainTextEditor.h"
#include "gui/PluginTheme.h"
#include "PluginTestPixels.h"

#include <gtest/gtest.h>

namespace
{

// Only the normal and output colours vary; dark mode stays off, so the theme uses them as given.
void setColours (PluginTheme& theme, uint32_t normal, uint32_t output)
{
    PluginParams params;
    params.setThemeColours ({ 0x3366CC, normal, 0x00AA00, output });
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
    // A large font and wide glyphs give the brightness probes plenty of text pixels to find.
    editor.setFont (juce::Font (30.0f));
    editor.setLookAndFeel (&light.getLookAndFeel (1));
    editor.setText ("MMMM");
    EXPECT_LT (darkestBrightness (editor), 0.2f);

    editor.setLookAndFeel (&dark.getLookAndFeel (1));
    EXPECT_GT (brightestBrightness (editor), 0.9f);
    EXPECT_FALSE (editor.isColourSpecified (juce::TextEditor::textColourId));

    // A palette change reaches the text through colourChanged.
    setColours (dark, 0x101010, 0xFF0000);
    editor.colourChanged();
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), false);
    bool red = false;
    // Stops at the first strongly red pixel, the colour the new output colour should give the
    // text.
    for (int y = 0; y < snapshot.getHeight() && ! red; ++y)
        for (int x = 0; x < snapshot.getWidth() && ! red; ++x)
        {
            const auto p = snapshot.getPixelAt (x, y);
            red = p.getRed() > 200 && p.getGreen() < 60 && p.getBlue() < 60;
        }
    EXPECT_TRUE (red);
    editor.setLookAndFeel (nullptr);
}
