/*
 * Runs the preset or theme list pane: the list box shows the library list of one mode minus its
 * hidden leading entries, and every button action edits a copy of that list, hands it back through
 * setList, then calls storeAndRefresh to save, reread and repaint. Row r always stands for library
 * index hiddenEntries + r. Edit mode clones one entry and arms the parameter listener; the timer
 * and each exit from edit mode flush the marked parameters into the clone. Dialog answers arrive
 * later through SafePointer-guarded callbacks, so each callback first checks that the manager
 * still exists.
 */
#include "editor/LoudnessPresetManager.h"

#include "editor/LoudnessPresetChooser.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginSaveFile.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "library/LoudnessPresetEntry.h"
#include "library/LoudnessPresetExchange.h"
#include "settings/PluginGlobals.h"
#include "util/PluginUtilities.h"

namespace
{
// Period of the timer that flushes marked parameter changes into the edited entry while edit mode
// lasts.
constexpr int editTimerMs = 30;

// One button of the pane; the same table drives creation, tooltips, visibility and layout.
struct ButtonSpec
{
    // Component name: getButton and the action table in createChildren look buttons up by it.
    const char* name;
    const char* text;
    const char* tooltip;
    // Preferred width in pixels; resized clamps it to the space left in the button row.
    int width;
    // True for the buttons shown only while editing (Cancel, Commit); false for those shown only
    // outside it.
    bool inEditMode;
};

// Left to right. The up button shows the icon named expand_more and the down button expand_less.
const ButtonSpec buttonSpecs[] = {
    { "Cancel", "Cancel", "Cancel preset edit", 60, true },
    { "Commit", "Commit", "Commit preset edit", 60, true },
    { "Load", "Load", "Load currently selected preset", 60, false },
    { "Edit", "Edit", "Edit currently selected preset", 60, false },
    { "Save", "Save", "Save current settings to preset", 60, false },
    { "Delete", "Delete", "Delete currently selected preset(s)", 60, false },
    { "moveUp", "<expand_more>", "Move currently selected preset(s) up", 30, false },
    { "moveDown", "<expand_less>", "Move currently selected preset(s) down", 30, false },
    { "Import", "Import", "Import preset(s) from external file", 60, false },
    { "Export", "Export", "Export currently selected preset(s) to external file", 60, false },
    { "Save as Default", "Save as Default", "Save current settings as default", 120, false },
    { "Factory Reset", "Factory Reset", "Reset to factory set of presets", 120, false },
};

// Returns the entry's map under key, creating and attaching an empty one when the key is missing
// or not an object. The returned var refers to the same DynamicObject as the entry, so setting
// properties on it changes the entry. The entry itself must be an object, since its DynamicObject
// is written to.
juce::var objectAt (juce::var& entry, const char* key)
{
    auto map = entry.getProperty (key, {});
    if (! LoudnessPresetEntry::isObject (map))
    {
        map = juce::var (new juce::DynamicObject());
        entry.getDynamicObject()->setProperty (key, map);
    }
    return map;
}

// A new object entry that holds only its name; callers add "user" and the parameter maps.
juce::var freshEntry (const juce::String& name)
{
    juce::var entry (new juce::DynamicObject());
    entry.getDynamicObject()->setProperty ("name", name);
    return entry;
}
} // namespace

//==============================================================================
LoudnessPresetManager::LoudnessPresetManager (Mode modeToUse, LoudnessPresetChooser& chooserToUse)
    : LoudnessGuiComponentManager ("LoudnessPresetManager"),
      mode (modeToUse),
      hiddenEntries (modeToUse == MODE_PRESETS ? 1 : 0),
      chooser (chooserToUse)
{
}

// The timer stops first so no flush runs during teardown; then the list box models are detached
// and the manager stops observing the interface manager and the parameters.
LoudnessPresetManager::~LoudnessPresetManager()
{
    stopTimer();
    detachListBoxModels();
    if (interfaceManager != nullptr)
        interfaceManager->detachObserver (this);
    listenTo (false);
}

juce::String LoudnessPresetManager::modeWord() const { return mode == MODE_PRESETS ? "Preset" : "Theme"; }

// A copy of the mode's library list, or an empty array with no engine; callers edit the copy and
// give it back through setList.
juce::Array<juce::var> LoudnessPresetManager::getList() const
{
    if (engine == nullptr)
        return {};
    return mode == MODE_PRESETS ? engine->library.getPresetEntries() : engine->library.getThemeEntries();
}

