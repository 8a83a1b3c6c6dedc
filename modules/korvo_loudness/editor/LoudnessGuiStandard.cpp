/*
 * Builds the editor's page area and keeps it in step with the engine's parameters once an
 * editor-type manager attaches. Parameter callbacks may arrive on any thread; they only set bits
 * in the pending words and ask the engine for a refresh. refreshFromState then runs on the message
 * thread: it re-selects tab bars from storedTabs, drops pending local edits when flagged, updates
 * each marked widget with the parameter's current value, and applies chosen presets, themes and
 * range presets. updateLayout runs that refresh, parks the children off screen, then lays out for
 * mini mode, the expanded visualization or the stored main page. Both return early until
 * managerAttached has set attached and created the visualization, and managerDetached clears them
 * again.
 */
#include "editor/LoudnessGuiStandard.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUserOptions.h"
#include "editor/LoudnessVisualizationComponent.h"

namespace
{
/** Where the pages put what they do not show: one fixed place, whatever the last layout was. */
const juce::Point<int> offScreen { -10000, -10000 };

// Main tab indexes follow this order: tab 0 is the first name, and storedTabs[TABS_MAIN],
// selectMainTab and layoutPage all use these positions.
const char* const mainTabNames[] = { "Spectrum", "Visualization", "Theme", "Settings", "Update", "About" };
} // namespace

/** A tab bar with no pages of its own: a change of tab stores the index and lays out again. */
class LoudnessGuiStandard::TabBar : public juce::TabbedComponent
{
public:
    // barIndex is a TabBarIndex value; it picks the owner's storedTabs slot and decides whether a
    // change relayouts.
    TabBar (LoudnessGuiStandard& gui, int barIndex, juce::TabbedButtonBar::Orientation orientation)
        : juce::TabbedComponent (orientation), owner (gui), bar (barIndex)
    {
        // No outline and transparent fills, so only the tab buttons draw over whatever lies
        // beneath the bar.
        setOutline (0);
        setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
        setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    }

    void addTabs (std::initializer_list<juce::String> names)
    {
        // Each tab gets a null content component, so TabbedComponent shows no page; the owner's
        // layout places the widgets of the selected tab.
        for (const auto& name : names)
            addTab (name, juce::Colours::transparentBlack, nullptr, false);
    }

    void currentTabChanged (int index, const juce::String&) override
    {
        // A negative index means no tab is selected; it is not stored, so the last real selection
        // survives.
        if (index < 0)
            return;
        owner.storedTabs[(size_t) bar] = index;
        // Only the main bar relayouts at once; a secondary bar's stored index takes effect at the
        // next layout.
        if (bar == TABS_MAIN)
            owner.updateLayout();
    }

private:
    LoudnessGuiStandard& owner;
    const int bar;
};

// Widgets are created before the tab bars, and none of it is laid out yet; layout waits for
// managerAttached.
LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& owningProcessor)
    : LoudnessGuiTab ("LoudnessGuiStandard"), components (*this), ranges (*this), audioProcessor (owningProcessor)
{
    components.createComboBoxes (owningProcessor, *this);
    components.createSliders();
    createComboBoxes();
    createSettingsButtons();
    createTabBars();
    // setSize triggers resized and so updateLayout, which returns early here because attached is
    // still false.
    setSize (800, 420);
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // Windows and the browser are closed first, while the engine listeners are still registered.
    for (auto& window : presetManagers)
        window.reset();
    presetBrowser.reset();
    closeColourPicker();
    darkModeWarning.reset();
    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);
    if (browserButton != nullptr)
        browserButton->removeKeyListener (this);
    if (engine != nullptr)
    {
        // The casts pick the removeListener overload for each listener interface this class
        // implements.
        engine->removeListener (static_cast<PluginParamsListener*> (this));
        engine->removeListener (static_cast<LoudnessListener*> (this));
    }
    // Clearing fires currentTabChanged with no selection, which the bar ignores, so storedTabs is
    // left alone.
    for (auto& bar : tabBars)
        if (bar != nullptr)
            bar->clearTabs();
    tooltipWindow.reset();
    visualization.reset();
}

