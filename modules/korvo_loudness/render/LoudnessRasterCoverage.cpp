#include "render/LoudnessRasterCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float SAFETY_PIXELS = 1.0f;
const float none = std::numeric_limits<float>::quiet_NaN();

/** As the program's test: false for NaN and both infinities (and anything as large). */
bool hasValue (float v)
{
    return v > -1.0e30f && v < 1.0e30f;
}

bool isFinite (juce::Rectangle<float> r)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
}

/** The bucket index of a main position, as floor ((m - origin) / size), held within reach of the
    row so that nothing overflows. */
long long bucketAt (double mainPosition, double origin, double size, int count)
{
    const auto index = std::floor ((mainPosition - origin) / size);
    return (long long) std::clamp (index, -8.0, (double) count + 8.0);
}

struct Range
{
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();

    void include (float v)
    {
        if (v == v)
        {
            low = std::min (low, v);
            high = std::max (high, v);
        }
    }
    bool isEmpty() const { return ! (low <= high); }
};

/** The raster program's traces and fill along the main axis, in double precision; the spans'
    safety pixel absorbs the difference to the program's single precision. */
struct Geometry
{
    double origin, size;
    int count;
    float crossStart;
    bool rectangular;

    static bool has (float v) { return v == v; }

    long long firstBucket (double mainPosition) const { return std::max (0LL, bucketAt (mainPosition, origin, size, count) - 2); }
    long long lastBucket (double mainPosition) const { return std::min ((long long) count - 1, bucketAt (mainPosition, origin, size, count) + 2); }

    /** The cross extent of the trace through values (tops or bottoms) between two main
        positions, through the buckets from windowFirst to windowLast alone: steps with their
        sides, or straight lines between bucket centres and the centres themselves. */
    void traceRange (const std::vector<float>& values, double from, double to, long long windowFirst, long long windowLast,
                     Range& result) const
    {
        // Kept in registers: the values' floats could be the range's, as far as the compiler knows.
        auto range = result;
        const auto last = std::min (lastBucket (to), windowLast);
        for (auto i = std::max (firstBucket (from), windowFirst); i <= last; ++i)
        {
            const auto v = values[(size_t) i];
            if (! has (v))
                continue;
            const auto next = i + 1 < count && i + 1 <= windowLast ? values[(size_t) i + 1] : std::numeric_limits<float>::quiet_NaN();
            const auto left = origin + size * (double) i;

            if (rectangular)
            {
                if (left + size >= from && left <= to)
                    range.include (v);
                if (has (next) && left + size >= from && left + size <= to)
                {
                    range.include (v);
                    range.include (next);
                }
                continue;
            }

            const auto mid = left + 0.5 * size;
            if (mid >= from && mid <= to)
                range.include (v);
            if (has (next) && mid + size >= from && mid <= to)
            {
                const auto at = [&] (double m) { return (float) (v + (next - v) * ((m - mid) / size)); };
                range.include (at (std::max (mid, from)));
                range.include (at (std::min (mid + size, to)));
            }
        }
        result = range;
    }

    /** The cross extent of the fill between two main positions: per bucket from its top to its
        bottom (or the cross start), each leaning towards the neighbour on the pixel's side
        between bucket centres unless the buckets are steps. */
    void fillRange (const std::vector<float>& tops, const std::vector<float>& bottoms, double from, double to, Range& result) const
    {
        auto range = result;
        const auto last = lastBucket (to);
        for (auto j = firstBucket (from); j <= last; ++j)
        {
            const auto top = tops[(size_t) j];
            if (! has (top))
                continue;
            const auto low = has (bottoms[(size_t) j]) ? bottoms[(size_t) j] : crossStart;
            const auto left = origin + size * (double) j;
            const auto a = std::max (left, from), b = std::min (left + size, to);
            if (a > b)
                continue;

            range.include (top);
            range.include (low);
            if (rectangular)
                continue;

            // Each half leans towards its neighbour, linearly up to the bucket's edge.
            const auto mid = left + 0.5 * size;
            for (const auto side : { -1, 1 })
            {
                const auto k = j + side;
                if (k < 0 || k >= count || ! has (tops[(size_t) k]))
                    continue;
                const auto otherTop = tops[(size_t) k];
                const auto otherLow = has (bottoms[(size_t) k]) ? bottoms[(size_t) k] : crossStart;
                const auto h0 = side < 0 ? a : std::max (a, mid), h1 = side < 0 ? std::min (b, mid) : b;
                if (h0 > h1)
                    continue;
                for (const auto m : { h0, h1 })
                {
                    const auto t = std::min (1.0, std::abs (m - mid) / size);
                    range.include ((float) (top + (otherTop - top) * t));
                    range.include ((float) (low + (otherLow - low) * t));
                }
            }
        }
        result = range;
    }
};
} // namespace

