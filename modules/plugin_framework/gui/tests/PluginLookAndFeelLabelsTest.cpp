/*
 * Tests PluginLookAndFeel's label, combo box, tab and toggle drawing, plus its layout helpers.
 * Each test builds plain JUCE components and calls one drawer or layout method directly on the
 * look-and-feel from Themed. It then checks either the rendered pixels or the returned geometry
 * and popup options. Many tests run in both light and dark modes. Component properties such as
 * "themed" and "noshadow" select the program's own styling.
 */
#include "PluginLookAndFeelTestSupport.h"

using namespace LookAndFeelTest;

TEST (PluginLookAndFeelLabels, DefaultFontFitsTheLabelHeight)
{
    Themed t (true);
    // The font size follows the height for small labels (10 gives 8, 4 gives 3) and is capped at
    // 13 from height 15 up. A zero height also gets 13.
    const struct { int height; float size; } cases[] = { { 10, 8 }, { 12, 10 }, { 15, 13 }, { 40, 13 }, { 4, 3 }, { 0, 13 } };
    for (const auto& c : cases)
    {
        juce::Label label;
        label.setSize (100, c.height);
        EXPECT_EQ (t.lf.getLabelFont (label), t.theme.getFont (c.size)) << "height " << c.height;
    }
}

TEST (PluginLookAndFeelLabels, ThemedPanelExceptForASliderTextBox)
{
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);

        juce::Component plainParent;
        juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        rotary.setSize (90, 110);
        juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
        linear.setSize (300, 28);

        // A themed label paints a panel unless its parent is a rotary slider, whose text box stays
        // bare. A linear slider's text box and a plain parent both get the panel.
        const struct { juce::Component* parent; bool panel; } cases[] = { { &plainParent, true }, { &rotary, false }, { &linear, true } };
        for (const auto& c : cases)
        {
            juce::Label label;
            label.getProperties().set ("themed", true);
            // With a transparent outline, any painted pixel comes from the panel.
            label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
            c.parent->addAndMakeVisible (label);
            label.setBounds (0, 0, 80, 22);
            const auto image = render (80, 22, [&] (juce::Graphics& g) { t.lf.drawLabel (g, label); });
            EXPECT_EQ (anyPainted (image), c.panel) << c.parent->getName();
            if (light && c.panel)
            {
                EXPECT_EQ (image.getPixelAt (40, 11), t.lf.widgetColour);
            }
            c.parent->removeChildComponent (&label);
        }
    }
}

TEST (PluginLookAndFeelLabels, LineFeedsBreakTheTextWithoutMultiline)
{
    Themed t (true);
    juce::Label label ({}, "MMM");
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setSize (120, 48);
    label.setJustificationType (juce::Justification::centred);
    // Reports whether a dark pixel shows in the top strip (rows 2-13) and in the bottom strip
    // (rows 34-45) of the 48-pixel label.
    const auto textRows = [&]
    {
        const auto image = render (120, 48, [&] (juce::Graphics& g) { t.lf.drawLabel (g, label); });
        return std::make_pair (firstDarkColumn (image, { 2, 2, 116, 12 }, 0.5f) >= 0,
                               firstDarkColumn (image, { 2, 34, 116, 12 }, 0.5f) >= 0);
    };
    EXPECT_EQ (textRows(), std::make_pair (false, false)); // one line in the middle
    label.setText ("MMM MMM", juce::dontSendNotification);
    // A space alone does not break the line.
    EXPECT_EQ (textRows(), std::make_pair (false, false));
    label.setText ("MMM\nMMM", juce::dontSendNotification);
    EXPECT_EQ (textRows(), std::make_pair (true, true));   // two lines of 22 pixels each
}