void LoudnessGuiStandard::createTabBars()
{
    using Orientation = juce::TabbedButtonBar::Orientation;
    // Each pair is tab depth in pixels and orientation, indexed by TabBarIndex; for example, the
    // main bar is 27 px deep with tabs at the top.
    const std::pair<int, Orientation> bars[] = { { 27, Orientation::TabsAtTop }, { 24, Orientation::TabsAtTop }, { 24, Orientation::TabsAtLeft },
                                                 { 32, Orientation::TabsAtLeft }, { 24, Orientation::TabsAtTop } };
    for (int i = 0; i < TAB_BAR_COUNT; ++i)
    {
        tabBars[(size_t) i] = std::make_unique<TabBar> (*this, i, bars[i].second);
        tabBars[(size_t) i]->setTabBarDepth (bars[i].first);
    }

    auto& main = *tabBars[TABS_MAIN];
    for (const auto* tabName : mainTabNames)
        main.addTabs ({ tabName });
    // A starting size only; updateLayout and the pages move the bar afterwards.
    main.setBounds (0, 0, 800, 30);
    addAndMakeVisible (main);

    // The loudness types in the order the meters list them.
    auto& types = *tabBars[TABS_LOUDNESS_TYPE];
    // Tab position maps to the loudness type in this list: tab 0 is type 10 and tab 5 is type 3.
    for (const auto type : { 10, 1, 0, 2, 4, 3 })
        types.addTabs ({ loudnessTypeName (type) });
    types.setBounds (0, 0, 800, 30);
    // Sending the change message stores 5 in storedTabs[TABS_LOUDNESS_TYPE] through
    // currentTabChanged; that matches resetSecondaryTabs' default for this bar.
    types.setCurrentTabIndex (5, true);

    tabBars[TABS_GATE]->addTabs ({ "gate", "comp" });
    tabBars[TABS_LEVELER]->addTabs ({ "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD" });
    // SIDECHAIN exists only in plugin builds, so LOW-LEVEL is tab 4 there and tab 3 otherwise;
    // managerAttached clamps the stored leveler index for this reason.
    if (isPluginBuild())
        tabBars[TABS_LEVELER]->addTabs ({ "SIDECHAIN" });
    tabBars[TABS_LEVELER]->addTabs ({ "LOW-LEVEL" });
    tabBars[TABS_BALLISTICS]->addTabs ({ "COMP", "GATE" });
}

juce::TabbedComponent& LoudnessGuiStandard::getTabBar (int bar) noexcept
{
    // No bounds check: bar must lie in 0 .. TAB_BAR_COUNT - 1.
    return *tabBars[(size_t) bar];
}

void LoudnessGuiStandard::selectMainTab (int tab)
{
    // With notification on, currentTabChanged stores the index and relayouts, exactly as a click
    // does.
    tabBars[TABS_MAIN]->setCurrentTabIndex (tab, true);
}

void LoudnessGuiStandard::resetSecondaryTabs()
{
    // A host may switch state slots (and programs) without pause: the page is laid out again
    // only when a tab actually moved.
    const int defaults[] = { 5, 1, 0, 0 };
    bool moved = false;
    for (int bar = TABS_LOUDNESS_TYPE; bar < TAB_BAR_COUNT; ++bar)
    {
        auto& tabs = *tabBars[(size_t) bar];
        // The main bar is skipped, so bar - 1 indexes the defaults; for example, TABS_LEVELER (3)
        // takes defaults[2] = 0. The check reads both the stored index and the bar before they are
        // overwritten.
        moved = moved || storedTabs[(size_t) bar] != defaults[bar - 1] || tabs.getCurrentTabIndex() != defaults[bar - 1];
        storedTabs[(size_t) bar] = defaults[bar - 1];
        // No notification, so currentTabChanged is not called; the stored index was set by hand
        // just above.
        tabs.setCurrentTabIndex (defaults[bar - 1], false);
    }
    if (moved)
        updateLayout();
}

