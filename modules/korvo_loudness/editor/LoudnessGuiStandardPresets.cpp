// LoudnessGuiStandard: the preset and colour-scheme combo boxes, the preset browser's place and
// the colour editor.

#include "editor/LoudnessGuiStandard.h"

#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "engine/Loudness.h"
#include "gui/PluginAfterHandler.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
/** Fills a combo with the named entries of a list, item id = 1-based position. */
void fillFromEntries (juce::ComboBox& combo, const juce::Array<juce::var>& entries)
{
    // Clearing without notification keeps refills from reaching onChange handlers. Item ids are
    // 1-based list positions, so id - 1 indexes back into the same list even when unnamed entries
    // are skipped. For example, entries [A, {}, C] give items A = 1 and C = 3, and id 2 is left
    // unused.
    combo.clear (juce::dontSendNotification);
    for (int i = 0; i < entries.size(); ++i)
    {
        // Only an entry with a non-empty string "name" becomes an item; any other entry leaves its
        // id free.
        const auto name = entries.getReference (i)["name"];
        if (name.isString() && name.toString().isNotEmpty())
            combo.addItem (name.toString(), i + 1);
    }
}

/** The item id of a combo that has it; 0 for an id that names no item. */
int existingId (const juce::ComboBox& combo, int id)
{
    // Maps an id that is zero, negative or absent from the combo to 0. Selecting 0 clears the
    // selection, so the combo shows its nothing-selected text. In the example above, id 2 maps to
    // 0.
    return id > 0 && combo.indexOfItemId (id) >= 0 ? id : 0;
}
} // namespace

//==============================================================================
// Presets

void LoudnessGuiStandard::loadPresetComboBox()
{
    // Without an engine there are no lists to read.
    if (engine == nullptr)
        return;
    // A start's list still being read fills the combo when it arrives (fillChoicesOnceListed).
    if (! engine->library.listsReady())
    {
        // fillChoicesOnceListed reads this flag and refills both combos once the library's lists
        // are ready.
        choicesAwaitLists = true;
        return;
    }

    fillFromEntries (*presetComboBox, engine->getPresetApplier().getEntries());
    // The applier's current index, taken as an item id, is checked against the refilled items. A
    // value naming no item deselects the combo.
    const auto matching = existingId (*presetComboBox, engine->getPresetApplier().updateCurrentIndexIfIdle());
    // The selection is written only when it differs from the one already shown, and never with a
    // notification.
    if (matching != presetComboBox->getSelectedId())
        presetComboBox->setSelectedId (matching, juce::dontSendNotification);
    // The browser's items are refreshed after the refill so that they follow the new list.
    if (presetBrowser != nullptr)
        presetBrowser->refreshItems();
    updatePresetBrowserButton();
}

void LoudnessGuiStandard::selectPreset (int itemId)
{
    // Ids with no item in the combo, such as those of unnamed entries, are ignored.
    if (presetComboBox == nullptr || presetComboBox->indexOfItemId (itemId) < 0)
        return;
    presetComboBox->setSelectedId (itemId, juce::dontSendNotification);
    // The entry is loaded later, in applyPendingPresetChoice's pending branch, not here.
    pendingPresetChoice = true;
    refreshFromState();
    updatePresetBrowserButton();
}

void LoudnessGuiStandard::stepPreset (int delta)
{
    if (presetComboBox == nullptr)
        return;
    const auto count = presetComboBox->getNumItems();
    // An empty combo has nothing to step to.
    if (count <= 0)
        return;

    // By item position, so that ids left free by unnamed entries are stepped over.
    const auto current = presetComboBox->getSelectedItemIndex();
    // With nothing selected, a forward step starts from -1 and lands on the first item, and a
    // backward step starts from count and lands on the last.
    const auto from = current >= 0 ? current : (delta < 0 ? count : -1);
    // The double modulo turns C++'s negative remainders into a wrap-around. With count 5: from 0
    // with delta -1 gives (-1 + 5) % 5 = 4. From 4 with delta +1 gives 0. From 0 with delta -7
    // gives (-2 + 5) % 5 = 3.
    const auto next = ((from + delta) % count + count) % count;
    selectPreset (presetComboBox->getItemId (next));
}

