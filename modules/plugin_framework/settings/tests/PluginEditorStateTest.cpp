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
    EXPECT_EQ (restored.editorWidth.load(), 1024);
    EXPECT_EQ (restored.editorHeight.load(), 576);
    restored.loadEditorSize (tree);
    EXPECT_EQ (restored.editorWidth.load(), 1280);
    EXPECT_EQ (restored.editorHeight.load(), 720);

    juce::ValueTree partial ("KorvoTessaly");
    partial.setProperty ("editorWidth", 0, nullptr);
    partial.setProperty ("editorHeight", 600, nullptr);
    restored.loadEditorSize (partial);
    EXPECT_EQ (restored.editorWidth.load(), 1280);
    EXPECT_EQ (restored.editorHeight.load(), 600);
}