//==============================================================================
void LoudnessGuiStandard::interfacesWillChange()
{
    // Listeners leave before the interfaces swap and rejoin in interfacesChanged; the two calls
    // must come as a pair.
    if (engine != nullptr)
    {
        engine->removeListener (static_cast<PluginParamsListener*> (this));
        engine->removeListener (static_cast<LoudnessListener*> (this));
    }
}

void LoudnessGuiStandard::interfacesChanged()
{
    if (engine != nullptr)
    {
        engine->addListener (static_cast<PluginParamsListener*> (this));
        engine->addListener (static_cast<LoudnessListener*> (this));
    }
}

void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    auto* owner = dynamic_cast<LoudnessAudioProcessorEditor*> (manager);
    // Any manager other than the editor, or no engine yet, leaves the GUI unattached, and refresh
    // and layout stay disabled.
    if (owner == nullptr || engine == nullptr)
        return;

    manager->attachObserver (&components);
    manager->attachObserver (&ranges);
    interfaceManager = manager;

    // The secondary bars start from the parameters.
    const auto gated = engine->getInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE) != 0 || engine->getInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE) != 0;
    tabBars[TABS_GATE]->setCurrentTabIndex (gated ? 0 : 1, false);
    // The stored leveler index is clamped to the tab count; for example, a stored 4 becomes 3 in a
    // build without SIDECHAIN.
    tabBars[TABS_LEVELER]->setCurrentTabIndex (juce::jlimit (0, tabBars[TABS_LEVELER]->getNumTabs() - 1, storedTabs[TABS_LEVELER]), false);
    tabBars[TABS_BALLISTICS]->setCurrentTabIndex (gated ? 1 : 0, false);

    browserButton = createTextButton ("Presets ...", "browser");
    browserButton->getProperties().set ("comboBoxLike", true);
    browserButton->setTooltip ("Open preset browser");
    browserButton->setWantsKeyboardFocus (true);
    browserButton->setMouseClickGrabsKeyboardFocus (true);
    // Removing first keeps this object registered only once, even when attachment repeats for the
    // same button.
    browserButton->removeKeyListener (this);
    browserButton->addKeyListener (this);

    auto* presetEdit = createTextButton ("<edit>", "preset");
    presetEdit->setTooltip ("Open Preset Manager");
    presetEdit->onClick = [this] { openPresetManager (0); };

    // A new attachment brings a new browser.
    presetBrowser = std::make_unique<LoudnessPresetBrowser> (*this, *engine);
    addChildComponent (*presetBrowser);
    applyStyle (*presetBrowser, 1);
    // updateLayout and showPresetBrowserForCapture test this callback, so the browser is
    // positioned only after attachment.
    onShowPresetBrowser = [this]
    {
        positionPresetBrowser();
        presetBrowser->showBrowser();
    };
    auto* analyzeAll = createToggleButton ("analyzeAll", "<layers_clear>");
    analyzeAll->setTooltip ("Analyze all. If enabled, all loudness types will be analyzed (slower). Otherwise, only the current "
                            "loudness type will be analyzed (faster).");

    ranges.prepareSliders();

    // The visualization does not exist yet; its pointer is added and the widgets pushed again once
    // it is created below.
    PageWidgets widgets;
    widgets.components = &components;
    widgets.ranges = &ranges;
    widgets.mainTabs = tabBars[TABS_MAIN].get();
    widgets.visualRange = rangeComboBoxes[2].get();
    widgets.bitsPerPixel = bitsPerPixelComboBox.get();
    widgets.colourScheme = colourSchemeComboBox.get();
    widgets.uiScale = scaleComboBox.get();
    widgets.axisScale = axisScaleComboBox.get();
    widgets.velocity = velocityToggle.get();
    widgets.apply = applyButton.get();
    widgets.discard = discardButton.get();
    for (size_t i = 0; i < colourPickers.size(); ++i)
        widgets.colourPickers[i] = colourPickers[i].get();
    setPageWidgets (widgets);
    setup();
    // From here refreshFromState runs, but updateLayout still waits for the visualization.
    attached = true;

    loadPresetComboBox();
    loadThemeComboBox();
    reloadGlobalPresetsComboboxes();
    setupScaleComboBoxes();

    // The combos only mark a choice; refreshFromState applies it through applyPendingPresetChoice
    // (false), as with themes.
    presetComboBox->onChange = [this]
    {
        pendingPresetChoice = true;
        refreshFromState();
    };
    colourSchemeComboBox->onChange = [this]
    {
        pendingThemeChoice = true;
        refreshFromState();
    };
    browserButton->onClick = [this]
    {
        positionPresetBrowser();
        if (onShowPresetBrowser)
            onShowPresetBrowser();
    };
    analyzeAll->onClick = [this]
    {
        if (engine != nullptr)
            engine->setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, ! engine->getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), 0);
        requestPageLayout();
    };

    // Every widget starts from the parameters.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        updateFloatWidget (engine->getFloat ((uint32_t) i), i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        updateIntWidget (i, engine->getInt ((uint32_t) i));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        updateBoolWidget (i, engine->getBool ((uint32_t) i));

    const char* const pickerNames[] = { "source", "normal", "target", "output" };
    // Picker i edits palette colour i (0 source .. 3 output), the same index openColourPicker and
    // setHeaderButtonColours use.
    for (int i = 0; i < 4; ++i)
    {
        auto* picker = colourPickers[(size_t) i].get();
        picker->onClick = [this, picker, i, name = juce::String (pickerNames[i])] { openColourPicker (picker, i, name); };
        picker->getProperties().set ("themed", true);
    }
    for (auto* highlighted : { createTextButton ("Open file ...", ""), createTextButton ("Close file", ""), createTextButton ("Reset meters", ""),
                               analyzeAll })
        highlighted->getProperties().set ("highlight", true);

    applyStyle (*presetComboBox, 1);
    applyStyle (*colourSchemeComboBox, 1);
    applyStyle (*bitsPerPixelComboBox, 1);
    for (auto& combo : rangeComboBoxes)
        applyStyle (*combo, 1);
    applyStyle (*scaleComboBox, 1);
    applyStyle (*axisScaleComboBox, 1);
    applyStyle (*velocityToggle, 1);
    applyStyle (*applyButton, 1);
    applyStyle (*discardButton, 1);
    for (auto& bar : tabBars)
        applyStyle (*bar, 1);
    // Each picker takes the style of its own index; every other widget uses style 1.
    for (int i = 0; i < 4; ++i)
        applyStyle (*colourPickers[(size_t) i], i);
    ranges.applyStyles();

    // Attachments come after the widgets hold the parameters' values.
    components.updateParameterAttachments (audioProcessor, *engine);

    // The editor's mouse events, of every nested child, reach mouseDown, mouseDoubleClick and
    // mouseWheelMove, which pick theirs by the event's component.
    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);
    mouseSource = owner;
    mouseSource->addMouseListener (this, true);

    installSettingsHandlers();

    // Tooltips appear after 1500 ms over this component.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1500);

    // Created last: updateLayout does nothing while the visualization is null.
    visualization = std::make_unique<LoudnessVisualizationComponent> (owner);
    visualization->setName ("LoudnessVisualizationComponent");
    addAndMakeVisible (*visualization);
    applyStyle (*visualization, 1);
    visualization->setBounds (getLocalBounds());
    visualization->resetHudRect();
    // It sits behind the page widgets, since it fills the whole GUI.
    visualization->toBack();
    widgets.visualization = visualization.get();
    setPageWidgets (widgets);

    applyStyle (*this, 1);
    // The first full layout and refresh happen only now that every piece exists.
    updateLayout();
    refreshFromState();
    updateSettingsDirtyState();
    // Both buttons start disabled whatever updateSettingsDirtyState found.
    applyButton->setEnabled (false);
    discardButton->setEnabled (false);
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager* manager)
{
    // Cleared first, so any refresh or layout triggered during teardown returns early.
    attached = false;
    // The manager windows are observers of the same manager.
    for (auto& window : presetManagers)
        window.reset();
    interfaceManager = nullptr;
    closeColourPicker();
    darkModeWarning.reset();
    if (mouseSource != nullptr)
    {
        mouseSource->removeMouseListener (this);
        mouseSource = nullptr;
    }
    if (manager != nullptr)
    {
        manager->detachObserver (&components);
        manager->detachObserver (&ranges);
    }
    if (engine != nullptr)
    {
        engine->removeListener (static_cast<PluginParamsListener*> (this));
        engine->removeListener (static_cast<LoudnessListener*> (this));
    }
    // The pages drop their visualization pointer before the component is destroyed, so they never
    // hold a dangling one.
    PageWidgets widgets = pageWidgets;
    widgets.visualization = nullptr;
    setPageWidgets (widgets);
    visualization.reset();
}

