/*
 * Checks that PluginLookAndFeel's drawers cope with zero, negative and tiny sizes in both themes.
 * Controls builds one of each component the drawers take, sized to the test size and styled
 * through properties. drawEverything feeds that size to every drawer and layout call.
 * FiniteCheckingContext from the test support counts faults, and a run must end with none. A final
 * control shows that a NaN rectangle is counted. A second test expects nothing at all to be
 * painted for empty and negative areas.
 */
#include "PluginLookAndFeelTestSupport.h"

using namespace LookAndFeelTest;

namespace
{
/** Every control a drawer takes, at one size (components cannot be smaller than 0 x 0). */
struct Controls
{
    // Components are clamped to at least 0 x 0, while drawEverything still passes the raw,
    // possibly negative, size to the drawers.
    explicit Controls (int w, int h)
    {
        const auto cw = std::max (w, 0), ch = std::max (h, 0);
        for (auto* c : std::initializer_list<juce::Component*> { &slider, &rotary, &label, &themedLabel, &toggle, &combo,
                                                                 &editor, &flatEditor, &group, &window, &header })
            c->setSize (cw, ch);
        // A range around zero, because the drawers are given a slider position of half the width,
        // which is zero or negative in the degenerate cases.
        slider.setRange (-10.0, 10.0);
        rotary.setRange (-10.0, 10.0);
        themedLabel.getProperties().set ("themed", true);
        themedLabel.setText ("Line one\nline two", juce::dontSendNotification);
        wrapped.getProperties().set ("wordWrap", true);
        // A zero-height font in a word-wrapped label is one more edge case for text layout.
        wrapped.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 0.0f, juce::Font::plain));
        flatEditor.getProperties().set ("flat", true);
        combo.setTextWhenNothingSelected ("Nothing");
        header.addColumn ("Name", 1, 100);

        // Each bar needs one tab so drawEverything can fetch tab button 0.
        bar.addTab ("Tab", juce::Colours::grey, -1);
        verticalBar.addTab ("Tab", juce::Colours::grey, -1);
        bar.setBounds (0, 0, cw, ch);
        verticalBar.setBounds (0, 0, cw, ch);

        // Each row names up to three properties and empty strings are skipped, so the last row
        // makes an unstyled button. The rows cover each themed style, including the back sub-page
        // and the highlighted leveler mode.
        const char* styles[][3] = { { "themed", "", "" }, { "themed", "segmented", "" }, { "themed", "subpage", "" },
                                    { "themed", "subpage", "subpageBack" }, { "themed", "comboBoxLike", "" },
                                    { "themed", "levelerLimiterMode", "highlight" }, { "", "", "" } };
        for (const auto& properties : styles)
        {
            auto* b = buttons.add (new juce::TextButton ("Text"));
            for (const auto* p : properties)
                if (*p != 0)
                    b->getProperties().set (p, true);
            // Toggled on and connected on the left, so toggle marks and edge shapes get drawn too.
            b->setClickingTogglesState (true);
            b->setToggleState (true, juce::dontSendNotification);
            b->setConnectedEdges (juce::Button::ConnectedOnLeft);
            b->setSize (cw, ch);
        }
    }

    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider rotary { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Label label { {}, "Label" }, themedLabel, wrapped { {}, "Some wrapped words" };
    juce::ToggleButton toggle { "Toggle" };
    juce::ComboBox combo;
    juce::TextEditor editor, flatEditor;
    juce::GroupComponent group;
    juce::DocumentWindow window { "Window", juce::Colours::grey, 0, false };
    juce::TableHeaderComponent header;
    juce::TabbedButtonBar bar { juce::TabbedButtonBar::TabsAtTop }, verticalBar { juce::TabbedButtonBar::TabsAtLeft };
    juce::OwnedArray<juce::TextButton> buttons;
};

