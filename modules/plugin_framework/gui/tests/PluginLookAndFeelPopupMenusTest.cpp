/*
 * Checks the popup menu drawing and layout of the look-and-feel by rendering into images and
 * testing single pixels or regions against expected rectangles and colours. Each test builds its
 * own `Themed` pair in light or dark mode, so no state carries from one test to the next. The
 * cases cover the menu background on the desktop and inside a parent, the opacity of menu windows,
 * the item layout of icon column, text, shortcut and arrow, and the drawing of ticks, separators
 * and inactive items.
 */
#include "PluginLookAndFeelTestSupport.h"
#include "PluginTestDisplay.h"

using namespace LookAndFeelTest;

TEST (PluginLookAndFeelPopupMenus, DesktopMenuLeavesAMarginAndAParentedMenuFillsAll)
{
    // Both modes run the same checks, and `SCOPED_TRACE` labels any failure with the mode.
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);
        // The last argument is the parented flag. The same 200 x 300 size is drawn once for a
        // desktop menu and once for a parented one.
        const auto desktop = render (200, 300, [&] (juce::Graphics& g) { t.lf.drawMenuBackground (g, 200, 300, false); });
        const auto parented = render (200, 300, [&] (juce::Graphics& g) { t.lf.drawMenuBackground (g, 200, 300, true); });

        // Desktop: body (2, 2, 196, 296) with corner 7; the margin and the rounded corner stay clear.
        EXPECT_EQ (desktop.getPixelAt (0, 150).getAlpha(), 0);
        EXPECT_EQ (desktop.getPixelAt (199, 150).getAlpha(), 0);
        EXPECT_EQ (desktop.getPixelAt (100, 0).getAlpha(), 0);
        // (2, 2) lies on the body's bounds but outside its 7-pixel rounded corner, so it must stay
        // transparent.
        EXPECT_EQ (desktop.getPixelAt (2, 2).getAlpha(), 0);
        EXPECT_EQ (desktop.getPixelAt (100, 150).getAlpha(), 255);
        EXPECT_EQ (desktop.getPixelAt (4, 150).getAlpha(), 255);

        // Inside a parent: everything is filled, corners included.
        EXPECT_EQ (parented.getPixelAt (0, 0), t.lf.backgroundColour.brighter (light ? 0.2f : 0.04f));
        EXPECT_EQ (parented.getPixelAt (199, 299).getAlpha(), 255);
        EXPECT_EQ (parented.getPixelAt (100, 150).getAlpha(), 255);
    }
}

