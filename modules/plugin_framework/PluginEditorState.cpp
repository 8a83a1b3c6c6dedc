#include "PluginEditorState.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier editorWidthId ("editorWidth");
const juce::Identifier editorHeightId ("editorHeight");

/** A stored size, or 0 when it is missing or no positive int. */
int32_t sizeFrom (const juce::var& value) noexcept
{
    const auto number = (double) value;
    if (! (number >= 1.0))
        return 0;
    return number >= (double) std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : (int32_t) number;
}
} // namespace

void PluginEditorState::saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    if (! tree.isValid())
        return;
    tree.setPropertyExcludingListener (listenerToExclude, editorWidthId, (int) getEditorWidth(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, editorHeightId, (int) getEditorHeight(), nullptr);
}

void PluginEditorState::loadEditorSize (const juce::ValueTree& tree)
{
    if (const auto width = sizeFrom (tree.getProperty (editorWidthId)); width != 0)
        editorWidth = width;
    if (const auto height = sizeFrom (tree.getProperty (editorHeightId)); height != 0)
        editorHeight = height;
}
