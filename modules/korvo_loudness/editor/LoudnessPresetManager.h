#pragma once

#include "editor/LoudnessGuiComponentManager.h"
#include "editor/LoudnessPresetDialogs.h"
#include "params/PluginParamTables.h"
#include "params/PluginParamsListener.h"

#include <array>
#include <atomic>
#include <vector>

class LoudnessInterfaceManager;
class LoudnessPresetChooser;
class PluginParams;

/** The window content in which the user keeps one of the library's two entry lists: the presets
    (the first, "Full Reset", never listed) or the colour themes. Load, Edit (Cancel, Commit),
    Save, Delete, move up and down, Import, Export, Save as Default and Factory Reset.

    Every change is stored in the global settings file and the library read again at once, so
    the merge of factory and user entries runs: only entries marked "user" whose names no factory
    entry has outlive a change. So that no work is lost to it, a name of a factory entry is
    refused (the user is asked for another), and so is an empty name.

    Message thread, except the parameter listener: while an entry is edited it only marks the
    changed parameter in a set of atomic bits (any thread, no allocation, no lock); a timer on the
    message thread copies the marked values into the edited entry, and Commit and Cancel flush
    the marks first. */
class LoudnessPresetManager : public LoudnessGuiComponentManager,
                              public PluginParamsListener,
                              public juce::ListBoxModel,
                              private juce::Timer
{
public:
    enum Mode : int
    {
        MODE_PRESETS = 0,
        MODE_THEMES = 1
    };

    LoudnessPresetManager (Mode mode, LoudnessPresetChooser& chooser);
    ~LoudnessPresetManager() override;

    Mode getMode() const noexcept { return mode; }
    /** Library entries before the first row: 1 for presets ("Full Reset"), 0 for themes. */
    int getHiddenEntries() const noexcept { return hiddenEntries; }
    /** "Preset" or "Theme". */
    juce::String modeWord() const;

    /** The mode's library list, and its replacement (nothing is stored). */
    juce::Array<juce::var> getList() const;
    void setList (const juce::Array<juce::var>& list);

    //==============================================================================
    // Buttons and list; those needing a row do nothing without a selected one.

    /** Lets the editor GUI load the selected row's entry, as its combo box would. */
    void loadSelected();
    /** Loads the selected entry and edits a copy of it: parameter changes go into the copy. */
    void startEdit();
    /** Stores the edited copy in place of its entry. A factory entry is not replaced: the user
        is asked for a name for a new entry instead, and stays in edit mode when cancelling. */
    void commitEdit();
    /** Drops the edited copy and loads the stored entry again. */
    void cancelEdit();
    bool isEditing() const noexcept { return editing.load(); }
    /** The copy under edit (void when not editing), with the changes flushed into it. */
    juce::var getEditedEntry();

    /** Asks for a name, then saves the current parameters under it (saveCurrentAs). */
    void saveToPreset();
    /** Saves the current parameters as a user entry of that name: replaces the user entry of
        exactly that name in place, else inserts after the selected row (or appends). False, with
        nothing changed, for an empty name or a name of a factory entry. */
    bool saveCurrentAs (const juce::String& name);

    /** Asks, then deletes the selected entries. */
    void confirmDelete();
    void deleteSelected();
    /** Moves the selected user entries one row up or down, a block of them together. Factory
        entries keep their place, and user entries list after them whatever is stored, so a row
        moves only past another user entry; the rows that cannot move stay, selected. */
    void moveSelectedUp();
    void moveSelectedDown();

    /** The import dialog, then importFrom. */
    void importFromFile();
    /** The export dialog for the selected entries, then exportTo. */
    void exportSelectedToFile();
    /** Appends a file's entries; an empty text on success, else the reason (also shown). */
    juce::String importFrom (const juce::File& file);
    juce::String exportTo (const juce::Array<juce::var>& entries, const juce::File& file);
    /** The entries of the selected rows, in row order. */
    juce::Array<juce::var> getSelectedEntries() const;

    void confirmSaveAsDefault();
    /** The current parameters (in theme mode the twelve colours) become the user's default. */
    void saveAsDefault();
    /** Asks, then factoryReset. */
    void confirmFactoryReset();
    /** Clears the default and brings back the factory list of the mode. */
    void factoryReset();

    /** Saves the global settings, reads them again (the library merges), and refreshes the list
        and the editor GUI's combo boxes. */
    void storeAndRefresh();
    /** Tells what the last saves left the user to know (PluginGlobals::claimSaveNotice). */
    void tellSaveNotice();

    /** Writes the current parameters into the entry's three maps under their ids, leaving out the
        two meter outputs; themesOnly writes only the twelve colour floats. */
    static void writeCurrentParameters (juce::var& entry, const PluginParams& params, bool themesOnly);

    /** Whether a factory entry of the mode has that name (exactly). */
    bool isFactoryName (const juce::String& name) const;
    /** The names of the mode's factory entries. */
    juce::StringArray factoryNames() const;

    juce::ListBox* getEntryList() noexcept { return listBox; }
    juce::TextButton* getButton (const juce::String& name);

    /** Scripted in tests; the program's own by default. */
    LoudnessPresetDialogs dialogs = LoudnessPresetDialogs::standard();

    //==============================================================================
    void interfacesWillChange() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    /** The move buttons are enabled only while a selected row can move their way. */
    void selectedRowsChanged (int lastRowSelected) override;

    void resized() override;
    /** A new palette (dark mode, a colour, a theme) reaches the list, whose colours are its own. */
    void lookAndFeelChanged() override;

private:
    /** One bit per parameter index; set from any thread without allocating. */
    template <size_t count>
    struct ChangedBits
    {
        std::array<std::atomic<uint64_t>, (count + 63) / 64> words {};

        void set (size_t index) noexcept { words[index / 64].fetch_or (uint64_t { 1 } << (index % 64)); }
        void clear() noexcept
        {
            for (auto& word : words)
                word.store (0);
        }
        template <typename Function>
        void take (Function&& f)
        {
            for (size_t w = 0; w < words.size(); ++w)
                for (auto bits = words[w].exchange (0); bits != 0; bits &= bits - 1)
                    f ((uint32_t) (w * 64 + (size_t) __builtin_ctzll (bits)));
        }
    };

    void timerCallback() override;
    /** Copies the marked parameters' values into the edited entry. */
    void flushEdits();
    void endEdit();
    void createChildren();
    void refreshViews();
    void listenTo (bool shouldListen);
    int selectedRow() const;
    /** Per row, whether its entry may change places: a user entry with no factory entry's name. */
    std::vector<bool> movableRows() const;
    /** The selected rows that can move one row by delta (-1 up, +1 down): a block moves when
        the row beyond its end is a movable one that is not selected. */
    std::vector<int> rowsThatCanMove (int delta) const;
    void moveSelected (int delta);
    void updateMoveButtons();
    /** Asks for a name until one is usable; store gets it. */
    void askForName (const juce::String& message, const juce::String& initialName,
                     std::function<void (const juce::String&)> store);
    /** Why a name cannot be used ("" when it can). */
    juce::String nameProblem (const juce::String& name) const;
    juce::String fileError (const juce::String& error);

    const Mode mode;
    const int hiddenEntries;
    LoudnessPresetChooser& chooser;
    LoudnessInterfaceManager* interfaceManager = nullptr;

    std::atomic<bool> editing { false };
    juce::var editedEntry;
    ChangedBits<PLUGIN_PARAM_FLOAT_COUNT> changedFloats;
    ChangedBits<PLUGIN_PARAM_INT_COUNT> changedInts;
    ChangedBits<PLUGIN_PARAM_BOOL_COUNT> changedBools;

    juce::GroupComponent* group = nullptr;
    juce::ListBox* listBox = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManager)
};
