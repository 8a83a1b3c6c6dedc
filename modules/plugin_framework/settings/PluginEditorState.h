#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

/** The saved size of the editor: what a new editor opens with, kept in the processor state as
    "editorWidth" and "editorHeight". */
class PluginEditorState
{
public:
    static constexpr int32_t DEFAULT_EDITOR_WIDTH = 1024;
    static constexpr int32_t DEFAULT_EDITOR_HEIGHT = 576;
    /** The smallest editor (in unit-test mode; 1024 x 576 otherwise) and a bound per side well
        beyond any display, so a saved size outside them is a corrupt one. */
    static constexpr int32_t MIN_EDITOR_WIDTH = 240;
    static constexpr int32_t MIN_EDITOR_HEIGHT = 120;
    static constexpr int32_t MAX_EDITOR_SIDE = 16384;

    virtual ~PluginEditorState() = default;

    /** Writes the two size properties, without calling back listenerToExclude. */
    void saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude = nullptr) const;

    /** Reads the two size properties; a missing or zero value keeps the current one, a value
        outside the editor's limits (negative, too small, too large) gives the default. */
    void loadEditorSize (const juce::ValueTree& tree);

    void setEditorSize (int32_t width, int32_t height) noexcept { editorWidth = width; editorHeight = height; }

    std::atomic<int32_t> editorWidth { DEFAULT_EDITOR_WIDTH };
    std::atomic<int32_t> editorHeight { DEFAULT_EDITOR_HEIGHT };
};