void LoudnessGuiStandard::updatePresetBrowserButton()
{
    if (browserButton == nullptr || presetComboBox == nullptr)
        return;
    // Id 0 means no item matches, which the button shows as "Custom Settings".
    const auto selected = presetComboBox->getSelectedId() > 0;
    const auto buttonText = selected ? presetComboBox->getText() : juce::String ("Custom Settings");
    browserButton->setButtonText (buttonText);
    browserButton->setTooltip (selected ? "Open preset browser: " + buttonText : juce::String ("Open preset browser"));
    // The browser's highlighted item is synced only while the browser is shown.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->syncSelection();
}

void LoudnessGuiStandard::fillChoicesOnceListed()
{
    // Runs only after a load was put off for lack of lists.
    if (! choicesAwaitLists || engine == nullptr)
        return;
    if (! engine->library.listsReady())
    {
        // A start's lists left for later are wanted once the choices are on screen.
        if ((presetComboBox != nullptr && presetComboBox->isShowing()) || (colourSchemeComboBox != nullptr && colourSchemeComboBox->isShowing()))
            engine->library.wantLists();
        return;
    }
    // The flag is cleared before the reloads. Since the lists are ready, neither load sets it
    // again.
    choicesAwaitLists = false;
    loadPresetComboBox();
    loadThemeComboBox();
}

void LoudnessGuiStandard::applyPendingPresetChoice (bool mark)
{
    if (engine == nullptr)
        return;
    // Marking only flags the choice and goes through refreshFromState. The mark = false call then
    // does the work: it loads a pending choice, or otherwise makes the combo follow the settings.
    if (mark)
    {
        pendingPresetChoice = true;
        refreshFromState();
        return;
    }

    auto& applier = engine->getPresetApplier();
    if (pendingPresetChoice)
    {
        pendingPresetChoice = false;
        const auto id = presetComboBox->getSelectedId();
        if (id > 0)
        {
            // The entry of the chosen position: two presets of one name stay two presets.
            const auto entries = applier.getEntries();
            // If the list has shrunk below the chosen id, nothing is loaded, but the selection is
            // still recorded and refreshed.
            if (id <= entries.size())
                applier.load (entries.getReference (id - 1));
            // The combo keeps the item chosen, and the next step goes on from it, also when the
            // loaded settings match another item ("Full Reset" brings the defaults, which a
            // factory preset may match); it follows the settings again once they change.
            lastShownPreset = existingId (*presetComboBox, applier.updateCurrentIndexIfIdle());
            // Tells the host that the current program changed, so it can update its display.
            audioProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
            requestFullRefresh();
        }
        updatePresetBrowserButton();
        return;
    }

    const auto matching = existingId (*presetComboBox, applier.updateCurrentIndexIfIdle());
    // The comparison is with lastShownPreset, not with the combo's selection. A chosen item that
    // differs from the match therefore stays selected until the matching id itself changes.
    if (matching != lastShownPreset)
    {
        lastShownPreset = matching;
        presetComboBox->setSelectedId (matching, juce::dontSendNotification);
        updatePresetBrowserButton();
    }
}

//==============================================================================
// Colour schemes

void LoudnessGuiStandard::loadThemeComboBox()
{
    if (engine == nullptr)
        return;
    // Same deferral as the preset list: fillChoicesOnceListed fills this combo later.
    if (! engine->library.listsReady())
    {
        choicesAwaitLists = true;
        return;
    }

    fillFromEntries (*colourSchemeComboBox, engine->getThemeApplier().getEntries());
    // The applier's current index is used as an item id, as for presets.
    const auto matching = existingId (*colourSchemeComboBox, engine->getThemeApplier().updateCurrentIndexIfIdle());
    if (matching != colourSchemeComboBox->getSelectedId())
        colourSchemeComboBox->setSelectedId (matching, juce::dontSendNotification);
}

