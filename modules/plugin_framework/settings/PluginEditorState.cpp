/*
 * Stores the editor's width and height as ValueTree properties and restores them, checking each
 * restored side against the class's limits.
 */
#include "settings/PluginEditorState.h"
#include "util/PluginUtilities.h"

#include <cmath>
#include <limits>

void PluginEditorState::saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    // The atomics are read separately, so a resize between the two loads can pair sides from
    // different sizes.
    tree.setPropertyExcludingListener (listenerToExclude, "editorWidth", (int) editorWidth.load(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, "editorHeight", (int) editorHeight.load(), nullptr);
}

namespace
{
    /** A stored size as an int, saturated instead of overflowing; 0 when it is no number. */
    int32_t sizeFrom (const juce::var& value) noexcept
    {
        return saturatingInt32 (varToDouble (value));
    }

    void loadSide (std::atomic<int32_t>& side, const juce::var& value, int32_t smallest, int32_t fallback) noexcept
    {
        // Zero, as from a missing property, keeps the current side. A side of 100 wide (below
        // 240), 20000 (above 16384) or -5 gives the default 1024; a side of 800 is kept.
        if (const auto size = sizeFrom (value); size != 0)
            side = size >= smallest && size <= PluginEditorState::MAX_EDITOR_SIDE ? size : fallback;
    }
} // namespace

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    // The 0 default makes a missing property leave the current size.
    loadSide (editorWidth, tree.getProperty ("editorWidth", 0), MIN_EDITOR_WIDTH, DEFAULT_EDITOR_WIDTH);
    loadSide (editorHeight, tree.getProperty ("editorHeight", 0), MIN_EDITOR_HEIGHT, DEFAULT_EDITOR_HEIGHT);
}
