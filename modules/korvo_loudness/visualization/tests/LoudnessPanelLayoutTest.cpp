#include "visualization/LoudnessPanelLayout.h"

#include <gtest/gtest.h>

#include <vector>

TEST (LoudnessPanelLayout, ModesGiveTheShownPanelsAndTheirRows)
{
    using Rows = std::vector<int32_t>;
    // (source, target, output modes) -> shown panels in order; rows of each shown panel; union.
    const struct { int32_t source, target, output; std::vector<int32_t> shown; std::vector<Rows> rows; Rows unionRows; } cases[] = {
        { 1, 1, 1, { 0 }, { { 0 } }, { 0 } },                                   // all Auto: Source only
        { 0, 0, 0, {}, {}, {} },                                                // all None
        { 3, 2, 0, { 0, 2 }, { { 0, 2 }, { 2 } }, { 0, 2 } },                  // Source over Target, Target only
        { 4, 0, 2, { 0, 3 }, { { 0, 3 }, { 3 } }, { 0, 3 } },                  // Source over Output, Output only
        { 0, 3, 4, { 2, 3 }, { { 0, 2 }, { 2, 3 } }, { 0, 2, 3 } },            // Target over Source, Output over Target
        { 2, 4, 3, { 0, 2, 3 }, { { 0 }, { 2, 3 }, { 0, 3 } }, { 0, 2, 3 } },  // three panels
        { 0, 1, 1, {}, {}, {} },                                                // Target and Output Auto: None
        { 7, -1, 5, {}, {}, {} },                                               // unknown modes: None
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "modes " << c.source << ", " << c.target << ", " << c.output);
        const auto layout = LoudnessPanelLayout::fromModes (c.source, c.target, c.output);

        ASSERT_EQ (layout.shownCount, (int32_t) c.shown.size());
        for (size_t k = 0; k < c.shown.size(); ++k)
        {
            const auto panel = c.shown[k];
            EXPECT_EQ (layout.shown[k], panel);
            for (int32_t row = 0; row < MEASUREMENT_COUNT; ++row)
            {
                const auto expected = std::find (c.rows[k].begin(), c.rows[k].end(), row) != c.rows[k].end();
                EXPECT_EQ (layout.rows[(size_t) panel][(size_t) row], expected) << "panel " << panel << ", row " << row;
            }
        }
        for (int32_t row = 0; row < MEASUREMENT_COUNT; ++row)
            EXPECT_EQ (layout.rows[MEASUREMENT_NORMAL][(size_t) row],
                       std::find (c.unionRows.begin(), c.unionRows.end(), row) != c.unionRows.end()) << "union row " << row;
    }
}