void LoudnessGuiStandard::applyThemeByName (const juce::String& themeName)
{
    // An empty name looks nothing up.
    if (engine == nullptr || themeName.isEmpty())
        return;
    const auto entry = engine->getThemeApplier().findByName (themeName);
    // findByName's void result means no entry has that name, and then nothing is applied.
    if (! entry.isVoid())
        engine->getThemeApplier().apply (true, entry);
}

void LoudnessGuiStandard::applyPendingThemeChoice (bool mark)
{
    if (engine == nullptr)
        return;
    // Same two-step protocol as applyPendingPresetChoice: mark, then apply on the next unmarked
    // call.
    if (mark)
    {
        pendingThemeChoice = true;
        refreshFromState();
        return;
    }

    auto& applier = engine->getThemeApplier();
    if (pendingThemeChoice)
    {
        pendingThemeChoice = false;
        const auto id = colourSchemeComboBox->getSelectedId();
        const auto entries = applier.getEntries();
        // An id beyond the current list applies nothing. lastShownTheme still takes the chosen id.
        if (id > 0 && id <= entries.size())
            applier.apply (true, entries.getReference (id - 1));
        lastShownTheme = id;
        requestFullRefresh();
        return;
    }

    const auto matching = existingId (*colourSchemeComboBox, applier.updateCurrentIndexIfIdle());
    // While the popup is open, following is skipped and lastShownTheme keeps its old value. The
    // next call after the popup closes tries again.
    if (matching != lastShownTheme && ! colourSchemeComboBox->isPopupActive())
    {
        lastShownTheme = matching;
        colourSchemeComboBox->setSelectedId (matching, juce::dontSendNotification);
    }
}

//==============================================================================
// The preset browser's place

juce::Rectangle<int> LoudnessGuiStandard::placePresetBrowserPanel (juce::Rectangle<int> gui, juce::Rectangle<int> button)
{
    // The panel is at most 620 × 390 and keeps an 8-pixel margin on each side of the GUI.
    const auto width = std::min (gui.getWidth() - 16, 620);
    const auto height = std::min (gui.getHeight() - 16, 390);

    // Example with the GUI at 0,0 sized 800 × 600 and the button at x = 500 with bottom 64. x =
    // min(500, 800 - 8 - 620) = 172 and y = 68. Since 68 + 390 ≤ 592, the result is {172, 68, 620,
    // 390}.
    auto x = std::min (button.getX(), gui.getRight() - 8 - width);
    auto y = button.getBottom() + 4;
    // When the panel would run past the bottom margin, it flips above the button.
    if (y + height > gui.getBottom() - 8)
        y = button.getY() - height - 4;
    x = std::max (x, gui.getX() + 8);
    // The top clamp is applied after the flip, so on a short GUI the panel may cover the button.
    y = std::max (y, gui.getY() + 8);
    // A GUI narrower or shorter than 16 pixels gives a negative size, which is clamped to 0 here.
    return { x, y, std::max (0, width), std::max (0, height) };
}

void LoudnessGuiStandard::positionPresetBrowser()
{
    if (browserButton == nullptr)
        return;
    presetBrowserPanel = placePresetBrowserPanel (getLocalBounds(), browserButton->getBounds());
    if (presetBrowser != nullptr)
    {
        // The browser covers the whole GUI, and its panel occupies only the computed rectangle
        // inside it.
        presetBrowser->setBounds (getLocalBounds());
        presetBrowser->setPanelBounds (presetBrowserPanel);
        if (presetBrowser->isVisible())
            presetBrowser->toFront (false);
    }
}

//==============================================================================
// The preset manager windows

LoudnessPresetManagerHolder* LoudnessGuiStandard::getPresetManagerWindow (int mode) noexcept
{
    // Returns null for a mode outside the slots, or for a slot whose window is closed.
    return juce::isPositiveAndBelow (mode, (int) presetManagers.size()) ? presetManagers[(size_t) mode].get() : nullptr;
}

