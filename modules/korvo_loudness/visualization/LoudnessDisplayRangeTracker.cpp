/*
 * Tracks the dB ranges that the spectrum rows and panels display, moving them each frame toward
 * targets taken from the rows' levels, or setting them to the manual range. update handles rows
 * before panels, because each panel's target is the union of the displayed ranges of the rows it
 * draws, as updated in the same call. For each range, follow keeps a snapped value that changes
 * only past a grid step or a 10 % margin, and eases the displayed value toward it exponentially.
 * The moving flag is cleared at each update and raised by any range not yet within 0.01 dB of its
 * clamped snapped range.
 */
#include "visualization/LoudnessDisplayRangeTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float settledDb = 0.01f;
} // namespace

bool LoudnessDisplayRange::isFinite() const noexcept
{
    return std::isfinite (lower) && std::isfinite (upper);
}

LoudnessDisplayRange LoudnessDisplayRange::padded() const noexcept
{
    // Example: -40..-10 pads by 3 to -43..-7; the max keeps a reversed range from ending below its
    // padded lower end.
    const auto pad = 0.1f * (upper - lower);
    const auto paddedLower = lower - pad;
    return { paddedLower, std::max (upper + pad, paddedLower) };
}

LoudnessDisplayRange LoudnessDisplayRange::paddedAndSnapped() const noexcept
{
    const auto p = padded();
    // Snaps outward to 0.01 dB; for example, -43.004 becomes -43.01.
    return { std::floor (p.lower * 100.0f) / 100.0f, std::ceil (p.upper * 100.0f) / 100.0f };
}

LoudnessDisplayRange LoudnessDisplayRangeTracker::widenedTarget (LoudnessDisplayRange levels) noexcept
{
    // No levels give an empty target (lower +infinity, upper -infinity), whose ends follow
    // ignores.
    if (! levels.isFinite())
        return { infinity, -infinity };

    const auto span = levels.upper - levels.lower;
    // Example: -20..-19 spans 1 dB, so it grows by 1 dB on each side to -21..-18; -30..-20 gains 1
    // dB on each side to -31..-19.
    if (span >= 3.0f)
        return { levels.lower - 0.1f * span, levels.upper + 0.1f * span };
    const auto grow = (3.0f - span) / 2.0f;
    return { levels.lower - grow, levels.upper + grow };
}

void LoudnessDisplayRangeTracker::reset()
{
    rows = {};
    panels = {};
    lastUpdateMs = -std::numeric_limits<double>::infinity();
    moving = false;
}

const LoudnessDisplayRange& LoudnessDisplayRangeTracker::getPanelRange (int32_t panel) const noexcept
{
    // An out-of-range index reads the nearest panel.
    return panels[(size_t) std::clamp (panel, 0, MEASUREMENT_COUNT - 1)].displayed;
}

const LoudnessDisplayRange& LoudnessDisplayRangeTracker::getRowRange (int32_t row) const noexcept
{
    // An out-of-range index reads the nearest row.
    return rows[(size_t) std::clamp (row, 0, MEASUREMENT_COUNT - 1)].displayed;
}

void LoudnessDisplayRangeTracker::clampDisplayed (LoudnessDisplayRange& range) noexcept
{
    if (std::isfinite (range.lower))
        range.lower = std::max (range.lower, LOWEST_DB);
    if (std::isfinite (range.upper))
        range.upper = std::min (range.upper, HIGHEST_DB);
    // A crossed finite range collapses onto its upper end.
    if (range.isFinite() && range.lower > range.upper)
        range.lower = range.upper;
}

