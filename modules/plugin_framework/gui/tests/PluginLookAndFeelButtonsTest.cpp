/*
 * Checks PluginLookAndFeel's button drawing by rendering into images with the shared test helpers
 * and comparing pixels or whole images. Buttons are styled through boolean component properties
 * such as "themed", "comboBoxLike", "segmented" and "subpage", which makeButton sets. The tests
 * fix which style wins, when the dark theme keeps the LookAndFeel_V4 drawing, and which text,
 * toggle or override makes a leveler button active. They also cover the sub-page mark on short
 * buttons, disabled toggled buttons, tiny buttons and unthemed text. Themed(light) supplies the
 * look-and-feel and theme for light or dark mode.
 */
#include "PluginLookAndFeelTestSupport.h"

using namespace LookAndFeelTest;

namespace
{
// Every listed property is set to true. The default 90 x 26 matches the render size used where a
// test compares against a direct draw.
std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, std::initializer_list<const char*> properties,
                                              int w = 90, int h = 26)
{
    auto button = std::make_unique<juce::TextButton> (text);
    for (const auto* p : properties)
        button->getProperties().set (p, true);
    button->setSize (w, h);
    return button;
}

// Renders only the background, at the button's own size, in the button's buttonColourId, so it can
// be compared with other renders of that size.
juce::Image background (PluginLookAndFeel& lf, juce::Button& button, bool over = false, bool down = false)
{
    return render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                   { lf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), over, down); });
}
} // namespace

TEST (PluginLookAndFeelButtons, UnthemedDarkButtonIsTheV4Button)
{
    Themed t (false);
    // Hover, press, disabled and connected edges each change the V4 shape or colour, so each gets
    // its own case.
    const struct { bool over, down, enabled; int edges; } cases[] = {
        { false, false, true, 0 }, { true, false, true, 0 }, { false, true, true, 0 },
        { false, false, false, 0 }, { false, false, true, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnBottom },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "over " << c.over << ", down " << c.down << ", enabled " << c.enabled << ", edges " << c.edges);
        // Style flags without "themed" must not take the dark look-and-feel off the V4 path.
        auto button = makeButton ("Open", { "comboBoxLike", "segmented" });
        button->setEnabled (c.enabled);
        button->setConnectedEdges (c.edges);
        const auto colour = button->findColour (juce::TextButton::buttonColourId);
        const auto v4 = render (90, 26, [&] (juce::Graphics& g)
                                { t.lf.juce::LookAndFeel_V4::drawButtonBackground (g, *button, colour, c.over, c.down); });
        EXPECT_TRUE (sameImages (background (t.lf, *button, c.over, c.down), v4));
    }

    // In the light theme the program draws every button itself.
    Themed light (true);
    auto button = makeButton ("Open", {});
    // The centre pixel of a plain light button is the widget colour, so the light theme does not
    // use the V4 drawing.
    EXPECT_EQ (background (light.lf, *button).getPixelAt (45, 13), light.lf.widgetColour);
}

TEST (PluginLookAndFeelButtons, ComboBoxLikeWinsOverTheOtherStylesOfThemedButtons)
{
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);
        // All the other style flags, plus toggling and a connected edge, are set so that any of
        // them taking precedence would change the image.
        auto button = makeButton ("Pick", { "themed", "comboBoxLike", "segmented", "subpage", "levelerLimiterMode" });
        button->setClickingTogglesState (true);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft);
        // Reference image: a combo box body over the full 90 x 26 in the look-and-feel's combo
        // background colour.
        const auto body = render (90, 26, [&] (juce::Graphics& g)
                                  { t.lf.drawComboBoxBody (g, t.lf.findColour (juce::ComboBox::backgroundColourId), true, false,
                                                           false, false, { 0, 0, 90, 26 }); });
        EXPECT_TRUE (sameImages (background (t.lf, *button), body));
    }
}

