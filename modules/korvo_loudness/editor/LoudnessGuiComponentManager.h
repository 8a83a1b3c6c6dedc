#pragma once

#include "editor/GuiComponentManager.h"
#include "interfaces/LoudnessInterfaceObserver.h"

/** The component manager of the product's pages: knows the theme through the observer
    machinery, and gives new components the theme's font and look-and-feel by kind (groups and
    group dividers style 1, hyperlinks style 3, list boxes the theme's colours and style 3).
    Message thread only. */
class LoudnessGuiComponentManager : public LoudnessInterfaceObserver,
                                    public GuiComponentManager
{
public:
    explicit LoudnessGuiComponentManager (const char* observerName = "LoudnessGuiComponentManager");
    ~LoudnessGuiComponentManager() override;

    /** The theme's text font of height 13; the base font while no theme is known. */
    juce::Font getDefaultFont() override;
    void styleComponent (juce::Component& component, int kind) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponentManager)
};