LoudnessRasterCoverage::LoudnessRasterCoverage (int blocks)
    : stripPixels (BLOCK_PIXELS * std::max (1, blocks))
{
    // A wide panel, without growing in a frame.
    traceSpans.reserve (8192);
    fillSpans.reserve (8192);
    tops.reserve (4096);
    bottoms.reserve (4096);
    stripEdges.reserve (4096);
    for (auto* slots : { &traceSlots[0], &traceSlots[1], &fillSlots[0], &fillSlots[1], &fillSlots[2] })
        slots->reserve (4096);
    pool.reserve (65536);
    runs.reserve (4096);
    kept.resize (KEPT_PANELS);
    numbers.reserve (32);
}

void LoudnessRasterCoverage::numbersOf (const Panel& panel, std::vector<float>& numbers)
{
    numbers.clear();
    for (const auto& r : { panel.overscan, panel.inner })
        for (const auto v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
            numbers.push_back (v);
    for (const auto v : { panel.bucketOffset, panel.traceReach, panel.fillFeather, (float) panel.bucketCount })
        numbers.push_back (v);
    for (const auto flag : { panel.rotate, panel.fillShown, panel.rectangular })
        numbers.push_back (flag ? 1.0f : 0.0f);
}

bool LoudnessRasterCoverage::compute (const Panel& panel)
{
    ++computeCount;
    if (panel.texels == nullptr || panel.bucketCount < 1)
        return computeSpans (panel);

    // Bit for bit: a NaN is the same as itself, and -0 differs from 0.
    const auto texelCount = (size_t) panel.bucketCount * 4;
    const auto same = [] (const std::vector<float>& a, const float* b, size_t size)
    {
        return a.size() == size && (size == 0 || std::memcmp (a.data(), b, size * sizeof (float)) == 0);
    };
    numbersOf (panel, numbers);
    for (auto& k : kept)
    {
        if (k.used == 0 || ! same (k.numbers, numbers.data(), numbers.size()) || ! same (k.texels, panel.texels, texelCount))
            continue;
        k.used = computeCount;
        traceSpans.assign (k.traceSpans.begin(), k.traceSpans.end());
        bothTraceSpans.assign (k.bothTraceSpans.begin(), k.bothTraceSpans.end());
        fillSpans.assign (k.fillSpans.begin(), k.fillSpans.end());
        return true;
    }

    if (! computeSpans (panel))
        return false;

    // In place of the panel taken or stored longest ago.
    auto& k = *std::min_element (kept.begin(), kept.end(), [] (const Kept& a, const Kept& b) { return a.used < b.used; });
    k.numbers.assign (numbers.begin(), numbers.end());
    k.texels.assign (panel.texels, panel.texels + texelCount);
    k.traceSpans.assign (traceSpans.begin(), traceSpans.end());
    k.bothTraceSpans.assign (bothTraceSpans.begin(), bothTraceSpans.end());
    k.fillSpans.assign (fillSpans.begin(), fillSpans.end());
    k.used = computeCount;
    return true;
}

bool LoudnessRasterCoverage::computeSpans (const Panel& panel)
{
    traceSpans.clear();
    bothTraceSpans.clear();
    fillSpans.clear();
    stripEdges.clear();
    for (auto* slots : { &traceSlots[0], &traceSlots[1], &bothTraceSlots[0], &bothTraceSlots[1], &fillSlots[0], &fillSlots[1], &fillSlots[2] })
        slots->clear();

    const auto count = panel.bucketCount;
    if (panel.texels == nullptr || count < 1 || ! isFinite (panel.overscan) || ! isFinite (panel.inner)
        || ! std::isfinite (panel.bucketOffset) || ! std::isfinite (panel.traceReach) || ! std::isfinite (panel.fillFeather))
        return false;

    rotate = panel.rotate;
    const auto& o = panel.overscan;
    const auto mainStart = rotate ? o.getY() : o.getX();
    const auto mainEnd = rotate ? o.getBottom() : o.getRight();
    const auto mainExtent = rotate ? o.getHeight() : o.getWidth();
    crossStart = rotate ? o.getX() : o.getY();
    crossEnd = rotate ? o.getRight() : o.getBottom();
    const auto crossExtent = rotate ? o.getWidth() : o.getHeight();
    const auto innerStart = rotate ? panel.inner.getY() : panel.inner.getX();
    const auto innerEnd = innerStart + (rotate ? panel.inner.getHeight() : panel.inner.getWidth());

    if (! (mainExtent > 0.0f) || ! (crossExtent > 0.0f))
        return false;

    // The program's bucket geometry.
    const auto size = std::max (mainExtent / (float) count, 1.0e-3f);
    const auto origin = mainStart - panel.bucketOffset * mainExtent;

    tops.resize ((size_t) count);
    bottoms.resize ((size_t) count);
    for (int j = 0; j < count; ++j)
    {
        const auto* texel = panel.texels + (size_t) j * 4;
        const auto top = crossStart + texel[1] * crossExtent;
        const auto bottom = crossStart + texel[2] * crossExtent;
        tops[(size_t) j] = hasValue (texel[1]) && hasValue (top) ? top : none;
        bottoms[(size_t) j] = texel[3] > 0.0f && hasValue (texel[2]) && hasValue (bottom) ? bottom : none;
    }

    // Pixels outside the inner extent are discarded: strips cover it in whole pixels, within the
    // quad. Strip edges are whole pixels or the quad's own edges, never a pixel centre.
    const auto first = std::max (mainStart, std::floor (std::max (mainStart, innerStart)));
    const auto last = std::min (mainEnd, std::ceil (std::min (mainEnd, innerEnd)));
    if (! (last > first))
        return true;

    const auto reach = std::max (0.0f, panel.traceReach) + SAFETY_PIXELS;
    const auto feather = std::max (0.0f, panel.fillFeather) + SAFETY_PIXELS;
    const Geometry geometry { origin, size, count, crossStart, panel.rectangular };

    // The program looks for traces only through the buckets next to the pixel's own, as many on
    // each side as its reach needs and never more than its window: a trace beyond them cannot
    // show at the pixel, however near. Held one bucket wider when the quotient is not clear.
    const auto window = (long long) std::min ((double) SEARCH_BUCKETS,
                                              std::ceil ((double) std::max (0.0f, panel.traceReach) / (double) size * 1.001 + 0.001) + 1.0);

    auto boundary = (float) BLOCK_PIXELS * std::floor (first / (float) BLOCK_PIXELS);
    for (auto main0 = first; main0 < last;)
    {
        boundary += (float) stripPixels;
        const auto main1 = std::min (last, boundary);

        // The buckets of the strip's pixels, with a margin for the program's rounding.
        const auto windowFirst = bucketAt (main0 - 0.05, origin, size, count) - window;
        const auto windowLast = bucketAt (main1 + 0.05, origin, size, count) + window;

        // The traces within reach of the strip, and the fill over it.
        Range top, bottom, fill;
        geometry.traceRange (tops, main0 - reach, main1 + reach, windowFirst, windowLast, top);
        geometry.traceRange (bottoms, main0 - reach, main1 + reach, windowFirst, windowLast, bottom);
        if (panel.fillShown)
            geometry.fillRange (tops, bottoms, main0 - SAFETY_PIXELS, main1 + SAFETY_PIXELS, fill);

        const auto lowerInReach = ! bottom.isEmpty() && bottom.low - reach < crossEnd && bottom.high + reach > crossStart;

        float nearLow[2] = { top.low - reach, bottom.low - reach };
        float nearHigh[2] = { top.high + reach, bottom.high + reach };
        stripEdges.push_back (main0);
        addSpans (nearLow, nearHigh, fill.low - feather, fill.high + feather, lowerInReach);
        main0 = main1;
    }
    stripEdges.push_back (last);

    for (const auto& slots : traceSlots)
        join (slots, traceSpans);
    for (const auto& slots : bothTraceSlots)
        join (slots, bothTraceSpans);
    for (const auto& slots : fillSlots)
        join (slots, fillSpans);
    return true;
}

void LoudnessRasterCoverage::addSpans (float nearLow[2], float nearHigh[2], float fillLow, float fillHigh, bool lowerInReach)
{
    // Whole pixels, or the quad's own edges where a span reaches them.
    const auto snap = [this] (float& low, float& high)
    {
        const auto grid = (float) BLOCK_PIXELS;
        low = std::max (crossStart, grid * std::floor (std::max (low, crossStart - grid) / grid));
        high = std::min (crossEnd, grid * std::ceil (std::min (high, crossEnd + grid) / grid));
    };

    for (int i = 0; i < 2; ++i)
        snap (nearLow[i], nearHigh[i]);
    snap (fillLow, fillHigh);

    // The two trace spans, in order and merged where they touch.
    if (nearLow[1] < nearLow[0])
    {
        std::swap (nearLow[0], nearLow[1]);
        std::swap (nearHigh[0], nearHigh[1]);
    }
    if (nearHigh[0] > nearLow[0] && nearHigh[1] > nearLow[1] && nearLow[1] <= nearHigh[0])
    {
        nearHigh[0] = std::max (nearHigh[0], nearHigh[1]);
        nearHigh[1] = nearLow[1];
    }

    // The strip's spans by their place across it, so that the neighbours' alike are joined: the
    // fill below the first trace span, between the two, and above the last (or the whole fill).
    Interval trace[2], fill[3];
    auto fillFrom = fillLow;
    int traces = 0;
    for (int i = 0; i < 2; ++i)
    {
        if (! (nearHigh[i] > nearLow[i]))
            continue;
        trace[traces] = { nearLow[i], nearHigh[i] };
        fill[traces] = { fillFrom, std::min (fillHigh, nearLow[i]) };
        fillFrom = std::max (fillFrom, nearHigh[i]);
        ++traces;
    }
    fill[traces == 0 ? 0 : 2] = { fillFrom, fillHigh };

    // A strip the lower trace reaches keeps its trace spans apart, for the program that searches
    // both traces; its neighbours' are joined without it.
    for (int i = 0; i < 2; ++i)
    {
        traceSlots[i].push_back (lowerInReach ? Interval {} : trace[i]);
        bothTraceSlots[i].push_back (lowerInReach ? trace[i] : Interval {});
    }
    for (int i = 0; i < 3; ++i)
        fillSlots[i].push_back (fill[i]);
}

void LoudnessRasterCoverage::join (const std::vector<Interval>& strips, std::vector<Span>& spans)
{
    // A rectangle costs its blocks, the blocks along its diagonal once more, and the setup of
    // its two triangles (about as much as a few blocks): in pixels.
    constexpr float setupPixels = 4.0f * (float) (BLOCK_PIXELS * BLOCK_PIXELS);
    constexpr int longestRun = 256;
    const auto worth = [] (float width, float height)
    {
        return width * height / ((float) BLOCK_PIXELS * (width + height) + setupPixels);
    };

    // From each strip on, the run of strips whose common part is worth most becomes one
    // rectangle; what it leaves of them below and above is joined in turn.
    pool.assign (strips.begin(), strips.end());
    runs.clear();
    runs.push_back ({ 0, (int) strips.size(), 0 });
    while (! runs.empty())
    {
        const auto run = runs.back();
        runs.pop_back();
        for (int i = 0; i < run.count;)
        {
            auto common = pool[run.offset + (size_t) i];
            if (common.isEmpty())
            {
                ++i;
                continue;
            }

            const auto main0 = stripEdges[(size_t) (run.first + i)];
            auto best = common;
            auto end = i + 1;
            auto bestWorth = worth (stripEdges[(size_t) (run.first + end)] - main0, common.high - common.low);
            const auto stop = std::min (run.count, i + longestRun);
            const auto widest = stripEdges[(size_t) (run.first + stop)] - main0;
            for (int j = i + 1; j < stop; ++j)
            {
                const auto next = pool[run.offset + (size_t) j];
                common = { std::max (common.low, next.low), std::min (common.high, next.high) };
                if (common.isEmpty())
                    break;
                // The common part only narrows further on: once even the widest rectangle of
                // this height is worth less than the best, none further on is worth as much.
                if (worth (widest, common.high - common.low) < bestWorth)
                    break;
                const auto w = worth (stripEdges[(size_t) (run.first + j + 1)] - main0, common.high - common.low);
                if (w >= bestWorth)
                {
                    bestWorth = w;
                    best = common;
                    end = j + 1;
                }
            }
            add (spans, main0, stripEdges[(size_t) (run.first + end)], best.low, best.high);

            for (const auto above : { false, true })
            {
                const auto offset = pool.size();
                auto any = false;
                for (int k = i; k < end; ++k)
                {
                    const auto strip = pool[run.offset + (size_t) k];
                    const auto rest = above ? Interval { best.high, strip.high } : Interval { strip.low, best.low };
                    any = any || ! rest.isEmpty();
                    pool.push_back (rest);
                }
                if (any)
                    runs.push_back ({ run.first + i, end - i, offset });
                else
                    pool.resize (offset);
            }
            i = end;
        }
    }
}

void LoudnessRasterCoverage::add (std::vector<Span>& spans, float main0, float main1, float cross0, float cross1) const
{
    if (! (cross1 > cross0) || ! (main1 > main0))
        return;
    spans.push_back (rotate ? Span { cross0, main0, cross1, main1 } : Span { main0, cross0, main1, cross1 });
}