TEST (PluginLookAndFeelLabels, ComboBoxPopupOpensInsideAParentOf104Pixels)
{
    Themed t (true);
    for (const int parentHeight : { 103, 104 })
    {
        SCOPED_TRACE (testing::Message() << "parent height " << parentHeight);
        juce::Component parent;
        parent.setSize (300, parentHeight);
        juce::ComboBox box;
        parent.addAndMakeVisible (box);
        box.setBounds (10, 10, 160, 24);
        box.addItem ("One", 1);
        box.addItem ("Two", 2);
        box.setSelectedId (2);

        juce::Label label;
        const auto options = t.lf.getOptionsForComboBoxPopupMenu (box, label);
        // A 104-pixel parent hosts the popup inside itself; at 103 the options carry no parent
        // component.
        EXPECT_EQ (options.getParentComponent(), parentHeight >= 104 ? &parent : nullptr);
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getStandardItemHeight(), 26);
        EXPECT_EQ (options.getMinimumWidth(), 160);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getItemThatMustBeVisible(), 0);
        EXPECT_EQ (options.getInitiallySelectedItemId(), 2);
        // The label passed in is also given the 13-point theme font and the "themed" flag.
        EXPECT_EQ (label.getFont(), t.theme.getFont (13.0f));
        EXPECT_TRUE (static_cast<bool> (label.getProperties()["themed"]));
    }

    // A combo box without a parent also gets no parent component.
    juce::ComboBox orphan;
    juce::Label label;
    EXPECT_EQ (t.lf.getOptionsForComboBoxPopupMenu (orphan, label).getParentComponent(), nullptr);
}

TEST (PluginLookAndFeelLabels, ComboBoxTextBoxIsAPanelFreeThemedLabel)
{
    Themed t (false);
    for (const bool highlight : { false, true })
    {
        juce::ComboBox box;
        box.getProperties().set ("highlight", highlight);
        std::unique_ptr<juce::Label> label (t.lf.createComboBoxTextBox (box));
        const auto& properties = label->getProperties();
        EXPECT_TRUE (static_cast<bool> (properties["themed"]));
        EXPECT_TRUE (static_cast<bool> (properties["noshadow"]));
        EXPECT_EQ (static_cast<bool> (properties["highlight"]), highlight);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (&label->getLookAndFeel(), &t.lf);
    }

    // A 160 x 24 box puts the text at (2, 1) with size 140 x 22. A 10 x 2 box keeps the same
    // offset and still gets a 1 x 1 area rather than an empty or negative one.
    const struct { int w, h; juce::Rectangle<int> bounds; } cases[] = { { 160, 24, { 2, 1, 140, 22 } }, { 10, 2, { 2, 1, 1, 1 } } };
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setSize (c.w, c.h);
        box.setJustificationType (juce::Justification::centred);
        juce::Label label;
        t.lf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), c.bounds);
        // The box's justification is copied to the label.
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    }
}

TEST (PluginLookAndFeelLabels, TabExtraComponentTakesTheStartOfTheTextArea)
{
    Themed t (true);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("Tab", juce::Colours::grey, -1);
    juce::Component extra;

    // In the first case the extra component takes 24 pixels from the start, shifted down 2. The
    // remaining text area starts at x 23, overlapping it by one pixel, and one pixel lower. In the
    // second case the whole 10-pixel width goes to the extra, and the rest shrinks to zero width.
    const struct { juce::Rectangle<int> text, extra, rest; } cases[] = {
        { { 0, 0, 100, 30 }, { 0, 2, 24, 30 }, { 23, 1, 76, 30 } },
        { { 10, 5, 10, 20 }, { 10, 7, 10, 20 }, { 19, 6, 0, 20 } },
    };
    for (const auto& c : cases)
    {
        auto area = c.text;
        EXPECT_EQ (t.lf.getTabButtonExtraComponentBounds (*bar.getTabButton (0), area, extra), c.extra);
        EXPECT_EQ (area, c.rest);
    }
}