// Without an engine the list is dropped; the change reaches the settings file only through
// storeAndRefresh.
void LoudnessPresetManager::setList (const juce::Array<juce::var>& list)
{
    if (engine == nullptr)
        return;
    if (mode == MODE_PRESETS)
        engine->library.setPresets (list);
    else
        engine->library.setThemes (list);
}

// Parses the mode's factory JSON text anew on every call, so each isFactoryName or movableRows
// call costs a parse.
juce::StringArray LoudnessPresetManager::factoryNames() const
{
    juce::StringArray names;
    if (engine == nullptr)
        return names;
    const auto& text = mode == MODE_PRESETS ? engine->library.presetsText : engine->library.themesText;
    for (const auto& entry : LoudnessLibrary::entriesOf (juce::JSON::parse (text), mode == MODE_PRESETS ? "presets" : "themes"))
        names.add (entry.getProperty ("name", {}).toString());
    return names;
}

// The comparison is case-sensitive: "warm" is not a factory name when the factory has "Warm".
bool LoudnessPresetManager::isFactoryName (const juce::String& entryName) const
{
    return factoryNames().contains (entryName, false);
}

// The first selected row, or -1 when nothing is selected or the list box is not yet created.
int LoudnessPresetManager::selectedRow() const
{
    return listBox != nullptr ? listBox->getSelectedRow (0) : -1;
}

// Only names in buttonSpecs resolve; any other name gives nullptr.
juce::TextButton* LoudnessPresetManager::getButton (const juce::String& buttonName)
{
    for (const auto& spec : buttonSpecs)
        if (buttonName == spec.name)
            return createTextButton (spec.text, spec.name);
    return nullptr;
}

//==============================================================================
void LoudnessPresetManager::listenTo (bool shouldListen)
{
    if (engine != nullptr)
        engine->setListening (static_cast<PluginParamsListener*> (this), shouldListen);
}

// Listening stops before the interfaces are swapped and resumes in interfacesChanged.
void LoudnessPresetManager::interfacesWillChange() { listenTo (false); }

// Listening resumes, and the theme's look and feel is applied to the pane again.
void LoudnessPresetManager::interfacesChanged()
{
    listenTo (true);
    if (theme != nullptr)
    {
        auto& look = theme->getLookAndFeel (1);
        theme->applyLookAndFeel (this, look, 1, look.changeCounter);
    }
}

void LoudnessPresetManager::managerAttached (LoudnessInterfaceManager* manager) { interfaceManager = manager; }

void LoudnessPresetManager::managerDetached (LoudnessInterfaceManager*)
{
    listenTo (false);
    interfaceManager = nullptr;
}

// Called on any thread: it only sets an atomic bit, and only while editing; the value is read
// later by flushEdits on the message thread.
void LoudnessPresetManager::floatParamChanged (int32_t index, float, float, uint8_t)
{
    // The meter outputs change with every block and are no setting.
    if (editing.load (std::memory_order_relaxed) && ! PluginParams::isTransientParamFloat ((uint32_t) index))
        changedFloats.set ((size_t) index);
}

void LoudnessPresetManager::intParamChanged (int32_t index, int32_t, int32_t, uint8_t)
{
    if (editing.load (std::memory_order_relaxed))
        changedInts.set ((size_t) index);
}

void LoudnessPresetManager::boolParamChanged (int32_t index, bool, bool, uint8_t)
{
    if (editing.load (std::memory_order_relaxed))
        changedBools.set ((size_t) index);
}

void LoudnessPresetManager::timerCallback() { flushEdits(); }

// Each take exchanges a word with zero before calling back, so a mark set during the flush stays
// for the next tick. The values are read at flush time, not taken from the callbacks, so a
// parameter changed three times between ticks is written once with its latest value. Without an
// engine or an edited object it returns at once and the marks stay set.
void LoudnessPresetManager::flushEdits()
{
    if (engine == nullptr || ! LoudnessPresetEntry::isObject (editedEntry))
        return;
    const auto& params = *engine;
    changedFloats.take ([&] (uint32_t i) {
        objectAt (editedEntry, "parametersFloat").getDynamicObject()->setProperty (pluginParamFloatInfo (i).id, params.getFloat (i));
    });
    changedInts.take ([&] (uint32_t i) {
        objectAt (editedEntry, "parametersInt").getDynamicObject()->setProperty (pluginParamIntInfo (i).id, params.getInt (i));
    });
    changedBools.take ([&] (uint32_t i) {
        objectAt (editedEntry, "parametersBool").getDynamicObject()->setProperty (pluginParamBoolInfo (i).id, params.getBool (i));
    });
}

