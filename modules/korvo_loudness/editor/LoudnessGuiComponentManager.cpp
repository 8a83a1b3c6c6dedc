/*
 * Styles new components with the theme that the observer base provides, and falls back to the base
 * manager when no theme is known. Groups and group dividers get look-and-feel style 1 and
 * hyperlinks style 3. List boxes get theme colours and then style 3.
 */
#include "editor/LoudnessGuiComponentManager.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"

LoudnessGuiComponentManager::LoudnessGuiComponentManager (const char* observerName)
    : LoudnessInterfaceObserver (observerName)
{
}

LoudnessGuiComponentManager::~LoudnessGuiComponentManager() = default;

juce::Font LoudnessGuiComponentManager::getDefaultFont()
{
    return theme != nullptr ? theme->getFont (13.0f) : GuiComponentManager::getDefaultFont();
}

void LoudnessGuiComponentManager::styleComponent (juce::Component& component, int kind)
{
    // Without a theme every kind is left as the base created it, so this method can run safely
    // before the theme arrives.
    if (theme == nullptr)
        return;

    const auto apply = [&] (int style)
    {
        auto& lf = theme->getLookAndFeel (style);
        theme->applyLookAndFeel (&component, lf, style, lf.changeCounter);
    };

    switch (kind)
    {
        case STYLE_GROUP:
        case STYLE_GROUP_DIVIDER:
            apply (1);
            break;
        case STYLE_HYPERLINK:
            apply (3);
            break;
        case STYLE_LIST_BOX:
            component.setColour (juce::ListBox::outlineColourId, theme->getColour (PluginTheme::COLOUR_OUTPUT));
            component.setColour (juce::ListBox::textColourId, theme->getColour (PluginTheme::COLOUR_OUTPUT));
            // The background is the normal colour at 60% opacity, so the list box's parent shows
            // through it.
            component.setColour (juce::ListBox::backgroundColourId, theme->getColour (PluginTheme::COLOUR_NORMAL).withAlpha (0.6f));
            apply (3);
            break;
        default:
            break;
    }
}
