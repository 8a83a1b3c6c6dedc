/*
 * Shows a dialog for choosing the export folder and the file-name pattern of a batch export. It
 * starts with the engine's current folder and pattern. The folder is only set through Browse,
 * which opens an asynchronous folder chooser. OK stores both values in the engine and closes the
 * surrounding dialog window with result 1, and Cancel closes it with 0. Reset stores the default
 * pattern in the engine at once. resized lays the controls out as flex rows inside one column.
 */
#include "audiofile/LoudnessAudioFileExportDialog.h"

#include "audiofile/LoudnessAudioFileExport.h"
#include "engine/Loudness.h"

namespace
{
    // Every row is ROW_HEIGHT tall, labels and buttons take FIXED_WIDTH, and GAP spaces the rows
    // and the pattern row's label from its editor.
    constexpr int ROW_HEIGHT = 22;
    constexpr int FIXED_WIDTH = 120;
    constexpr float GAP = 8.0f;
} // namespace

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog (Loudness& e) : engine (e)
{
    directoryLabel.setText ("Export Directory:", juce::dontSendNotification);
    patternLabel.setText ("Filename Pattern:", juce::dontSendNotification);
    noteLabel.setText ("Note: Enter %filename% for input filename", juce::dontSendNotification);

    // Read-only so the folder comes only from Browse; OK reads back whatever text it holds.
    directoryEditor.setReadOnly (true);
    directoryEditor.setText (engine.getExportDirectory(), true);
    patternEditor.setText (engine.exportPattern, true);

    // Each button gets its text and this dialog as listener; buttonClicked tells them apart by
    // address.
    const std::pair<juce::TextButton*, const char*> buttons[] {
        { &browseButton, "Browse..." }, { &resetButton, "Reset" }, { &okButton, "OK" }, { &cancelButton, "Cancel" }
    };
    for (const auto& [button, text] : buttons)
    {
        button->setButtonText (text);
        button->addListener (this);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &directoryLabel, &patternLabel, &directoryEditor, &patternEditor,
                                                                 &noteLabel, &browseButton, &resetButton, &okButton, &cancelButton })
        addAndMakeVisible (child);

    setSize (600, 140);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog() = default;

void LoudnessAudioFileExportDialog::resized()
{
    using Item = juce::FlexItem;
    const auto fixed = [] (juce::Component& c) { return Item (c).withWidth ((float) FIXED_WIDTH); };
    const auto flexible = [] (juce::Component& c) { return Item (c).withFlex (1.0f); };

    juce::FlexBox directoryRow, patternRow, noteRow, buttonRow;
    directoryRow.items = { fixed (directoryLabel), flexible (directoryEditor), fixed (browseButton) };
    patternRow.items = { fixed (patternLabel), Item().withWidth (GAP), flexible (patternEditor), fixed (resetButton) };
    // Empty items of the fixed width on both sides keep the note between the label column and the
    // button column.
    noteRow.items = { Item().withWidth ((float) FIXED_WIDTH), flexible (noteLabel), Item().withWidth ((float) FIXED_WIDTH) };
    buttonRow.items = { Item().withFlex (1.0f), fixed (okButton), fixed (cancelButton) };

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    // With 140 pixels less 10 on each side, the four rows and two gaps take 104 of 120, so the
    // flexible spacer takes 16 and pushes the buttons to the bottom.
    column.items = { Item (directoryRow).withHeight ((float) ROW_HEIGHT), Item().withHeight (GAP),
                     Item (patternRow).withHeight ((float) ROW_HEIGHT), Item().withHeight (GAP),
                     Item (noteRow).withHeight ((float) ROW_HEIGHT), Item().withFlex (1.0f),
                     Item (buttonRow).withHeight ((float) ROW_HEIGHT) };
    column.performLayout (getLocalBounds().reduced (10));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Select export directory...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*", true);
        // The chooser answers later; if the dialog is gone by then, the pointer is null and
        // nothing is touched.
        juce::Component::SafePointer<LoudnessAudioFileExportDialog> safeThis (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& chosen)
        {
            // A cancelled chooser gives an empty File, which leaves the folder text unchanged.
            if (safeThis != nullptr && chosen.getResult() != juce::File())
                safeThis->directoryEditor.setText (chosen.getResult().getFullPathName(), true);
        });
    }
    else if (button == &resetButton)
    {
        // Stored at once, not on OK, so a later Cancel keeps the default pattern in the engine.
        engine.setExportPattern (LoudnessAudioFileExport::DEFAULT_PATTERN);
        patternEditor.setText (LoudnessAudioFileExport::DEFAULT_PATTERN, true);
    }
    else if (button == &okButton)
    {
        engine.exchangeExportDirectory (directoryEditor.getText());
        engine.setExportPattern (patternEditor.getText());
        closeWith (1);
    }
    else if (button == &cancelButton)
    {
        closeWith (0);
    }
}

void LoudnessAudioFileExportDialog::closeWith (int result)
{
    // Without a DialogWindow among the parents, closing does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
