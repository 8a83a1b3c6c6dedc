/*
 * Turns the three panel mode parameters into the set of shown panels and the spectrum rows each
 * one draws. For each panel, fromModes resolves the mode and appends shown panels in Source,
 * Target, Output order. It then flags the panel's own row and its otherRow both in that panel's
 * row table and in the union at index 1.
 */
#include "visualization/LoudnessPanelLayout.h"

#include "params/PluginParams.h"

int32_t LoudnessPanelLayout::resolveMode (int32_t panel, int32_t mode) noexcept
{
    // Auto makes Source show its own row alone and hides Target and Output.
    if (mode == 1)
        return panel == MEASUREMENT_SOURCE ? 2 : 0;
    return mode >= 2 && mode <= 4 ? mode : 0;
}

int32_t LoudnessPanelLayout::otherRow (int32_t panel, int32_t resolvedMode) noexcept
{
    // Modes 0 and 2 draw no second row.
    if (resolvedMode != 3 && resolvedMode != 4)
        return -1;

    // "Source over Target", "Source over Output"; "Target over Source", "Target over Output";
    // "Output over Source", "Output over Target".
    switch (panel)
    {
        case MEASUREMENT_SOURCE: return resolvedMode == 3 ? MEASUREMENT_TARGET : MEASUREMENT_OUTPUT;
        case MEASUREMENT_TARGET: return resolvedMode == 3 ? MEASUREMENT_SOURCE : MEASUREMENT_OUTPUT;
        case MEASUREMENT_OUTPUT: return resolvedMode == 3 ? MEASUREMENT_SOURCE : MEASUREMENT_TARGET;
        default: return -1;
    }
}

LoudnessPanelLayout LoudnessPanelLayout::fromParams (const PluginParams& params)
{
    return fromModes (params.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE), params.getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE),
                      params.getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE));
}

LoudnessPanelLayout LoudnessPanelLayout::fromModes (int32_t sourceMode, int32_t targetMode, int32_t outputMode)
{
    LoudnessPanelLayout layout;
    const std::array<std::pair<int32_t, int32_t>, 3> panels { { { MEASUREMENT_SOURCE, sourceMode },
                                                                { MEASUREMENT_TARGET, targetMode },
                                                                { MEASUREMENT_OUTPUT, outputMode } } };

    for (const auto& [panel, rawMode] : panels)
    {
        const auto mode = resolveMode (panel, rawMode);
        layout.modes[(size_t) panel] = mode;
        if (mode == 0)
            continue;

        // Shown panels are appended in the array's order, so shownCount is at most 3.
        layout.shown[(size_t) layout.shownCount++] = panel;
        for (const auto row : { panel, otherRow (panel, mode) })
        {
            if (row < 0)
                continue;
            // Example: Source in mode 3 flags the Source and Target rows in the Source panel and
            // in the union.
            layout.rows[(size_t) panel][(size_t) row] = true;
            layout.rows[MEASUREMENT_NORMAL][(size_t) row] = true;
        }
    }
    return layout;
}
