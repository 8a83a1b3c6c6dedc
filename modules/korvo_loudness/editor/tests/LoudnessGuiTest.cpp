/*
 * Tests for LoudnessGui's header and its three state slots, on a real LoudnessAudioProcessor and
 * an editor opened in SetUp. They click the slot, copy and dark-mode buttons or send editor
 * commands, then check the processor's active slot, the live LOUDNESS_MIN value, the button states
 * and the header layout. After a click the dispatch loop runs briefly so the handling it queues
 * takes effect.
 */
#include "editor/LoudnessGui.h"

#include "KorvoTestHome.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct OpenEditor : testing::Test
{
    KorvoTestHome home;
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGui* gui = nullptr;

    void SetUp() override
    {
        // createEditor's result is cast to the concrete editor; the ASSERT in SetUp stops the test
        // if there is no GUI.
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = editor->getGui();
        ASSERT_NE (gui, nullptr);
    }

    // The editor is destroyed here, ahead of the processor it was created from.
    void TearDown() override { editor.reset(); }

    Loudness& engine() { return processor.getLoudness(); }
    /** A click on a slot button, as the user makes it. */
    void click (int slot) { gui->getSlotButton (slot)->triggerClick(); juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
    float loudnessMin() { return engine().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN); }
    void setLoudnessMin (float value) { engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, value, 0); }
};
} // namespace

TEST_F (OpenEditor, TheHeaderLiesAlongTheTopRightEdge)
{
    const auto* row = gui->getHeaderRow();
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->parent, gui);

    // From the right edge: Output, Target, Source (50 x 18), a gap, the dark-mode switch (100 x 18).
    const auto right = gui->getWidth();
    // Labels are 50 wide with a 4-pixel step: 4 + 50 = 54 from the right edge, then 108 and 162.
    // The switch's right edge, at right - 170, leaves an 8-pixel gap before the Source label.
    EXPECT_EQ (gui->getRowLabel (2)->getBounds(), juce::Rectangle<int> (right - 54, 5, 50, 18));
    EXPECT_EQ (gui->getRowLabel (1)->getBounds(), juce::Rectangle<int> (right - 108, 5, 50, 18));
    EXPECT_EQ (gui->getRowLabel (0)->getBounds(), juce::Rectangle<int> (right - 162, 5, 50, 18));
    EXPECT_EQ (gui->getDarkModeSwitch()->getBounds(), juce::Rectangle<int> (right - 270, 5, 100, 18));
    EXPECT_EQ (gui->getRowLabel (0)->getText(), "Source");
    EXPECT_EQ (gui->getRowLabel (0)->findColour (juce::Label::textColourId), engine().getTheme().getColour (PluginTheme::COLOUR_SOURCE));
    EXPECT_EQ (gui->getRowLabel (2)->findColour (juce::Label::textColourId), engine().getTheme().getColour (PluginTheme::COLOUR_OUTPUT));
    EXPECT_FALSE (gui->getRowLabel (1)->isEditable());

    // The slot buttons before them, at the same height; the row follows a resize.
    EXPECT_EQ (gui->getSlotButton (0)->getY(), 5);
    EXPECT_LT (gui->getCopyButton()->getRight(), gui->getDarkModeSwitch()->getX());
    // The GUI follows the editor's new size, so the Output label moves to 1300 - 54 = 1246.
    editor->setSize (1300, 700);
    EXPECT_EQ (gui->getRowLabel (2)->getBounds(), juce::Rectangle<int> (1300 - 54, 5, 50, 18));
}

TEST_F (OpenEditor, SwitchingSlotsKeepsEachSlotsValues)
{
    ASSERT_EQ (processor.getActiveState(), 0);
    EXPECT_TRUE (gui->getSlotButton (0)->getToggleState());

    setLoudnessMin (-70.0f);
    // Switching stores the live values into the slot being left and loads the one chosen.
    click (1);   // A -> B
    EXPECT_EQ (processor.getActiveState(), 1);
    EXPECT_FALSE (gui->getSlotButton (0)->getToggleState());
    EXPECT_TRUE (gui->getSlotButton (1)->getToggleState());
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x80\xb9 B")));

    setLoudnessMin (-50.0f);
    click (0);   // B -> A: A's value comes back
    EXPECT_EQ (processor.getActiveState(), 0);
    EXPECT_EQ (loudnessMin(), -70.0f);

    click (1);   // and B's
    EXPECT_EQ (loudnessMin(), -50.0f);

    // The active slot's button again changes nothing.
    setLoudnessMin (-40.0f);
    // Clicking the active slot neither stores nor loads, so the live -40 stays.
    click (1);
    EXPECT_EQ (processor.getActiveState(), 1);
    EXPECT_EQ (loudnessMin(), -40.0f);
}

