#include "PluginLookAndFeelTestSupport.h"

using namespace LookAndFeelTest;

namespace
{
/** A slider with a 90 x 22 text box, as the editor's widgets make them. */
std::unique_ptr<juce::Slider> makeSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition box, int w, int h,
                                          const char* property = nullptr)
{
    auto slider = std::make_unique<juce::Slider> (style, box);
    slider->setTextBoxStyle (box, false, 90, 22);
    if (property != nullptr)
        slider->getProperties().set (property, true);
    slider->setSize (w, h);
    return slider;
}
} // namespace

TEST (PluginLookAndFeelSliders, LayoutByStyleAndProperty)
{
    Themed t (true);
    using S = juce::Slider;
    using R = juce::Rectangle<int>;

    // Expected: JUCE's V2 layout (the V4 thumb radius 12 indents the slider), then the widths of
    // the text box (90, or 40 condensed) and the 8-pixel thumb room on each side. A condensed box
    // on the right leaves no gap: the slider ends 20 pixels before the box, as it starts 20 pixels
    // after a box on the left.
    const struct { const char* name; S::SliderStyle style; S::TextEntryBoxPosition box; int w, h; const char* property; R slider, text; } cases[] = {
        { "text box left", S::LinearHorizontal, S::TextBoxLeft, 300, 28, nullptr, { 110, 0, 170, 28 }, { 0, 3, 90, 22 } },
        { "text box right", S::LinearHorizontal, S::TextBoxRight, 300, 28, nullptr, { 20, 0, 170, 28 }, { 210, 3, 90, 22 } },
        { "condensed left", S::LinearHorizontal, S::TextBoxLeft, 300, 28, "condensed", { 60, 0, 220, 28 }, { 0, 3, 40, 22 } },
        { "condensed right", S::LinearHorizontal, S::TextBoxRight, 300, 28, "condensed", { 20, 0, 220, 28 }, { 260, 3, 40, 22 } },
        { "text box only", S::LinearHorizontal, S::TextBoxLeft, 300, 28, "textboxOnly", { 0, 0, 0, 0 }, { 0, 0, 300, 28 } },
        { "two-value", S::TwoValueHorizontal, S::NoTextBox, 300, 28, nullptr, { 8, 0, 276, 28 }, { 0, 0, 90, 22 } },
        { "vertical", S::LinearVertical, S::TextBoxBelow, 90, 200, nullptr, { 0, 10, 90, 154 }, { 0, 178, 90, 22 } },
        { "two-value vertical", S::TwoValueVertical, S::TextBoxBelow, 90, 200, nullptr, { 0, 12, 90, 154 }, { 0, 178, 90, 22 } },
        { "rotary keeps V2", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 110, nullptr, { 0, 0, 90, 88 }, { 0, 88, 90, 22 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto slider = makeSlider (c.style, c.box, c.w, c.h, c.property);
        const auto layout = t.lf.getSliderLayout (*slider);
        EXPECT_EQ (layout.sliderBounds, c.slider);
        EXPECT_EQ (layout.textBoxBounds, c.text);
    }
}

TEST (PluginLookAndFeelSliders, ABoxOfAnotherWidthKeepsItsPlaceAndTheSliderItsBounds)
{
    Themed t (true);
    using S = juce::Slider;
    using R = juce::Rectangle<int>;

    // JUCE's default text box, 80 x 20: V2 puts it at the side and the slider beside it, 12
    // pixels of thumb room in. The box takes its own size where it is (a box on the right stays
    // inside the slider); the slider keeps V2's bounds less 8 pixels on each side, or grows 50
    // pixels towards a condensed box.
    const struct { const char* name; S::TextEntryBoxPosition box; const char* property; R slider, text; } cases[] = {
        { "left", S::TextBoxLeft, nullptr, { 100, 0, 180, 28 }, { 0, 4, 90, 22 } },
        { "right", S::TextBoxRight, nullptr, { 20, 0, 180, 28 }, { 210, 4, 90, 22 } },
        { "condensed left", S::TextBoxLeft, "condensed", { 50, 0, 230, 28 }, { 0, 4, 40, 22 } },
        { "condensed right", S::TextBoxRight, "condensed", { 20, 0, 230, 28 }, { 260, 4, 40, 22 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto slider = makeSlider (S::LinearHorizontal, c.box, 300, 28, c.property);
        slider->setTextBoxStyle (c.box, false, 80, 20);
        const auto layout = t.lf.getSliderLayout (*slider);
        EXPECT_EQ (layout.sliderBounds, c.slider);
        EXPECT_EQ (layout.textBoxBounds, c.text);
    }
}

TEST (PluginLookAndFeelSliders, TooSmallSlidersGetEmptyBounds)
{
    Themed t (true);
    const struct { juce::Slider::SliderStyle style; int w, h; bool empty; } cases[] = {
        { juce::Slider::LinearHorizontal, 80, 28, true },   { juce::Slider::LinearHorizontal, 81, 28, false },
        { juce::Slider::TwoValueHorizontal, 80, 28, true }, { juce::Slider::LinearVertical, 40, 24, true },
        { juce::Slider::LinearVertical, 40, 25, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << (int) c.style << ", " << c.w << " x " << c.h);
        for (const auto* property : { (const char*) nullptr, "condensed" })
        {
            auto slider = makeSlider (c.style, juce::Slider::NoTextBox, c.w, c.h, property);
            EXPECT_EQ (t.lf.getSliderLayout (*slider).sliderBounds.isEmpty(), c.empty);
        }
    }
}

TEST (PluginLookAndFeelSliders, TextBoxIsThemedAndCentred)
{
    Themed t (false);
    auto slider = makeSlider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 300, 28);
    slider->setLookAndFeel (&t.lf);

    std::unique_ptr<juce::Label> box (t.lf.createSliderTextBox (*slider));
    EXPECT_TRUE (static_cast<bool> (box->getProperties()["themed"]));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (box->getFont(), t.theme.getFont (13.0f));
    EXPECT_EQ (&box->getLookAndFeel(), &t.lf);
    EXPECT_EQ (box->findColour (juce::TextEditor::highlightColourId), t.lf.findColour (juce::TextEditor::highlightColourId));
    slider->setLookAndFeel (nullptr);
}

TEST (PluginLookAndFeelSliders, LightFillTakesTheColourOfTheStyle)
{
    // Style 1 fills with the emphasis colour (the source colour darkened by 0.08), the others
    // with their own theme colour (light theme colours of the support header).
    const struct { int style; juce::uint32 fill; } cases[] = {
        { 0, 0xFF2E7BD6 }, { 1, 0xFF2A71C6 }, { 2, 0xFF3FA34D }, { 3, 0xFF4A3B2C } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << c.style);
        Themed t (true, c.style);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setSize (220, 20);
        const auto image = render (220, 20, [&] (juce::Graphics& g)
                                   { t.lf.drawLinearSlider (g, 10, 0, 200, 20, 150, 10, 210, juce::Slider::LinearHorizontal, slider); });
        // The 4-pixel track spans rows 8 to 11; the value reaches from 10 to the thumb at 146.
        EXPECT_EQ (image.getPixelAt (60, 10).getARGB(), c.fill);
        EXPECT_NE (image.getPixelAt (180, 10).getARGB(), c.fill);
    }
}

TEST (PluginLookAndFeelSliders, DarkFillLeansToTheAccentOfTheStyle)
{
    // Dark colours: style 0's accent is the blue source, style 1's the grey normal colour.
    for (const auto style : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "style " << style);
        Themed t (false, style);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setSize (240, 28);
        const auto image = render (240, 28, [&] (juce::Graphics& g)
                                   { t.lf.drawLinearSlider (g, 20, 0, 200, 28, 160, 20, 220, juce::Slider::LinearHorizontal, slider); });
        const auto fill = image.getPixelAt (80, 14);
        const auto empty = image.getPixelAt (200, 14);
        const auto blueShift = (int) fill.getBlue() - (int) fill.getRed();
        if (style == 0)
            EXPECT_GT (blueShift, 30);
        else
            EXPECT_LT (std::abs (blueShift), 8);
        // The value fill stands out from the empty track.
        EXPECT_GT (fill.getBrightness(), empty.getBrightness() + 0.15f);
    }
}

TEST (PluginLookAndFeelSliders, NarrowHorizontalSliderDrawsOnlyInTheLightTheme)
{
    for (const bool light : { true, false })
    {
        Themed t (light);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setSize (60, 28);
        for (const int width : { 20, 21 })
        {
            SCOPED_TRACE (testing::Message() << modeName (light) << ", width " << width);
            const auto image = render (60, 28, [&] (juce::Graphics& g)
                                       { t.lf.drawLinearSlider (g, 20, 0, width, 28, 30, 20, 20 + (float) width,
                                                                juce::Slider::LinearHorizontal, slider); });
            EXPECT_EQ (anyPainted (image), light || width > 20);
        }
    }
}

TEST (PluginLookAndFeelSliders, MinRelativeFillsFromTheRangeStart)
{
    // A -10..10 slider at 5: JUCE passes the position of 0 as the minimum; "minRelative" fills
    // from the left end of the range instead.
    Themed t (true);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (-10.0, 10.0);
    slider.setSize (220, 20);
    const auto start = slider.getPositionOfValue (-10.0);
    const auto zero = slider.getPositionOfValue (0.0);
    const auto at = slider.getPositionOfValue (5.0);
    ASSERT_LT (start + 20, zero);

    const auto probe = juce::roundToInt ((start + zero) / 2);
    for (const bool minRelative : { false, true })
    {
        SCOPED_TRACE (minRelative ? "minRelative" : "from zero");
        slider.getProperties().set ("minRelative", minRelative);
        const auto image = render (220, 20, [&] (juce::Graphics& g)
                                   { t.lf.drawLinearSlider (g, 0, 0, 220, 20, at, zero, zero, juce::Slider::LinearHorizontal, slider); });
        EXPECT_EQ (image.getPixelAt (probe, 10) == t.lf.emphasisColour, minRelative);
        EXPECT_EQ (image.getPixelAt (juce::roundToInt ((zero + at) / 2) - 3, 10), t.lf.emphasisColour);
    }
}

TEST (PluginLookAndFeelSliders, BipolarRotaryMarksZero)
{
    // A -10..10 knob at 0: only the zero tick shows above the centre; at the minimum there is no tick.
    Themed t (true);
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (100, 100);
    const auto start = -2.4f, end = 2.4f;
    const auto drawAt = [&] (double minimum)
    {
        slider.setRange (minimum, 10.0);
        const auto p = (float) slider.valueToProportionOfLength (0.0);
        return render (100, 100, [&] (juce::Graphics& g) { t.lf.drawRotarySlider (g, 0, 0, 100, 100, p, start, end, slider); });
    };
    // Knob square (6, 6, 88, 88), R 44, arc thickness 4.84, arc radius 41.08: the tick runs from
    // y 6.5 to 11.3 straight above the centre (50, 50).
    const auto bipolar = drawAt (-10.0);
    const auto unipolar = drawAt (0.0);
    EXPECT_GT (bipolar.getPixelAt (50, 9).getAlpha(), unipolar.getPixelAt (50, 9).getAlpha() + 40);
    EXPECT_GT (unipolar.getPixelAt (50, 9).getAlpha(), 0); // the background arc
}