void LoudnessGuiStandard::applyStyle (juce::Component& component, int style)
{
    // Without a theme, components keep their current look.
    if (theme == nullptr)
        return;
    auto& styleLook = theme->getLookAndFeel (style);
    theme->applyLookAndFeel (&component, styleLook, style, styleLook.changeCounter);
}

juce::Button& LoudnessGuiStandard::getDarkModeSwitch() noexcept
{
    // No check: the toggle for PLUGIN_PARAM_BOOL_PREFER_DARK must exist.
    return *components.toggles[PLUGIN_PARAM_BOOL_PREFER_DARK];
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    // Other command ids are ignored.
    if (commandId == 0)
        refreshFromState();
    else if (commandId == 1)
        updateLayout();
}

void LoudnessGuiStandard::refreshFromState()
{
    if (! attached || engine == nullptr)
        return;

    // Any bar that differs from its stored index is re-selected with notification; inside
    // updateLayout the layingOut guard stops the main bar's relayout from recursing.
    for (int bar = 0; bar < TAB_BAR_COUNT; ++bar)
        if (tabBars[(size_t) bar]->getCurrentTabIndex() != storedTabs[(size_t) bar])
            tabBars[(size_t) bar]->setCurrentTabIndex (storedTabs[(size_t) bar], true);

    // A latency parameter changed on some thread: the pending local edits give way here, on the
    // message thread.
    if (discardPending.exchange (false))
        discardSettings();

    // The values are read now, not taken from the notifications: a parameter changed twice
    // since the last refresh is brought up to date once, with its latest value. The marks are
    // taken word by word before the store is read, so no lock is held meanwhile.
    pendingFloats.take ([this] (int i) { updateFloatWidget (engine->getFloat ((uint32_t) i), i); });
    pendingInts.take ([this] (int i) { updateIntWidget (i, engine->getInt ((uint32_t) i)); });
    pendingBools.take ([this] (int i) { updateBoolWidget (i, engine->getBool ((uint32_t) i)); });

    // Whatever a preset load on a host thread changed, the widgets' own values follow too.
    components.allParamsChanged();

    fillChoicesOnceListed();
    applyPendingPresetChoice (false);
    applyPendingThemeChoice (false);
    followReloadedRangeLists();
    // All five range-preset kinds, 0 .. 4, are checked on every refresh.
    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
        applyPendingRangeChoice (kind);

    repaint();
}

