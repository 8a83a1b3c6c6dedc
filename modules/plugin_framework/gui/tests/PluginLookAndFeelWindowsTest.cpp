/*
 * Tests the Windows-style drawing and layout of PluginLookAndFeel, using the shared helpers to
 * draw into images and read pixels back. The tooltip placement tests work from getTooltipBounds
 * alone. The others render a tooltip, a group outline, a flat text editor's frame and
 * document-window title bars, or take snapshots of JUCE alert windows and file dialogs built with
 * the theme's look-and-feel. Several tests loop over palettes, enabled states or sizes and use
 * SCOPED_TRACE to name the failing case.
 */
#include "PluginLookAndFeelTestSupport.h"

using namespace LookAndFeelTest;

namespace
{
/** The bounds a one-line tip gets: its width in the 13-point secondary font plus 14, its line
    height plus 6. */
juce::Rectangle<int> oneLineTipSize (PluginTheme& theme, const juce::String& tip)
{
    const auto font = theme.getSecondaryFont (13.0f);
    // The cast truncates each sum toward zero: a tip 20.6 pixels wide in a font 15.3 high comes to
    // 34 by 21. The rectangle sits at the origin, and callers use only its size.
    return { (int) (font.getStringWidthFloat (tip) + 14.0f), (int) (font.getHeight() + 6.0f) };
}

juce::String longTip()
{
    // Six copies of one sentence, long enough to wrap onto several lines at every width these
    // tests allow.
    return juce::String::repeatedString ("Shows the spectrum of the sidechain input next to the main input ", 6);
}
} // namespace

TEST (PluginLookAndFeelWindows, TooltipSitsBesideTheMouseAwayFromTheCentre)
{
    Themed t (true);
    const auto size = oneLineTipSize (t.theme, "Tip");
    const auto w = size.getWidth(), h = size.getHeight();
    const juce::Rectangle<int> screen (0, 0, 1000, 800);

    // Each case gives the expected top-left corner. In the top-left quarter, and on the centre
    // itself, the tip starts 24 pixels right of the mouse and 6 below it. In the bottom-right
    // quarter it ends 12 pixels left of the mouse and 6 above it: (600, 500) gives x = 588 - w and
    // y = 494 - h.
    const struct { const char* name; juce::Point<int> mouse; juce::Rectangle<int> parent; juce::Point<int> at; } cases[] = {
        { "top left quarter", { 100, 100 }, screen, { 124, 106 } },
        { "bottom right quarter", { 600, 500 }, screen, { 600 - (w + 12), 500 - (h + 6) } },
        { "at the top left edge", { 2, 2 }, screen, { 26, 8 } },
        { "at the bottom right edge", { 998, 798 }, screen, { 998 - (w + 12), 798 - (h + 6) } },
        { "on the centre", { 500, 400 }, screen, { 524, 406 } },
        { "right of the area", { 1200, 100 }, screen, { 1000 - w, 106 } },
        { "empty area: a square round the mouse", { 500, 300 }, {}, { 524, 306 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A mouse beyond the area's right edge still gets a tip inside the area: x = 1000 - w puts
        // the tip's right edge on the area's. With an empty area the tip is placed as if in a
        // square centred on the mouse, so (500, 300) is that square's centre and is handled like
        // the centre case.
        EXPECT_EQ (t.lf.getTooltipBounds ("Tip", c.mouse, c.parent), juce::Rectangle<int> (c.at.x, c.at.y, w, h));
    }
}

TEST (PluginLookAndFeelWindows, TooltipWidthIsLimitedByTheArea)
{
    Themed t (true);
    const auto tip = longTip();
    const auto wide = t.lf.getTooltipBounds (tip, { 100, 100 }, { 0, 0, 1000, 800 });
    EXPECT_LE (wide.getWidth(), 420 + 14);
    EXPECT_GT (wide.getWidth(), 340); // greedy lines end at most a word short of 420

    // An empty area: the 400-pixel square round the mouse, with lines at most 388 wide.
    const auto square = t.lf.getTooltipBounds (tip, { 500, 500 }, {});
    EXPECT_LE (square.getWidth(), 388 + 14);
    // The 400-pixel square centred on (500, 500) runs from 300 to 700 on both axes.
    EXPECT_TRUE (juce::Rectangle<int> (300, 300, 400, 400).contains (square));

    // A narrow area still wraps at 120 pixels, so the tip is taller than in a wide one.
    const auto narrow = t.lf.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 100, 2000 });
    EXPECT_LE (narrow.getWidth(), 100);
    // Narrower lines mean more of them, so the tip must be more than two and a half times as tall
    // as it is in the 1000-pixel area.
    EXPECT_GT (narrow.getHeight(), 2.5 * wide.getHeight());
}

