#include "render/LoudnessLayerQuads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Rects = std::vector<juce::Rectangle<int>>;

/** A layer of premultiplied pixels (alpha and one channel) over a target, drawn as the quads
    draw it: the copied rectangles first, then the blended ones (GL_ONE, GL_ONE_MINUS_SRC_ALPHA). */
struct LayerModel
{
    int width, height;
    std::vector<float> alpha, value;

    LayerModel (int w, int h, const Rects& translucent, const Rects& opaque)
        : width (w), height (h), alpha ((size_t) (w * h), 0.0f), value ((size_t) (w * h), 0.0f)
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> share (0.1f, 0.9f);
        for (const auto& r : translucent)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                {
                    alpha[index (x, y)] = share (random);
                    value[index (x, y)] = alpha[index (x, y)] * share (random);
                }
        for (const auto& r : opaque)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                {
                    alpha[index (x, y)] = 1.0f;
                    value[index (x, y)] = share (random);
                }
    }

    size_t index (int x, int y) const { return (size_t) (y * width + x); }

    /** The same layer, transparent within those rectangles. */
    LayerModel without (const Rects& cleared) const
    {
        auto copy = *this;
        for (const auto& r : cleared)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    copy.alpha[index (x, y)] = copy.value[index (x, y)] = 0.0f;
        return copy;
    }

    std::vector<float> drawOver (const Rects& blended, const Rects& copied) const
    {
        std::vector<float> target ((size_t) (width * height));
        for (size_t i = 0; i < target.size(); ++i)
            target[i] = 0.25f + 0.5f * (float) (i % 7) / 7.0f;
        return drawOver (std::move (target), blended, copied);
    }

    std::vector<float> drawOver (std::vector<float> target, const Rects& blended, const Rects& copied) const
    {
        const juce::Rectangle<int> bounds (width, height);
        for (const auto& r : copied)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (bounds.contains (x, y))
                        target[index (x, y)] = value[index (x, y)];
        for (const auto& r : blended)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (bounds.contains (x, y))
                        target[index (x, y)] = value[index (x, y)] + target[index (x, y)] * (1.0f - alpha[index (x, y)]);
        return target;
    }
};

Rects textRuns (int x0, int y0)
{
    // A label's glyphs, scanned row by row: short runs a pixel or two apart.
    Rects runs;
    for (int row = 0; row < 10; ++row)
        for (int glyph = 0; glyph < 6; ++glyph)
            runs.push_back ({ x0 + glyph * 9 + (row % 3), y0 + row, 4 + row % 2, 1 });
    return runs;
}
} // namespace

TEST (LoudnessLayerQuads, JoinedRectanglesDrawTheSameLayerInFewerRectangles)
{
    struct Case
    {
        const char* name;
        Rects translucent, opaque;
        bool fewer;        // the join should save rectangles
    };
    std::vector<Case> cases;
    {
        // Two labels far apart over a wide layer: each becomes its box, not one box for both.
        auto runs = textRuns (10, 10);
        const auto other = textRuns (700, 380);
        runs.insert (runs.end(), other.begin(), other.end());
        cases.push_back ({ "two labels far apart", runs, {}, true });
    }
    {
        // A grid: full-width lines, the crossing lines broken into pieces between them, and a
        // label box with its glyph edges around it. Boxes around the pieces would cover the
        // lines' crossings twice.
        Rects lines, opaque { { 300, 200, 30, 14 } };
        for (int row = 0; row < 12; ++row)
            lines.push_back ({ 0, 20 + row * 30, 800, 2 });
        for (int column = 0; column < 20; ++column)
            for (int row = 0; row < 11; ++row)
                lines.push_back ({ 15 + column * 40, 22 + row * 30, 2, 28 });
        lines.push_back ({ 299, 199, 32, 1 });
        cases.push_back ({ "a grid with a label box", lines, opaque, true });
    }
    {
        // Two small marks at opposite corners: a box around both costs more than it saves.
        cases.push_back ({ "two marks far apart", { { 2, 2, 3, 3 }, { 790, 390, 3, 3 } }, {}, false });
    }
    {
        // A label crossed by a long line between two of its glyphs, which no box may take in,
        // and another label beside it.
        auto runs = textRuns (100, 100);
        runs.push_back ({ 108, 40, 1, 200 });
        const auto other = textRuns (200, 100);
        runs.insert (runs.end(), other.begin(), other.end());
        cases.push_back ({ "a label crossed by a line", runs, { { 500, 300, 40, 40 } }, true });
    }
    {
        // Labels scattered at random, many overlapping or nearly so: boxes that grow by joining
        // come to overlap others, in chains, and a few long lines keep some apart.
        std::mt19937 random (11);
        std::uniform_int_distribution<int> x (0, 740), y (0, 380);
        Rects runs;
        for (int label = 0; label < 60; ++label)
        {
            const auto glyphs = textRuns (x (random), y (random));
            for (const auto& r : glyphs)
                if (std::none_of (runs.begin(), runs.end(), [&r] (const juce::Rectangle<int>& other) { return other.intersects (r); }))
                    runs.push_back (r);
        }
        for (const auto& line : { juce::Rectangle<int> (0, 200, 800, 1), juce::Rectangle<int> (400, 0, 1, 199) })
        {
            runs.erase (std::remove_if (runs.begin(), runs.end(), [&line] (const juce::Rectangle<int>& r) { return r.intersects (line); }),
                        runs.end());
            runs.push_back (line);
        }
        cases.push_back ({ "labels scattered and overlapping", runs, {}, true });
    }
    {
        // Outlines whose boxes overlap though their lines lie apart: P's box meets A's and B's
        // only once those two are one.
        Rects lines;
        const auto line = [&lines] (int x, int y, int w, int h)
        {
            for (int from = 0; from < std::max (w, h); from += 50)
                lines.push_back (w > h ? juce::Rectangle<int> (x + from, y, std::min (50, w - from), h)
                                       : juce::Rectangle<int> (x, y + from, w, std::min (50, h - from)));
        };
        line (0, 25, 150, 1);    // P
        line (0, 26, 1, 34);
        line (100, 0, 200, 1);   // A
        line (100, 1, 1, 19);
        line (200, 39, 200, 1);  // B
        line (399, 15, 1, 24);
        cases.push_back ({ "outlines whose boxes overlap in a chain", lines, {}, true });
    }

    // One object for all the cases, as the frame keeps one, each case joined twice in a row (the
    // second join gives what it kept) and every case again afterwards, in the other order: what
    // is kept belongs to the rectangles it was given alone.
    LoudnessLayerQuads quads;
    std::vector<std::pair<Rects, Rects>> results;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LayerModel layer (800, 400, c.translucent, c.opaque);
        const auto expected = layer.drawOver (c.translucent, c.opaque);

        auto blended = c.translucent;
        auto copied = c.opaque;
        quads.join (blended, copied, 2048);
        EXPECT_EQ (layer.drawOver (blended, copied), expected);
        for (size_t i = 0; i < blended.size(); ++i)
            for (size_t j = i + 1; j < blended.size(); ++j)
                EXPECT_FALSE (blended[i].intersects (blended[j])) << blended[i].toString() << " and " << blended[j].toString();
        const auto before = c.translucent.size() + c.opaque.size(), after = blended.size() + copied.size();
        if (c.fewer)
            EXPECT_LT (after, before);
        else
            EXPECT_EQ (after, before);
        EXPECT_GE (after, 1u);

        auto blendedAgain = c.translucent;
        auto copiedAgain = c.opaque;
        quads.join (blendedAgain, copiedAgain, 2048);
        EXPECT_EQ (blendedAgain, blended);
        EXPECT_EQ (copiedAgain, copied);
        results.emplace_back (blended, copied);
    }
    for (size_t k = cases.size(); k-- > 0;)
    {
        SCOPED_TRACE (cases[k].name);
        for (const auto pixelsPerRectangle : { (int64_t) 2048, (int64_t) 1 })
        {
            auto blended = cases[k].translucent;
            auto copied = cases[k].opaque;
            quads.join (blended, copied, pixelsPerRectangle);
            if (pixelsPerRectangle == 2048)
            {
                EXPECT_EQ (blended, results[k].first);
                EXPECT_EQ (copied, results[k].second);
            }
            else
            {
                // A rectangle costing next to nothing is worth no transparent pixel: nothing joins.
                EXPECT_EQ (blended.size() + copied.size(), cases[k].translucent.size() + cases[k].opaque.size());
            }
        }
    }
}

