// LoudnessGuiTab: the popup menus of the visualization strip.

#include "editor/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "editor/LoudnessVisualizationComponent.h"

namespace
{
/** A submenu of the values 0..n-1 of an int, ticked on the stored one. */
juce::PopupMenu intChoiceMenu (Loudness& engine, int index, std::initializer_list<const char*> texts)
{
    juce::PopupMenu menu;
    // The stored value is read once, so the tick shows the state when the menu was built. Each
    // text's position is the value it sets: in "Raster orientation", "Vertical" sets 0 and
    // "Horizontal" sets 1. A stored value outside 0..n-1 ticks no item.
    const auto current = engine.getInt ((uint32_t) index);
    int value = 0;
    for (const auto* text : texts)
    {
        juce::PopupMenu::Item item (text);
        item.setTicked (value == current);
        // The engine is captured by reference, so it has to outlive the shown menu. The value is
        // captured by copy, so each item sets its own position.
        item.setAction ([&engine, index, value] { engine.setInt ((uint32_t) index, value, 0); });
        menu.addItem (std::move (item));
        ++value;
    }
    return menu;
}

// The tick shows the value at build time, but the action reads the parameter again when it is
// chosen and flips that. A change made while the menu was open is therefore still toggled from its
// live state.
juce::PopupMenu::Item toggleItem (Loudness& engine, const char* text, int index)
{
    juce::PopupMenu::Item item (text);
    const auto value = engine.getBool ((uint32_t) index);
    item.setTicked (value);
    item.setAction ([&engine, index] { engine.setBool ((uint32_t) index, ! engine.getBool ((uint32_t) index), 0); });
    return item;
}
} // namespace

juce::PopupMenu LoudnessGuiTab::buildVisualizerPopupMenu()
{
    juce::PopupMenu menu;
    // With no engine the menu is empty, and the trigger functions still show it.
    if (engine == nullptr)
        return menu;
    auto& e = *engine;

    // Each text list is in value order, so in every panel menu "None" is 0 and "Auto" is 1.
    menu.addSubMenu ("Source panel", intChoiceMenu (e, PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, { "None", "Auto", "Source only", "Source over Target", "Source over Output" }));
    menu.addSubMenu ("Target panel", intChoiceMenu (e, PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, { "None", "Auto", "Target only", "Target over Source", "Target over Output" }));
    menu.addSubMenu ("Output panel", intChoiceMenu (e, PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, { "None", "Auto", "Output only", "Output over Source", "Output over Target" }));
    menu.addSubMenu ("Raster type", intChoiceMenu (e, PLUGIN_PARAM_INT_RASTER_TYPE, { "None", "Histogram: Spectral" }));
    menu.addSubMenu ("Raster orientation", intChoiceMenu (e, PLUGIN_PARAM_INT_RASTER_ORIENTATION, { "Vertical", "Horizontal" }));

    menu.addItem (toggleItem (e, "Show peak meter", PLUGIN_PARAM_BOOL_SHOW_PEAK_METER));
    menu.addItem (toggleItem (e, "Show axis labels", PLUGIN_PARAM_BOOL_SHOW_AXIS));
    menu.addItem (toggleItem (e, "Show axis lines", PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES));
    menu.addItem (toggleItem (e, "Show alt axis labels", PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS));
    menu.addItem (toggleItem (e, "Show alt axis lines", PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES));

    // The actions run only after this function has returned and the menu has been shown, and the
    // tab may be deleted first, so the reset goes through a SafePointer and checks both the tab
    // and its visualization before touching the peak.
    juce::Component::SafePointer<LoudnessGuiTab> safe (this);
    const auto resetPeak = [safe]
    {
        if (safe != nullptr && safe->pageWidgets.visualization != nullptr)
            safe->pageWidgets.visualization->resetSpectrumPeak();
    };

    auto showPeak = toggleItem (e, "Show spectrum peak", PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK);
    // This replaces toggleItem's action. The peak is reset on every flip, whether it is turned on
    // or off.
    showPeak.setAction ([&e, resetPeak]
    {
        e.setBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, ! e.getBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK), 0);
        resetPeak();
    });
    menu.addItem (std::move (showPeak));

    juce::PopupMenu::Item reset ("Reset spectrum peak");
    // Reset is offered only when the peak was shown at build time.
    reset.setEnabled (e.getBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK));
    reset.setAction (resetPeak);
    menu.addItem (std::move (reset));
    return menu;
}