void LoudnessGuiStandard::openPresetManager (int mode)
{
    if (interfaceManager == nullptr || ! juce::isPositiveAndBelow (mode, (int) presetManagers.size()))
        return;
    auto& slot = presetManagers[(size_t) mode];
    // The previous window of this mode is destroyed before the new one is constructed, so the two
    // never exist together.
    slot.reset();
    slot = std::make_unique<LoudnessPresetManagerHolder> (*interfaceManager, *this, theme, (LoudnessPresetManager::Mode) mode);
    auto* window = slot.get();
    // Deleted after the close button's own call has returned (the window is this GUI's while it
    // can be closed).
    slot->onCloseRequested = [this, mode, window]
    {
        PluginAfterHandler::run (*this, [mode, window] (LoudnessGuiStandard& gui)
        {
            // The raw window pointer is only compared. If the slot now holds a window opened in
            // the meantime, that window is left alone.
            if (gui.presetManagers[(size_t) mode].get() == window)
                gui.presetManagers[(size_t) mode].reset();
        });
    };
}

// The theme manager is the preset manager window opened in mode 1.
void LoudnessGuiStandard::openThemeManager() { openPresetManager (1); }

void LoudnessGuiStandard::reloadChoice (bool themes)
{
    // Marking makes the next unmarked call load the currently selected item again.
    if (themes)
        applyPendingThemeChoice (true);
    else
        applyPendingPresetChoice (true);
}

void LoudnessGuiStandard::refillChoices (bool themes)
{
    if (themes)
        loadThemeComboBox();
    else
        loadPresetComboBox();
}

//==============================================================================
// The colour editor

void LoudnessGuiStandard::openColourPicker (juce::Button* button, int styleIndex, const juce::String& colourName)
{
    if (engine == nullptr || theme == nullptr || button == nullptr)
        return;
    // Any open picker or call-out is closed before a new one starts.
    closeColourPicker();

    // With the dark preference off, the selector opens directly. Otherwise the user first has to
    // agree to turn it off.
    if (! engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK))
    {
        showColourSelector (button, styleIndex, colourName);
        return;
    }

    darkModeWarning = std::make_unique<juce::AlertWindow> (
        "Dark mode warning",
        "Dark mode must be disabled in order to create custom themes. Press Ok to disable dark mode (while retaining the current "
        "dark colors), or press Cancel to keep dark mode enabled.",
        juce::MessageBoxIconType::WarningIcon, this);
    // The warning takes the look and feel of the style being edited.
    darkModeWarning->setLookAndFeel (&theme->getLookAndFeel (styleIndex));
    darkModeWarning->addButton ("Ok", 1, juce::KeyPress (juce::KeyPress::returnKey));
    darkModeWarning->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The GUI or the button may be gone by the time the modal callback runs, so both are held
    // through SafePointers.
    juce::Component::SafePointer<LoudnessGuiStandard> safe (this);
    juce::Component::SafePointer<juce::Button> safeButton (button);
    darkModeWarning->enterModalState (true, juce::ModalCallbackFunction::create ([safe, safeButton, styleIndex, colourName] (int result)
    {
        if (safe == nullptr)
            return;
        // The warning is released through PluginAfterHandler rather than inside the callback that
        // its own modal state invokes.
        PluginAfterHandler::run (*safe, [] (LoudnessGuiStandard& gui) { gui.darkModeWarning.reset(); });
        if (result != 1 || safe->engine == nullptr || safe->theme == nullptr || safeButton == nullptr)
            return;
        // The current colours are written to the parameters before dark mode is switched off,
        // which keeps the dark colours the dialog promises to retain.
        safe->theme->commitColoursToParameters (*safe->engine);
        safe->engine->setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, false, 0);
        safe->showColourSelector (safeButton.getComponent(), styleIndex, colourName);
    }), false);
}

