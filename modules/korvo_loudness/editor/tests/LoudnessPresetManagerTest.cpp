/*
 * Tests the preset and theme manager window against a real processor whose settings live in a
 * per-test home. Every dialog is replaced by ScriptedDialogs, which answers from queues and logs
 * each question asked. The fixture's open builds a fresh holder for a mode and installs the
 * scripted dialogs. Manager actions then change the list, store it through the engine and refill
 * the scripted chooser. Storage is checked by constructing a second processor on the same
 * settings, and one test forks a stopped child that holds the settings lock to show that saves
 * which time out keep their entries and warn once.
 */
#include "AllocationCounter.h"
#include "KorvoTestHome.h"
#include "KorvoTestTime.h"
#include "ScriptedPresetChooser.h"
#include "editor/LoudnessPresetManager.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginSettingsFile.h"
#include "settings/PluginUserOptions.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Dialog answers given in advance, and a record of what was asked. */
struct ScriptedDialogs
{
    // Answers to name prompts, taken in order; nullopt plays a cancelled prompt.
    std::deque<std::optional<juce::String>> names;
    // Answers to confirmations, taken in order.
    std::deque<bool> confirmations;
    // Files handed back by chooseFile; a default File plays a cancelled dialog.
    std::deque<juce::File> files;
    // Each question logged as "kind: title / message", with the initial text appended for names,
    // so tests can match prefixes and substrings.
    juce::StringArray asked;
    // Every file request is kept so tests can check its title, pattern and flags.
    std::vector<LoudnessPresetDialogs::FileRequest> fileRequests;

    // The lambdas capture this, so the dialogs must not outlive the script; in the fixture, script
    // is declared before holder and is therefore destroyed after it.
    LoudnessPresetDialogs make()
    {
        LoudnessPresetDialogs d;
        d.askName = [this] (juce::Component&, const juce::String& title, const juce::String& message,
                            const juce::String& initial, LoudnessPresetDialogs::NameCallback done) {
            asked.add ("name: " + title + " / " + message + " / " + initial);
            // With no answer queued the callback is never called, as if the prompt stayed open;
            // tests use this to observe the state in the middle of a prompt.
            if (names.empty())
                return;   // left open
            auto answer = names.front();
            names.pop_front();
            done (answer);
        };
        d.confirm = [this] (juce::Component&, const juce::String& title, const juce::String& message,
                            LoudnessPresetDialogs::ConfirmCallback done) {
            asked.add ("confirm: " + title + " / " + message);
            // An empty queue answers false, so an unscripted confirmation declines.
            const auto answer = ! confirmations.empty() && confirmations.front();
            if (! confirmations.empty())
                confirmations.pop_front();
            done (answer);
        };
        d.inform = [this] (juce::Component&, const juce::String& title, const juce::String& message) {
            asked.add ("inform: " + title + " / " + message);
        };
        // The callback runs synchronously every time, with a default File when nothing is queued.
        d.chooseFile = [this] (const LoudnessPresetDialogs::FileRequest& request, LoudnessPresetDialogs::FileCallback done) {
            fileRequests.push_back (request);
            auto file = files.empty() ? juce::File() : files.front();
            if (! files.empty())
                files.pop_front();
            done (file);
        };
        return d;
    }
};

// An entry without a name gives an empty string, which keeps positions aligned with the list.
juce::StringArray namesOf (const juce::Array<juce::var>& entries)
{
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.getProperty ("name", {}).toString());
    return names;
}

// Returns -1 when the value holds no DynamicObject, which tells a missing or non-map value apart
// from an empty map with 0 properties.
int propertyCount (const juce::var& object)
{
    auto* o = object.getDynamicObject();
    return o != nullptr ? o->getProperties().size() : -1;
}

/** A manager of either mode, attached to a processor with settings of its own. */
struct PresetManager : testing::Test
{
    // User options are process-wide, so the defaults are restored for the next test.
    void TearDown() override
    {
        *lockPluginUserOptions() = PluginUserOptions {};
        PluginGlobals::claimSaveNotice();
    }

    // The old holder is destroyed before the new one is built, so two managers never coexist; the
    // scripted dialogs are installed before any action a test calls.
    void open (LoudnessPresetManager::Mode mode)
    {
        holder.reset();
        holder = std::make_unique<LoudnessPresetManagerHolder> (*processor, chooser, &engine().getTheme(), mode);
        manager().dialogs = script.make();
    }

