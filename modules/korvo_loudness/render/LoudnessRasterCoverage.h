#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

/** Where a raster panel's pixels can show, worked out once per strip of a few columns from the
    panel's buckets, so that the raster programs run only where they can draw something.

    The raster program reads seven buckets around each pixel and measures its distance to the
    traces through them, for every pixel of the panel's quad; most pixels lie far from every
    trace, and many outside the fill as well, where the program ends up drawing nothing. The
    coverage splits the quad into strips along the main (frequency) axis and, per strip, into
    spans of whole pixels across it:
    - trace spans: within reach of the upper trace (the bucket tops) alone;
    - both-trace spans: where the lower trace (the bucket bottoms) comes within reach too (the
      full program, whose search finds both), kept to the strips it reaches;
    - fill spans: possibly inside the fill but beyond every trace's reach (the fill-only
      program, which computes the same colours without the search);
    - the rest, which the program would discard: not drawn.

    Every bound is widened by a pixel, so that rounding never moves a pixel that draws something
    out of its span; spans are whole pixels (or the quad's own edges), so that each pixel lies in
    one span at most.

    The strips' spans of each kind are then joined across strips into as few and as square
    rectangles as the shape allows: each rectangle is drawn as two triangles, and a software
    rasterizer shades every block the diagonal between them crosses once for each triangle, so
    a narrow strip's blocks were all shaded twice.

    The spans of the last few panels are kept with everything they were worked out from: a panel
    the same to the bit as one of them (a stored snapshot under a steady range, frame after
    frame) takes its spans without working them out. CPU only; a steady frame does not allocate. */
class LoudnessRasterCoverage
{
public:
    /** A panel as the raster program sees it: rectangles in window pixels (x, y, width, height,
        y upward), texels as uploaded (RGBA: y the top, z the bottom as fractions of the cross
        extent, w > 0 when the bottom is drawn). */
    struct Panel
    {
        juce::Rectangle<float> overscan;
        juce::Rectangle<float> inner;
        bool rotate = false;
        int bucketCount = 0;
        float bucketOffset = 0.0f;
        const float* texels = nullptr;
        float traceReach = 0.0f;     // pixels from a trace that its halo and antialiasing reach
        float fillFeather = 0.0f;    // pixels the fill's edges are antialiased over
        bool fillShown = true;       // false when the fill is transparent
        bool rectangular = false;    // buckets drawn as steps
    };

    /** A span: left, bottom, right and top in window pixels. */
    struct Span
    {
        float x0, y0, x1, y1;
    };

    /** Software rasterizers shade blocks of 4 x 4 pixels at once, a partly covered block as a
        whole: strips and spans keep to that grid of the window, so that no block is shaded
        twice, or for one pixel. */
    static constexpr int BLOCK_PIXELS = 4;

    /** The buckets the raster program examines for traces on each side of the pixel's own. */
    static constexpr int SEARCH_BUCKETS = 3;

    /** Strips of this many blocks along the main axis: narrower strips fit the traces more
        closely; the spans are joined across strips afterwards. */
    explicit LoudnessRasterCoverage (int stripBlocks = 1);

    /** Works out the spans of a panel. False when the panel is not one it can split (no texels,
        no buckets, an empty or non-finite rectangle): the caller then draws the whole quad. */
    bool compute (const Panel& panel);

    const std::vector<Span>& getTraceSpans() const noexcept { return traceSpans; }
    const std::vector<Span>& getBothTraceSpans() const noexcept { return bothTraceSpans; }
    const std::vector<Span>& getFillSpans() const noexcept { return fillSpans; }
    /** Whether the lower trace (the bucket bottoms) comes within reach of any pixel drawn: where
        it does, the strips it reaches have both-trace spans. */
    bool isLowerTraceInReach() const noexcept { return ! bothTraceSpans.empty(); }

private:
    /** Cross positions [low, high) in pixels; empty unless low < high. */
    struct Interval
    {
        float low = 0.0f, high = 0.0f;
        bool isEmpty() const { return ! (high > low); }
    };

    /** A run of strips [first, first + count) still to be joined, its intervals in the pool. */
    struct Run
    {
        int first, count;
        size_t offset;
    };

    /** A panel's spans with everything they were worked out from: the panel's numbers and its
        texels, compared bit for bit. */
    struct Kept
    {
        std::vector<float> numbers, texels;
        std::vector<Span> traceSpans, bothTraceSpans, fillSpans;
        uint64_t used = 0; // when last taken or stored; 0: never
    };

    /** The kept panels: about as many as a frame draws, so that each finds its last frame's. */
    static constexpr size_t KEPT_PANELS = 16;

    bool computeSpans (const Panel& panel);
    static void numbersOf (const Panel& panel, std::vector<float>& numbers);

    void addSpans (float nearLow[2], float nearHigh[2], float fillLow, float fillHigh, bool lowerInReach);
    void join (const std::vector<Interval>& strips, std::vector<Span>& spans);
    void add (std::vector<Span>& spans, float main0, float main1, float cross0, float cross1) const;

    const int stripPixels;
    bool rotate = false;
    float crossStart = 0.0f, crossEnd = 0.0f;
    std::vector<float> tops, bottoms;       // cross positions in pixels; NaN without a value
    std::vector<float> stripEdges;          // strip k spans [stripEdges[k], stripEdges[k + 1]) along the main axis
    // Per strip, its spans of each kind in cross order: two trace spans at most (of one kind or
    // the other, by whether the lower trace reaches the strip), three fill spans.
    std::vector<Interval> traceSlots[2], bothTraceSlots[2], fillSlots[3];
    std::vector<Interval> pool;
    std::vector<Run> runs;
    std::vector<Span> traceSpans, bothTraceSpans, fillSpans;
    std::vector<Kept> kept;
    std::vector<float> numbers;
    uint64_t computeCount = 0;
};
