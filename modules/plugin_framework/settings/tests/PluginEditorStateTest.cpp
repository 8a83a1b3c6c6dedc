/*
 * Tests how PluginEditorState writes its editor size into a ValueTree and reads it back. A missing
 * or zero value keeps the current size, and a size outside the editor's limits falls back to the
 * default.
 */
#include "settings/PluginEditorState.h"

#include <gtest/gtest.h>

TEST (PluginEditorState, SizeRoundTripsAndMissingOrZeroKeepsTheCurrent)
{
    PluginEditorState saved;
    saved.setEditorSize (1280, 720);
    juce::ValueTree tree ("KorvoTessaly");
    saved.saveEditorSize (tree);
    EXPECT_EQ ((int) tree["editorWidth"], 1280);
    EXPECT_EQ ((int) tree["editorHeight"], 720);

    PluginEditorState restored;
    // A fresh state holds the default of 1024 x 576 before anything is loaded.
    EXPECT_EQ (restored.editorWidth.load(), 1024);
    EXPECT_EQ (restored.editorHeight.load(), 576);
    restored.loadEditorSize (tree);
    EXPECT_EQ (restored.editorWidth.load(), 1280);
    EXPECT_EQ (restored.editorHeight.load(), 720);

    juce::ValueTree partial ("KorvoTessaly");
    // A width of 0 counts as missing, so only the height changes, giving 1280 x 600.
    partial.setProperty ("editorWidth", 0, nullptr);
    partial.setProperty ("editorHeight", 600, nullptr);
    restored.loadEditorSize (partial);
    EXPECT_EQ (restored.editorWidth.load(), 1280);
    EXPECT_EQ (restored.editorHeight.load(), 600);
}

TEST (PluginEditorState, SizesOutsideTheEditorsLimitsGiveTheDefault)
{
    // The rows put the accepted range at 240 x 120 up to 16384 x 16384. One step outside it, a
    // negative value, or text such as "1e300" that reads as a huge number gives 1024 x 576.
    const struct { juce::var width, height; int32_t expectedWidth, expectedHeight; } cases[] = {
        { -800, -600, 1024, 576 },
        { 239, 119, 1024, 576 },
        { 240, 120, 240, 120 },
        { 16384, 16384, 16384, 16384 },
        { 16385, "1e300", 1024, 576 },
        { "-2147483648", "1e-2147483649", 1024, 1280 },   // a height that reads as 0 keeps the current one
    };

    for (const auto& c : cases)
    {
        PluginEditorState state;
        // Starting from 1600 x 1280 keeps the start size apart from both the default and the
        // expected values.
        state.setEditorSize (1600, 1280);
        juce::ValueTree tree ("KorvoTessaly");
        tree.setProperty ("editorWidth", c.width, nullptr);
        tree.setProperty ("editorHeight", c.height, nullptr);
        state.loadEditorSize (tree);
        EXPECT_EQ (state.editorWidth.load(), c.expectedWidth) << c.width.toString();
        EXPECT_EQ (state.editorHeight.load(), c.expectedHeight) << c.height.toString();
    }
}