    Loudness& engine() { return processor->getLoudness(); }
    LoudnessPresetManager& manager() { return holder->getManager(); }
    juce::ListBox& list() { return *manager().getEntryList(); }
    juce::StringArray names() { return namesOf (manager().getList()); }
    juce::var entryNamed (const juce::String& name)
    {
        for (const auto& e : manager().getList())
            if (e.getProperty ("name", {}).toString() == name)
                return e;
        return {};
    }
    // List rows skip the hidden entries at the start of the full list, so a row is the entry index
    // minus that count; in presets mode row 0 loads entry 1, as the first test shows.
    int rowOf (const juce::String& name) { return names().indexOf (name) - manager().getHiddenEntries(); }

    // Queues the answer first, because saveToPreset prompts for the name and the script answers at
    // once.
    void saveAs (const juce::String& name)
    {
        script.names.push_back (name);
        manager().saveToPreset();
    }

    KorvoTestHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
    ScriptedPresetChooser chooser { processor->getLoudness() };
    ScriptedDialogs script;
    std::unique_ptr<LoudnessPresetManagerHolder> holder;
};

// The float parameter stored under "sourceR", which the tests change and read back.
constexpr auto colourIndex = PLUGIN_PARAM_FLOAT_SOURCE_R;
} // namespace

TEST_F (PresetManager, ListsTheModesEntriesInAWindowOfItsOwn)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    EXPECT_EQ (holder->getName(), "Preset Manager");
    EXPECT_TRUE (holder->isAlwaysOnTop());
    EXPECT_EQ (holder->getConstrainer()->getMinimumWidth(), 800);
    EXPECT_EQ (holder->getConstrainer()->getMinimumHeight(), 480);
    // Thirteen default entries minus the hidden first one give 12 rows.
    EXPECT_EQ (manager().getNumRows(), 12);
    EXPECT_EQ (names()[0], "Full Reset");
    EXPECT_FALSE (manager().getSelectedEntries().contains (manager().getList()[0]));

    for (const char* shown : { "Load", "Edit", "Save", "Delete", "moveUp", "moveDown", "Import", "Export",
                               "Save as Default", "Factory Reset" })
        EXPECT_TRUE (manager().getButton (shown)->isVisible()) << shown;
    EXPECT_FALSE (manager().getButton ("Commit")->isVisible());
    EXPECT_EQ (manager().getButton ("moveUp")->getButtonText(), "<expand_more>");
    EXPECT_TRUE (manager().getButton ("moveUp")->getProperties()["symbolic"]);

    // Every row loads its own preset through the chooser; buttons needing a row do nothing without.
    list().deselectAllRows();
    manager().loadSelected();
    manager().startEdit();
    EXPECT_FALSE (manager().isEditing());
    // Row 0 is entry 1, so loading it selects combo id 2.
    list().selectRow (0);
    manager().loadSelected();
    EXPECT_EQ (chooser.presets.getSelectedId(), 2);
    EXPECT_EQ (chooser.presetButton.getButtonText(), names()[1]);

    open (LoudnessPresetManager::MODE_THEMES);
    EXPECT_EQ (holder->getName(), "Theme Manager");
    // Themes mode lists 25 rows.
    EXPECT_EQ (manager().getNumRows(), 25);
}

TEST_F (PresetManager, TheListFollowsANewPalette)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    auto& theme = engine().getTheme();
    const auto background = [this] { return list().findColour (juce::ListBox::backgroundColourId); };

    // Dark mode switched while the window is open, as the editor applies it.
    for (const bool dark : { true, false })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // Sets the preference and recomputes the theme as the editor would; 100 ms of dispatching
        // lets the open list pick up the new colours.
        engine().setPreferDark (dark);
        theme.setColoursFromParameters (engine(), dark);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        // The list background is the normal colour at 60% alpha and its text uses the output
        // colour.
        EXPECT_EQ (background(), theme.getColour (PluginTheme::COLOUR_NORMAL).withAlpha (0.6f));
        EXPECT_EQ (list().findColour (juce::ListBox::textColourId), theme.getColour (PluginTheme::COLOUR_OUTPUT));
    }
}

