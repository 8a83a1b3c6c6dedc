#include "settings/PluginUiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST (PluginUiScale, ScalesCompareAsTheDesktopDoes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const struct { float a, b; bool equal; } cases[] = {
        { 1.0f, 1.0f, true }, { 1.0f, std::nextafter (1.0f, 2.0f), true }, { 1.0f, 1.001f, false },
        { 0.0f, std::numeric_limits<float>::min(), true }, { infinity, infinity, true }, { infinity, 1.0f, false },
        { nan, nan, false }, { 1.2f, 1.25f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginUiScale::scalesEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST (PluginUiScale, ApplyingAScaleSetsTheDesktopScaleAndTheSize)
{
    juce::Component component;
    component.setBounds (10, 20, 300, 200);

    PluginUiScale::applyScale (&component, 640, 1.2f, 360);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 640, 360));

    PluginUiScale::applyScale (&component, 320, 1.0f, 180);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 320, 180));
}
