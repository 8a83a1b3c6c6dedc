/*
 * Tests for PluginUiScale: storing and parsing scale texts, comparing factors, applying a factor
 * to the desktop and a component, and mapping texts to combo items. The stored scale text is
 * static and shared across tests. Tests that change it therefore put "100%" back before they end.
 * The last test also hands the desktop a factor of 1 again.
 */
#include "settings/PluginUiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (PluginUiScale, ScaleTextIsNormalised)
{
    // Each text maps to what getScaleText returns afterwards. "149.6%" rounds to "150%", "125 %"
    // loses its space, and "150" gains a "%". Anything below 70, above 150, negative, empty or not
    // a number is stored as "100%".
    const struct { const char* text; const char* stored; } cases[] = {
        { "120%", "120%" }, { "70%", "70%" }, { "150%", "150%" }, { "69%", "100%" }, { "151%", "100%" },
        { "149.6%", "150%" }, { "125 %", "125%" }, { "150", "150%" }, { "200%", "100%" }, { "", "100%" },
        { "big", "100%" }, { "-80%", "100%" },
    };

    for (const auto& c : cases)
    {
        // Adds the input text to any failure message from this pass of the loop.
        SCOPED_TRACE (c.text);
        PluginUiScale::setScaleText (c.text);
        EXPECT_EQ (PluginUiScale::getScaleText(), juce::String (c.stored));
    }

    // Puts the shared stored text back so later tests start from 100 %.
    PluginUiScale::setScaleText ("100%");
}

TEST (PluginUiScale, ParseGivesTheFactor)
{
    // The factor is the percentage divided by 100: "125%" gives 1.25, and "150" without a sign
    // gives 1.5.
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("125%"), 1.25f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("150"), 1.5f);
    // Text outside 70–150 % parses as 1.0, the same fallback that storing uses.
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("69%"), 1.0f);
}

TEST (PluginUiScale, ScalesCompareAsTheDesktopDoes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    // One step of float precision above 1.0 counts as equal, but 1.001 does not. Zero equals the
    // smallest normal float, and infinity equals itself. NaN is never equal, not even to itself.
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

    // The component keeps its position (10, 20) and takes the width and height passed in. 640 ×
    // 360 is not 300 × 200 scaled by 1.2.
    PluginUiScale::applyScale (&component, 640, 1.2f, 360);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 640, 360));

    // A second call replaces both the desktop factor and the size. Nothing from the first call
    // carries over.
    PluginUiScale::applyScale (&component, 320, 1.0f, 180);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (10, 20, 320, 180));
}

TEST (PluginUiScale, ComboItemsStandForSeventyToOneHundredFiftyPercent)
{
    juce::ComboBox combo;
    PluginUiScale::fillComboBox (combo, "UI Scaling");
    // Nine items in 10 % steps from 70 % to 150 %, with ids 1 to 9, so id 4 is 100 %. The given
    // suffix follows each percentage after a space.
    ASSERT_EQ (combo.getNumItems(), 9);
    EXPECT_EQ (combo.getItemText (0), "70% UI Scaling");
    EXPECT_EQ (combo.getItemText (8), "150% UI Scaling");
    EXPECT_EQ (combo.getItemId (3), 4);

    // A text binds the id of its own step; anything off the steps, out of range or not a number
    // binds 100 %.
    const struct { const char* text; int id; } cases[] = {
        { "70%", 1 }, { "100%", 4 }, { "120%", 6 }, { "150%", 9 }, { "150", 9 }, { "125%", 4 },
        { "69%", 4 }, { "151%", 4 }, { "200%", 4 }, { "", 4 }, { "garbage", 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginUiScale::getComboItemId (c.text), c.id) << c.text;

    // Id 0 means nothing is selected and reads back as 100 %.
    const struct { int id; const char* text; } texts[] = { { 1, "70%" }, { 4, "100%" }, { 9, "150%" }, { 0, "100%" } };
    for (const auto& t : texts)
    {
        combo.setSelectedId (t.id, juce::dontSendNotification);
        EXPECT_EQ (PluginUiScale::getComboScaleText (combo), juce::String (t.text)) << t.id;
    }
}

TEST (PluginUiScale, ABoundComboStoresTheChoiceAndTheWindowFollowsOnce)
{
    juce::Component window;
    window.setBounds (0, 0, 400, 300);
    int applied = 0, desktopChanges = 0;

    PluginUiScale binding;
    juce::ComboBox combo;
    PluginUiScale::setScaleText ("125%");
    // The callback counts every call. It counts a desktop change only when applyScale reports one,
    // so the test can tell resizing from rescaling.
    binding.bindComboBox (combo, "UI Scaling", PluginUiScale::getScaleText(), [&]
    {
        ++applied;
        // The factor is read back from the stored text, so this only sees what the combo has just
        // stored.
        if (PluginUiScale::applyScale (&window, 400, PluginUiScale::parseScaleFactor (PluginUiScale::getScaleText()), 300))
            ++desktopChanges;
    });

    // A stored 125 % selects the 100 % item, without telling anyone.
    EXPECT_EQ (combo.getSelectedId(), 4);
    // Selecting the initial item does not call the callback.
    EXPECT_EQ (applied, 0);

    // A synchronous notification, so the text is stored and the callback has run before the checks
    // below.
    combo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("70%"));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.7f);
    EXPECT_EQ (desktopChanges, 1);

    // The same scale again only sizes the window; the desktop keeps its scale.
    combo.setSelectedId (4, juce::dontSendNotification);
    // Id 4 was selected silently, so selecting id 1 again is a real change. The callback runs, but
    // the desktop is already at 0.7, so applyScale reports no change.
    combo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (applied, 2);
    EXPECT_EQ (desktopChanges, 1);

    // With the callback cleared, the combo still stores the choice, but nothing resizes the
    // window.
    binding.clearCallback();
    combo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("100%"));
    EXPECT_EQ (applied, 2);

    // Applies a factor of 1 with no component, leaving the desktop where other tests expect it
    // after the 0.7 set above.
    PluginUiScale::applyScale (nullptr, 0, 1.0f, 0);
}