TEST_F (PresetManager, SaveWritesEveryParameterButTheMeterOutputsAsAUserEntry)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    engine().setFloat (colourIndex, 0.25f, 0);
    saveAs ("My A");

    ASSERT_EQ (names()[names().size() - 1], "My A");
    auto mine = entryNamed ("My A");
    EXPECT_TRUE ((bool) mine["user"]);
    // Every float parameter except the meter outputs gainReduction and gainChangeWrite is saved,
    // so the float map has two keys fewer than the count while the int and bool maps are complete.
    EXPECT_EQ (propertyCount (mine["parametersFloat"]), PLUGIN_PARAM_FLOAT_COUNT - 2);
    EXPECT_EQ (propertyCount (mine["parametersInt"]), PLUGIN_PARAM_INT_COUNT);
    EXPECT_EQ (propertyCount (mine["parametersBool"]), PLUGIN_PARAM_BOOL_COUNT);
    EXPECT_FALSE (mine["parametersFloat"].hasProperty ("gainReduction"));
    EXPECT_FALSE (mine["parametersFloat"].hasProperty ("gainChangeWrite"));
    // The new entry becomes the last row and is selected.
    EXPECT_EQ (list().getSelectedRow(), manager().getNumRows() - 1);
    EXPECT_EQ (chooser.refills[0], 2);   // the combo followed

    // The exact name replaces in place; another case is another entry.
    engine().setFloat (colourIndex, 0.75f, 0);
    saveAs ("My A");
    // Thirteen defaults plus one entry: the second "My A" replaced the first, while "my a" differs
    // in case and adds a fifteenth.
    EXPECT_EQ (names().size(), 14);
    EXPECT_FLOAT_EQ ((float) entryNamed ("My A")["parametersFloat"]["sourceR"], 0.75f);
    saveAs ("my a");
    EXPECT_EQ (names().size(), 15);

    // Stored: another instance reads them.
    LoudnessAudioProcessor other ("KorvoTestbench");
    EXPECT_EQ (namesOf (other.getLoudness().library.getPresetEntries()), names());
}

TEST_F (PresetManager, EmptyAndFactoryNamesAreAskedForAgainWithTheWorkKept)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    const auto factoryName = names()[3];
    list().selectRow (2);
    // Three answers are queued: a blank name, a factory name, then "Mine"; each rejected answer
    // re-prompts with a reason.
    script.names = { juce::String ("   "), factoryName, juce::String ("Mine") };
    manager().saveToPreset();

    ASSERT_EQ (script.asked.size(), 3);
    // Row 2 is entry 3, whose name is the one first offered.
    EXPECT_TRUE (script.asked[0].endsWith (" / " + names()[3])) << script.asked[0];   // the selected name offered
    EXPECT_TRUE (script.asked[1].contains ("needs a name")) << script.asked[1];
    EXPECT_TRUE (script.asked[2].contains ("is a factory preset and cannot be replaced")) << script.asked[2];
    // The factory name comes back as the offered text with " (copy)" appended.
    EXPECT_TRUE (script.asked[2].endsWith (factoryName + " (copy)"));

    // Saved after all factory entries; the selection goes to the row after the old one.
    EXPECT_EQ (names()[names().size() - 1], "Mine");
    EXPECT_EQ (names().size(), 14);
    EXPECT_EQ (list().getSelectedRow(), 3);
    // saveCurrentAs refuses a factory name and an empty name, returning false.
    EXPECT_FALSE (manager().saveCurrentAs (factoryName));
    EXPECT_FALSE (manager().saveCurrentAs (""));
}

TEST_F (PresetManager, EditThenCommitStoresAndCancelReappliesTheStoredEntry)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    engine().setFloat (colourIndex, 0.25f, 0);
    saveAs ("User");
    list().selectRow (rowOf ("User"));

    // Editing swaps Save for Commit and disables the list, so the selection cannot change
    // mid-edit.
    manager().startEdit();
    ASSERT_TRUE (manager().isEditing());
    EXPECT_TRUE (manager().getButton ("Commit")->isVisible());
    EXPECT_FALSE (manager().getButton ("Save")->isVisible());
    EXPECT_FALSE (list().isEnabled());
    engine().setFloat (colourIndex, 0.5f, 0);
    // Cancel reapplies the stored entry, restoring 0.25 in the engine, and leaves the entry at
    // 0.25.
    manager().cancelEdit();
    EXPECT_FALSE (manager().isEditing());
    EXPECT_FLOAT_EQ (engine().getFloat (colourIndex), 0.25f);
    EXPECT_FLOAT_EQ ((float) entryNamed ("User")["parametersFloat"]["sourceR"], 0.25f);

    manager().startEdit();
    engine().setFloat (colourIndex, 0.5f, 0);
    // Flips a bool as well, so commit must store more than the float map.
    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), 0);
    manager().commitEdit();
    EXPECT_FALSE (manager().isEditing());
    EXPECT_TRUE (list().isEnabled());
    // Reads the committed entry back through a fresh processor's preset applier.
    LoudnessAudioProcessor other ("KorvoTestbench");
    const auto stored = other.getLoudness().getPresetApplier().findByName ("User");
    EXPECT_FLOAT_EQ ((float) stored["parametersFloat"]["sourceR"], 0.5f);
    EXPECT_EQ ((bool) stored["parametersBool"]["preferDark"], engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
}

