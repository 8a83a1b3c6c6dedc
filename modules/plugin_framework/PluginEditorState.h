#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

/** The saved editor size of a processor: written by the editor when it is resized, saved and
    restored with the processor's state as "editorWidth" and "editorHeight". */
class PluginEditorState
{
public:
    static constexpr int32_t DEFAULT_EDITOR_WIDTH = 1024;
    static constexpr int32_t DEFAULT_EDITOR_HEIGHT = 576;

    virtual ~PluginEditorState() = default;

    /** Writes the size into a valid tree, without notifying listenerToExclude. */
    void saveEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude = nullptr) const;
    /** Reads the size back; a missing, zero or negative value keeps the current one. */
    void loadEditorSize (const juce::ValueTree& tree);

    int32_t getEditorWidth() const noexcept { return editorWidth.load(); }
    int32_t getEditorHeight() const noexcept { return editorHeight.load(); }
    void setEditorSize (int32_t width, int32_t height) noexcept { editorWidth = width; editorHeight = height; }

private:
    std::atomic<int32_t> editorWidth { DEFAULT_EDITOR_WIDTH };
    std::atomic<int32_t> editorHeight { DEFAULT_EDITOR_HEIGHT };
};