void LoudnessGuiStandard::showColourSelector (juce::Button* button, int styleIndex, const juce::String& colourName)
{
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showColourspace
                                                            | juce::ColourSelector::showSliders | juce::ColourSelector::editableColour);
    selector->setName (colourName);
    // The selector starts at the style's base colour with alpha forced to 1.
    selector->setCurrentColour (theme->getBaseColour (styleIndex).withAlpha (1.0f), juce::dontSendNotification);
    selector->addChangeListener (this);
    selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector->setSize (300, 400);

    // closeColourPicker resets colourSelector and both owned boxes. It therefore has to run before
    // the new pointers are stored here, not after.
    closeColourPicker();
    // colourSelector only observes the selector, while colourSelectorContent owns it. The call-out
    // box takes the content by reference.
    colourSelector = selector.get();
    colourSelectorContent = std::move (selector);

    // Inside the editor, not a window of its own: round its frame and arrow the editor shows
    // through, where a window of its own shows black on a desktop without transparent windows.
    // The editor, not this GUI, holds it: a relayout moves what this GUI's pages do not place.
    juce::Component* holder = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (holder == nullptr)
        holder = this;
    // The button's bounds are converted into the holder's coordinates, so the arrow points at the
    // button.
    colourCallOut = std::make_unique<juce::CallOutBox> (*colourSelectorContent, holder->getLocalArea (button, button->getLocalBounds()),
                                                        holder);
    colourCallOut->setVisible (true);

    // A click outside or Escape dismisses it; it goes once its modal state has let go of it,
    // unless another picker has taken its place meanwhile.
    juce::Component::SafePointer<LoudnessGuiStandard> safe (this);
    // The box pointer is kept only to compare with colourCallOut later.
    const auto* box = colourCallOut.get();
    colourCallOut->enterModalState (true, juce::ModalCallbackFunction::create ([safe, box] (int)
    {
        if (safe != nullptr)
            PluginAfterHandler::run (*safe, [box] (LoudnessGuiStandard& gui)
            {
                // A picker opened since this box was shown replaces colourCallOut, and this check
                // then leaves that picker open.
                if (gui.colourCallOut.get() == box)
                    gui.closeColourPicker();
            });
    }), false);
}

void LoudnessGuiStandard::closeColourPicker()
{
    // The listener is removed first, so tearing the selector down writes no colour to the engine.
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (colourSelector.getComponent()))
        selector->removeChangeListener (this);
    colourSelector = nullptr;
    // The modal callback this triggers finds colourCallOut no longer holding its box, so it closes
    // nothing.
    if (colourCallOut != nullptr && colourCallOut->isCurrentlyModal (false))
        colourCallOut->exitModalState (0);
    // The call-out box is destroyed before the selector it shows.
    colourCallOut.reset();
    colourSelectorContent.reset();
}

void LoudnessGuiStandard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || engine == nullptr)
        return;

    // The selector's name, set in showColourSelector from colourName, picks the parameter group. A
    // name outside these four writes nothing.
    const std::pair<const char*, int> targets[] = { { "source", PLUGIN_PARAM_FLOAT_SOURCE_R },
                                                    { "normal", PLUGIN_PARAM_FLOAT_NORMAL_R },
                                                    { "target", PLUGIN_PARAM_FLOAT_TARGET_R },
                                                    { "output", PLUGIN_PARAM_FLOAT_OUTPUT_R } };
    for (const auto& [targetName, first] : targets)
    {
        if (selector->getName() != targetName)
            continue;
        const auto colour = selector->getCurrentColour();
        // Red, green and blue go to three consecutive float parameters starting at the group's _R
        // index, as 0–255 values. For example, a "target" colour (255, 128, 0) writes 255, 128 and
        // 0 to TARGET_R, TARGET_R + 1 and TARGET_R + 2.
        engine->setFloat ((uint32_t) first, (float) colour.getRed(), 0);
        engine->setFloat ((uint32_t) first + 1, (float) colour.getGreen(), 0);
        engine->setFloat ((uint32_t) first + 2, (float) colour.getBlue(), 0);
    }
}