void drawEverything (PluginLookAndFeel& lf, juce::Graphics& g, Controls& c, int w, int h)
{
    using S = juce::Slider;
    const auto fw = (float) w, fh = (float) h;
    // Each style goes through both the normal and the light slider drawer, then through the normal
    // one again with "minRelative" set. The flag is removed afterwards so the next style starts
    // without it.
    for (const auto style : { S::LinearHorizontal, S::LinearVertical, S::LinearBar, S::TwoValueHorizontal,
                              S::TwoValueVertical, S::ThreeValueHorizontal })
    {
        c.slider.setSliderStyle (style);
        // Slider position is half the width, with the minimum at 0 and the maximum at the full
        // width.
        lf.drawLinearSlider (g, 0, 0, w, h, fw / 2, 0, fw, style, c.slider);
        lf.drawLinearSliderLight (g, 0, 0, w, h, fw / 2, 0, fw, style, c.slider);
        c.slider.getProperties().set ("minRelative", true);
        lf.drawLinearSlider (g, 0, 0, w, h, fw / 2, 0, fw, style, c.slider);
        c.slider.getProperties().remove ("minRelative");
    }
    lf.drawRotarySlider (g, 0, 0, w, h, 0.5f, -2.4f, 2.4f, c.rotary);
    // Only the layout call itself is exercised; its result is not checked.
    lf.getSliderLayout (c.slider);

    lf.drawLabel (g, c.label);
    lf.drawLabel (g, c.themedLabel);
    lf.drawLabel (g, c.wrapped);
    lf.drawLabelText (g, c.wrapped, { 0, 0, w, h });
    lf.drawLabelText (g, c.themedLabel, { 0, 0, w, h });

    lf.drawTabbedButtonBarBackground (c.bar, g);
    lf.drawTabButton (*c.bar.getTabButton (0), g, true, true);
    lf.drawTabButton (*c.verticalBar.getTabButton (0), g, true, false);
    lf.drawTableHeaderColumn (g, c.header, "Name", 1, w, h, true, false, juce::TableHeaderComponent::sortedForwards);

    lf.drawToggleButton (g, c.toggle, true, false);
    lf.drawTickBox (g, c.toggle, 0, 0, fw, fh, true, true, true, true);
    lf.drawTickBox (g, c.toggle, 0, 0, fw, fh, false, false, false, false);

    // Each styled button is drawn both pressed and unpressed, through the background, light
    // background and text drawers.
    for (auto* b : c.buttons)
        for (const auto down : { false, true })
        {
            lf.drawButtonBackground (g, *b, juce::Colours::grey, true, down);
            lf.drawButtonBackgroundLight (g, *b, true, down);
            lf.drawButtonText (g, *b, true, down);
        }

    lf.drawResizableWindowBorder (g, w, h, {}, c.window);
    lf.drawDocumentWindowTitleBar (c.window, g, w, h, 0, w, nullptr, false);
    lf.drawTooltip (g, "A tip", w, h);
    lf.getTooltipBounds ("A tip", { 10, 10 }, { 0, 0, w, h });
    lf.fillTextEditorBackground (g, w, h, c.editor);
    lf.drawTextEditorOutline (g, w, h, c.editor);
    lf.fillTextEditorBackground (g, w, h, c.flatEditor);
    lf.drawTextEditorOutline (g, w, h, c.flatEditor);
    lf.drawComboBox (g, w, h, true, 0, 0, w, h, c.combo);
    juce::Label comboLabel;
    // Sized like the combo box but clamped to zero, since component bounds cannot be negative.
    comboLabel.setBounds (0, 0, std::max (w, 0), std::max (h, 0));
    lf.drawComboBoxTextWhenNothingSelected (g, c.combo, comboLabel);
    lf.drawComboBoxBody (g, juce::Colours::grey, true, true, false, true, { 0, 0, fw, fh });
    for (const auto* text : { "", "Group" })
        lf.drawGroupComponentOutline (g, w, h, text, juce::Justification::centred, c.group);

    for (const auto parent : { false, true })
        lf.drawMenuBackground (g, w, h, parent);
    const juce::Rectangle<int> item (0, 0, w, h);
    const auto colour = juce::Colours::red;
    // Three popup items: a bare separator; a highlighted, ticked item with a submenu, a shortcut
    // and its own text colour; and an inactive, highlighted, ticked item.
    lf.drawPopupMenuItem (g, item, true, true, false, false, false, {}, {}, nullptr, nullptr);
    lf.drawPopupMenuItem (g, item, false, true, true, true, true, "Item", "Ctrl+S", nullptr, &colour);
    lf.drawPopupMenuItem (g, item, false, false, true, true, false, "Item", {}, nullptr, nullptr);
}
} // namespace

TEST (PluginLookAndFeelDegenerateSizes, EveryDrawerTakesZeroAndNegativeSizes)
{
    // Sizes: both zero, both negative, one side zero, a negative width with a positive height, and
    // small sizes of 1, 3 and 7.
    const struct { int w, h; } sizes[] = { { 0, 0 }, { -5, -5 }, { 0, 30 }, { 30, 0 }, { -3, 20 }, { 1, 1 }, { 3, 3 }, { 7, 7 } };
    for (const bool light : { true, false })
    {
        Themed t (light);
        for (const auto& size : sizes)
        {
            SCOPED_TRACE (testing::Message() << modeName (light) << ", " << size.w << " x " << size.h);
            Controls controls (size.w, size.h);
            // The 40 x 40 image only backs the checking context; the fault count is checked, not
            // the pixels.
            juce::Image image (juce::Image::ARGB, 40, 40, true);
            FiniteCheckingContext context (image);
            {
                // The inner scope destroys the Graphics before faults is read, so all drawing has
                // finished.
                juce::Graphics g (context);
                drawEverything (t.lf, g, controls, size.w, size.h);
            }
            EXPECT_EQ (context.faults, 0);
        }
    }

    // The context does notice a NaN.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    FiniteCheckingContext context (image);
    {
        juce::Graphics g (context);
        g.fillRect (juce::Rectangle<float> (std::nanf (""), 0.0f, 2.0f, 2.0f));
    }
    EXPECT_GT (context.faults, 0);
}

TEST (PluginLookAndFeelDegenerateSizes, NothingIsDrawnForEmptyAreas)
{
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);
        for (const auto& size : { std::make_pair (0, 0), std::make_pair (-5, -5) })
        {
            juce::Slider slider;
            juce::TextEditor editor;
            juce::GroupComponent group;
            const auto image = render (20, 20, [&] (juce::Graphics& g)
            {
                // Moving the origin to the middle of the 20 x 20 image means a drawer that paints
                // to the negative side, such as at -5 x -5, still lands on real pixels and is
                // caught.
                g.setOrigin (10, 10);
                t.lf.drawLinearSlider (g, 0, 0, size.first, size.second, 0, 0, 0, juce::Slider::LinearHorizontal, slider);
                t.lf.drawRotarySlider (g, 0, 0, size.first, size.second, 0.5f, -2.4f, 2.4f, slider);
                t.lf.drawMenuBackground (g, size.first, size.second, false);
                t.lf.fillTextEditorBackground (g, size.first, size.second, editor);
                t.lf.drawGroupComponentOutline (g, size.first, size.second, {}, juce::Justification::left, group);
            });
            EXPECT_FALSE (anyPainted (image)) << size.first << " x " << size.second;
        }
    }
}