TEST (LoudnessLayerQuads, AGridCutIntoRunsDrawsTheSameLayerInFewRectangles)
{
    // Ink as the layer reports it: rectangles that do not overlap, a grid's columns cut into
    // pieces by its rows. Rows are drawn from the layer, runs from it without the rows.
    struct Case
    {
        const char* name;
        Rects ink, opaque;
        size_t maxRectangles;
    };
    std::vector<Case> cases;
    {
        // Rows of 3 pixels, columns of 3 and 1 pixel between them, a label box on a row.
        Rects ink;
        for (int row = 0; row < 12; ++row)
            ink.push_back ({ 10, 20 + row * 30, 780, 3 });
        for (int column = 0; column < 20; ++column)
            for (int row = 0; row < 11; ++row)
                ink.push_back ({ 15 + column * 38, 23 + row * 30, column == 7 ? 1 : 3, 27 });
        cases.push_back ({ "a grid", ink, { { 300, 200, 30, 14 } }, 12 + 20 + 1 });
    }
    {
        // A label's glyph runs between two columns, and a gap beneath a row that holds one: the
        // columns must not run across the glyphs.
        Rects ink { { 0, 100, 400, 2 }, { 50, 0, 2, 100 }, { 50, 102, 2, 50 }, { 50, 155, 2, 40 }, { 180, 10, 2, 80 }, { 180, 94, 2, 6 } };
        const auto glyphs = textRuns (100, 60);
        ink.insert (ink.end(), glyphs.begin(), glyphs.end());
        ink.push_back ({ 49, 152, 4, 1 }); // in the gap of the first column, wider than it
        cases.push_back ({ "glyphs and gaps with ink in them", ink, {}, ink.size() });
    }
    {
        // Nothing long and flat: a column's pieces join where they touch and across an empty gap,
        // and not across a wide one.
        cases.push_back ({ "no rows", { { 5, 5, 2, 10 }, { 5, 15, 2, 10 }, { 5, 30, 2, 4 }, { 5, 60, 2, 4 } }, {}, 2 });
    }

    LoudnessLayerQuads quads;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LayerModel layer (800, 400, c.ink, c.opaque);
        const auto expected = layer.drawOver (c.ink, c.opaque);

        juce::RectangleList<int> ink;
        for (const auto& r : c.ink)
            ink.addWithoutMerging (r);
        Rects rows, runs;
        quads.cutIntoRuns (ink, rows, runs);
        const auto rest = layer.without (rows);
        EXPECT_EQ (rest.drawOver (layer.drawOver (rows, c.opaque), runs, {}), expected);
        EXPECT_LE (rows.size() + runs.size(), c.maxRectangles);
    }
}