void LoudnessDisplayRangeTracker::follow (Tracked& tracked, LoudnessDisplayRange target, const GridStep& gridStep,
                                          double dtSeconds)
{
    auto& snapped = tracked.snapped;
    auto& displayed = tracked.displayed;

    // Hysteresis: the snapped range takes the target only once it has moved by more than a grid
    // step, or out past a tenth of the range.
    const auto step = gridStep ? gridStep (snapped) : -infinity;
    const auto margin = snapped.isFinite() ? 0.1f * (snapped.upper - snapped.lower) : 0.0f;

    if (std::isfinite (target.lower)
        && (! std::isfinite (snapped.lower) || std::abs (snapped.lower - target.lower) > step || target.lower < snapped.lower - margin))
    {
        snapped.lower = target.lower;
        // Moving one end may cross the other, so the other is pulled along and the snapped range
        // never reverses.
        if (std::isfinite (snapped.upper) && snapped.lower > snapped.upper)
            snapped.upper = snapped.lower;
    }
    if (std::isfinite (target.upper)
        && (! std::isfinite (snapped.upper) || std::abs (snapped.upper - target.upper) > step || target.upper > snapped.upper + margin))
    {
        snapped.upper = target.upper;
        if (std::isfinite (snapped.lower) && snapped.upper < snapped.lower)
            snapped.lower = snapped.upper;
    }

    // Smoothing: fast while widening, slow while narrowing; a first value is taken at once.
    const auto canStep = std::isfinite (dtSeconds) && dtSeconds > 0.0;
    // These factors are the share of the old value kept each frame: at 16 ms, exp (-16/30) ≈ 0.59
    // when widening and exp (-16/300) ≈ 0.95 when narrowing. A zero, negative or NaN step keeps
    // all of it, while an infinite step jumps inside approach.
    const auto fast = canStep ? (float) std::exp (-dtSeconds / WIDEN_SECONDS) : 1.0f;
    const auto slow = canStep ? (float) std::exp (-dtSeconds / NARROW_SECONDS) : 1.0f;

    const auto approach = [&] (float& shown, float wanted, bool widens)
    {
        if (! std::isfinite (wanted))
            return;
        if (! std::isfinite (shown) || ! std::isfinite (dtSeconds))
        {
            shown = wanted;
            return;
        }
        const auto k = widens ? fast : slow;
        shown = shown * k + wanted * (1.0f - k);
    };

    approach (displayed.lower, snapped.lower, snapped.lower < displayed.lower);
    approach (displayed.upper, snapped.upper, snapped.upper > displayed.upper);
    clampDisplayed (displayed);

    // The moving test uses the clamped snapped range, since the displayed range is clamped and
    // could never reach a snapped end beyond -160..40 dB.
    auto clampedSnapped = snapped;
    clampDisplayed (clampedSnapped);
    if (clampedSnapped.isFinite() && displayed.isFinite()
        && (std::abs (clampedSnapped.lower - displayed.lower) > settledDb || std::abs (clampedSnapped.upper - displayed.upper) > settledDb))
        moving = true;
}

void LoudnessDisplayRangeTracker::update (double nowMs, const Inputs& inputs, const GridStep& gridStep)
{
    // The first update has no previous time: every range jumps to its value. A clock that is
    // not finite moves nothing.
    const auto first = ! std::isfinite (lastUpdateMs);
    // A clock that is not finite gives a zero step, so every factor is 1 and nothing eases.
    const auto dtSeconds = first ? std::numeric_limits<double>::infinity()
                                 : (std::isfinite (nowMs) ? (nowMs - lastUpdateMs) * 0.001 : 0.0);
    moving = false;

    const auto automatic = inputs.rangeAuto;
    const auto manual = [&]
    {
        auto range = inputs.manual;
        clampDisplayed (range);
        return range;
    }();

    for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        auto& tracked = rows[(size_t) row];
        if (! automatic)
        {
            // A manual range sets both values at once, with no easing or hysteresis.
            tracked.snapped = tracked.displayed = manual;
            continue;
        }

        // A row gets a target only while histograms are on and some shown panel draws it;
        // otherwise its snapped range stays and the displayed range keeps easing toward it.
        const auto inUnion = inputs.histograms && inputs.panelRows[MEASUREMENT_NORMAL][(size_t) row];
        const auto target = inUnion ? widenedTarget (inputs.rowLevels[(size_t) row]) : LoudnessDisplayRange { infinity, -infinity };
        follow (tracked, target, gridStep, dtSeconds);
    }

    // Includes index 1, whose row flags are the union over all shown panels.
    for (int32_t panel = 0; panel < MEASUREMENT_COUNT; ++panel)
    {
        auto& tracked = panels[(size_t) panel];
        if (! automatic)
        {
            tracked.snapped = tracked.displayed = manual;
            continue;
        }

        // The span of every row the panel draws that has a value.
        LoudnessDisplayRange target { infinity, -infinity };
        for (int32_t row = 0; row < MEASUREMENT_COUNT; ++row)
        {
            const auto& shown = rows[(size_t) row].displayed;
            if (! inputs.panelRows[(size_t) panel][(size_t) row] || ! shown.isFinite())
                continue;
            target.lower = std::min (target.lower, shown.lower);
            target.upper = std::max (target.upper, shown.upper);
        }
        // A panel with no drawn row that has a value keeps its ranges unchanged.
        if (! target.isFinite())
            continue;

        // Never more than 120 dB, and never all below -120 dB.
        target.upper = std::max (target.upper, -120.0f);
        // Example: rows spanning -140..10 give -110..10, and rows spanning -150..-130 give
        // -150..-120.
        target.lower = std::max (target.lower, target.upper - 120.0f);
        follow (tracked, target, gridStep, dtSeconds);
    }

    // A non-finite clock keeps the last time, so the next finite one measures from it.
    if (std::isfinite (nowMs))
        lastUpdateMs = nowMs;
}
