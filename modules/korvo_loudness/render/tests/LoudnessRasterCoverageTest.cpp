#include "render/LoudnessRasterCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** A row of texels: tops from the function, no lower line unless bottom is given. */
std::vector<float> row (int count, float (*top) (int), float bottom = -1.0f, float lowerLine = 0.0f)
{
    std::vector<float> texels ((size_t) count * 4, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        texels[(size_t) i * 4 + 1] = top (i);
        texels[(size_t) i * 4 + 2] = bottom;
        texels[(size_t) i * 4 + 3] = lowerLine;
    }
    return texels;
}

LoudnessRasterCoverage::Panel panelOver (const std::vector<float>& texels, juce::Rectangle<float> rect, bool rotate)
{
    LoudnessRasterCoverage::Panel panel;
    panel.overscan = panel.inner = rect;
    panel.rotate = rotate;
    panel.bucketCount = (int) (texels.size() / 4);
    panel.texels = texels.data();
    panel.traceReach = 5.0f;
    panel.fillFeather = 1.0f;
    return panel;
}

bool onGridOrEdge (float v, float edge0, float edge1)
{
    return v == edge0 || v == edge1 || std::fmod (v, (float) LoudnessRasterCoverage::BLOCK_PIXELS) == 0.0f;
}
} // namespace

TEST (LoudnessRasterCoverage, SpansStayInTheQuadOnTheBlockGridAndNeverOverlap)
{
    const auto jagged = row (97, [] (int i) { return 0.5f + 0.4f * std::sin ((float) i * 1.7f); });
    const struct { juce::Rectangle<float> rect; bool rotate; float offset; } cases[] = {
        { { 10.3f, 20.6f, 230.4f, 160.2f }, false, 0.0f },
        { { 7.5f, 3.25f, 120.0f, 250.0f }, true, 0.05f },
        { { 0.0f, 0.0f, 64.0f, 64.0f }, false, -0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rect.toString() << (c.rotate ? ", rotated" : ""));
        auto panel = panelOver (jagged, c.rect, c.rotate);
        panel.bucketOffset = c.offset;
        LoudnessRasterCoverage coverage;
        ASSERT_TRUE (coverage.compute (panel));
        EXPECT_FALSE (coverage.getTraceSpans().empty());

        // Which span owns each pixel centre of the quad.
        const auto width = (int) std::ceil (c.rect.getRight()), height = (int) std::ceil (c.rect.getBottom());
        std::vector<int> owners ((size_t) (width * height), 0);
        for (const auto* spans : { &coverage.getTraceSpans(), &coverage.getBothTraceSpans(), &coverage.getFillSpans() })
            for (const auto& s : *spans)
            {
                EXPECT_TRUE (s.x0 >= c.rect.getX() && s.x1 <= c.rect.getRight() && s.x0 < s.x1);
                EXPECT_TRUE (s.y0 >= c.rect.getY() && s.y1 <= c.rect.getBottom() && s.y0 < s.y1);
                for (const auto v : { s.x0, s.x1 })
                    EXPECT_TRUE (onGridOrEdge (v, c.rect.getX(), c.rect.getRight())) << v;
                for (const auto v : { s.y0, s.y1 })
                    EXPECT_TRUE (onGridOrEdge (v, c.rect.getY(), c.rect.getBottom())) << v;

                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        if (x + 0.5f >= s.x0 && x + 0.5f < s.x1 && y + 0.5f >= s.y0 && y + 0.5f < s.y1)
                            ++owners[(size_t) (y * width + x)];
            }
        for (const auto owner : owners)
            ASSERT_LE (owner, 1);
    }
}

