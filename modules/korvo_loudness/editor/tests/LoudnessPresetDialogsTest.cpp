/*
 * Checks the standard dialog set against a real display. The name prompt and the confirmation
 * report their answer only once the modal alert is dismissed, and the prompt returns a name only
 * for result 1. Each dialog opens above an always-on-top owner and uses the look-and-feel of the
 * component it was opened over. Each test skips when no display server can be prepared, and pump
 * runs the message loop so the asynchronous modal callbacks fire.
 */
#include "KorvoBareXServer.h"
#include "editor/LoudnessPresetDialogs.h"

#include <gtest/gtest.h>

namespace
{
// 30 ms of dispatching lets window creation and modal-dismissal callbacks run.
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

// Null when no alert is modal, which is how each test checks that a dialog closed.
juce::AlertWindow* modalAlert() { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); }
} // namespace

TEST (PresetDialogs, TheNamePromptOffersTheNameAndAnswersOnlyOnOk)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";
    juce::Component over;
    over.setSize (400, 300);
    auto dialogs = LoudnessPresetDialogs::standard();

    // Result 1 plays the OK button and 0 plays cancel, as exitModalState hands them to the
    // callback.
    for (const int result : { 1, 0 })
    {
        SCOPED_TRACE (result);
        // The outer optional records whether the callback ran; the inner one holds the name, if
        // any.
        std::optional<std::optional<juce::String>> answer;
        dialogs.askName (over, "Enter preset name", "Please enter the new preset name:", "Old",
                         [&] (std::optional<juce::String> name) { answer = name; });
        auto* window = modalAlert();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Enter preset name");
        EXPECT_TRUE (window->isOnDesktop());
        ASSERT_NE (window->getTextEditor ("text"), nullptr);
        EXPECT_EQ (window->getTextEditorContents ("text"), "Old");
        EXPECT_EQ (window->getNumButtons(), 2);
        window->getTextEditor ("text")->setText ("New");
        EXPECT_FALSE (answer.has_value());   // nothing until the window is dismissed

        // The edited text "New" is what an OK result should hand back, not the offered "Old".
        window->exitModalState (result);
        pump();
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (answer->has_value(), result == 1);
        if (result == 1)
        {
            EXPECT_EQ (**answer, "New");
        }
        EXPECT_EQ (modalAlert(), nullptr);
    }
}

TEST (PresetDialogs, ConfirmationsAnswerOkOrCancel)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";
    juce::Component over;
    auto dialogs = LoudnessPresetDialogs::standard();
    for (const int result : { 1, 0 })
    {
        std::optional<bool> answer;
        dialogs.confirm (over, "Save as default?", "Save the current settings?", [&] (bool ok) { answer = ok; });
        // Pumped before the lookup, so the test does not depend on the confirmation window
        // appearing synchronously.
        pump();
        auto* window = modalAlert();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Save as default?");
        window->exitModalState (result);
        pump();
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (*answer, result == 1);
    }
}

TEST (PresetDialogs, EveryDialogTakesTheLookOfItsComponentAndStaysAboveItsWindow)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";
    // A plug-in's dialogs cannot rely on the process's default look, and a dialog under the
    // always-on-top manager window would be hidden behind it.
    juce::LookAndFeel_V4 look;
    juce::Component over;
    over.setSize (400, 300);
    over.setLookAndFeel (&look);
    // A manager-like window with no title-bar buttons, set always on top below, which a dialog
    // must rise above.
    juce::DocumentWindow window ("Manager", juce::Colours::black, 0);
    window.setContentNonOwned (&over, true);
    window.setAlwaysOnTop (true);
    window.setVisible (true);

    auto dialogs = LoudnessPresetDialogs::standard();
    // One opener per dialog kind, each run and dismissed in turn with result 0.
    const std::function<void()> opens[] = {
        [&] { dialogs.askName (over, "Name", "Please enter a name:", "A", [] (std::optional<juce::String>) {}); },
        [&] { dialogs.confirm (over, "Sure?", "Really?", [] (bool) {}); },
        [&] { dialogs.inform (over, "Failed", "It did not work."); },
    };
    for (size_t i = 0; i < std::size (opens); ++i)
    {
        SCOPED_TRACE (i);
        opens[i]();
        pump();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (alert->isAlwaysOnTop());
        EXPECT_EQ (&alert->getLookAndFeel(), &look);
        alert->exitModalState (0);
        pump();
        EXPECT_EQ (modalAlert(), nullptr);
    }
    // Detaches the non-owned content and the look from the component before the locals are
    // destroyed.
    window.clearContentComponent();
    over.setLookAndFeel (nullptr);
}