TEST (PluginLookAndFeelButtons, LevelerActivityFromTextToggleAndOverride)
{
    // Rows give the text, the mode property, toggle settings, an optional override and the
    // expected isLevelerButtonActive result. Texts like bypass, off, none, disabled and empty are
    // inactive whatever their case or surrounding spaces. A toggleable button follows its toggle
    // state instead of its text. An override counts only when it belongs to the button's mode, as
    // the last two rows show.
    const struct { const char* text; const char* mode; bool toggleable, on; const char* overrideName; int overrideValue; bool active; } cases[] = {
        { " bypass ", "levelerContourMode", false, false, nullptr, 0, false },
        { "OFF", "levelerContourMode", false, false, nullptr, 0, false },
        { "None", "levelerContourMode", false, false, nullptr, 0, false },
        { "Disabled", "levelerContourMode", false, false, nullptr, 0, false },
        { "", "levelerContourMode", false, false, nullptr, 0, false },
        { "On", "levelerContourMode", false, false, nullptr, 0, true },
        { "Outer", "levelerContourMode", false, false, nullptr, 0, true },
        { "On", "levelerContourMode", true, false, nullptr, 0, false },      // toggleable: its state
        { "Off", "levelerContourMode", true, true, nullptr, 0, true },
        { "off", "levelerLimiterMode", false, false, "levelerLimiterActive", 1, true },
        { "On", "levelerLimiterMode", true, true, "levelerLimiterActive", 0, false },
        { "off", "levelerCompensationAction", false, false, "levelerCompensationActionActive", 1, true },
        { "off", "levelerContourMode", false, false, "levelerLimiterActive", 1, false }, // not its override
        { "off", "levelerLimiterMode", false, false, "levelerCompensationActionActive", 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "'" << c.text << "' " << c.mode << (c.toggleable ? " toggleable" : "")
                                         << (c.overrideName != nullptr ? c.overrideName : ""));
        juce::TextButton button (c.text);
        button.getProperties().set (c.mode, true);
        button.setClickingTogglesState (c.toggleable);
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.overrideName != nullptr)
            button.getProperties().set (c.overrideName, c.overrideValue != 0);
        EXPECT_EQ (PluginLookAndFeel::isLevelerButtonActive (button), c.active);
    }
}

TEST (PluginLookAndFeelButtons, SubPageMarkOfAShortButtonHasNoHeight)
{
    // The light sub-page mark is the only blue part of a light button at rest: on a button lower
    // than 8 pixels it would get a negative height and paint above its own top.
    Themed t (true);
    // Counts clearly visible pixels whose blue exceeds red by more than 40. Faint antialiased
    // pixels with alpha of 40 or less are ignored.
    const auto bluePixels = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += p.getAlpha() > 40 && (int) p.getBlue() - (int) p.getRed() > 40;
            }
        return n;
    };
    for (const auto back : { false, true })
    {
        SCOPED_TRACE (back ? "back" : "forward");
        // 6 pixels is below the 8-pixel limit in the note above; 30 leaves room for the mark.
        auto shortButton = makeButton ("", { "themed", "subpage" }, 60, 6);
        auto tallButton = makeButton ("", { "themed", "subpage" }, 60, 30);
        shortButton->getProperties().set ("subpageBack", back);
        tallButton->getProperties().set ("subpageBack", back);
        EXPECT_EQ (bluePixels (background (t.lf, *shortButton)), 0);
        // More than 10 blue pixels on the tall button shows the counter does find the mark, so the
        // zero for the short button means something.
        EXPECT_GT (bluePixels (background (t.lf, *tallButton)), 10);
    }

}

TEST (PluginLookAndFeelButtons, DisabledToggledDarkButtonIsDimmedWithoutMarks)
{
    Themed t (false);
    auto button = makeButton ("On", { "themed" });
    button->setClickingTogglesState (true);
    button->setToggleState (true, juce::dontSendNotification);
    const auto enabledImage = background (t.lf, *button);
    button->setEnabled (false);
    const auto disabledImage = background (t.lf, *button);

    // The body is the text colour at 0.55 alpha.
    EXPECT_NEAR (disabledImage.getPixelAt (45, 12).getAlpha(), 140, 2);
    // The toggle mark, a bar in the (dark grey) accent along the bottom of the light body, only
    // on the enabled button.
    const auto brightness = [] (const juce::Image& image, int y) { return image.getPixelAt (45, y).getBrightness(); };
    // Enabled: row 23, near the bottom of 26, is darker than row 12 by more than 0.2 of
    // brightness, which is the mark.
    EXPECT_LT (brightness (enabledImage, 23), brightness (enabledImage, 12) - 0.2f);
    // Disabled: the bottom and middle rows agree within 0.15, so no mark is drawn.
    EXPECT_NEAR (brightness (disabledImage, 23), brightness (disabledImage, 12), 0.15f);
}

TEST (PluginLookAndFeelButtons, TinyButtonsPaintNothing)
{
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (modeName (light));
        Themed t (light);
        for (const auto* style : { "themed", "segmented", "levelerLimiterMode" })
        {
            // Each style is combined with "themed" at 1 x 1, and no pixel may change.
            auto button = makeButton ("X", { "themed", style }, 1, 1);
            EXPECT_FALSE (anyPainted (background (t.lf, *button))) << style;
        }
    }
}

TEST (PluginLookAndFeelButtons, UnthemedTextStaysOnOneLine)
{
    Themed t (false);
    // The text is far wider than 80 pixels, with height for several lines. It must still not wrap.
    auto button = makeButton ("WWWWWWWW WWWWWWWW WWWWWWWW", {}, 80, 60);
    const auto image = render (80, 60, [&] (juce::Graphics& g) { t.lf.drawButtonText (g, *button, false, false); });
    // One centred line: nothing in the top and bottom thirds.
    EXPECT_FALSE (anyPainted (image, { 0, 0, 80, 20 }));
    EXPECT_FALSE (anyPainted (image, { 0, 40, 80, 20 }));
    EXPECT_TRUE (anyPainted (image, { 0, 20, 80, 20 }));
}