TEST (PluginLookAndFeelWindows, TooltipHasASquareFrame)
{
    Themed t (false);
    // Drawn with the dark palette at exactly the size passed to drawTooltip, so the corner pixels
    // belong to the frame itself.
    const auto image = render (120, 30, [&] (juce::Graphics& g) { t.lf.drawTooltip (g, "Tip", 120, 30); });
    // A rounded frame would leave the corner pixels blended or clear, so exact equality with the
    // outline colour at two opposite corners shows square corners.
    EXPECT_EQ (image.getPixelAt (0, 0), t.lf.findColour (juce::TooltipWindow::outlineColourId));
    EXPECT_EQ (image.getPixelAt (119, 29), t.lf.findColour (juce::TooltipWindow::outlineColourId));
    EXPECT_EQ (image.getPixelAt (100, 15), t.lf.findColour (juce::TooltipWindow::backgroundColourId));
}

TEST (PluginLookAndFeelWindows, GroupWithoutTextIsASeparatorLine)
{
    Themed t (true);
    // Each case names the only rectangle allowed to hold paint. A wide area gets a horizontal line
    // at h / 2, inset 2 pixels at each end, so 300 x 30 covers x 2 to 297 on row 15. A tall area
    // gets a vertical line at w / 2, and a square one gets nothing. In 300 x 39 the halving rounds
    // down, to row 19.
    const struct { int w, h; juce::Rectangle<int> line; } cases[] = {
        { 300, 30, { 2, 15, 296, 1 } },
        { 20, 100, { 10, 2, 1, 96 } },
        { 40, 40, {} },
        { 300, 39, { 2, 19, 296, 1 } },
    };
    for (const bool enabled : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.w << " x " << c.h << (enabled ? "" : ", disabled"));
            // A fresh component for each run, so that one case's enabled state cannot carry over
            // to the next.
            juce::GroupComponent group;
            group.setEnabled (enabled);
            const auto image = render (c.w, c.h, [&] (juce::Graphics& g)
                                       { t.lf.drawGroupComponentOutline (g, c.w, c.h, {}, juce::Justification::left, group); });
            // Everything outside the expected line must stay transparent. In the square case the
            // line is empty, the subtraction removes nothing, and the whole image is checked.
            juce::RectangleList<int> rest (image.getBounds());
            rest.subtract (c.line);
            for (const auto& r : rest)
                EXPECT_FALSE (anyPainted (image, r));
            if (! c.line.isEmpty())
            {
                // Both ends of the line carry the same faint alpha, and disabling the group halves
                // it from 26 to 13.
                EXPECT_EQ (image.getPixelAt (c.line.getX(), c.line.getY()).getAlpha(), enabled ? 26 : 13);
                EXPECT_EQ (image.getPixelAt (c.line.getRight() - 1, c.line.getBottom() - 1).getAlpha(), enabled ? 26 : 13);
            }
        }
}

TEST (PluginLookAndFeelWindows, GroupTitleIsUpperCaseAndPlacedByJustification)
{
    Themed t (true);
    juce::GroupComponent group;
    group.setColour (juce::GroupComponent::textColourId, juce::Colours::black);
    const auto draw = [&] (const juce::String& text, juce::Justification justification, int w = 200)
    {
        return render (w, 40, [&] (juce::Graphics& g) { t.lf.drawGroupComponentOutline (g, w, 40, text, justification, group); });
    };
    // Identical images for mixed and upper case show that the title is upper-cased before it is
    // drawn.
    EXPECT_TRUE (sameImages (draw ("Mixed Case", juce::Justification::left), draw ("MIXED CASE", juce::Justification::left)));

    // Returns the leftmost and rightmost columns with paint in the top 15 rows, or -1 for both
    // when nothing is painted there.
    const auto columns = [] (const juce::Image& image)
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (anyPainted (image, { x, 0, 1, 15 }))
                last = x, first = first < 0 ? x : first;
        return std::make_pair (first, last);
    };
    const auto left = columns (draw ("LEVELS", juce::Justification::left));
    // Left-justified text starts between 7 and 9 pixels from the left edge.
    EXPECT_GE (left.first, 7);
    EXPECT_LE (left.first, 9);
    // Right-justified, the box ends 7 pixels from the edge (the text 2 pixels before it).
    const auto right = columns (draw ("LEVELS", juce::Justification::right));
    // So the last painted column falls between 188 and 193 of the 200.
    EXPECT_LE (right.second, 200 - 7);
    EXPECT_GE (right.second, 200 - 12);
    // Nothing below the 15-pixel title row, and a title too long for its box is cut short.
    EXPECT_FALSE (anyPainted (draw ("LEVELS", juce::Justification::left), { 0, 15, 200, 25 }));
    // In an 80-pixel group the long title keeps the same 7-pixel right margin and ends by column
    // 73.
    EXPECT_LE (columns (draw ("A VERY LONG GROUP TITLE", juce::Justification::left, 80)).second, 80 - 7);
}