TEST (LoudnessRasterCoverage, DrawsOnlyWhatCanShowAndDeclinesWhatItCannotSplit)
{
    const juce::Rectangle<float> rect { 0.0f, 0.0f, 128.0f, 100.0f };
    const auto flat = row (32, [] (int) { return 0.5f; });
    const auto empty = row (32, [] (int) { return -std::numeric_limits<float>::infinity(); });

    LoudnessRasterCoverage coverage;

    // A flat trace at 50 px: within reach (5 + 1 px, then the block grid) from 44 to 56 px; the
    // fill below it; nothing above.
    ASSERT_TRUE (coverage.compute (panelOver (flat, rect, false)));
    for (const auto& s : coverage.getTraceSpans())
    {
        EXPECT_EQ (s.y0, 44.0f);
        EXPECT_EQ (s.y1, 56.0f);
    }
    for (const auto& s : coverage.getFillSpans())
    {
        EXPECT_EQ (s.y0, 0.0f);
        EXPECT_EQ (s.y1, 44.0f);
    }
    EXPECT_FALSE (coverage.isLowerTraceInReach());

    // Outline only: no fill; a lower line inside the quad is within reach.
    const auto withBottoms = row (32, [] (int) { return 0.5f; }, 0.2f, 1.0f);
    auto outline = panelOver (withBottoms, rect, false);
    outline.fillShown = false;
    ASSERT_TRUE (coverage.compute (outline));
    EXPECT_TRUE (coverage.getFillSpans().empty());
    EXPECT_TRUE (coverage.isLowerTraceInReach());

    // No values: nothing to draw at all.
    ASSERT_TRUE (coverage.compute (panelOver (empty, rect, false)));
    EXPECT_TRUE (coverage.getTraceSpans().empty());
    EXPECT_TRUE (coverage.getFillSpans().empty());

    // What it cannot split is left to the whole quad.
    auto noTexels = panelOver (flat, rect, false);
    noTexels.texels = nullptr;
    auto noBuckets = panelOver (flat, rect, false);
    noBuckets.bucketCount = 0;
    auto emptyRect = panelOver (flat, { 0.0f, 0.0f, 0.0f, 100.0f }, false);
    auto infinite = panelOver (flat, { 0.0f, 0.0f, std::numeric_limits<float>::infinity(), 100.0f }, false);
    for (const auto& p : { noTexels, noBuckets, emptyRect, infinite })
        EXPECT_FALSE (coverage.compute (p));
}

TEST (LoudnessRasterCoverage, OnlyTheStripsTheLowerTraceReachesAreLeftToTheProgramThatSearchesBoth)
{
    // Buckets over the floor with their bottoms below the quad, but one at the floor with its
    // bottom there too, as the histogram writes a bucket under the display range: 4 px a bucket.
    auto texels = row (64, [] (int) { return 0.5f; }, -1.0f, 1.0f);
    texels[32 * 4 + 1] = 0.0f;
    texels[32 * 4 + 2] = 0.0f;
    const juce::Rectangle<float> rect { 0.0f, 0.0f, 256.0f, 100.0f };

    LoudnessRasterCoverage coverage;
    ASSERT_TRUE (coverage.compute (panelOver (texels, rect, false)));
    EXPECT_TRUE (coverage.isLowerTraceInReach());
    ASSERT_FALSE (coverage.getBothTraceSpans().empty());
    ASSERT_FALSE (coverage.getTraceSpans().empty());

    // The lower trace reaches the strips around that bucket (128 to 132 px) alone: its search
    // window's buckets and the reach, on the block grid. The rest of the trace keeps to its own
    // spans, and together they cover every pixel within reach of the upper trace.
    float bothLow = 256.0f, bothHigh = 0.0f;
    for (const auto& s : coverage.getBothTraceSpans())
    {
        bothLow = std::min (bothLow, s.x0);
        bothHigh = std::max (bothHigh, s.x1);
    }
    EXPECT_GE (bothLow, 128.0f - 32.0f);
    EXPECT_LE (bothHigh, 132.0f + 32.0f);
    for (const auto x : { 2.5f, 60.5f, 200.5f, 253.5f })
    {
        const auto covered = [x] (const std::vector<LoudnessRasterCoverage::Span>& spans)
        {
            return std::any_of (spans.begin(), spans.end(), [x] (const auto& s) { return x >= s.x0 && x < s.x1 && 50.5f >= s.y0 && 50.5f < s.y1; });
        };
        EXPECT_TRUE (covered (coverage.getTraceSpans())) << x;
        EXPECT_FALSE (covered (coverage.getBothTraceSpans())) << x;
    }
}

TEST (LoudnessRasterCoverage, StripsAlikeBecomeOneRectangleAndTracesBeyondTheBucketWindowAreLeftOut)
{
    // A flat trace: one trace span and one fill span across the whole quad, not one per strip.
    const auto flat = row (32, [] (int) { return 0.5f; });
    LoudnessRasterCoverage coverage;
    ASSERT_TRUE (coverage.compute (panelOver (flat, { 0.0f, 0.0f, 128.0f, 100.0f }, false)));
    ASSERT_EQ (coverage.getTraceSpans().size(), 1u);
    ASSERT_EQ (coverage.getFillSpans().size(), 1u);
    const auto trace = coverage.getTraceSpans().front(), fill = coverage.getFillSpans().front();
    EXPECT_EQ (std::vector<float> ({ trace.x0, trace.y0, trace.x1, trace.y1 }), std::vector<float> ({ 0.0f, 44.0f, 128.0f, 56.0f }));
    EXPECT_EQ (std::vector<float> ({ fill.x0, fill.y0, fill.x1, fill.y1 }), std::vector<float> ({ 0.0f, 0.0f, 128.0f, 44.0f }));

    // A spike in bucket 32 of 4-pixel buckets, with a reach of 20 pixels: the program looks three
    // buckets to each side, so pixels five buckets or more from the spike cannot see it, though
    // it lies within reach; the spans over it reach the quad's top.
    const auto spike = row (64, [] (int i) { return i == 32 ? 0.9f : 0.5f; });
    auto panel = panelOver (spike, { 0.0f, 0.0f, 256.0f, 100.0f }, false);
    panel.traceReach = 20.0f;
    ASSERT_TRUE (coverage.compute (panel));
    float overSpike = 0.0f;
    for (const auto& s : coverage.getTraceSpans())
    {
        if (s.x0 < 108.0f || s.x1 > 152.0f)
        {
            EXPECT_LE (s.y1, 72.0f) << s.x0 << ".." << s.x1;
        }
        if (s.x0 <= 129.0f && s.x1 >= 131.0f)
            overSpike = std::max (overSpike, s.y1);
    }
    EXPECT_EQ (overSpike, 100.0f);   // the quad's top
}