void LoudnessGuiStandard::setExpanded (bool shouldExpand)
{
    // An unchanged request does nothing, not even a layout.
    if (expanded == shouldExpand)
        return;
    expanded = shouldExpand;
    if (editor != nullptr)
        editor->requestRefresh (true);
    updateLayout();
    // The parent relays out too, since the GUI's own layout has changed.
    if (auto* parent = getParentComponent())
        parent->resized();
}

bool LoudnessGuiStandard::selectCapturePage (int mainTab, int levelerTab, int loudnessTypeTab)
{
    // Rejects a main tab outside 0 .. MAIN_TAB_COUNT - 1 before anything changes.
    if (! attached || ! juce::isPositiveAndBelow (mainTab, (int) MAIN_TAB_COUNT))
        return false;

    selectMainTab (mainTab);
    for (const auto& [bar, index] : { std::pair<int, int> { TABS_LEVELER, levelerTab }, { TABS_LOUDNESS_TYPE, loudnessTypeTab } })
    {
        // -1, or any negative index, keeps the bar as it is.
        if (index < 0)
            continue;
        const auto clamped = juce::jlimit (0, tabBars[(size_t) bar]->getNumTabs() - 1, index);
        // The bar is set without notification, so the stored index is written by hand to match.
        storedTabs[(size_t) bar] = clamped;
        tabBars[(size_t) bar]->setCurrentTabIndex (clamped, false);
        updateLayout();
    }
    return true;
}