TEST (PluginLookAndFeelLabels, TabBarBackgroundIsOneLineOnTheContentSide)
{
    Themed t (true);
    using O = juce::TabbedButtonBar::Orientation;
    // The line lies on the edge facing the content: the bottom for tabs at top, the top for tabs
    // at bottom, the right for tabs at left and the left for tabs at right.
    const struct { O orientation; juce::Rectangle<int> line; } cases[] = {
        { O::TabsAtTop, { 0, 29, 60, 1 } },  { O::TabsAtBottom, { 0, 0, 60, 1 } },
        { O::TabsAtLeft, { 59, 0, 1, 30 } }, { O::TabsAtRight, { 0, 0, 1, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "orientation " << (int) c.orientation);
        juce::TabbedButtonBar bar (c.orientation);
        bar.setSize (60, 30);
        const auto image = render (60, 30, [&] (juce::Graphics& g) { t.lf.drawTabbedButtonBarBackground (bar, g); });
        // 26 is 0.1 of 255, rounded.
        EXPECT_EQ (image.getPixelAt (c.line.getCentreX(), c.line.getCentreY()).getAlpha(), 26); // 0.1
        // Everything in the image outside the line must stay unpainted.
        juce::RectangleList<int> rest (image.getBounds());
        rest.subtract (c.line);
        for (const auto& r : rest)
            EXPECT_FALSE (anyPainted (image, r));
    }
}

TEST (PluginLookAndFeelLabels, TabBestWidthAddsTheExtraComponent)
{
    Themed t (true);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("  Levels  ", juce::Colours::grey, -1);
    auto& button = *bar.getTabButton (0);
    // Only "Levels" is measured; the spaces around the tab name add nothing.
    const auto textWidth = (int) std::ceil (t.theme.getFont (13.0f).getStringWidthFloat ("Levels"));
    const auto overlap = t.lf.getTabButtonOverlap (30);
    // Best width is the text width, plus the overlap on each side, plus 20.
    EXPECT_EQ (t.lf.getTabButtonBestWidth (button, 30), textWidth + 2 * overlap + 20);

    auto* extra = new juce::Component();
    extra->setSize (17, 9);
    button.setExtraComponent (extra, juce::TabBarButton::afterText);
    // Only the extra component's width of 17 is added; its height of 9 plays no part.
    EXPECT_EQ (t.lf.getTabButtonBestWidth (button, 30), textWidth + 2 * overlap + 20 + 17);
}

TEST (PluginLookAndFeelLabels, ToggleTextNeedsMoreThan31Pixels)
{
    for (const bool light : { true, false })
    {
        Themed t (light);
        for (const int width : { 31, 60 })
        {
            SCOPED_TRACE (testing::Message() << modeName (light) << ", width " << width);
            juce::ToggleButton button;
            button.getProperties().set ("noshadow", true);
            button.setSize (width, 24);
            const auto draw = [&] (const char* text)
            {
                button.setButtonText (text);
                return render (width, 24, [&] (juce::Graphics& g) { t.lf.drawToggleButton (g, button, false, false); });
            };
            // At width 31 the image with "WWWW" equals the one with no text, so no text is drawn.
            // At 60 the two differ.
            EXPECT_EQ (sameImages (draw (""), draw ("WWWW")), width <= 31);
        }
    }
}

TEST (PluginLookAndFeelLabels, AToggleFittedToItsTextShowsAllOfIt)
{
    for (const bool light : { true, false })
    {
        Themed t (light);
        juce::ToggleButton button ("Delta field");
        button.getProperties().set ("noshadow", true);
        // The look-and-feel is set so changeWidthToFitText measures with it, and it is cleared at
        // the end of each iteration before Themed is destroyed.
        button.setLookAndFeel (&t.lf);
        button.setSize (10, 24);
        button.changeWidthToFitText();
        const auto fitted = button.getWidth();

        // Drawn wider, nothing shows past the fitted width: the text was not cut.
        button.setSize (fitted + 60, 24);
        const auto image = render (fitted + 60, 24, [&] (juce::Graphics& g) { t.lf.drawToggleButton (g, button, false, false); });
        // Counts every pixel with any alpha at or right of the fitted width.
        int beyond = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = fitted; x < image.getWidth(); ++x)
                beyond += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ (beyond, 0) << modeName (light) << ", fitted width " << fitted;
        button.setLookAndFeel (nullptr);
    }
}

TEST (PluginLookAndFeelLabels, LightTickBoxFillsWithTheAccentWhenTicked)
{
    Themed t (true);
    juce::Component owner;
    for (const bool ticked : { false, true })
    {
        const auto image = render (20, 20, [&] (juce::Graphics& g)
                                   { t.lf.drawTickBox (g, owner, 0, 0, 20, 20, ticked, true, false, false); });
        // Inside the box, clear of the edge and of the tick.
        EXPECT_EQ (image.getPixelAt (3, 16), ticked ? t.lf.sourceColour.darker (0.08f) : t.lf.widgetColour);
        // On the white tick, whose second stroke runs through (10.5, 13.5).
        if (ticked)
            EXPECT_GT (image.getPixelAt (10, 13).getBrightness(), image.getPixelAt (3, 16).getBrightness() + 0.1f);
        else
            EXPECT_EQ (image.getPixelAt (10, 13), t.lf.widgetColour);
    }
}