TEST (LoudnessRasterCoverage, AKeptPanelGivesItsSpansOnlyWhileEverythingItWasWorkedOutFromIsTheSame)
{
    // One coverage through a panel and variants that each differ from it in one thing (all but
    // the sign of a zero change the spans), then the panel again: each gives the spans a fresh
    // coverage works out for it.
    using Panel = LoudnessRasterCoverage::Panel;
    const auto base = row (61, [] (int i) { return 0.3f + 0.25f * std::sin ((float) i * 0.9f); }, 0.1f, 1.0f);
    auto oneTexel = base, zeroBottom = base, fewer = base;
    oneTexel[4 * 30 + 1] += 0.2f;
    zeroBottom[4 * 30 + 2] = 0.0f;
    auto negativeZeroBottom = zeroBottom;
    negativeZeroBottom[4 * 30 + 2] = -0.0f;
    fewer.resize (fewer.size() - 4);

    const struct { const char* change; const std::vector<float>* texels; void (*edit) (Panel&); bool differs; } cases[] = {
        { "none", &base, [] (Panel&) {}, false },
        { "a texel", &oneTexel, [] (Panel&) {}, true },
        { "a bottom at 0", &zeroBottom, [] (Panel&) {}, true },
        { "that bottom at -0", &negativeZeroBottom, [] (Panel&) {}, true },
        { "a bucket fewer", &fewer, [] (Panel&) {}, true },
        { "the quad", &base, [] (Panel& p) { p.overscan = p.inner = p.overscan.translated (0.0f, 8.0f); }, true },
        { "the inner rectangle", &base, [] (Panel& p) { p.inner = p.inner.withTrimmedLeft (9.0f); }, true },
        { "the rotation", &base, [] (Panel& p) { p.rotate = true; }, true },
        { "the bucket offset", &base, [] (Panel& p) { p.bucketOffset = 0.02f; }, true },
        { "the trace reach", &base, [] (Panel& p) { p.traceReach = 9.0f; }, true },
        { "the feather", &base, [] (Panel& p) { p.fillFeather = 6.0f; }, true },
        { "the fill shown", &base, [] (Panel& p) { p.fillShown = false; }, true },
        { "the steps", &base, [] (Panel& p) { p.rectangular = true; }, true },
        { "none, again", &base, [] (Panel&) {}, false },
    };

    using Spans = std::vector<LoudnessRasterCoverage::Span>;
    const auto same = [] (const Spans& a, const Spans& b)
    {
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& s, const auto& t)
                              { return s.x0 == t.x0 && s.y0 == t.y0 && s.x1 == t.x1 && s.y1 == t.y1; });
    };
    LoudnessRasterCoverage original;
    ASSERT_TRUE (original.compute (panelOver (base, { 12.5f, 30.0f, 183.0f, 140.0f }, false)));

    LoudnessRasterCoverage kept;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        auto panel = panelOver (*c.texels, { 12.5f, 30.0f, 183.0f, 140.0f }, false);
        c.edit (panel);
        LoudnessRasterCoverage fresh;
        ASSERT_TRUE (fresh.compute (panel));
        ASSERT_TRUE (kept.compute (panel));
        EXPECT_TRUE (same (kept.getTraceSpans(), fresh.getTraceSpans()));
        EXPECT_TRUE (same (kept.getBothTraceSpans(), fresh.getBothTraceSpans()));
        EXPECT_TRUE (same (kept.getFillSpans(), fresh.getFillSpans()));
        EXPECT_EQ (kept.isLowerTraceInReach(), fresh.isLowerTraceInReach());
        EXPECT_EQ (! same (fresh.getTraceSpans(), original.getTraceSpans()) || ! same (fresh.getBothTraceSpans(), original.getBothTraceSpans())
                       || ! same (fresh.getFillSpans(), original.getFillSpans()),
                   c.differs);
    }
}
