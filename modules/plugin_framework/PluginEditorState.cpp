/*
 * Saves the editor's width and height as int ValueTree properties without notifying
 * listenerToExclude, and loads them back; a missing or zero property leaves the current size
 * unchanged.
 */
#include "PluginEditorState.h"

void PluginEditorState::saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    tree.setPropertyExcludingListener (listenerToExclude, "editorWidth", (int) editorWidth.load(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, "editorHeight", (int) editorHeight.load(), nullptr);
}

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    if (const int width = tree.getProperty ("editorWidth", 0); width != 0)
        editorWidth = width;

    if (const int height = tree.getProperty ("editorHeight", 0); height != 0)
        editorHeight = height;
}