// Flushes first so that callers see changes made since the last timer tick.
juce::var LoudnessPresetManager::getEditedEntry()
{
    flushEdits();
    return editedEntry;
}

//==============================================================================
void LoudnessPresetManager::loadSelected()
{
    // Does nothing without a selection; for presets row 0 becomes library index 1 and item id 2,
    // past the hidden "Full Reset".
    const auto row = selectedRow();
    if (row < 0)
        return;
    const auto itemId = hiddenEntries + row + 1;
    // Presets load through the chooser's own choice by item id.
    if (mode == MODE_PRESETS)
    {
        chooser.choosePreset (itemId);
        return;
    }

    // By item id (library position + 1): themes without a name leave their ids free, so
    // positions in the combo box need not be library positions.
    if (auto* combo = chooser.findColourSchemeComboBox())
    {
        // The theme has no item in the combo box (a theme without a name), so the selection is
        // cleared and nothing is applied.
        if (combo->indexOfItemId (itemId) < 0)
        {
            combo->setSelectedId (0, juce::dontSendNotification);
            return;
        }
        combo->setSelectedId (itemId, juce::dontSendNotification);
        // Through the pending choice, so that the same theme applies again (Cancel undoes edits).
        chooser.reloadChoice (true);
    }
}

// Refuses a row past the list's end. The entry is loaded before it is cloned, so the parameters
// start from the stored entry and only changes made after that are marked.
void LoudnessPresetManager::startEdit()
{
    const auto row = selectedRow();
    const auto list = getList();
    if (row < 0 || hiddenEntries + row >= list.size())
        return;
    loadSelected();
    editedEntry = list[hiddenEntries + row].clone();
    // Marks left from an earlier edit would otherwise be flushed into this entry.
    changedFloats.clear();
    changedInts.clear();
    changedBools.clear();
    // From here the listener callbacks mark changes; the timer copies them in every 30 ms.
    editing = true;
    startTimer (editTimerMs);
    // The list is locked so the selected row, which commitEdit uses to find the entry, cannot
    // change during the edit.
    listBox->setEnabled (false);
    // Swaps the visible buttons to Cancel and Commit.
    resized();
}

void LoudnessPresetManager::endEdit()
{
    // Editing is cleared before the marks, so listener callbacks on other threads stop marking
    // before the bits are emptied.
    editing = false;
    stopTimer();
    editedEntry = juce::var();
    changedFloats.clear();
    changedInts.clear();
    changedBools.clear();
    // Re-enables the list and, through resized, shows the normal buttons again.
    if (listBox != nullptr)
        listBox->setEnabled (true);
    resized();
}

void LoudnessPresetManager::commitEdit()
{
    const auto row = selectedRow();
    if (! isEditing() || row < 0)
        return;
    // Marks still pending since the last tick go into the entry before it is stored.
    flushEdits();

    const auto entryName = editedEntry.getProperty ("name", {}).toString();
    if (isFactoryName (entryName))
    {
        // The merge would drop a changed factory entry: keep the work under a new name.
        const auto message = "\"" + entryName + "\" is a factory " + modeWord().toLowerCase()
                             + " and cannot be replaced. Please enter a name for a new " + modeWord().toLowerCase() + ":";
        // The guard and isEditing check cover the manager being destroyed, or the edit ended by
        // Cancel, while the name dialog is open. Cancelling the dialog never calls back, so edit
        // mode continues.
        juce::Component::SafePointer<LoudnessPresetManager> safe (this);
        askForName (message, entryName + " (copy)", [safe] (const juce::String& newName) {
            if (safe == nullptr || ! safe->isEditing())
                return;
            safe->flushEdits();
            auto entry = safe->editedEntry.clone();
            entry.getDynamicObject()->setProperty ("name", newName);
            entry.getDynamicObject()->setProperty ("user", true);
            auto list = safe->getList();
            // The copy goes right after the edited row: presets row 3 gives library index 5, then
            // row 4 is selected.
            const auto at = safe->hiddenEntries + std::max (0, safe->selectedRow()) + 1;
            list.insert (at, entry);
            safe->setList (list);
            safe->endEdit();
            safe->storeAndRefresh();
            safe->listBox->selectRow (at - safe->hiddenEntries);
        });
        return;
    }

    // The entry is stored in place only while its row is still inside the list; setList and the
    // refresh run in any case.
    auto list = getList();
    if (hiddenEntries + row < list.size())
        list.set (hiddenEntries + row, editedEntry);
    setList (list);
    endEdit();
    storeAndRefresh();
}

