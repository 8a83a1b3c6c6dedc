#include "settings/PluginUiScale.h"

#include <gtest/gtest.h>

TEST (PluginUiScale, ScaleTextIsNormalised)
{
    const struct { const char* text; const char* stored; } cases[] = {
        { "120%", "120%" }, { "70%", "70%" }, { "150%", "150%" }, { "69%", "100%" }, { "151%", "100%" },
        { "149.6%", "150%" }, { "125 %", "125%" }, { "150", "150%" }, { "200%", "100%" }, { "", "100%" },
        { "big", "100%" }, { "-80%", "100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        PluginUiScale::setScaleText (c.text);
        EXPECT_EQ (PluginUiScale::getScaleText(), juce::String (c.stored));
    }

    PluginUiScale::setScaleText ("100%");
}

TEST (PluginUiScale, ParseGivesTheFactor)
{
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("125%"), 1.25f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("150"), 1.5f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("69%"), 1.0f);
}