bool LoudnessGuiStandard::showPresetBrowserForCapture()
{
    if (! attached || ! onShowPresetBrowser)
        return false;
    positionPresetBrowser();
    onShowPresetBrowser();
    return true;
}

void LoudnessGuiStandard::resized()
{
    updateLayout();
}

void LoudnessGuiStandard::moveChildrenOffScreen()
{
    // The visualization, tooltip window and browser keep their places; every other child waits at
    // offScreen until a page places it.
    for (auto* child : getChildren())
        if (child != visualization.get() && child != tooltipWindow.get() && child != presetBrowser.get())
            child->setTopLeftPosition (offScreen);
    getGroup ("Visualization")->setVisible (false);
    getGroup ("Spectrum")->setVisible (false);
}

void LoudnessGuiStandard::updateLayout()
{
    if (! attached || visualization == nullptr || engine == nullptr || layingOut)
        return;

    // A tab change inside the refresh lays out itself; this call then has nothing left to do.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    refreshFromState();
    moveChildrenOffScreen();
    visualization->setBounds (getLocalBounds());
    visualization->setVisible (true);

    // Mini mode lays out no page, and paint draws the frame. Expanded mode shows the visualization
    // in front without its meter. Otherwise the stored main page is laid out over the
    // visualization.
    if (engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
    {
        pool.rewind();
    }
    else if (expanded)
    {
        visualization->resetHudRect();
        visualization->meter.setVisible (false);
        visualization->toFront (false);
    }
    else
    {
        pool.rewind();
        layoutPage (storedTabs[TABS_MAIN]);
        visualization->toBack();
    }

    if (onShowPresetBrowser)
        positionPresetBrowser();

    layoutGroupDividers();
    refreshWindowLookAndFeel();
    setHeaderButtonColours();
}

void LoudnessGuiStandard::refreshWindowLookAndFeel()
{
    if (theme == nullptr)
        return;

    // After a palette change (dark mode, a colour) the window holding this GUI takes its look
    // again, which refreshes the colours of every widget in it; otherwise nothing is sent.
    const auto counter = theme->getLookAndFeel (1).changeCounter;
    // lastPaletteCounter starts at -1, so the first call with a theme sends unless the counter
    // itself is -1; later calls send only after the counter changes.
    if (counter == lastPaletteCounter)
        return;
    lastPaletteCounter = counter;
    // A top-level window carrying "lookAndFeelKey" gets its look reapplied; otherwise only this
    // component receives the palette change.
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this && window->getProperties().contains ("lookAndFeelKey"))
        theme->reapplyLookAndFeel (window);
    else
        PluginTheme::sendPaletteChange (this);
}

void LoudnessGuiStandard::setHeaderButtonColours()
{
    if (theme == nullptr)
        return;
    const auto normal = theme->getColour (PluginTheme::COLOUR_NORMAL);
    const auto source = theme->getColour (PluginTheme::COLOUR_SOURCE);
    for (auto* button : { (juce::Button*) createTextButton ("Open file ...", ""), (juce::Button*) createTextButton ("Close file", ""),
                          (juce::Button*) createToggleButton ("analyzeAll", "<layers_clear>") })
    {
        // On and off take the same colours, so the toggle state does not change how these header
        // buttons look.
        button->setColour (juce::TextButton::buttonColourId, normal);
        button->setColour (juce::TextButton::buttonOnColourId, normal);
        button->setColour (juce::TextButton::textColourOffId, source);
        button->setColour (juce::TextButton::textColourOnId, source);
    }

    // Each colour picker shows the colour it edits.
    for (int i = 0; i < (int) colourPickers.size(); ++i)
    {
        // Uses the picker index as the colour index, so the order of colourPickers must match the
        // palette's.
        colourPickers[(size_t) i]->setColour (juce::TextButton::buttonColourId, theme->getColour (i));
        colourPickers[(size_t) i]->repaint();
    }
}