// Outside edit mode Cancel does nothing.
void LoudnessPresetManager::cancelEdit()
{
    if (! isEditing())
        return;
    flushEdits();
    endEdit();
    // Reloading the selected stored entry undoes the edited parameters; for themes the pending
    // choice applies again.
    loadSelected();
}

//==============================================================================
juce::String LoudnessPresetManager::nameProblem (const juce::String& entryName) const
{
    // Names made only of whitespace count as empty; factory names are refused so the merge cannot
    // drop the new entry.
    const auto word = modeWord().toLowerCase();
    if (entryName.trim().isEmpty())
        return "A " + word + " needs a name. Please enter the new " + word + " name:";
    if (isFactoryName (entryName))
        return "\"" + entryName + "\" is a factory " + word + " and cannot be replaced. Please enter another name:";
    return {};
}

// Without a name dialog nothing happens and store is never called.
void LoudnessPresetManager::askForName (const juce::String& message, const juce::String& initialName,
                                        std::function<void (const juce::String&)> store)
{
    if (! dialogs.askName)
        return;
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    dialogs.askName (*this, "Enter " + modeWord().toLowerCase() + " name", message, initialName,
                     [safe, store] (std::optional<juce::String> entryName) {
                         if (safe == nullptr || ! entryName.has_value())
                             return;
                         // Refused names come back with the reason; the work is still unsaved.
                         if (const auto problem = safe->nameProblem (*entryName); problem.isNotEmpty())
                         {
                             // The next prompt offers a variant: an empty name offers nothing, a
                             // factory name such as "Warm" offers "Warm (copy)". The loop lasts
                             // until the user gives a usable name or cancels.
                             safe->askForName (problem, entryName->trim().isEmpty() ? juce::String() : *entryName + " (copy)", store);
                             return;
                         }
                         store (*entryName);
                     });
}

// The selected row's name is offered first, so saving under it replaces that user entry.
void LoudnessPresetManager::saveToPreset()
{
    const auto row = selectedRow();
    const auto list = getList();
    const auto initial = row >= 0 && hiddenEntries + row < list.size()
                             ? list[hiddenEntries + row].getProperty ("name", {}).toString()
                             : juce::String();
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    askForName ("Please enter the new " + modeWord().toLowerCase() + " name:", initial, [safe] (const juce::String& entryName) {
        if (safe != nullptr)
            safe->saveCurrentAs (entryName);
    });
}

// nameProblem is checked again, so a direct caller cannot store an empty or factory name.
bool LoudnessPresetManager::saveCurrentAs (const juce::String& entryName)
{
    if (engine == nullptr || nameProblem (entryName).isNotEmpty())
        return false;

    // The new entry is marked "user" and gets all current non-meter parameters.
    auto entry = freshEntry (entryName);
    entry.getDynamicObject()->setProperty ("user", true);
    writeCurrentParameters (entry, *engine, false);

    auto list = getList();
    // A user entry of exactly that name is replaced at its own position; the search starts past
    // the hidden entries, so "Full Reset" is never replaced.
    for (int i = hiddenEntries; i < list.size(); ++i)
        if (list[i].getProperty ("name", {}).toString() == entryName)
        {
            list.set (i, entry);
            setList (list);
            storeAndRefresh();
            return true;
        }

    // A new name is appended when nothing is selected, else inserted after the selection, and that
    // row is then selected.
    const auto row = selectedRow();
    if (row < 0)
    {
        list.add (entry);
        setList (list);
        storeAndRefresh();
        listBox->selectRow (getNumRows() - 1);
    }
    else
    {
        list.insert (hiddenEntries + row + 1, entry);
        setList (list);
        storeAndRefresh();
        listBox->selectRow (row + 1);
    }
    return true;
}

//==============================================================================
void LoudnessPresetManager::confirmDelete()
{
    // Asks only when at least one row is selected and a confirm dialog exists; the word is plural
    // for more than one row.
    if (listBox == nullptr || listBox->getNumSelectedRows() == 0 || ! dialogs.confirm)
        return;
    const auto count = listBox->getNumSelectedRows();
    const auto word = modeWord().toLowerCase() + (count == 1 ? "" : "s");
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    dialogs.confirm (*this, "Delete " + word + "?",
                     "Delete the " + juce::String (count) + " selected " + word + "? This cannot be undone.",
                     [safe] (bool confirmed) {
                         if (safe != nullptr && confirmed)
                             safe->deleteSelected();
                     });
}

