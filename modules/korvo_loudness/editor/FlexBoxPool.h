#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class GuiComponentManager;

/** A fixed pool of flex boxes for page layouts, rewound before every page so that a relayout
    allocates no boxes. The pool never grows, so references to its boxes stay valid for its life.
    Message thread only. */
class FlexBoxPool
{
public:
    static constexpr int CAPACITY = 1024;

    FlexBoxPool();

    /** The next box, reset to JUCE's defaults with the given direction. With every box handed
        out, the last box again, neither reset nor counted. */
    juce::FlexBox& add (juce::FlexBox::Direction direction);
    /** A row box holding one item of grow 1 for the component. */
    juce::FlexBox& addRowWithComponent (juce::Component& component);
    /** A row box holding only the manager's group of that name (made on first request). */
    juce::FlexBox& addRowWithGroup (GuiComponentManager& manager, const char* name);

    /** Hands the boxes out again from the first; they keep their memory. */
    void rewind() noexcept { used = 0; }
    int getUsedCount() const noexcept { return used; }

private:
    std::vector<juce::FlexBox> boxes;
    int used = 0;
};
