#include "editor/FlexBoxPool.h"

#include "editor/GuiComponentManager.h"

FlexBoxPool::FlexBoxPool() : boxes ((size_t) CAPACITY) {}

juce::FlexBox& FlexBoxPool::add (juce::FlexBox::Direction direction)
{
    juce::FlexBox* next = nullptr;
    if (used < CAPACITY)
    {
        next = &boxes[(size_t) used++];
    }
    else
    {
        // No page of the product comes near the pool's size: this is a layout fault.
        jassertfalse;
        ++overflows;
        if (spareUsed == spares.size())
            spares.emplace_back();
        next = &spares[spareUsed++];
    }

    auto& box = *next;
    // The items keep their capacity: clearing them frees nothing.
    box.items.clearQuick();
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    box.flexDirection = direction;
    return box;
}

juce::FlexBox& FlexBoxPool::addRowWithComponent (juce::Component& component)
{
    auto& box = add (juce::FlexBox::Direction::row);
    box.items.add (juce::FlexItem (component).withFlex (1.0f));
    return box;
}

juce::FlexBox& FlexBoxPool::addRowWithGroup (GuiComponentManager& manager, const char* name)
{
    return addRowWithComponent (*manager.getGroup (name));
}