// Rebuilds the list without the selected rows; hidden entries (index below hiddenEntries) are
// always kept. The selection is cleared afterwards because the row numbers now refer to other
// entries.
void LoudnessPresetManager::deleteSelected()
{
    if (listBox == nullptr || listBox->getNumSelectedRows() == 0)
        return;
    const auto list = getList();
    juce::Array<juce::var> kept;
    for (int i = 0; i < list.size(); ++i)
        if (i < hiddenEntries || ! listBox->isRowSelected (i - hiddenEntries))
            kept.add (list[i]);
    setList (kept);
    storeAndRefresh();
    listBox->deselectAllRows();
}

std::vector<bool> LoudnessPresetManager::movableRows() const
{
    // The library's merge keeps the factory entries first, in factory order, and after them
    // the user entries whose names no factory entry has: only those keep a place they are
    // moved to.
    const auto list = getList();
    const auto factory = factoryNames();
    std::vector<bool> movable;
    for (int i = hiddenEntries; i < list.size(); ++i)
        movable.push_back (varToBool (list[i].getProperty ("user", false))
                           && ! factory.contains (list[i].getProperty ("name", {}).toString(), false));
    return movable;
}

// Rows are visited starting at the end the block moves towards, so moves[beyond] is already
// decided. Example, rows 0 to 3 all movable, 1 and 2 selected, delta -1: row 1 moves because row 0
// is unselected, row 2 moves because row 1 moves. With 0 and 1 selected, row 0 has no row above
// and row 1 waits behind it, so nothing moves.
std::vector<int> LoudnessPresetManager::rowsThatCanMove (int delta) const
{
    std::vector<int> moving;
    if (listBox == nullptr)
        return moving;
    const auto movable = movableRows();
    const auto rows = (int) movable.size();
    std::vector<bool> moves ((size_t) rows, false);
    // From the end the block moves towards, so that a row knows whether the one before it moves.
    for (int step = 0; step < rows; ++step)
    {
        // Up starts at the top row, down at the bottom row.
        const auto row = delta < 0 ? step : rows - 1 - step;
        // A row moves only into a movable row inside the list.
        const auto beyond = row + delta;
        if (! listBox->isRowSelected (row) || ! movable[(size_t) row] || ! juce::isPositiveAndBelow (beyond, rows)
            || ! movable[(size_t) beyond])
            continue;
        moves[(size_t) row] = ! listBox->isRowSelected (beyond) || moves[(size_t) beyond];
        if (moves[(size_t) row])
            moving.push_back (row);
    }
    return moving;
}

// The swaps run in the order rowsThatCanMove found them, nearest the target end first: moving rows
// 1 and 2 of [a,b,c,d] up swaps 1 with 0, then 2 with 1, giving [b,c,a,d].
void LoudnessPresetManager::moveSelected (int delta)
{
    const auto moving = rowsThatCanMove (delta);
    if (moving.empty())
        return;

    auto list = getList();
    auto selection = listBox->getSelectedRows();
    for (const auto row : moving)
    {
        // Library indices are row + hiddenEntries; the selection works in rows.
        list.swap (hiddenEntries + row, hiddenEntries + row + delta);
        selection.removeRange ({ row, row + 1 });
    }
    // Targets are selected only after every source was cleared, so no target is cleared by a later
    // removal.
    for (const auto row : moving)
        selection.addRange ({ row + delta, row + delta + 1 });
    // No notification here; storeAndRefresh calls updateMoveButtons for the new selection.
    listBox->setSelectedRows (selection, juce::dontSendNotification);
    setList (list);
    storeAndRefresh();
}

void LoudnessPresetManager::moveSelectedUp() { moveSelected (-1); }

void LoudnessPresetManager::moveSelectedDown() { moveSelected (1); }

// getButton never returns null for these two names, since both are in buttonSpecs.
void LoudnessPresetManager::updateMoveButtons()
{
    if (listBox == nullptr)
        return;
    getButton ("moveUp")->setEnabled (! rowsThatCanMove (-1).empty());
    getButton ("moveDown")->setEnabled (! rowsThatCanMove (1).empty());
}

void LoudnessPresetManager::selectedRowsChanged (int) { updateMoveButtons(); }