// The plain override must draw like a desktop menu. The options override fills the corner only
// when the options name a parent component.
TEST (PluginLookAndFeelPopupMenus, BackgroundOverridesPassTheParentFlag)
{
    Themed t (true);
    juce::Component parent;
    const auto plain = render (100, 80, [&] (juce::Graphics& g) { t.lf.drawPopupMenuBackground (g, 100, 80); });
    const auto withParent = render (100, 80, [&] (juce::Graphics& g)
                                    { t.lf.drawPopupMenuBackgroundWithOptions (g, 100, 80, juce::PopupMenu::Options().withParentComponent (&parent)); });
    const auto withoutParent = render (100, 80, [&] (juce::Graphics& g)
                                       { t.lf.drawPopupMenuBackgroundWithOptions (g, 100, 80, juce::PopupMenu::Options()); });
    EXPECT_EQ (plain.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (withParent.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_TRUE (sameImages (plain, withoutParent));
    EXPECT_EQ (t.lf.getMenuWindowFlags(), 0);
}

TEST (PluginLookAndFeelPopupMenus, OnlyADesktopMenuWindowBecomesTransparent)
{
    // `addToDesktop` needs a native peer, so the test stops here when no display is available.
    ASSERT_TRUE (prepareBareXServer());
    Themed t (true);
    juce::Component inside, onDesktop;
    inside.setOpaque (true);
    onDesktop.setOpaque (true);
    onDesktop.setSize (50, 50);
    onDesktop.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // The same call is made on a component without a peer and on one with a peer, and only the one
    // on the desktop loses its opacity.
    t.lf.preparePopupMenuWindow (inside);
    t.lf.preparePopupMenuWindow (onDesktop);
    EXPECT_TRUE (inside.isOpaque());
    EXPECT_FALSE (onDesktop.isOpaque());
    // The peer is removed before the component goes out of scope.
    onDesktop.removeFromDesktop();
}

TEST (PluginLookAndFeelPopupMenus, ItemLayoutOfIconColumnAndText)
{
    Themed t (true);
    using R = juce::Rectangle<int>;
    // The item is inset by 1 pixel on every side, and the pad then applies at both ends. For the
    // 200-wide item the inner span is 1..199, the icon starts at 1 + 5 = 6, the text at 6 + 17 =
    // 23, and the text ends at 199 - 5 = 194, which gives a width of 171. An empty item keeps only
    // the inset origin (1, 1).
    const struct { R item; R icon; R text; } cases[] = {
        // maxFontHeight 22 / 1.3 = 16.92, pad 5: a 17-pixel icon column, then the text.
        { { 0, 0, 200, 24 }, { 6, 1, 17, 22 }, { 23, 1, 171, 22 } },
        { { 10, 30, 200, 24 }, { 16, 31, 17, 22 }, { 33, 31, 171, 22 } },
        { { 0, 0, 60, 24 }, { 4, 1, 17, 22 }, { 21, 1, 35, 22 } },   // pad 3
        { { 0, 0, 99, 24 }, { 5, 1, 17, 22 }, { 22, 1, 72, 22 } },   // pad 4
        { { 0, 0, 19, 24 }, { 1, 1, 17, 22 }, { 18, 1, 0, 22 } },    // pad 0
        { { 0, 0, 10, 24 }, { 1, 1, 8, 22 }, { 9, 1, 0, 22 } },      // the icon takes what there is
        { { 0, 0, 0, 0 }, { 1, 1, 0, 0 }, { 1, 1, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "item " << c.item.toString());
        // With no submenu and an empty shortcut, the arrow and shortcut areas must both stay
        // empty.
        const auto layout = t.lf.getPopupMenuItemLayout (c.item, false, {});
        EXPECT_EQ (layout.iconArea, c.icon);
        EXPECT_EQ (layout.textArea, c.text);
        EXPECT_TRUE (layout.arrowArea.isEmpty());
        EXPECT_TRUE (layout.shortcutArea.isEmpty());
    }

    // A 10-pixel item limits the font to 8 / 1.3 pixels.
    EXPECT_FLOAT_EQ (t.lf.getPopupMenuItemLayout ({ 0, 0, 200, 10 }, false, {}).font.getHeight(), 8.0f / 1.3f);
    // At 24 pixels the height limit of 22 / 1.3 does not bind, so the layout returns the popup
    // menu font unchanged.
    EXPECT_EQ (t.lf.getPopupMenuItemLayout ({ 0, 0, 200, 24 }, false, {}).font, t.lf.getPopupMenuFont());

    // The arrow ends the row, 3 pixels after the shortcut, which keeps three blanks from the text.
    const auto full = t.lf.getPopupMenuItemLayout ({ 0, 0, 200, 24 }, true, "Ctrl+S");
    // The gap is measured as the width of three spaces, rounded up in the same way as the shortcut
    // width.
    const auto blanks = (int) std::ceil (full.font.getStringWidthFloat ("   "));
    // The arrow ends at 194, the same right edge the text takes in a row without an arrow.
    EXPECT_EQ (full.arrowArea.getRight(), 194);
    EXPECT_EQ (full.shortcutArea.getRight(), full.arrowArea.getX() - 3);
    EXPECT_EQ (full.shortcutArea.getWidth(), (int) std::ceil (full.font.getStringWidthFloat ("Ctrl+S")));
    EXPECT_EQ (full.textArea.getRight(), full.shortcutArea.getX() - blanks);
    // The text start stays at 23, so the arrow and the shortcut only shorten the text from the
    // right.
    EXPECT_EQ (full.textArea.getX(), 23);
}

// The arguments are: separator false, active true, highlighted false, the ticked flag, no submenu,
// the text, an empty shortcut, no icon and no colour override.
TEST (PluginLookAndFeelPopupMenus, TickedItemDrawsTheTickInItsColumnAndTheTextAfterIt)
{
    Themed t (true);
    const auto draw = [&] (bool ticked, const char* text)
    {
        return render (200, 24, [&] (juce::Graphics& g)
                       { t.lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, ticked, false, text, {}, nullptr, nullptr); });
    };
    const auto ticked = draw (true, "");
    // The tick must land inside the icon column (6, 1, 17, 22) and nowhere to its left or in the
    // text area.
    EXPECT_TRUE (anyPainted (ticked, { 6, 1, 17, 22 }));
    EXPECT_FALSE (anyPainted (ticked, { 0, 0, 6, 24 }));
    EXPECT_FALSE (anyPainted (ticked, { 23, 0, 177, 24 }));
    // An unticked item with no text paints nothing at all, so an unhighlighted row has no
    // background fill.
    EXPECT_FALSE (anyPainted (draw (false, "")));

    const auto text = draw (true, "Mono");
    // The first column darker than the 0.5 threshold must fall within 3 pixels after the text
    // area's left edge at 23.
    const auto start = firstDarkColumn (text, { 23, 1, 177, 22 }, 0.5f);
    EXPECT_GE (start, 23);
    EXPECT_LE (start, 26);
}

TEST (PluginLookAndFeelPopupMenus, SeparatorIsOneLineLightAndTwoDark)
{
    for (const bool light : { true, false })
    {
        Themed t (light);
        // The separator flag is set, and there is no text.
        const auto image = render (200, 10, [&] (juce::Graphics& g)
                                   { t.lf.drawPopupMenuItem (g, { 0, 0, 200, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr); });
        // The line is centred on y 5, 8 pixels in from each end.
        EXPECT_TRUE (anyPainted (image, { 8, 4, 184, 2 })) << modeName (light);
        EXPECT_FALSE (anyPainted (image, { 0, 0, 7, 10 })) << modeName (light);
        // Row 6 is painted only in dark mode: the dark separator takes two rows, while the light
        // one stays within row 5.
        EXPECT_EQ (anyPainted (image, { 8, 6, 184, 1 }), ! light) << modeName (light);
    }
}

TEST (PluginLookAndFeelPopupMenus, InactiveItemsAreDimmed)
{
    Themed t (true);
    const auto draw = [&] (bool active)
    {
        return render (200, 24, [&] (juce::Graphics& g)
                       { t.lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, false, false, false, "MMMM", {}, nullptr, nullptr); });
    };
    const auto active = draw (true), inactive = draw (false);

    // At the most covered text pixel: the text colour's alpha 250 becomes 219 for an active item
    // and 250 x 0.45 = 112.5 for an inactive one.
    juce::Point<int> most;
    // Scans the text region of the active image for its most covered pixel and then compares the
    // same spot in the inactive image.
    for (int y = 0; y < 24; ++y)
        for (int x = 23; x < 120; ++x)
            if (active.getPixelAt (x, y).getAlpha() > active.getPixelAt (most.x, most.y).getAlpha())
                most = { x, y };
    const auto activeAlpha = (float) active.getPixelAt (most.x, most.y).getAlpha();
    // Ensures a real glyph pixel was found before the ratio is taken.
    ASSERT_GT (activeAlpha, 150.0f);
    EXPECT_NEAR ((float) inactive.getPixelAt (most.x, most.y).getAlpha() / activeAlpha, 112.5f / 219.0f, 0.03f);
}
