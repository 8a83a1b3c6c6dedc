#pragma once

#include "gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Loudness;

/** The "Batch Export" dialog: the export folder (read-only, chosen with "Browse...") and the
    file-name pattern, in which "%filename%" stands for each input's name. "OK" stores both in
    the engine's global settings and closes the enclosing dialog window with 1, "Cancel" with 0;
    "Reset" puts the default pattern back at once. 600 by 140 pixels. Message thread. */
class LoudnessAudioFileExportDialog : public juce::Component,
                                      public juce::Button::Listener
{
public:
    explicit LoudnessAudioFileExportDialog (Loudness& engine);
    ~LoudnessAudioFileExportDialog() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    PluginPlainTextEditor& getDirectoryEditor() noexcept { return directoryEditor; }
    PluginPlainTextEditor& getPatternEditor() noexcept { return patternEditor; }
    juce::Button& getBrowseButton() noexcept { return browseButton; }
    juce::Button& getResetButton() noexcept { return resetButton; }
    juce::Button& getOkButton() noexcept { return okButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }

private:
    void closeWith (int result);

    Loudness& engine;
    juce::Label directoryLabel, patternLabel;
    PluginPlainTextEditor directoryEditor, patternEditor;
    juce::Label noteLabel;
    juce::TextButton browseButton, resetButton, okButton, cancelButton;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioFileExportDialog)
};