// A stored entry written by hand with lists where its options and parameter maps belong (JUCE's
// values count a list as an object too) loads, and its edit is stored with maps of its own.
TEST_F (PresetManager, AnEntryWithListsForItsMapsLoadsAndIsEditedIntoMaps)
{
    auto presets = engine().library.getPresetEntries();
    presets.add (juce::JSON::parse (R"({ "name": "Listed", "user": true, "options": [], "parametersFloat": [1],
                                         "parametersInt": [], "parametersBool": [true] })"));
    engine().library.setPresets (presets);
    // Stored before opening, so the manager starts from the hand-written entry as read back from
    // storage.
    ASSERT_TRUE (engine().storeAndRefresh());
    open (LoudnessPresetManager::MODE_PRESETS);
    list().selectRow (rowOf ("Listed"));

    manager().startEdit();
    ASSERT_TRUE (manager().isEditing());
    engine().setFloat (colourIndex, 0.5f, 0);
    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), 0);
    manager().commitEdit();
    EXPECT_FALSE (manager().isEditing());

    LoudnessAudioProcessor other ("KorvoTestbench");
    const auto stored = other.getLoudness().getPresetApplier().findByName ("Listed");
    // After commit the float and bool values can be looked up by key, which requires maps rather
    // than lists.
    EXPECT_FLOAT_EQ ((float) stored["parametersFloat"]["sourceR"], 0.5f);
    EXPECT_EQ ((bool) stored["parametersBool"]["preferDark"], engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
}

TEST_F (PresetManager, AnEditedFactoryPresetIsKeptUnderANewName)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    // Cloned, so the later comparisons see the entry as it was before the edit and not a shared
    // object.
    const auto factory = manager().getList()[1].clone();
    const auto factoryName = factory["name"].toString();
    // Row 0 is entry 1, the factory entry cloned above.
    list().selectRow (0);
    manager().startEdit();
    engine().setFloat (colourIndex, 0.125f, 0);

    manager().commitEdit();   // the prompt is left open: still editing
    EXPECT_TRUE (manager().isEditing());
    ASSERT_EQ (script.asked.size(), 1);
    EXPECT_TRUE (script.asked[0].contains ("cannot be replaced"));
    // The factory entry is unchanged while the rename prompt is pending.
    EXPECT_EQ (juce::JSON::toString (manager().getList()[1]), juce::JSON::toString (factory));

    script.names = { std::nullopt };   // cancelled: the work stays under edit
    manager().commitEdit();
    EXPECT_TRUE (manager().isEditing());

    script.names = { juce::String ("Mine") };
    manager().commitEdit();
    EXPECT_FALSE (manager().isEditing());
    EXPECT_EQ (juce::JSON::toString (manager().getList()[1]), juce::JSON::toString (factory));
    const auto mine = entryNamed ("Mine");
    EXPECT_TRUE ((bool) mine["user"]);
    EXPECT_FLOAT_EQ ((float) mine["parametersFloat"]["sourceR"], 0.125f);
    // Thirteen defaults plus "Mine"; the factory name keeps its place at entry 1.
    EXPECT_EQ (names().size(), 14);
    EXPECT_EQ (factoryName, names()[1]);
}

TEST_F (PresetManager, DeleteAndFactoryResetAskFirst)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    saveAs ("A");
    saveAs ("B");
    list().selectRow (rowOf ("A"));
    // With deselectOthers false, row 0 is added to the existing selection.
    list().selectRow (0, false, false);   // a factory row as well

    // A declined confirmation deletes nothing: 15 names, the 13 defaults plus A and B.
    script.confirmations = { false };
    manager().confirmDelete();
    EXPECT_EQ (names().size(), 15);
    script.confirmations = { true };
    manager().confirmDelete();
    EXPECT_TRUE (script.asked[script.asked.size() - 1].startsWith ("confirm: Delete presets?"));
    EXPECT_EQ (names().size(), 14);   // the factory entry comes back, A is gone
    EXPECT_EQ (names()[0], "Full Reset");
    EXPECT_FALSE (names().contains ("A"));

    script.confirmations = { true };
    manager().confirmFactoryReset();
    EXPECT_TRUE (script.asked[script.asked.size() - 1].contains ("cleared too"));
    // Factory reset drops every user entry, leaving the 13 defaults.
    EXPECT_EQ (names().size(), 13);
}