//==============================================================================
juce::Array<juce::var> LoudnessPresetManager::getSelectedEntries() const
{
    juce::Array<juce::var> entries;
    if (listBox == nullptr)
        return entries;
    const auto list = getList();
    // Rows are checked while their library index is in range, in row order.
    for (int row = 0; row + hiddenEntries < list.size(); ++row)
        if (listBox->isRowSelected (row))
            entries.add (list[hiddenEntries + row]);
    return entries;
}

// Shows a non-empty error in a dialog titled after the mode, and passes the text through so
// callers can return it.
juce::String LoudnessPresetManager::fileError (const juce::String& error)
{
    if (error.isNotEmpty() && dialogs.inform)
        dialogs.inform (*this, modeWord() + " file", error);
    return error;
}

// A cancelled dialog gives a default File, which is ignored.
void LoudnessPresetManager::importFromFile()
{
    if (! dialogs.chooseFile)
        return;
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    dialogs.chooseFile (LoudnessPresetDialogs::importRequest (LoudnessPresetExchange::filePattern (mode)),
                        [safe] (const juce::File& file) {
                            if (safe != nullptr && file != juce::File())
                                safe->importFrom (file);
                        });
}

void LoudnessPresetManager::exportSelectedToFile()
{
    // The entries are taken when the button is clicked, so changes to the selection while the
    // dialog is open do not change what is exported.
    const auto entries = getSelectedEntries();
    if (entries.isEmpty() || ! dialogs.chooseFile)
        return;
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    const auto pattern = LoudnessPresetExchange::filePattern (mode);
    dialogs.chooseFile (LoudnessPresetDialogs::exportRequest (pattern), [safe, entries, pattern] (const juce::File& file) {
        // A name typed without ".preset" (".theme") gets it, or the import dialog would not list
        // the file.
        const auto ask = [safe] (const juce::File& existing, std::function<void (bool)> answer) {
            if (safe != nullptr && safe->dialogs.confirm)
                safe->dialogs.confirm (*safe, PluginSaveFile::REPLACE_TITLE, PluginSaveFile::replaceMessage (existing), answer);
        };
        PluginSaveFile::complete (file, pattern, ask, [safe, entries] (const juce::File& target) {
            if (safe != nullptr)
                safe->exportTo (entries, target);
        });
    });
}

// The engine adds the file's entries to the mode's list; views refresh only on success.
juce::String LoudnessPresetManager::importFrom (const juce::File& file)
{
    if (engine == nullptr)
        return {};
    const auto error = engine->importEntries (mode == MODE_PRESETS ? LoudnessGlobals::PRESET_LIST_PRESETS
                                                                   : LoudnessGlobals::PRESET_LIST_THEMES,
                                              file);
    if (error.isEmpty())
        refreshViews();
    return fileError (error);
}

// exportEntries returns an empty text on success, which fileError neither shows nor changes.
juce::String LoudnessPresetManager::exportTo (const juce::Array<juce::var>& entries, const juce::File& file)
{
    return fileError (LoudnessGlobals::exportEntries (entries, file));
}

//==============================================================================
void LoudnessPresetManager::confirmSaveAsDefault()
{
    if (! dialogs.confirm)
        return;
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    dialogs.confirm (*this, "Save as default?",
                     "Save the current settings as the default for all instances? You can always restore the "
                     "original defaults using the Factory Reset button.",
                     [safe] (bool confirmed) {
                         if (safe != nullptr && confirmed)
                             safe->saveAsDefault();
                     });
}

// The default is built as an entry named "default"; in theme mode only the colour floats are
// written.
void LoudnessPresetManager::saveAsDefault()
{
    if (engine == nullptr)
        return;
    auto entry = freshEntry ("default");
    if (mode == MODE_THEMES)
    {
        // The maps stay, empty, so that the entry has the form of every other.
        objectAt (entry, "parametersInt");
        objectAt (entry, "parametersBool");
    }
    writeCurrentParameters (entry, *engine, mode == MODE_THEMES);
    engine->setDefaultPreset (entry);
    // The chooser reloads its choice so the new default takes effect; the argument tells it which
    // list, true for themes.
    chooser.reloadChoice (mode == MODE_THEMES);
    storeAndRefresh();
}

void LoudnessPresetManager::confirmFactoryReset()
{
    if (! dialogs.confirm)
        return;
    const auto word = modeWord().toLowerCase() + "s";
    juce::Component::SafePointer<LoudnessPresetManager> safe (this);
    dialogs.confirm (*this, "Factory reset?",
                     "Restore the factory " + word + "? Every " + modeWord().toLowerCase()
                         + " of your own is removed, and the default saved with Save as Default is cleared too.",
                     [safe] (bool confirmed) {
                         if (safe != nullptr && confirmed)
                             safe->factoryReset();
                     });
}

