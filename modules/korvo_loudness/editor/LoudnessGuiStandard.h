#pragma once

#include "editor/LoudnessGuiComponentManager.h"
#include "editor/LoudnessGuiComponents.h"
#include "editor/LoudnessGuiRanges.h"
#include "params/PluginParamsListener.h"
#include "settings/PluginUiScale.h"

#include <array>
#include <atomic>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessInterfaceManager;
class LoudnessVisualizationComponent;

/** The component that fills the editor's page area. It owns the visualization, one widget per
    parameter (components) and the range sliders (ranges), the range-preset and scale combo boxes
    and the Apply and Discard buttons of the apply-on-demand settings; it lays out the spectrum
    page's display area and its peak meter; the tab pages place the widgets around it.

    Parameter changes on any thread only mark the parameter as changed and ask the engine for a
    refresh; the refresh (command 0, message thread) brings each marked widget up to date once,
    with the values the parameters hold then. Everything else runs on the message thread. */
class LoudnessGuiStandard : public LoudnessGuiComponentManager,
                            public PluginParamsListener
{
public:
    static constexpr int RANGE_PRESET_KINDS = 5;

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

    /** A capture run's view: selects the main tab and, on the first page, the leveler tab or
        the loudness-type tab (-1 keeps them), laying the GUI out after each change. False when
        the GUI has no such page: no tab pages exist yet, so every page is unavailable. */
    bool selectCapturePage (int mainTab, int levelerTab, int loudnessTypeTab);
    /** A capture run's view of the preset browser: positions and shows it; false while the GUI
        has none. */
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

    /** Any thread: mark the parameter, ask for a refresh (the two meter outputs excepted); a
        change of a latency parameter drops the pending apply-on-demand edits. */
    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;

    /** One widget per parameter, and the range sliders. */
    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;

private:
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
    void setupScaleComboBoxes();
    void installSettingsHandlers();
    std::unique_ptr<juce::ComboBox> makeNamedComboBox (const juce::String& name, const juce::String& textWhenNothingSelected,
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