TEST_F (PresetManager, AStoredListThatDoesNotReadIsKeptUntilAFactoryReset)
{
    // Builds a stored presets value whose user entry nests 31 empty lists; the assertions below
    // treat the stored list as unreadable.
    const auto damaged = "{\"presets\": [{\"name\": \"Deep\", \"user\": true, \"x\": "
                         + juce::String::repeatedString ("[", 31) + juce::String::repeatedString ("]", 31) + "}]}";
    engine().settingsFile->setValue ("presets", damaged);
    ASSERT_TRUE (engine().settingsFile->saveIfNeeded());
    // Reloads so the engine starts from the damaged stored value.
    engine().reload();
    // Reads the raw "val" attribute of the "presets" child from the settings XML, bypassing the
    // library's parsing.
    const auto stored = [this]
    {
        const auto xml = juce::parseXML (engine().settingsFile->getFile());
        const auto* value = xml != nullptr ? xml->getChildByAttribute ("name", "presets") : nullptr;
        return value != nullptr ? value->getStringAttribute ("val") : juce::String();
    };

    open (LoudnessPresetManager::MODE_PRESETS);
    saveAs ("A");
    // The save is refused with a notice, "A" is not kept, and the stored text stays byte for byte
    // as written.
    EXPECT_TRUE (script.asked[script.asked.size() - 1].startsWith ("inform: Settings not saved")) << script.asked.joinIntoString ("\n");
    EXPECT_TRUE (script.asked[script.asked.size() - 1].contains ("\"presets\" value cannot be read"));
    EXPECT_FALSE (names().contains ("A"));
    EXPECT_EQ (stored(), damaged);

    script.confirmations = { true };
    // Factory reset overwrites the damaged value with the 13 default entries.
    manager().confirmFactoryReset();
    EXPECT_EQ (names().size(), 13);
    EXPECT_EQ (juce::JSON::parse (stored())["presets"].size(), 13);
}

namespace
{
/** A process that takes a settings file's lock and is then stopped (SIGSTOP), as a save of
    another process that hangs: the lock stays taken until end. */
class StoppedLockHolder
{
public:
    // The child reports over a pipe whether flock took the lock, then stops itself; the
    // constructor returns only once it is stopped.
    explicit StoppedLockHolder (const juce::File& lockFile)
    {
        const auto path = lockFile.getFullPathName().toStdString();
        int ready[2];
        if (::pipe (ready) != 0)
            return;
        // On a failed fork child is negative, so holding stays false and end does nothing.
        child = ::fork();
        if (child == 0)
        {
            // Async-signal-safe calls only: the test has threads.
            const auto fd = ::open (path.c_str(), O_RDONLY | O_CREAT, 0600);
            // One byte: 'y' when the file opened and the exclusive lock was taken, 'n' otherwise.
            const char held = fd >= 0 && ::flock (fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void) ! ::write (ready[1], &held, 1);
            ::kill (::getpid(), SIGSTOP);
            // Loops in case a continue signal wakes the child; only the SIGKILL from end
            // terminates it.
            for (;;)
                ::pause();
        }
        ::close (ready[1]);
        char held = 'n';
        // Holding requires a child, one byte read and a 'y'; a failed read leaves held at 'n'.
        holding = child > 0 && ::read (ready[0], &held, 1) == 1 && held == 'y';
        ::close (ready[0]);
        int status = 0;
        // WUNTRACED makes waitpid return on the stop, which confirms the child is parked with the
        // lock before any save starts.
        holding = holding && ::waitpid (child, &status, WUNTRACED) == child && WIFSTOPPED (status);
    }

    ~StoppedLockHolder() { end(); }

    bool isHolding() const noexcept { return holding; }

    /** Ends the process, which lets the lock go. */
    void end()
    {
        // Safe to call twice: the reaped child is set to -1.
        if (child <= 0)
            return;
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        child = -1;
    }

private:
    // Child pid, -1 when there is none or it was reaped.
    pid_t child = -1;
    // True only once the child is confirmed stopped while holding the lock.
    bool holding = false;
};
} // namespace

