#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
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

    /** The next box, reset to JUCE's defaults with the given direction. A page that needs more
        boxes than the pool holds gets spare boxes made for it (counted in getOverflowCount, and
        an assertion in debug builds): handing a box out twice could make it its own child,
        which lays out forever. */
    juce::FlexBox& add (juce::FlexBox::Direction direction);
    /** A row box holding one item of grow 1 for the component. */
    juce::FlexBox& addRowWithComponent (juce::Component& component);
    /** A row box holding only the manager's group of that name (made on first request). */
    juce::FlexBox& addRowWithGroup (GuiComponentManager& manager, const char* name);

    /** Hands the boxes out again from the first; they keep their memory. */
    void rewind() noexcept
    {
        used = 0;
        spareUsed = 0;
    }
    int getUsedCount() const noexcept { return used; }
    /** Boxes handed out beyond the pool since it was made. */
    int getOverflowCount() const noexcept { return overflows; }

private:
    std::vector<juce::FlexBox> boxes;
    /** Made only when a page outgrows the pool; kept, so their references stay valid. */
    std::deque<juce::FlexBox> spares;
    size_t spareUsed = 0;
    int used = 0;
    int overflows = 0;
};