juce::PopupMenu LoudnessGuiTab::buildSnapshotsPopupMenu()
{
    juce::PopupMenu menu;
    if (engine == nullptr)
        return menu;
    auto& e = *engine;

    // A SnapshotRow groups the measurement type with its three bool parameters, and one row builds
    // one submenu.
    struct SnapshotRow
    {
        const char* title;
        int32_t type;
        PluginParamBool enable, fill, show;
    };
    const SnapshotRow rows[] = {
        { "Snapshot: Source", MEASUREMENT_SOURCE, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC },
        { "Snapshot: Target", MEASUREMENT_TARGET, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG },
        { "Snapshot: Output", MEASUREMENT_OUTPUT, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT },
    };
    // The names are matched to rows by index, so both arrays must stay in the same order.
    const char* const rowNames[] = { "source", "target", "output" };

    juce::Component::SafePointer<LoudnessGuiTab> safe (this);
    for (const auto& row : rows)
    {
        juce::PopupMenu sub;
        // Each item sets the opposite of the value the menu was built with.
        const auto builtWith = [&e] (int index, const char* text, bool ticks)
        {
            const auto value = e.getBool ((uint32_t) index);
            juce::PopupMenu::Item item (text);
            // The enable item never shows a tick. Its text, Save or Clear, shows its state
            // instead.
            item.setTicked (ticks && value);
            item.setAction ([&e, index, value] { e.setBool ((uint32_t) index, ! value, 0); });
            return item;
        };
        // The text and the action both use the build-time value. When the snapshot is enabled the
        // item reads "Clear snapshot" and sets false.
        sub.addItem (builtWith (row.enable, e.getBool ((uint32_t) row.enable) ? "Clear snapshot" : "Save snapshot", false));
        sub.addItem (builtWith (row.fill, "Fill snapshot", true));
        sub.addItem (builtWith (row.show, "Show snapshot", true));

        // The loop walks all three rows and skips this row's own type, so each submenu gets two
        // copy items. Source, for example, gets "to target" and "to output".
        for (size_t other = 0; other < 3; ++other)
        {
            const auto to = rows[other].type;
            if (to == row.type)
                continue;
            juce::PopupMenu::Item copy (juce::String ("Copy snapshot to ") + rowNames[other]);
            copy.setAction ([&e, from = row.type, to] { e.copySnapshot (from, to); });
            sub.addItem (std::move (copy));
        }
        sub.addSeparator();

        juce::PopupMenu::Item import ("Import snapshot ...");
        import.setAction ([safe, type = row.type]
        {
            // The tab is passed as the component the import works over, and it is checked again at
            // the moment the item is chosen.
            if (safe != nullptr && safe->engine != nullptr)
                safe->engine->importSnapshot (type, safe.getComponent());
        });
        sub.addItem (std::move (import));
        juce::PopupMenu::Item exportItem ("Export snapshot ...");
        exportItem.setAction ([safe, type = row.type]
        {
            if (safe != nullptr && safe->engine != nullptr)
                safe->engine->exportSnapshot (type, safe.getComponent());
        });
        sub.addItem (std::move (exportItem));

        menu.addSubMenu (row.title, sub);
    }
    return menu;
}

juce::PopupMenu LoudnessGuiTab::buildFFTPopupMenu()
{
    juce::PopupMenu menu;
    if (engine == nullptr)
        return menu;

    // The int is the position in the list: "Rect" is 0 and "Kaiser" 4, and for the size "128" is 0
    // and "65536" is 9.
    menu.addSubMenu ("FFT window type", intChoiceMenu (*engine, PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" }));
    menu.addSubMenu ("FFT window size", intChoiceMenu (*engine, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE,
                                                       { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" }));
    return menu;
}

void LoudnessGuiTab::triggerVisualizerPopupMenu (juce::Component*)
{
    auto menu = buildVisualizerPopupMenu();
    // A null target places the menu at the mouse. The component argument is ignored.
    showPopupMenu (menu, nullptr);
}

void LoudnessGuiTab::triggerSnapshotsPopupMenu (juce::Component*)
{
    auto menu = buildSnapshotsPopupMenu();
    showPopupMenu (menu, nullptr);
}

void LoudnessGuiTab::triggerFFTPopupMenu (juce::Component*)
{
    auto menu = buildFFTPopupMenu();
    showPopupMenu (menu, nullptr);
}

void LoudnessGuiTab::showPopupMenu (juce::PopupMenu& menu, juce::Component* target)
{
    if (theme != nullptr)
        menu.setLookAndFeel (&theme->getLookAndFeel (1));
    // The result callback does nothing because every item carries its own action. The call returns
    // before the user chooses.
    menu.showMenuAsync (buildPopupMenuOptions (target), [] (int) {});
}

juce::PopupMenu::Options LoudnessGuiTab::buildPopupMenuOptions (juce::Component* target)
{
    // Without a target the menu opens at the mouse position inside this tab.
    if (target == nullptr)
        return juce::PopupMenu::Options().withMousePosition().withParentComponent (this);

    // With a target the menu hangs under the nearest LoudnessGuiComponentManager ancestor, or
    // under this tab when there is none.
    auto* parent = target->findParentComponentOfClass<LoudnessGuiComponentManager>();
    return juce::PopupMenu::Options().withTargetComponent (target).withParentComponent (parent != nullptr ? parent : this);
}
