#include "gui/PluginPlainTextEditor.h"

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    applyTextColour();
}

void PluginPlainTextEditor::colourChanged()
{
    applyTextColour();
}

void PluginPlainTextEditor::applyTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId);
    if (appliedTextColour == colour)
        return;

    // Remembered first and applied without pinning the colour on the component, so that the
    // look-and-feel's colour keeps ruling and the re-colouring does not call back here.
    appliedTextColour = colour;
    applyColourToAllText (colour, false);
    repaint();
}
