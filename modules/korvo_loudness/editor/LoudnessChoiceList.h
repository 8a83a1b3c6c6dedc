#pragma once

#include <juce_core/juce_core.h>

/** What the combo box of one int (choice) parameter lists: the item at position i stands for the
    value i (an empty text leaves its position without an item), the text to show while nothing is
    selected (empty: the combo keeps its own), and whether the combo is drawn highlighted. */
struct LoudnessChoiceList
{
    juce::StringArray items;
    juce::String emptyText;
    bool highlight = false;
};

/** The choice list of an int parameter: texts of its own, or its choice labels with a prefix,
    or no items for the parameters whose combo lists the numbers of their host range. An index
    outside the int table gives an empty list. Texts are UTF-8. Any thread. */
LoudnessChoiceList buildChoiceList (int index);
