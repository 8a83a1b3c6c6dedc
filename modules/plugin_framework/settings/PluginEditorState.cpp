#include "settings/PluginEditorState.h"
#include "util/PluginUtilities.h"

#include <cmath>
#include <limits>

void PluginEditorState::saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    tree.setPropertyExcludingListener (listenerToExclude, "editorWidth", (int) editorWidth.load(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, "editorHeight", (int) editorHeight.load(), nullptr);
}

namespace
{
    /** A stored size as an int, saturated instead of overflowing; 0 when it is no number. */
    int32_t sizeFrom (const juce::var& value) noexcept
    {
        return saturatingInt32 ((double) value);
    }
} // namespace

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    if (const auto width = sizeFrom (tree.getProperty ("editorWidth", 0)); width != 0)
        editorWidth = width;

    if (const auto height = sizeFrom (tree.getProperty ("editorHeight", 0)); height != 0)
        editorHeight = height;
}