// Another process's save that hangs with the file's lock: every save waits for it at most the
// bound; what was saved meanwhile stays listed and is stored by the first save after it lets go;
// the user is told once, not at every save.
TEST_F (PresetManager, SavesPutOffByAStuckLockHolderKeepTheirEntriesAndAreToldOnce)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    const auto settingsFile = engine().settingsFile->getFile();
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    // Locks the lock file derived from the settings file, the one a save waits on.
    StoppedLockHolder stuck (PluginSettingsFile::SaveLock::lockFileOf (settingsFile));
    ASSERT_TRUE (stuck.isHolding());

    constexpr int waitMs = 300;
    // Each save waits at most 300 ms for the lock.
    engine().setLockTimeout (waitMs);
    for (const auto* name : { "Held A", "Held B", "Held C" })
    {
        SCOPED_TRACE (name);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        list().deselectAllRows();
        saveAs (name);
        // The bound plus a slack scaled by the test-time factor for slow machines.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, waitMs + 5000.0 * korvoTestTimeScale());
        EXPECT_TRUE (names().contains (name));
    }

    stuck.end();
    list().deselectAllRows();
    // The first save after the lock is released, which should also store the three held entries.
    saveAs ("After");

    juce::StringArray told;
    for (const auto& line : script.asked)
        if (line.startsWith ("inform: "))
            told.add (line);
    // Exactly one notice across all four saves.
    ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
    EXPECT_TRUE (told[0].contains ("locked for more than")) << told[0];

    LoudnessAudioProcessor other ("KorvoTestbench");
    const auto stored = namesOf (other.getLoudness().library.getPresetEntries());
    for (const auto* name : { "Held A", "Held B", "Held C", "After" })
        EXPECT_TRUE (stored.contains (name)) << name;
}

TEST_F (PresetManager, MovesReorderUserEntriesAmongThemselves)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    for (auto* name : { "A", "B", "C" })
    {
        list().deselectAllRows();
        saveAs (name);
    }
    // Selects B and C together.
    list().selectRow (rowOf ("B"));
    list().selectRow (rowOf ("C"), false, false);
    manager().moveSelectedUp();
    // Names after entry 12, the last factory entry among the 16: moving B and C up puts A after
    // them.
    EXPECT_EQ (names().joinIntoString ("|").fromLastOccurrenceOf (names()[12] + "|", false, false), "B|C|A");
    EXPECT_EQ (list().getNumSelectedRows(), 2);
    // The selection follows the moved entries to rows 12 and 13.
    EXPECT_TRUE (list().isRowSelected (12) && list().isRowSelected (13));

    // The last row never moves down; rows after it stay.
    list().deselectAllRows();
    list().selectRow (manager().getNumRows() - 1);
    // "A" is on the last row and cannot move down.
    manager().moveSelectedDown();
    EXPECT_EQ (names()[names().size() - 1], "A");
}