TEST (PluginLookAndFeelWindows, FlatTextEditorGetsASquareFrameOnlyWhenEnabled)
{
    Themed t (true);
    for (const bool enabled : { true, false })
    {
        juce::TextEditor editor;
        // The "flat" property selects the square frame, and the red outline makes its pixels easy
        // to spot.
        editor.getProperties().set ("flat", true);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
        editor.setEnabled (enabled);
        const auto image = render (60, 20, [&] (juce::Graphics& g) { t.lf.drawTextEditorOutline (g, 60, 20, editor); });
        // When enabled, the corner pixel is the outline colour itself; when disabled, the editor
        // draws nothing at all, not even a dimmed frame.
        EXPECT_EQ (image.getPixelAt (0, 0) == juce::Colours::red, enabled);
        EXPECT_EQ (anyPainted (image), enabled);
    }
}

TEST (PluginLookAndFeelWindows, TitleBarHidesItsTitleOnRequest)
{
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);
        // The last argument keeps the window off the desktop; only its name and properties feed
        // the title bar drawing.
        juce::DocumentWindow window ("Spectrum", juce::Colours::grey, 0, false);
        const auto bar = [&]
        {
            // After the size come the title room, from x 0 across all 300 pixels, then no icon,
            // then a centred rather than left-aligned title.
            return render (300, 26, [&] (juce::Graphics& g)
                           { t.lf.drawDocumentWindowTitleBar (window, g, 300, 26, 0, 300, nullptr, false); });
        };
        const auto titled = bar();
        window.getProperties().set ("hideDocumentWindowTitle", true);
        const auto hidden = bar();
        // The untitled reference bar is drawn with the name cleared and the property removed, so
        // only the empty name decides it.
        window.setName ({});
        window.getProperties().remove ("hideDocumentWindowTitle");
        const auto untitled = bar();

        // Hiding the title must draw exactly what an empty name draws, and must differ from the
        // titled bar.
        EXPECT_TRUE (sameImages (hidden, untitled));
        EXPECT_FALSE (sameImages (hidden, titled));
        if (light)
        {
            EXPECT_EQ (hidden.getPixelAt (150, 25).getAlpha(), 255); // the line on the bottom row
        }
    }
}

TEST (PluginLookAndFeelWindows, CentredTitleEndsWithinItsRoom)
{
    Themed t (true);
    juce::DocumentWindow window ("Spectrum", juce::Colours::grey, 0, false);
    window.setLookAndFeel (&t.lf);
    // The room for the title ends at 120: centred at (300 - width) / 2 it would run past it.
    const auto image = render (300, 26, [&] (juce::Graphics& g)
                               { t.lf.drawDocumentWindowTitleBar (window, g, 300, 26, 0, 120, nullptr, false); });
    // True when any column in [from, to) holds a mostly opaque pixel below half brightness in rows
    // 0 to 24; the bottom row, where a light bar draws its line, is not scanned.
    const auto textColumns = [&] (int from, int to)
    {
        for (int x = from; x < to; ++x)
            if (firstDarkColumn (image, { x, 0, 1, 25 }, 0.5f) >= 0)
                return true;
        return false;
    };
    EXPECT_TRUE (textColumns (0, 120));
    // Column 120 itself is not checked, which leaves one pixel of slack at the edge of the room.
    EXPECT_FALSE (textColumns (121, 300));
    window.setLookAndFeel (nullptr);
}

