#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** A text editor that keeps all its text in its look-and-feel's text colour: text typed before a
    theme or colour change takes the new colour too. Message thread. */
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void lookAndFeelChanged() override;
    void colourChanged() override;

private:
    void applyTextColour();

    /** The colour last applied to all text; empty until the first application. */
    std::optional<juce::Colour> appliedTextColour;
};