TEST_F (PresetManager, AMoveThatCannotHappenLeavesListAndSelectionAlone)
{
    // User entries always list after the factory ones: a move across that border, or past an
    // end, would be undone by the library's merge at once.
    open (LoudnessPresetManager::MODE_PRESETS);
    for (auto* name : { "A", "B" })
    {
        list().deselectAllRows();
        saveAs (name);
    }
    const auto before = names();
    // The row of A, the first user entry.
    const auto firstUser = rowOf ("A");
    const auto lastRow = manager().getNumRows() - 1;

    const struct { const char* what; std::vector<int> rows; bool up; } cases[] = {
        { "first user entry up", { firstUser }, true },
        { "last factory entry down", { firstUser - 1 }, false },
        { "first row up", { 0 }, true },
        { "factory entry up", { 3 }, true },
        { "last row down", { lastRow }, false },
        { "all user entries up", { firstUser, lastRow }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list().deselectAllRows();
        for (const auto row : c.rows)
            list().selectRow (row, false, false);
        // The button for a move that cannot happen is already disabled.
        EXPECT_FALSE (manager().getButton (c.up ? "moveUp" : "moveDown")->isEnabled());

        // The selected entries before the move, compared after it to show the selection still
        // names the same entries.
        const auto exported = namesOf (manager().getSelectedEntries()).joinIntoString ("|");
        c.up ? manager().moveSelectedUp() : manager().moveSelectedDown();
        EXPECT_EQ (names().joinIntoString ("|"), before.joinIntoString ("|"));
        EXPECT_EQ (list().getNumSelectedRows(), (int) c.rows.size());
        for (const auto row : c.rows)
            EXPECT_TRUE (list().isRowSelected (row)) << row;
        // What Export would write next is still what the user chose.
        EXPECT_EQ (namesOf (manager().getSelectedEntries()).joinIntoString ("|"), exported);
    }

    // A user entry that can move enables the button and moves.
    list().selectRow (lastRow);
    ASSERT_TRUE (manager().getButton ("moveUp")->isEnabled());
    EXPECT_FALSE (manager().getButton ("moveDown")->isEnabled());
    manager().moveSelectedUp();
    EXPECT_EQ (names()[names().size() - 2], "B");
    // After moving, B is the first user entry, so up disables and down enables.
    EXPECT_TRUE (list().isRowSelected (lastRow - 1));
    EXPECT_FALSE (manager().getButton ("moveUp")->isEnabled());
    EXPECT_TRUE (manager().getButton ("moveDown")->isEnabled());
}

TEST_F (PresetManager, ThemesLoadByIdAndTheDefaultHoldsOnlyTheColours)
{
    open (LoudnessPresetManager::MODE_THEMES);
    auto themes = manager().getList();
    // A user theme with no name, which gets no combo item.
    juce::var nameless (new juce::DynamicObject());
    nameless.getDynamicObject()->setProperty ("user", true);
    themes.add (nameless);
    // Set before saving so that "Later" stores 0.3.
    engine().setFloat (colourIndex, 0.3f, 0);
    manager().setList (themes);
    manager().storeAndRefresh();
    list().deselectAllRows();
    saveAs ("Later");
    // With no hidden theme rows, index 26 is both the entry and its row: 25 themes, the nameless
    // one, then "Later".
    ASSERT_EQ (names()[26], "Later");

    // Its combo position is 25 (the nameless theme has no item), its id 27.
    engine().setFloat (colourIndex, 0.9f, 0);
    list().selectRow (26);
    manager().loadSelected();
    EXPECT_EQ (chooser.themes.getSelectedId(), 27);
    // Loading "Later" restores its stored 0.3 over the 0.9 set above.
    EXPECT_FLOAT_EQ (engine().getFloat (colourIndex), 0.3f);

    engine().setFloat (colourIndex, 0.6f, 0);
    const auto rate = engine().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE);
    // Flips an int so the check below can show the default does not carry ints.
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, rate == 0 ? 1 : 0, 0);
    script.confirmations = { true };
    manager().confirmSaveAsDefault();
    const auto entry = engine().library.getDefaultPreset();
    EXPECT_EQ (entry["name"].toString(), "default");
    // The default keeps only the 12 colour floats, with no int or bool values.
    EXPECT_EQ (propertyCount (entry["parametersFloat"]), 12);
    EXPECT_EQ (propertyCount (entry["parametersInt"]), 0);
    EXPECT_EQ (propertyCount (entry["parametersBool"]), 0);
    {
        // A fresh processor starts from the default: the float is 0.6 and the int keeps its old
        // value.
        LoudnessAudioProcessor fresh ("KorvoTestbench");
        EXPECT_FLOAT_EQ (fresh.getLoudness().getFloat (colourIndex), 0.6f);
        EXPECT_EQ (fresh.getLoudness().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), rate);
    }

    // factoryReset also clears the default and returns to the 25 shipped themes.
    manager().factoryReset();
    EXPECT_TRUE (engine().library.getDefaultPreset().isVoid());
    EXPECT_EQ (manager().getNumRows(), 25);
}

TEST_F (PresetManager, ImportAndExportGoThroughTheFileDialogs)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    saveAs ("A");
    saveAs ("B");
    const auto file = home.getFolder().getChildFile ("two.preset");

    list().deselectAllRows();
    manager().exportSelectedToFile();   // nothing selected: no dialog
    EXPECT_TRUE (script.fileRequests.empty());

    list().selectRow (rowOf ("A"));
    list().selectRow (rowOf ("B"), false, false);
    script.files = { file };
    manager().exportSelectedToFile();
    ASSERT_EQ (script.fileRequests.size(), 1u);
    const auto& request = script.fileRequests[0];
    EXPECT_EQ (request.title, "Select a file to export");
    EXPECT_EQ (request.pattern, "*.preset");
    // Export asks the dialog to warn about overwriting and opens it in save mode.
    EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_TRUE (file.existsAsFile());

    script.files = { juce::File() };   // cancelled
    manager().importFromFile();
    // Cancelled import: still 15, the 13 defaults plus A and B.
    EXPECT_EQ (names().size(), 15);
    script.files = { file };
    manager().importFromFile();
    EXPECT_EQ (script.fileRequests.back().title, "Select a file to import");
    EXPECT_EQ (script.fileRequests.back().flags & juce::FileBrowserComponent::saveMode, 0);
    // Import appends the file's A and B after the existing user entries.
    EXPECT_EQ (names().joinIntoString ("|").fromLastOccurrenceOf (names()[12] + "|", false, false), "A|B|A|B");

    // A file that is no list changes nothing and says why.
    const auto bad = home.getFolder().getChildFile ("bad.preset");
    // A single object where a list is expected.
    bad.replaceWithText ("{\"name\": \"X\", \"user\": true}");
    script.files = { bad };
    manager().importFromFile();
    // Still 17 names, the 15 before plus the two imported.
    EXPECT_EQ (names().size(), 17);
    EXPECT_TRUE (script.asked[script.asked.size() - 1].contains ("Failed to parse JSON data"));

    open (LoudnessPresetManager::MODE_THEMES);
    list().selectRow (0);
    manager().exportSelectedToFile();
    EXPECT_EQ (script.fileRequests.back().pattern, "*.theme");
}