void LoudnessPresetManager::factoryReset()
{
    if (engine == nullptr)
        return;
    // Whatever is stored is given up here, also entries another instance added since this one
    // last read the file, and a stored list or default that no longer reads: the user asked for
    // the factory content in its place.
    engine->library.replaceStored ("defaultPreset");
    engine->clearDefaultPreset();
    const auto key = mode == MODE_PRESETS ? "presets" : "themes";
    engine->library.replaceStored (key);
    // The list is replaced only when the factory text parses to an object holding an array under
    // the key; otherwise the library keeps what replaceStored left.
    const auto parsed = juce::JSON::parse (mode == MODE_PRESETS ? engine->library.presetsText : engine->library.themesText);
    if (parsed.getProperty (key, {}).isArray())
        setList (LoudnessLibrary::entriesOf (parsed, key));
    chooser.reloadChoice (mode == MODE_THEMES);
    storeAndRefresh();
}

// A failed store is reported only when it was not put off; the views refresh either way.
void LoudnessPresetManager::storeAndRefresh()
{
    if (engine == nullptr)
        return;
    // A save put off while another process holds the file keeps the change, listed, for the
    // next save; the user hears of that once (the notice), not at every change.
    if (! engine->storeAndRefresh() && ! engine->isSavePutOff() && dialogs.inform)
        dialogs.inform (*this, "Settings not saved",
                        "The change could not be stored in the settings file. " + engine->getStoreProblem());
    refreshViews();
}

void LoudnessPresetManager::tellSaveNotice()
{
    if (const auto notice = PluginGlobals::claimSaveNotice(); notice.isNotEmpty() && dialogs.inform)
        dialogs.inform (*this, "Settings file", notice);
}

// Runs after each stored change: it shows any pending save notice, refreshes the list rows and the
// chooser's combo boxes, and updates the button layout and move buttons.
void LoudnessPresetManager::refreshViews()
{
    tellSaveNotice();
    if (listBox != nullptr)
    {
        listBox->updateContent();
        listBox->repaint();
    }
    chooser.refillChoices (mode == MODE_THEMES);
    resized();
    updateMoveButtons();
}

// A non-object entry is left untouched; otherwise all three maps exist afterwards, even in theme
// mode, where the int and bool maps stay as they were.
void LoudnessPresetManager::writeCurrentParameters (juce::var& entry, const PluginParams& params, bool themesOnly)
{
    if (! LoudnessPresetEntry::isObject (entry))
        return;
    auto ints = objectAt (entry, "parametersInt");
    auto floats = objectAt (entry, "parametersFloat");
    auto bools = objectAt (entry, "parametersBool");
    // Meter outputs are always skipped; in theme mode every non-colour float is skipped as well.
    for (uint32_t i = 0; i < (uint32_t) PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (! PluginParams::isTransientParamFloat (i)
            && (! themesOnly || LoudnessPresetLoadFilter::isColourFloat ((int32_t) i)))
            floats.getDynamicObject()->setProperty (pluginParamFloatInfo (i).id, params.getFloat (i));
    if (themesOnly)
        return;
    for (uint32_t i = 0; i < (uint32_t) PLUGIN_PARAM_INT_COUNT; ++i)
        ints.getDynamicObject()->setProperty (pluginParamIntInfo (i).id, params.getInt (i));
    for (uint32_t i = 0; i < (uint32_t) PLUGIN_PARAM_BOOL_COUNT; ++i)
        bools.getDynamicObject()->setProperty (pluginParamBoolInfo (i).id, params.getBool (i));
}

//==============================================================================
int LoudnessPresetManager::getNumRows() { return std::max (0, getList().size() - hiddenEntries); }

void LoudnessPresetManager::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (listBox == nullptr)
        return;
    const auto text = listBox->findColour (juce::ListBox::textColourId);
    const auto background = listBox->findColour (juce::ListBox::backgroundColourId);
    // Odd rows blend text and background 3% towards each other, so neighbouring rows differ
    // slightly.
    const auto odd = (row % 2) != 0;
    const auto rowText = odd ? text.interpolatedWith (background, 0.03f) : text;
    const auto rowBackground = odd ? background.interpolatedWith (text, 0.03f) : background;

    // A selected row is filled with the text colour and its name drawn in the background colour.
    g.fillAll (selected ? rowText : rowBackground);
    const auto list = getList();
    // The row is filled even past the list's end, which can happen while the list shrinks, but it
    // gets no text.
    if (row < 0 || hiddenEntries + row >= list.size())
        return;
    // The list's background is translucent: its colour as text would fade into the fill.
    g.setColour ((selected ? rowBackground : rowText).withAlpha (1.0f));
    g.setFont (getDefaultFont());
    g.drawText (list[hiddenEntries + row].getProperty ("name", {}).toString(), 2, 0, width - 4, height,
                juce::Justification::centredLeft, true);
}

