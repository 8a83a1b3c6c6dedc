#pragma once

#include "editor/LoudnessGuiComponents.h"
#include "editor/LoudnessGuiRanges.h"
#include "editor/LoudnessGuiTab.h"
#include "editor/LoudnessPresetChooser.h"
#include "engine/LoudnessListener.h"
#include "params/PluginParamsListener.h"
#include "settings/PluginUiScale.h"

#include <array>
#include <atomic>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessInterfaceManager;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class LoudnessVisualizationComponent;

/** The component that fills the editor's page area. It owns the visualization, one widget per
    parameter (components) and the range sliders (ranges), the tab bars, the preset, theme,
    range-preset, scale and quality combo boxes, the colour pickers and the Apply and Discard
    buttons of the apply-on-demand settings; the pages of LoudnessGuiTab place them.

    Parameter changes on any thread only mark the parameter in atomic bit words and ask the
    engine for a refresh; the refresh (command 0, message thread) brings each marked widget up to
    date once, with the values the parameters hold then. Everything else runs on the message
    thread. */
class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessPresetChooser,
                            public PluginParamsListener,
                            public LoudnessListener,
                            public juce::ChangeListener,
                            public juce::KeyListener
{
public:
    static constexpr int RANGE_PRESET_KINDS = 5;

    /** The stored tab indexes: the main tab and the four bars of the features this product
        builds without, which only keep their indexes. */
    enum TabBarIndex : int
    {
        TABS_MAIN = 0,
        TABS_LOUDNESS_TYPE,
        TABS_GATE,
        TABS_LEVELER,
        TABS_BALLISTICS,
        TAB_BAR_COUNT
    };

    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    /** Command 0 refreshes the widgets from the parameters, command 1 lays the page out again. */
    void handleCommandMessage (int commandId) override;
    /** Brings the widgets of the changed parameters up to date, then applies a chosen range
        preset or shows the matching ones. Nothing before the GUI is attached. */
    void refreshFromState();
    /** refreshFromState, then the layout. */
    void updateLayout();

    /** The visualization fills the whole GUI (no header). */
    bool isExpanded() const noexcept { return expanded; }
    void setExpanded (bool shouldExpand);

    //==============================================================================
    // Tabs

    juce::TabbedComponent& getTabBar (int bar) noexcept;
    int getStoredTabIndex (int bar) const noexcept { return storedTabs[(size_t) bar]; }
    /** Selects a main tab as a click on it does. */
    void selectMainTab (int tab);
    /** After a parameter reset: the four secondary indexes go back to 5, 1, 0, 0 (their bars
        follow without notification) and the page is laid out again. */
    void resetSecondaryTabs();

    //==============================================================================
    // Presets and themes

    /** Refills the preset combo from the "presets" list (item id = 1-based position; entries
        without a name leave their id free) and selects the matching preset; while a start still
        reads the lists, leaves that to fillChoicesOnceListed. */
    void loadPresetComboBox();
    /** Refills the colour-scheme combo from the "themes" list and selects the matching theme
        (as loadPresetComboBox). */
    void loadThemeComboBox();
    /** Fills the combos that waited for a start's lists, once they are in (every refresh). */
    void fillChoicesOnceListed();
    /** Chooses the preset of that item id, when the combo has it. */
    void selectPreset (int itemId);
    /** The next (+1) or previous (-1) preset, wrapping; from no selection the first or the last. */
    void stepPreset (int delta);
    /** The browser button names the selected preset ("Custom Settings" without one). */
    void updatePresetBrowserButton();
    /** Applies a chosen preset (mark: only choose it and refresh), or shows the matching one. */
    void applyPendingPresetChoice (bool mark);
    /** Applies a chosen colour scheme (mark: only choose it and refresh), or shows the matching one. */
    void applyPendingThemeChoice (bool mark);
    /** The theme of that name, colours only; nothing for a name the list lacks. */
    void applyThemeByName (const juce::String& name);

    juce::ComboBox& getPresetComboBox() noexcept { return *presetComboBox; }
    juce::ComboBox& getColourSchemeComboBox() noexcept { return *colourSchemeComboBox; }
    juce::ComboBox& getBitsPerPixelComboBox() noexcept { return *bitsPerPixelComboBox; }
    juce::Button* getPresetBrowserButton() noexcept { return browserButton; }

    /** Where the preset browser's panel goes: min (w - 16, 620) x min (h - 16, 390), under the
        button (flipped above it when there is no room below), right edge 8 px inside the GUI, x
        and y at least 8. */
    static juce::Rectangle<int> placePresetBrowserPanel (juce::Rectangle<int> gui, juce::Rectangle<int> button);
    /** Stores the panel rectangle for the browser's button; the browser lays itself out there. */
    void positionPresetBrowser();
    juce::Rectangle<int> getPresetBrowserPanel() const noexcept { return presetBrowserPanel; }
    /** The preset browser (shown by the browser button); its panel follows every relayout. */
    std::function<void()> onShowPresetBrowser;

    /** The preset browser (null until attached) and the open preset manager windows by mode
        (0 presets, 1 themes; null when closed). */
    LoudnessPresetBrowser* getPresetBrowser() noexcept { return presetBrowser.get(); }
    LoudnessPresetManagerHolder* getPresetManagerWindow (int mode) noexcept;
    /** Opens the preset manager of the mode in a new window, closing the previous one. */
    void openPresetManager (int mode);
    void openThemeManager() override;

    // The preset road of the browser and the preset manager windows.
    juce::ComboBox* findPresetComboBox() override { return presetComboBox.get(); }
    juce::ComboBox* findColourSchemeComboBox() override { return colourSchemeComboBox.get(); }
    void choosePreset (int itemId) override { selectPreset (itemId); }
    void reloadChoice (bool themes) override;
    void refillChoices (bool themes) override;
    juce::Component* findPresetBrowserButton() override { return browserButton; }

    //==============================================================================
    // Colours

    /** The colour editor of palette colour styleIndex (0 source .. 3 output) by the button; in
        dark mode a warning asks first whether to leave it. */
    void openColourPicker (juce::Button* button, int styleIndex, const juce::String& name);
    juce::Button& getColourPickerButton (int index) noexcept { return *colourPickers[(size_t) index]; }
    /** The open colour editor (a juce::ColourSelector), or null. */
    juce::Component* getOpenColourSelector() noexcept { return colourSelector.getComponent(); }
    /** The dark-mode question before a colour editor opens, while it is asked; else null. */
    juce::AlertWindow* getDarkModeWarning() noexcept { return darkModeWarning.get(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // Mouse, wheel and keys (the editor's events, of every nested child)

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** A capture run's view: selects the main tab and, on the first page, the leveler tab or
        the loudness-type tab (-1 keeps them), laying the GUI out after each change. False for a
        main tab the GUI does not have, or before it is attached. */
    bool selectCapturePage (int mainTab, int levelerTab, int loudnessTypeTab);
    /** A capture run's view of the preset browser: positions and shows it; false while the GUI
        has none (onShowPresetBrowser not set). */
    bool showPresetBrowserForCapture();

    /** The widget of the bool parameter `preferDark`. */
    juce::Button& getDarkModeSwitch() noexcept;
    /** Null until attached to the editor. */
    LoudnessVisualizationComponent* getVisualization() noexcept { return visualization.get(); }

    //==============================================================================
    // Widgets from parameters (message thread)

    /** The slider of a float takes its host range (a range too narrow to edit disables it) and
        the stored value; the range sliders follow; a colour rebuilds the palettes. */
    void updateFloatWidget (float value, int index);
    /** The combo selects the stored value; rateMode enables the widgets it governs. */
    void updateIntWidget (int index, int value);
    /** The toggle takes the stored value; the switches enable the widgets they govern. */
    void updateBoolWidget (int index, bool value);

    //==============================================================================
    // Apply-on-demand settings

    /** Apply and Discard are enabled exactly while an apply-on-demand widget differs from its
        parameter. */
    void updateSettingsDirtyState();
    /** The apply-on-demand widgets show their parameters again. */
    void discardSettings();
    /** Unloads a loaded file, resets the optimization and stores the apply-on-demand widgets'
        values in their parameters. */
    void applySettings();

    juce::TextButton& getApplyButton() noexcept { return *applyButton; }
    juce::TextButton& getDiscardButton() noexcept { return *discardButton; }

    //==============================================================================
    // Range presets

    /** Fills the five range-preset combos from the lists and selects the matching entries. */
    void reloadGlobalPresetsComboboxes();
    /** Applies the entry chosen in the kind's combo, or shows the entry that matches. */
    void applyPendingRangeChoice (int kind);
    juce::ComboBox* getRangeComboBox (int kind) noexcept;

    //==============================================================================
    juce::ComboBox& getScaleComboBox() noexcept { return *scaleComboBox; }
    juce::ComboBox& getAxisScaleComboBox() noexcept { return *axisScaleComboBox; }

    //==============================================================================
    void interfacesWillChange() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void resized() override;

    void optimizationStateChanged (int oldState, int newState) override;

    /** Any thread: mark the parameter, ask for a refresh (the two meter outputs excepted); a
        change of a latency parameter drops the pending apply-on-demand edits. */
    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;

    /** One widget per parameter, and the range sliders. */
    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;

protected:
    void pageLayoutChanged() override { updateLayout(); }

private:
    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    std::array<std::unique_ptr<LoudnessPresetManagerHolder>, 2> presetManagers;

    class TabBar;

    /** Parameters changed since the last refresh, one bit per index; set from any thread. */
    template <size_t count>
    struct PendingBits
    {
        std::array<std::atomic<uint64_t>, (count + 63) / 64> words {};

        void set (size_t index) noexcept { words[index / 64].fetch_or (uint64_t { 1 } << (index % 64)); }
        /** Calls f for every marked index and clears the marks. */
        template <typename Function>
        void take (Function&& f)
        {
            for (size_t w = 0; w < words.size(); ++w)
                for (auto bits = words[w].exchange (0); bits != 0; bits &= bits - 1)
                    f ((int) (w * 64 + (size_t) __builtin_ctzll (bits)));
        }
    };

    void createComboBoxes();
    void createSettingsButtons();
    void createTabBars();
    void moveChildrenOffScreen();
    void setHeaderButtonColours();
    void refreshWindowLookAndFeel();
    void closeColourPicker();
    void showColourSelector (juce::Button* button, int styleIndex, const juce::String& name);
    void setupScaleComboBoxes();
    void installSettingsHandlers();
    std::unique_ptr<juce::ComboBox> makeNamedComboBox (const juce::String& comboName, const juce::String& textWhenNothingSelected,
                                                       const juce::String& tooltip);
    /** Lists reloaded since the combos were filled: refill them, keeping a pending choice by
        its text, so that an item always applies the entry it names. */
    void followReloadedRangeLists();
    void requestRefresh();
    void requestFullRefresh();
    void applyStyle (juce::Component& component, int style);

    LoudnessAudioProcessor& audioProcessor;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    bool attached = false;
    bool expanded = false;
    bool layingOut = false;
    int lastPaletteCounter = -1;

    std::array<std::unique_ptr<TabBar>, TAB_BAR_COUNT> tabBars;
    std::array<int, TAB_BAR_COUNT> storedTabs {};

    /** Set by any thread that changes a latency parameter; the next refresh drops the pending
        apply-on-demand edits on the message thread. */
    std::atomic<bool> discardPending { false };

    std::unique_ptr<juce::ComboBox> presetComboBox, colourSchemeComboBox, bitsPerPixelComboBox;
    bool pendingPresetChoice = false, pendingThemeChoice = false;
    /** The preset and theme combos wait for lists a start still reads. */
    bool choicesAwaitLists = false;
    int lastShownPreset = 0, lastShownTheme = 0;
    juce::Rectangle<int> presetBrowserPanel;

    std::array<std::unique_ptr<juce::TextButton>, 4> colourPickers;
    std::unique_ptr<juce::ToggleButton> velocityToggle;
    juce::Component::SafePointer<juce::Component> colourSelector;
    /** The open colour editor and the call-out that shows it inside the editor. */
    std::unique_ptr<juce::Component> colourSelectorContent;
    std::unique_ptr<juce::CallOutBox> colourCallOut;
    std::unique_ptr<juce::AlertWindow> darkModeWarning;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Component* mouseSource = nullptr;
    juce::TextButton* browserButton = nullptr;

    PendingBits<PLUGIN_PARAM_FLOAT_COUNT> pendingFloats;
    PendingBits<PLUGIN_PARAM_INT_COUNT> pendingInts;
    PendingBits<PLUGIN_PARAM_BOOL_COUNT> pendingBools;

    std::array<std::unique_ptr<juce::ComboBox>, RANGE_PRESET_KINDS> rangeComboBoxes;
    std::array<bool, RANGE_PRESET_KINDS> pendingRangeChoice {};
    std::array<int, RANGE_PRESET_KINDS> lastShownRange {};
    uint32_t rangeListGeneration = 0;

    // The binding keeps the scale combo's callback, so it is destroyed after the combo.
    PluginUiScale uiScaleBinding;
    std::unique_ptr<juce::ComboBox> scaleComboBox, axisScaleComboBox;

    std::unique_ptr<juce::TextButton> applyButton, discardButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};