TEST_F (PresetManager, ANameTypedWithoutTheExtensionGetsItAndAReplacedFileIsAskedAbout)
{
    for (const auto mode : { LoudnessPresetManager::MODE_PRESETS, LoudnessPresetManager::MODE_THEMES })
    {
        SCOPED_TRACE (mode);
        open (mode);
        list().deselectAllRows();
        saveAs ("Mine");
        list().selectRow (rowOf ("Mine"));
        const auto typed = home.getFolder().getChildFile ("mine");
        const auto pattern = mode == LoudnessPresetManager::MODE_PRESETS ? "*.preset" : "*.theme";
        // "*.preset" loses its first two characters to give "preset", so the file is mine.preset,
        // and likewise mine.theme.
        const auto file = typed.withFileExtension (juce::String (pattern).substring (2));

        script.files = { typed };
        manager().exportSelectedToFile();
        // Export adds the extension instead of writing at the typed path.
        EXPECT_FALSE (typed.exists());
        ASSERT_TRUE (file.existsAsFile());
        // The import dialog, which lists only its pattern, shows it.
        EXPECT_TRUE (juce::WildcardFileFilter (script.fileRequests.back().pattern, {}, {}).isFileSuitable (file));
        manager().importFromFile();   // no file scripted: cancelled
        EXPECT_TRUE (juce::WildcardFileFilter (script.fileRequests.back().pattern, {}, {}).isFileSuitable (file));

        // The same name typed again: the dialog asked about "mine" only, so the file is asked about.
        const auto askedBefore = script.asked.size();
        file.replaceWithText ("[]");
        script.files = { typed };
        script.confirmations = { false };
        manager().exportSelectedToFile();
        // Exactly one new question: the replace confirmation for the file with its extension.
        ASSERT_EQ (script.asked.size(), askedBefore + 1);
        EXPECT_TRUE (script.asked[askedBefore].startsWith ("confirm: Replace file? / A file named \"" + file.getFileName()))
            << script.asked[askedBefore];
        // Declining leaves the existing file's contents alone.
        EXPECT_EQ (file.loadFileAsString(), "[]");

        script.files = { typed };
        script.confirmations = { true };
        manager().exportSelectedToFile();
        EXPECT_TRUE (file.loadFileAsString().contains ("\"Mine\""));

        // Typed with its extension, the dialog itself asked.
        file.replaceWithText ("[]");
        script.files = { file };
        manager().exportSelectedToFile();
        // No new question: the count stays at the two asked by the typed-name exports.
        EXPECT_EQ (script.asked.size(), askedBefore + 2);
        EXPECT_TRUE (file.loadFileAsString().contains ("\"Mine\""));
    }
}

TEST_F (PresetManager, ParameterChangesWhileEditingNeitherAllocateNorWait)
{
    open (LoudnessPresetManager::MODE_PRESETS);
    saveAs ("User");
    list().selectRow (rowOf ("User"));

    // The audio thread writes the meter outputs every block; a host thread automates settings.
    auto changeMany = [this] {
        // The count from the idle run is the baseline; editing must add no allocations to it.
        ScopedAllocationCounter counter;
        for (int i = 0; i < 2000; ++i)
        {
            // Meter output values from 0 down to -9.5, as the audio thread would write them.
            engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, (float) (i % 20) * -0.5f, 0);
            engine().setFloat (colourIndex, (float) (i % 100) / 100.0f, 0);
            engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, (i % 2) == 0, 0);
        }
        return counter.getCount();
    };
    int64_t idle = -1, editing = -1;
    // Both runs use a new thread, so the baseline and the editing run are measured the same way.
    std::thread ([&] { idle = changeMany(); }).join();

    manager().startEdit();
    ASSERT_TRUE (manager().isEditing());
    // The message thread is not served meanwhile: a listener that waited for it would hang here.
    std::thread ([&] { editing = changeMany(); }).join();
    // Editing added no allocations to the parameter changes.
    EXPECT_EQ (editing, idle);

    const auto edited = manager().getEditedEntry();
    // The last iteration, i = 1999, sets 1999 % 100 / 100 = 0.99, so the edited entry tracks live
    // changes.
    EXPECT_FLOAT_EQ ((float) edited["parametersFloat"]["sourceR"], 0.99f);
    // Meter outputs stay out of the edited entry just as they do when saving.
    EXPECT_FALSE (edited["parametersFloat"].hasProperty ("gainReduction"));
    manager().cancelEdit();
}
