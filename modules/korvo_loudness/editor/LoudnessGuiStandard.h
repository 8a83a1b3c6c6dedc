#pragma once

#include "editor/LoudnessGuiComponentManager.h"
#include "params/PluginParamsListener.h"

#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessInterfaceManager;
class LoudnessVisualizationComponent;

/** The component that fills the editor's page area. For now it holds the visualization, the
    dark-mode switch and the named-component registries, lays out the spectrum page's display
    area and its peak meter, and turns parameter changes into GUI refreshes; the tab pages and
    the parameter widgets take their place around it as they arrive.

    Message thread, except the parameter listener (any thread), which only asks the engine for
    a refresh. */
class LoudnessGuiStandard : public LoudnessGuiComponentManager,
                            public PluginParamsListener
{
public:
    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    /** Command 0 refreshes the widgets from the parameters, command 1 lays the page out again. */
    void handleCommandMessage (int commandId) override;
    void refreshFromState();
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
    juce::Button& getDarkModeSwitch() noexcept { return darkModeSwitch; }
    /** Null until attached to the editor. */
    LoudnessVisualizationComponent* getVisualization() noexcept { return visualization.get(); }

    void interfacesWillChange() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void resized() override;

    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;

private:
    void requestRefresh();
    void refreshWidgets();

    LoudnessAudioProcessor& audioProcessor;
    juce::ToggleButton darkModeSwitch;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    bool attached = false;
    bool expanded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};