void LoudnessPresetManager::listBoxItemDoubleClicked (int, const juce::MouseEvent&) { loadSelected(); }

//==============================================================================
void LoudnessPresetManager::createChildren()
{
    // The group's title is the plural mode word, "Presets" or "Themes".
    group = getGroup (modeWord() + "s");
    listBox = getListBox ("presets", {});
    listBox->setModel (this);
    // Multiple selection serves Delete, Export and the block moves.
    listBox->setMultipleSelectionEnabled (true);

    // Action per button name; a name missing here leaves that button without an onClick.
    const std::pair<const char*, std::function<void()>> actions[] = {
        { "Cancel", [this] { cancelEdit(); } },
        { "Commit", [this] { commitEdit(); } },
        { "Load", [this] { loadSelected(); } },
        { "Edit", [this] { startEdit(); } },
        { "Save", [this] { saveToPreset(); } },
        { "Delete", [this] { confirmDelete(); } },
        { "moveUp", [this] { moveSelectedUp(); } },
        { "moveDown", [this] { moveSelectedDown(); } },
        { "Import", [this] { importFromFile(); } },
        { "Export", [this] { exportSelectedToFile(); } },
        { "Save as Default", [this] { confirmSaveAsDefault(); } },
        { "Factory Reset", [this] { confirmFactoryReset(); } },
    };
    for (const auto& spec : buttonSpecs)
    {
        auto* button = getButton (spec.name);
        button->setTooltip (spec.tooltip);
        for (const auto& [buttonName, action] : actions)
            if (juce::String (buttonName) == spec.name)
                button->onClick = action;
    }
    // Sets the move buttons for the starting selection, which is empty.
    updateMoveButtons();
}

// The list box takes its colours from the pane's style, so it is styled again and repainted on
// each palette change.
void LoudnessPresetManager::lookAndFeelChanged()
{
    if (listBox != nullptr)
    {
        styleComponent (*listBox, STYLE_LIST_BOX);
        listBox->repaint();
    }
}

// Children are created on the first layout, so the list box and buttons are always present
// afterwards.
void LoudnessPresetManager::resized()
{
    if (listBox == nullptr)
        createChildren();

    const bool inEdit = isEditing();
    // Shows only the edit buttons in edit mode and only the others outside it.
    for (const auto& spec : buttonSpecs)
        getButton (spec.name)->setVisible (spec.inEditMode == inEdit);

    group->setBounds (getLocalBounds());
    // The top margin of 16 leaves room for the group's title; the bottom strip is one 22-pixel
    // button row with 2-pixel margins.
    auto content = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (16).withTrimmedBottom (8);
    constexpr int itemMargin = 2;
    auto row = content.removeFromBottom (22 + 2 * itemMargin).reduced (itemMargin);
    listBox->setBounds (content.reduced (itemMargin));

    // Each button takes at most the width left in the row plus a gap of up to 5 pixels, so on a
    // narrow pane the last buttons get zero width rather than negative bounds.
    const auto place = [&] (const char* buttonName, int width, bool fromRight) {
        auto* button = getButton (buttonName);
        const auto w = std::min (width, row.getWidth());
        button->setBounds (fromRight ? row.removeFromRight (w) : row.removeFromLeft (w));
        if (fromRight)
            row.removeFromRight (std::min (5, row.getWidth()));
        else
            row.removeFromLeft (std::min (5, row.getWidth()));
    };
    if (inEdit)
    {
        place ("Cancel", 60, false);
        place ("Commit", 60, false);
        return;
    }
    // Factory Reset ends up at the right edge with Save as Default to its left; the remaining
    // buttons fill from the left in table order.
    place ("Factory Reset", 120, true);
    place ("Save as Default", 120, true);
    // The width test leaves out the two 120-wide buttons already placed on the right.
    for (const auto& spec : buttonSpecs)
        if (! spec.inEditMode && spec.width < 120)
            place (spec.name, spec.width, false);
}
