#pragma once

#include "meter/LoudnessTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

/** A level range in dB; a non-finite end means that there is no value. */
struct LoudnessDisplayRange
{
    float lower = -std::numeric_limits<float>::infinity();
    float upper = std::numeric_limits<float>::infinity();

    bool isFinite() const noexcept;
    float span() const noexcept { return upper - lower; }
    /** Padded by 10 % of its span at both ends (upper at least the padded lower). */
    LoudnessDisplayRange padded() const noexcept;
    /** Padded, then snapped outward to 0.01 dB. */
    LoudnessDisplayRange paddedAndSnapped() const noexcept;
};

/** The display ranges of the spectrum rows and panels, which follow the spectra when the range
    is automatic and the manual range otherwise.

    Per row (MeasurementType) and per panel (index 1 the union of the shown panels) it keeps a
    snapped range, which follows its target only by whole grid steps (hysteresis), and a displayed
    range, which moves toward the snapped one: quickly (30 ms) when it widens, slowly (300 ms) when
    it narrows. Displayed ranges stay within -160..40 dB. Non-finite targets and non-positive
    time steps leave a range where it is. OpenGL thread; allocates nothing. */
class LoudnessDisplayRangeTracker
{
public:
    static constexpr float LOWEST_DB = -160.0f;
    static constexpr float HIGHEST_DB = 40.0f;
    static constexpr double WIDEN_SECONDS = 0.03;
    static constexpr double NARROW_SECONDS = 0.3;

    using Table = std::array<LoudnessDisplayRange, MEASUREMENT_COUNT>;
    using Flags = std::array<std::array<bool, MEASUREMENT_COUNT>, MEASUREMENT_COUNT>;
    /** The grid step of a range in dB; -infinity when there is no level axis. */
    using GridStep = std::function<float (const LoudnessDisplayRange&)>;

    struct Inputs
    {
        bool rangeAuto = false;
        bool histograms = true;                 // rasterType 1
        LoudnessDisplayRange manual;            // loudnessMin .. loudnessMax
        Table rowLevels;                        // each row's lowest and highest level (non-finite: none)
        Flags panelRows {};                     // LoudnessPanelLayout::rows
    };

    /** One update at nowMs (the engine clock). */
    void update (double nowMs, const Inputs& inputs, const GridStep& gridStep);
    /** Every range back to no value and no previous update. */
    void reset();

    const LoudnessDisplayRange& getPanelRange (int32_t panel) const noexcept;
    const LoudnessDisplayRange& getRowRange (int32_t row) const noexcept;
    /** Whether some displayed range is still on its way to its snapped range. */
    bool isMoving() const noexcept { return moving; }

    /** The automatic target of a row from its lowest and highest level: 10 % more on each side,
        and at least 3 dB in all. */
    static LoudnessDisplayRange widenedTarget (LoudnessDisplayRange levels) noexcept;

private:
    struct Tracked
    {
        LoudnessDisplayRange snapped, displayed;
    };

    void follow (Tracked& tracked, LoudnessDisplayRange target, const GridStep& gridStep, double dtSeconds);
    static void clampDisplayed (LoudnessDisplayRange& range) noexcept;

    std::array<Tracked, MEASUREMENT_COUNT> rows {}, panels {};
    double lastUpdateMs = -std::numeric_limits<double>::infinity();
    bool moving = false;
};