void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    // Draws only in mini mode; otherwise the visualization and widgets cover the area.
    if (engine == nullptr || theme == nullptr || ! engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
        return;

    g.fillAll (theme->getBackgroundColour());
    const auto outline = theme->getColour (PluginTheme::COLOUR_OUTPUT);
    // The frame uses 18% of the output colour's alpha; for example, alpha 255 gives roundToInt
    // (45.9) = 46.
    const auto alpha = (juce::uint8) std::min (255, juce::roundToInt (outline.getAlpha() * 0.18f));
    g.setColour (outline.withAlpha (alpha));
    // The half-pixel offset centres the 1 px line on pixels; max guards against a zero-size
    // component.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (0, getWidth() - 1), (float) std::max (0, getHeight() - 1), 4.0f, 1.0f);
}

//==============================================================================
void LoudnessGuiStandard::requestRefresh()
{
    if (engine != nullptr)
        engine->notifyRefresh();
}

void LoudnessGuiStandard::requestFullRefresh()
{
    if (engine != nullptr)
        engine->notifyFullRefresh();
}

void LoudnessGuiStandard::floatParamChanged (int32_t index, float, float, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_FLOAT_COUNT))
        return;

    // A latency parameter changed by the host, the engine or Apply: pending local edits of the
    // apply-on-demand widgets give way to the stored values, at the next refresh.
    if (engine != nullptr && engine->getLatencyFlags()[(size_t) index])
        discardPending.store (true);

    // The mark is set before the refresh request, so the refresh that follows sees it.
    pendingFloats.set ((size_t) index);

    // The two meter outputs change with every block and refresh nothing of their own.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
        requestRefresh();
}

void LoudnessGuiStandard::intParamChanged (int32_t index, int32_t, int32_t, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_INT_COUNT))
        return;
    pendingInts.set ((size_t) index);
    requestRefresh();
}

void LoudnessGuiStandard::boolParamChanged (int32_t index, bool, bool, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_BOOL_COUNT))
        return;
    pendingBools.set ((size_t) index);
    requestRefresh();
}

void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // Nothing is marked; the refresh only reruns the pending choices and repaints.
    requestRefresh();
}

//==============================================================================
// Mouse, wheel and keys

void LoudnessGuiStandard::mouseDown (const juce::MouseEvent& event)
{
    // Events arrive from every nested child, so only right clicks on the visualization or its
    // overlay count.
    if (visualization == nullptr || ! event.mods.isRightButtonDown())
        return;
    if (event.eventComponent != visualization.get() && event.eventComponent != &visualization->overlay)
        return;

    // Converted to visualization coordinates, so an overlay click is tested against the same HUD
    // rectangle.
    const auto position = event.getEventRelativeTo (visualization.get()).position.roundToInt();
    if (visualization->getHudRect().contains (position.toFloat()))
        triggerVisualizerPopupMenu (visualization.get());
}

void LoudnessGuiStandard::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (visualization == nullptr || event.mods.isRightButtonDown())
        return;
    if (event.eventComponent != visualization.get() && event.eventComponent != &visualization->overlay)
        return;
    // While collapsed, the click must fall inside the visualization; while expanded, any double
    // click on it collapses.
    if (! expanded && ! visualization->getLocalBounds().contains (event.getEventRelativeTo (visualization.get()).position.roundToInt()))
        return;

    setExpanded (! expanded);
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (browserButton == nullptr || event.eventComponent != browserButton)
        return;
    // The larger axis decides the direction; a positive delta (wheel up) steps to the previous
    // preset.
    const auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta > 0.0f)
        stepPreset (-1);
    else if (delta < 0.0f)
        stepPreset (1);
}

bool LoudnessGuiStandard::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (browserButton == nullptr || originatingComponent != browserButton)
        return false;
    const auto mods = key.getModifiers();
    // Any modifier passes the key on, so shortcuts reach other listeners.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const auto up = key.getKeyCode() == juce::KeyPress::upKey;
    if (! up && key.getKeyCode() != juce::KeyPress::downKey)
        return false;
    // Up steps back and down steps forward, matching the wheel; returning true consumes the key.
    stepPreset (up ? -1 : 1);
    return true;
}