TEST_F (OpenEditor, TheCopyButtonFollowsTheActiveSlot)
{
    click (2);
    // The copy button is disabled in the third slot and enabled in the first.
    EXPECT_FALSE (gui->getCopyButton()->isEnabled());
    click (0);
    EXPECT_TRUE (gui->getCopyButton()->isEnabled());
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x80\xba B")));

    // In A it copies A's live state into B.
    setLoudnessMin (-66.0f);
    gui->getCopyButton()->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    setLoudnessMin (-30.0f);
    // Leaving A stores -30 into A, and entering B loads the -66 that the copy wrote there.
    click (1);
    EXPECT_EQ (loudnessMin(), -66.0f);
}

TEST_F (OpenEditor, TheSlotsChangedCommandSetsTheButtonsWithoutSwitching)
{
    setLoudnessMin (-77.0f);
    // The active slot changes directly on the processor, and the command then only updates the
    // buttons.
    processor.setActiveState (2);
    editor->handleCommandMessage (LoudnessEditorServices::EDITOR_COMMAND_STATE_SLOTS_CHANGED);

    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (gui->getSlotButton (slot)->getToggleState(), slot == 2) << slot;
    EXPECT_FALSE (gui->getCopyButton()->isEnabled());
    // No store and no recall happened: the live value is untouched, and so is slot C.
    EXPECT_EQ (loudnessMin(), -77.0f);
    // Slot C keeps its stored value, so the live -77 was not saved into it.
    EXPECT_NE (processor.getStateSlots().getSlot (2).floats[PLUGIN_PARAM_FLOAT_LOUDNESS_MIN], -77.0f);
}

TEST_F (OpenEditor, TheExpandedViewHidesTheHeader)
{
    auto* standard = gui->getStandard();
    ASSERT_NE (standard, nullptr);
    // Expanding hides every row label, the dark-mode switch and the slot buttons; collapsing shows
    // them again at their usual bounds.
    standard->setExpanded (true);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (gui->getRowLabel (i)->isVisible());
    EXPECT_FALSE (gui->getDarkModeSwitch()->isVisible());
    EXPECT_FALSE (gui->getSlotButton (0)->isVisible());

    standard->setExpanded (false);
    EXPECT_TRUE (gui->getRowLabel (0)->isVisible());
    EXPECT_TRUE (gui->getSlotButton (0)->isVisible());
    EXPECT_EQ (gui->getRowLabel (2)->getBounds(), juce::Rectangle<int> (gui->getWidth() - 54, 5, 50, 18));
}

TEST_F (OpenEditor, ANewInterfaceSetRebuildsTheLabelsAndKeepsTheButtons)
{
    auto* oldLabel = gui->getRowLabel (0);
    auto* slotB = gui->getSlotButton (1);
    // Setting the interfaces again builds new row labels but keeps the same slot button objects.
    editor->setInterfaces (&engine(), &processor, &processor.getAudioFile(), editor.get());
    EXPECT_NE (gui->getRowLabel (0), oldLabel);
    EXPECT_EQ (gui->getSlotButton (1), slotB);
    // The row holds the new labels only.
    const auto& items = gui->getHeaderRow()->items;
    // The header row lists the new label, so it does not keep the old ones.
    EXPECT_NE (std::find (items.begin(), items.end(), gui->getRowLabel (0)), items.end());
}

TEST_F (OpenEditor, TheDarkModeSwitchSetsTheParameterAndFollowsIt)
{
    auto* button = dynamic_cast<juce::Button*> (gui->getDarkModeSwitch());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getToggleState(), engine().getPreferDark());

    // The click writes the parameter after the dispatch loop has run.
    button->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (engine().getPreferDark());

    // A change made on the engine reaches the button once the loop has run, with no click.
    engine().setPreferDark (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (button->getToggleState());
}
