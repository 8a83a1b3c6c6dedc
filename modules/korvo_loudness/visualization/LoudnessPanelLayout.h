#pragma once

#include "meter/LoudnessTypes.h"

#include <array>
#include <cstdint>

class PluginParams;

/** Which of the Source, Target and Output panels are shown, and which spectrum rows each draws.

    Panels and rows are indexed by MeasurementType (0 Source, 2 Target, 3 Output); index 1 of the
    row table is the union of every shown panel's rows. Panel modes: 0 None, 1 Auto, 2 the panel's
    own row only, 3 and 4 the own row over one other row. Source Auto means Source only; Target
    and Output Auto mean None; an unknown mode means None. */
struct LoudnessPanelLayout
{
    /** The mode a panel behaves by: 0, 2, 3 or 4. */
    static int32_t resolveMode (int32_t panel, int32_t mode) noexcept;
    /** The row a panel draws under its own in mode 3 or 4; -1 in other modes. */
    static int32_t otherRow (int32_t panel, int32_t resolvedMode) noexcept;

    /** The layout the parameters `layoutSourceMode`, `layoutTargetMode`, `layoutOutputMode` ask for. */
    static LoudnessPanelLayout fromParams (const PluginParams& params);
    /** The layout of three raw modes (Source, Target, Output). */
    static LoudnessPanelLayout fromModes (int32_t sourceMode, int32_t targetMode, int32_t outputMode);

    /** rows[panel][row]: the row is drawn in that panel; rows[1][row]: in any panel. */
    std::array<std::array<bool, MEASUREMENT_COUNT>, MEASUREMENT_COUNT> rows {};
    /** Resolved mode per panel (index 1 unused, 0). */
    std::array<int32_t, MEASUREMENT_COUNT> modes {};
    /** The shown panels, left to right (Source, Target, Output order). */
    std::array<int32_t, 3> shown {};
    int32_t shownCount = 0;
};