TEST (PluginLookAndFeelWindows, AlertIconStandsInsideTheWindowLeftOfTheText)
{
    for (const auto light : { true, false })
        for (const auto type : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::InfoIcon })
        {
            SCOPED_TRACE (testing::Message() << modeName (light) << (type == juce::MessageBoxIconType::WarningIcon ? ", warning" : ", info"));
            Themed t (light);
            juce::AlertWindow alert ("Dark mode warning", "Dark mode must be disabled in order to create custom themes.", type);
            alert.setLookAndFeel (&t.lf);
            alert.addButton ("Ok", 1);
            alert.addButton ("Cancel", 0);
            // The snapshot renders the window and both buttons through the theme's look-and-feel.
            const auto image = alert.createComponentSnapshot (alert.getLocalBounds());

            // The icon's pixels: vivid, unlike the window's background and its grey text; within
            // the frame, left of the text and above the buttons.
            juce::Rectangle<int> icon;
            int count = 0;
            // The scan starts 3 pixels in, stops 40 pixels above the bottom edge and covers x from
            // 3 to 89. A pixel counts when its alpha is 128 or more and its saturation is 0.4 or
            // more.
            for (int y = 3; y < image.getHeight() - 40; ++y)
                for (int x = 3; x < 90; ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (c.getAlpha() < 128 || c.getSaturation() < 0.4f)
                        continue;
                    // The first hit starts the bounding box, and each later hit widens it.
                    icon = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });
                }
            // Detached before the assertions, because a failing ASSERT_GT returns from the test at
            // once.
            alert.setLookAndFeel (nullptr);

            // More than 200 vivid pixels shows that an icon was drawn at all before its position
            // is judged.
            ASSERT_GT (count, 200);
            EXPECT_GE (icon.getY(), 20) << "the icon runs up to the top edge: " << icon.toString();
            EXPECT_GE (icon.getX(), 8) << icon.toString();
            EXPECT_LE (icon.getRight(), 80) << "the icon runs into the text: " << icon.toString();
        }
}

TEST (PluginLookAndFeelWindows, FileDialogsShowTheirFileNameLabelWhole)
{
    // JUCE's own file dialog, as the program opens it: with the theme's look-and-feel as the
    // default one. The label left of the file name box ("file:") is drawn without dots when its
    // text is no wider than the room inside its border, in the font it is drawn with.
    Themed t (false, PluginTheme::COLOUR_OUTPUT);
    // Made the desktop default so that the JUCE browser and dialog built below pick it up without
    // being told.
    juce::LookAndFeel::setDefaultLookAndFeel (&t.lf);
    // Declared after t, so the guard resets the default before t's theme is destroyed; it also
    // runs when an ASSERT returns early.
    const juce::ScopeGuard reset { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    using Browser = juce::FileBrowserComponent;
    for (const auto flags : { Browser::openMode | Browser::canSelectFiles, Browser::saveMode | Browser::canSelectFiles })
        for (const auto width : { 400, 600, 900 })
        {
            SCOPED_TRACE (testing::Message() << "flags " << flags << ", width " << width);
            Browser browser (flags, {}, nullptr, nullptr);
            juce::FileChooserDialogBox dialog ("Select an audio file", {}, browser, false, juce::Colours::black);
            dialog.setSize (width, 500);

            juce::Label* label = nullptr;
            // Of the browser's labels, the one attached to a text editor is the file-name label;
            // if there were several, the last one found would win.
            for (auto* child : browser.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && dynamic_cast<juce::TextEditor*> (l->getAttachedComponent()) != nullptr)
                    label = l;
            ASSERT_NE (label, nullptr);
            const auto* box = label->getAttachedComponent();
            ASSERT_FALSE (label->getText().isEmpty());

            auto& lf = label->getLookAndFeel();
            // The room is the label's width inside its border insets, and it is measured against
            // the font the label's own look-and-feel draws it with.
            const auto room = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).getWidth();
            EXPECT_GE ((float) room, lf.getLabelFont (*label).getStringWidthFloat (label->getText()))
                << "\"" << label->getText() << "\" in " << label->getBounds().toString();
            // Beside its box, within the browser, and the box keeps most of the width.
            EXPECT_LE (label->getRight(), box->getX());
            EXPECT_GE (label->getX(), 0);
            // The file-name box must keep more than half of the browser's width.
            EXPECT_GT (box->getWidth(), browser.getWidth() / 2);
        }
}
