/*
 * Tests PluginTheme. It covers how four parameter colours become base and effective colours, and
 * how dark mode derives a palette. It checks how one PluginLookAndFeel per style is made and how
 * palette changes reach components that carry its style and change-counter properties, and on
 * which thread. It also covers the cached fonts and the texture slots, with their software images,
 * per-OpenGL-context copies, versions and invalidation. Tests that need a display skip without
 * one, and their OpenGL steps run inside gl.run, which the tests treat as the context's thread.
 */
#include "util/PluginEmbeddedData.h"
#include "gui/PluginLookAndFeel.h"
#include "params/PluginParams.h"
#include "gui/PluginTheme.h"
#include "KorvoTestGL.h"
#include "PluginTestDisplay.h"
#include "PluginTestPixels.h"
#include "settings/PluginUserOptions.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Unlike the support header's helper, this one passes the dark flag through, so a palette can be
// loaded straight into dark mode.
void setThemeColours (PluginTheme& theme, const std::array<uint32_t, 4>& rgb, bool dark)
{
    PluginParams params;
    params.setThemeColours (rgb);
    theme.setColoursFromParameters (params, dark);
}

/** Counts the notifications a component gets from applyLookAndFeel. */
struct CountingComponent : juce::Component
{
    // Tests compare these counts before and after a call rather than relying on absolute values.
    int colourChanges = 0;
    int lookAndFeelChanges = 0;
    void colourChanged() override { ++colourChanges; }
    void lookAndFeelChanged() override { ++lookAndFeelChanges; }
};


juce::String hex (juce::Colour c)
{
    // Eight upper-case hex digits of the ARGB value, padded with zeros, so a failure prints the
    // full colour with its alpha; transparent black prints as 00000000.
    return juce::String::toHexString ((int) c.getARGB()).toUpperCase().paddedLeft ('0', 8);
}
} // namespace

TEST (PluginTheme, NewThemeIsTransparentBlackWithStaleTextures)
{
    PluginTheme theme;
    for (int i = 0; i < 4; ++i)
    {
        // Until parameters arrive, base and effective colours are 0, which is transparent black.
        // Every texture slot is marked for a forced reload, with version 0 and no image.
        EXPECT_EQ (theme.getColour (i).getARGB(), 0u);
        EXPECT_EQ (theme.getBaseColour (i).getARGB(), 0u);
        EXPECT_EQ (theme.getTextureName (i), "<force>");
        EXPECT_EQ (theme.getTextureVersion (i), 0u);
        EXPECT_TRUE (theme.getTexture (i, false).isNull());
    }
}

TEST (PluginTheme, BackgroundColourIsHalfwayToWhiteOnlyWhenLight)
{
    // Each expected background moves every channel halfway to 255 and rounds down: 0xC0 gives (192
    // + 255) / 2 = 223, or 0xDF, and 0x00 gives 127, or 0x7F. 0x808080 is lightened while 0x7F7F7F
    // and 0x204060 are kept, so for greys the cut lies between channel values 127 and 128.
    const struct { uint32_t normal, background; } cases[] = {
        { 0xFFFFFF, 0xFFFFFFFF }, { 0x808080, 0xFFBFBFBF }, { 0x7F7F7F, 0xFF7F7F7F },
        { 0x204060, 0xFF204060 }, { 0xC08000, 0xFFDFBF7F },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.normal).toStdString());
        PluginTheme theme;
        setThemeColours (theme, { 0xFF0000, c.normal, 0x00FF00, 0x0000FF }, false);
        EXPECT_EQ (hex (theme.getBackgroundColour()), hex (juce::Colour (c.background)));
    }
}

TEST (PluginTheme, ColourParametersAreTruncatedToOpaqueChannels)
{
    // The values are truncated, not rounded: 127.5 gives 127 and 0.99 gives 0.
    const struct { float value; int channel; } cases[] = { { 255.9f, 255 }, { 127.5f, 127 }, { 0.99f, 0 }, { 64.0f, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        PluginParams params;
        // Twelve floats starting at the source red parameter, three channels for each of four
        // colours, all set to 10 first.
        for (uint32_t i = 0; i < 12; ++i)
            params.setFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + i, 10.0f, 0);
        params.setFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + 4, c.value, 0); // normal green
        PluginTheme theme;
        theme.setColoursFromParameters (params, false);
        // The normal colour's green comes back truncated and fully opaque, and with dark mode off
        // the effective colour equals the base one.
        EXPECT_EQ (theme.getBaseColour (1).getGreen(), c.channel);
        EXPECT_EQ (theme.getBaseColour (1).getAlpha(), 255);
        EXPECT_EQ (theme.getColour (1), theme.getBaseColour (1));
    }
}

TEST (PluginTheme, ColourGettersTreatUnknownIndexesAsNormal)
{
    PluginTheme theme;
    setThemeColours (theme, { 0x112233, 0x445566, 0x778899, 0xAABBCC }, false);
    EXPECT_EQ (hex (theme.getColour (0)), "FF112233");
    EXPECT_EQ (hex (theme.getColour (2)), "FF778899");
    EXPECT_EQ (hex (theme.getColour (3)), "FFAABBCC");
    // Index 1 and every index outside 0 to 3, negatives included, return the normal colour from
    // both getters.
    for (const int index : { 1, -1, 4, 99 })
    {
        EXPECT_EQ (hex (theme.getColour (index)), "FF445566");
        EXPECT_EQ (hex (theme.getBaseColour (index)), "FF445566");
    }
    const auto effective = theme.getEffectiveColours();
    EXPECT_EQ (hex (effective[3]), "FFAABBCC");
}

TEST (PluginTheme, DarkModeDerivesColoursFromTheSourceHue)
{
    // Expected values: Python colorsys (HSV hue of the source, HLS to RGB, rounded).
    const struct { uint32_t source; std::array<uint32_t, 4> dark; } cases[] = {
        { 0x3366CC, { 0xFF396FDA, 0xFF1A1B1B, 0xFF909DB7, 0xFFA5AAB6 } },
        { 0x808080, { 0xFFDA3939, 0xFF1B1A1A, 0xFFB79090, 0xFFB6A5A5 } }, // grey: hue 0
    };
    for (const auto& c : cases)
    {
        PluginTheme theme;
        // The normal colour 0xF0F0F0 is light, so dark mode derives new effective colours from the
        // source hue, while the base source colour keeps the input value with full alpha.
        setThemeColours (theme, { c.source, 0xF0F0F0, 0x00AA00, 0x202020 }, true);
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (hex (theme.getColour (i)), hex (juce::Colour (c.dark[(size_t) i])));
        }
        EXPECT_EQ (hex (theme.getBaseColour (0)), hex (juce::Colour (c.source).withAlpha ((juce::uint8) 255)));

        // After leaving dark mode, colour 0 equals its base again, with no further call needed.
        theme.setDarkMode (false);
        EXPECT_EQ (hex (theme.getColour (0)), hex (theme.getBaseColour (0)));
    }
}

TEST (PluginTheme, DarkModeKeepsAnAlreadyDarkTheme)
{
    PluginTheme theme;
    // HSL lightness of the normal colour (0x70 + 0x00) / 2 / 255 is below 0.5.
    setThemeColours (theme, { 0x3366CC, 0x700000, 0x00AA00, 0xEEEEEE }, true);
    // Every effective colour equals its base, so dark mode left this palette unchanged.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (theme.getColour (i), theme.getBaseColour (i));
}

TEST (PluginTheme, ADarkModeChangeReachesEveryOpenWindowOfTheTheme)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    // A document window (as the standalone window, title bar included) drawn with the theme's
    // style 1, a dialog drawn with the default look-and-feel (the theme's style 3, as the
    // standalone program sets it), and a window of another look-and-feel.
    struct Window : juce::DocumentWindow
    {
        Window() : juce::DocumentWindow ("Window", juce::Colours::grey, juce::DocumentWindow::allButtons)
        {
            // A non-native title bar makes the look-and-feel draw the title bar, so the title bar
            // is part of the change.
            setUsingNativeTitleBar (false);
            combo.addItem ("Item", 1);
            combo.setSelectedId (1);
            setContentNonOwned (&combo, false);
            setBounds (10, 10, 200, 80);
            setVisible (true);
        }
        void lookAndFeelChanged() override
        {
            juce::DocumentWindow::lookAndFeelChanged();
            ++changes;
        }
        juce::Colour comboTextColour() const
        {
            // Reads the colour of the combo box's first child, taken to be its text label, and
            // returns a default colour when that child is not a Label.
            const auto* label = dynamic_cast<const juce::Label*> (combo.getChildComponent (0));
            return label != nullptr ? label->findColour (juce::Label::textColourId) : juce::Colour();
        }
        juce::ComboBox combo;
        int changes = 0;
    };

    PluginTheme theme;
    setThemeColours (theme, { 0x3366CC, 0xF0F0F0, 0x00AA00, 0x202020 }, false);
    // The dialog has no look-and-feel of its own, so it draws with this default.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme.getLookAndFeel (3));
    juce::LookAndFeel_V4 foreign;

    Window main, dialog, other;
    main.setLookAndFeel (&theme.getLookAndFeel (1));
    other.setLookAndFeel (&foreign);
    // Captured in light mode, before any change.
    const auto lightText = main.comboTextColour();

    const auto changesOf = [&] { return std::array<int, 3> { main.changes, dialog.changes, other.changes }; };
    const auto before = changesOf();

    // From the message thread: at once.
    theme.setDarkMode (true);
    const auto darkText = theme.getLookAndFeel (1).findColour (juce::ComboBox::textColourId);
    // The two modes must give different combo text colours, or the checks below would prove
    // nothing.
    ASSERT_NE (darkText, lightText);
    EXPECT_EQ (main.comboTextColour(), darkText);
    EXPECT_EQ (dialog.comboTextColour(), theme.getLookAndFeel (3).findColour (juce::ComboBox::textColourId));
    auto after = changesOf();
    EXPECT_GT (after[0], before[0]);
    EXPECT_GT (after[1], before[1]);
    // The window with a foreign look-and-feel gets no notification.
    EXPECT_EQ (after[2], before[2]);

    // From another thread: once the message thread has run the update.
    std::thread ([&] { theme.setDarkMode (false); }).join();
    // Joining ensures the change has been made; the 50 ms dispatch then lets the posted update
    // reach the windows.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (main.comboTextColour(), lightText);
    EXPECT_GT (changesOf()[0], after[0]);

    main.setLookAndFeel (nullptr);
    other.setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (PluginTheme, CommittedColoursBecomeBaseColoursAndParameters)
{
    PluginTheme theme;
    PluginParams params;
    params.setThemeColours ({ 0x3366CC, 0xF0F0F0, 0x00AA00, 0x202020 });
    // Starting in dark mode, the effective source colour derived from 0x3366CC is 0xFF396FDA, the
    // same value the dark-mode test expects.
    theme.setColoursFromParameters (params, true);
    auto& lookAndFeel = theme.getLookAndFeel (2); // its accent is the colour changed here
    const auto counter = lookAndFeel.changeCounter;

    theme.setColour (2, juce::Colour (0xFF123456));
    // Committing turns the effective colours into base colours and parameters: slot 2's channels
    // 0x12, 0x34 and 0x56 go to parameters 6 to 8, and the dark source's red 0x39 goes to
    // parameter 0.
    theme.commitColoursToParameters (params);

    EXPECT_EQ (hex (theme.getBaseColour (2)), "FF123456");
    EXPECT_EQ (hex (theme.getBaseColour (0)), "FF396FDA"); // the dark source colour, now the base
    EXPECT_EQ (params.getFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + 6), (float) 0x12);
    EXPECT_EQ (params.getFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + 7), (float) 0x34);
    EXPECT_EQ (params.getFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + 8), (float) 0x56);
    EXPECT_EQ (params.getFloat ((uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + 0), (float) 0x39);
    // Style 2's palette changed, so its counter moved.
    EXPECT_GT (lookAndFeel.changeCounter, counter);
}

TEST (PluginTheme, LookAndFeelIsMadeOnceWithOnePaletteUpdate)
{
    PluginTheme theme;
    auto& first = theme.getLookAndFeel (2);
    auto& second = theme.getLookAndFeel (2);
    EXPECT_EQ (&first, &second);
    // Creating the look-and-feel counts as its first palette update.
    EXPECT_EQ (first.changeCounter, 1);
    EXPECT_EQ (first.styleIndex, 2);
    EXPECT_NE (&theme.getLookAndFeel (1), &first);

    theme.setColour (2, juce::Colour (0xFF123456));
    EXPECT_EQ (first.changeCounter, 2);
    // Setting the same colour again is no change, so the counter stays at 2.
    theme.setColour (2, juce::Colour (0xFF123456));
    EXPECT_EQ (first.changeCounter, 2);
}

TEST (PluginTheme, DestructionResetsTheDesktopDefaultItOwned)
{
    {
        PluginTheme theme;
        juce::LookAndFeel::setDefaultLookAndFeel (&theme.getLookAndFeel (3));
    }
    // A theme that owned the desktop default clears it when destroyed, so the default is no longer
    // any PluginLookAndFeel.
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel (&other);
    {
        PluginTheme theme;
        theme.getLookAndFeel (3);
    }
    // A default set by someone else is left as it was.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (PluginTheme, LookAndFeelsMadeFromManyThreadsAreOne)
{
    PluginTheme theme;
    std::vector<PluginLookAndFeel*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&theme, &seen, t] { seen[t] = &theme.getLookAndFeel (3); theme.getFont (13.0f); });
    for (auto& thread : threads)
        thread.join();

    for (auto* lookAndFeel : seen)
        EXPECT_EQ (lookAndFeel, &theme.getLookAndFeel (3));
    // A counter of 1 shows that one look-and-feel was created and updated once, despite the race.
    EXPECT_EQ (theme.getLookAndFeel (3).changeCounter, 1);
}

TEST (PluginTheme, ColourChangesOffTheMessageThreadReachPalettesOnTheMessageThread)
{
    PluginTheme theme;
    setThemeColours (theme, { 0x3366CC, 0xF0F0F0, 0x00AA00, 0x202020 }, false);
    auto& lookAndFeel = theme.getLookAndFeel (0);
    const auto counterBefore = lookAndFeel.changeCounter;

    std::thread automation ([&theme] { setThemeColours (theme, { 0xCC3366, 0xF0F0F0, 0x00AA00, 0x202020 }, false); });
    automation.join();

    // The colours changed at once; the palette waits for the message thread.
    EXPECT_EQ (hex (theme.getColour (0)), "FFCC3366");
    EXPECT_EQ (hex (lookAndFeel.sourceColour), "FF3366CC");
    EXPECT_EQ (lookAndFeel.changeCounter, counterBefore);

    // Running the message loop delivers the deferred update, and the counter moves exactly one
    // step.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (hex (lookAndFeel.sourceColour), "FFCC3366");
    EXPECT_EQ (lookAndFeel.changeCounter, counterBefore + 1);
}

TEST (PluginTheme, ThemesWithoutLookAndFeelsLiveAndDieOffTheMessageThread)
{
    // An engine's own theme on a worker thread, changed and destroyed there while the message
    // thread runs: nothing may reach the message thread, which would call into a dying theme.
    std::atomic<bool> done { false };
    std::thread worker ([&done]
    {
        // Fifty short-lived themes, each with a different source colour, so every call is a real
        // change.
        for (uint32_t i = 0; i < 50; ++i)
        {
            PluginTheme theme;
            setThemeColours (theme, { 0xCC3300 + i, 0xF0F0F0, 0x00AA00, 0x202020 }, false);
        }
        done = true;
    });
    // The message loop runs in 5 ms slices while the worker is busy, so anything a theme posted
    // would be handled while themes are being destroyed.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();

    // A look-and-feel made after a change elsewhere starts from the changed colours.
    PluginTheme theme;
    std::thread ([&theme] { setThemeColours (theme, { 0xCC3366, 0xF0F0F0, 0x00AA00, 0x202020 }, false); }).join();
    // Made on this thread after a change on another thread, with no message loop run in between.
    EXPECT_EQ (hex (theme.getLookAndFeel (0).sourceColour), "FFCC3366");
}

TEST (PluginTheme, ApplyLookAndFeelNotifiesOnlyOnChange)
{
    PluginTheme theme;
    setThemeColours (theme, { 0x3366CC, 0xF0F0F0, 0x00AA00, 0x202020 }, false);
    auto& lookAndFeel = theme.getLookAndFeel (1);
    CountingComponent component;

    // Sets the look-and-feel and stores the style key and the counter as component properties,
    // which later calls compare against.
    theme.applyLookAndFeel (&component, lookAndFeel, 1, lookAndFeel.changeCounter);
    EXPECT_EQ (&component.getLookAndFeel(), &lookAndFeel);
    EXPECT_EQ ((int) component.getProperties()["lookAndFeelKey"], 1);
    EXPECT_EQ ((int) component.getProperties()["lookAndFeelChangeCounter"], lookAndFeel.changeCounter);
    const auto lookAndFeelChanges = component.lookAndFeelChanges;
    const auto colourChanges = component.colourChanges;
    EXPECT_GE (lookAndFeelChanges, 1);

    // Same look-and-feel, same counter: nothing.
    theme.applyLookAndFeel (&component, lookAndFeel, 1, lookAndFeel.changeCounter);
    EXPECT_EQ (component.colourChanges, colourChanges);
    EXPECT_EQ (component.lookAndFeelChanges, lookAndFeelChanges);

    // A palette update: a colour change, no new look-and-feel.
    theme.setDarkMode (true);
    theme.applyLookAndFeel (&component, lookAndFeel, 1, lookAndFeel.changeCounter);
    // A new counter with the same look-and-feel gives exactly one colourChanged and no
    // lookAndFeelChanged.
    EXPECT_EQ (component.colourChanges, colourChanges + 1);
    EXPECT_EQ (component.lookAndFeelChanges, lookAndFeelChanges);
    EXPECT_EQ ((int) component.getProperties()["lookAndFeelChangeCounter"], lookAndFeel.changeCounter);

    // A null component is accepted.
    theme.applyLookAndFeel (nullptr, lookAndFeel, 1, 0);
    component.setLookAndFeel (nullptr);
}

// A palette change re-colours the text boxes of sliders and combo boxes where they stand: made
// again, each would post a message of its own, and a host loading themed programs without pause
// would flood the message loop with them.
TEST (PluginTheme, PaletteChangeRecoloursTextBoxesWithoutMakingThemAgain)
{
    PluginTheme theme;
    juce::Component window;
    // The style key is set by hand, and reapplyLookAndFeel reads it to pick style 1.
    window.getProperties().set ("lookAndFeelKey", 1);
    theme.reapplyLookAndFeel (&window);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    juce::ComboBox comboBox;
    // Added after the window has its look-and-feel, so the children inherit it.
    window.addAndMakeVisible (slider);
    window.addAndMakeVisible (comboBox);
    // Returns the owner's first Label child, which is the text box of a slider or a combo box.
    const auto textBox = [] (juce::Component& owner) -> juce::Label*
    {
        for (auto* child : owner.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };
    // Watched: a box made again may well take the address of the one it replaces.
    const juce::Component::SafePointer<juce::Label> sliderBox (textBox (slider));
    const juce::Component::SafePointer<juce::Label> comboBoxText (textBox (comboBox));
    ASSERT_NE (sliderBox, nullptr);
    ASSERT_NE (comboBoxText, nullptr);

    // Changing a colour and then reapplying is the palette change under test.
    theme.setColour (PluginTheme::COLOUR_OUTPUT, juce::Colour (0xFF12C456));
    theme.reapplyLookAndFeel (&window);
    ASSERT_NE (sliderBox, nullptr);
    ASSERT_NE (comboBoxText, nullptr);
    // The same Label objects are still the children: they were recoloured, not replaced.
    EXPECT_EQ (textBox (slider), sliderBox.getComponent());
    EXPECT_EQ (textBox (comboBox), comboBoxText.getComponent());
    const auto text = theme.getLookAndFeel (1).textColour;
    // The text colours of each box's label and editor follow their owner's text colour, and the
    // combo box's colour is the look-and-feel's textColour.
    for (const int id : { (int) juce::Label::textColourId, (int) juce::TextEditor::textColourId })
    {
        EXPECT_EQ (sliderBox->findColour (id), slider.findColour (juce::Slider::textBoxTextColourId));
        EXPECT_EQ (comboBoxText->findColour (id), comboBox.findColour (juce::ComboBox::textColourId));
    }
    EXPECT_EQ (comboBoxText->findColour (juce::Label::textColourId), text);
    EXPECT_EQ (sliderBox->findColour (juce::TextEditor::highlightColourId), theme.getLookAndFeel (1).findColour (juce::TextEditor::highlightColourId));

    window.removeAllChildren();
    window.setLookAndFeel (nullptr);
}

TEST (PluginTheme, ReapplyUsesTheStoredStyle)
{
    PluginTheme theme;
    CountingComponent component;
    // Style 2 is chosen through the property alone.
    component.getProperties().set ("lookAndFeelKey", 2);
    theme.reapplyLookAndFeel (&component);
    EXPECT_EQ (&component.getLookAndFeel(), &theme.getLookAndFeel (2));
    EXPECT_EQ ((int) component.getProperties()["lookAndFeelChangeCounter"], theme.getLookAndFeel (2).changeCounter);

    const auto changes = component.lookAndFeelChanges;
    theme.reapplyLookAndFeel (&component);
    // Unlike applyLookAndFeel with an unchanged counter, a second reapply notifies again.
    EXPECT_EQ (component.lookAndFeelChanges, changes + 1);

    CountingComponent unstyled;
    theme.reapplyLookAndFeel (&unstyled);
    // With no stored key, style 0 is used.
    EXPECT_EQ (&unstyled.getLookAndFeel(), &theme.getLookAndFeel (0));

    component.setLookAndFeel (nullptr);
    unstyled.setLookAndFeel (nullptr);
}

TEST (PluginTheme, RefreshedEditorsRecolourTheirExistingText)
{
    PluginTheme theme;
    setThemeColours (theme, { 0x3366CC, 0xF0F0F0, 0x00AA00, 0x000000 }, false); // light: black text

    juce::Component dialog;
    dialog.setSize (200, 40);
    juce::TextEditor editor;
    dialog.addAndMakeVisible (editor);
    editor.setBounds (0, 0, 200, 40);
    // Square, so that every pixel of the snapshot is the editor's own (a rounded editor leaves
    // transparent corners, which read as black).
    editor.getProperties().set ("flat", true);
    editor.setFont (juce::Font (30.0f));
    editor.setText ("MMMM"); // typed under the default look-and-feel: light text

    auto& lookAndFeel = theme.getLookAndFeel (1);
    // Applying the look-and-feel alone leaves the text already entered light, as darkestBefore
    // shows.
    theme.applyLookAndFeel (&dialog, lookAndFeel, 1, lookAndFeel.changeCounter);
    const auto darkestBefore = darkestBrightness (editor);

    // Recolours the existing text of the editors under the dialog to the current text colour,
    // black in this palette.
    PluginTheme::refreshAlertWindowEditors (&dialog);
    EXPECT_LT (darkestBrightness (editor), 0.2f);
    EXPECT_GT (darkestBefore, 0.5f);
    // The colour stays the look-and-feel's: it was not pinned on the editor.
    EXPECT_FALSE (editor.isColourSpecified (juce::TextEditor::textColourId));
    dialog.setLookAndFeel (nullptr);
}

TEST (PluginTheme, FontsComeFromTheCacheWithTheirHeights)
{
    PluginTheme theme;
    const auto text = theme.getFont (13.0f);
    // Text and bold fonts come out 2 points below the requested height and the icon font 2 above:
    // 13 gives 11 and 15, and the secondary font at 20 gives 18. 13.5 gives 11.5, not 13.5 x 11 /
    // 13, so the text font's change is an offset, not a scale.
    EXPECT_FLOAT_EQ (text.getHeightInPoints(), 11.0f);
    EXPECT_EQ (text.getTypefaceName(), "IBM Plex Mono");
    // A repeated request returns the cached typeface.
    EXPECT_EQ (theme.getFont (13.0f).getTypefacePtr(), text.getTypefacePtr());
    // Another size is its own cache entry; on one thread it shares the typeface.
    EXPECT_FLOAT_EQ (theme.getFont (13.5f).getHeightInPoints(), 11.5f);

    const auto icon = theme.getIconFont (13.0f);
    EXPECT_FLOAT_EQ (icon.getHeightInPoints(), 15.0f);
    EXPECT_EQ (icon.getTypefaceName(), "Material Icons");

    const auto secondary = theme.getSecondaryFont (20.0f);
    EXPECT_FLOAT_EQ (secondary.getHeightInPoints(), 18.0f);
    EXPECT_EQ (secondary.getTypefaceName(), "IBM Plex Mono");

    // The bold face of table headers is the text face's own bold weight, not a synthesised one.
    const auto bold = theme.getBoldFont (13.0f);
    EXPECT_FLOAT_EQ (bold.getHeightInPoints(), 11.0f);
    EXPECT_EQ (bold.getTypefaceName(), "IBM Plex Mono");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (theme.getBoldFont (13.0f).getTypefacePtr(), bold.getTypefacePtr());
}

TEST (PluginTheme, TexturesLoadWithoutAnOpenGLContext)
{
    PluginTheme theme;
    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::PANEL_TEXTURE);

    // With no file name, the embedded data is decoded, here into a 1024 x 576 RGB image, and the
    // slot's version becomes 1; true means the slot was loaded.
    EXPECT_TRUE (theme.loadTexture (PluginTheme::TEXTURE_PANEL, {}, 576, blob.data, blob.size));
    const auto image = theme.getTexture (PluginTheme::TEXTURE_PANEL, false);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 576);
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (theme.getTextureName (PluginTheme::TEXTURE_PANEL), "");
    EXPECT_EQ (theme.getTextureVersion (PluginTheme::TEXTURE_PANEL), 1u);

    // Same request: nothing to do. No context: no copy to hand out.
    EXPECT_FALSE (theme.loadTexture (PluginTheme::TEXTURE_PANEL, {}, 576, blob.data, blob.size));
    EXPECT_TRUE (theme.getTexture (PluginTheme::TEXTURE_PANEL, true).isNull());
    EXPECT_TRUE (theme.findContextTexture (PluginTheme::TEXTURE_PANEL, nullptr).isNull());

    // Without a context, invalidation marks every slot for reloading.
    theme.invalidateTextures();
    for (int slot = 0; slot < PluginTheme::TEXTURE_COUNT; ++slot)
        EXPECT_EQ (theme.getTextureName (slot), "<force>");
    // Invalidation raised the version from 1 to 2, and the reload raises it to 3.
    EXPECT_EQ (theme.getTextureVersion (PluginTheme::TEXTURE_PANEL), 2u);
    EXPECT_TRUE (theme.loadTexture (PluginTheme::TEXTURE_PANEL, {}, 576, blob.data, blob.size));
    EXPECT_EQ (theme.getTextureVersion (PluginTheme::TEXTURE_PANEL), 3u);
}

TEST (PluginTheme, UpdateThemeTexturesNeedsAContextAndTakesNoOptionsLock)
{
    PluginTheme theme;
    // The caller holds the (non-recursive) options lock, as the editor's frame preparation does.
    const auto options = lockPluginUserOptions();
    options->backgroundExternal = false;
    // The call must return false here without loading anything and without taking again the lock
    // the caller already holds; taking it again would block rather than fail.
    EXPECT_FALSE (updateThemeTextures (theme, *options));
    for (int slot = 0; slot < PluginTheme::TEXTURE_COUNT; ++slot)
    {
        EXPECT_EQ (theme.getTextureName (slot), "<force>");
        EXPECT_TRUE (theme.getTexture (slot, false).isNull());
    }
}


TEST (PluginTheme, ContextCopiesFollowSlotsAndInvalidation)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    PluginTheme theme;
    PluginUserOptions options;
    KorvoTestGLWindow gl;

    // Runs updateThemeTextures on the context's thread; true means something was loaded.
    const auto update = [&] { bool loaded = false; EXPECT_TRUE (gl.run ([&] { loaded = updateThemeTextures (theme, options); })); return loaded; };
    // Asks for the context copy from the context's thread, where such a copy can exist.
    const auto copyIsValid = [&] (int slot) { bool valid = false; gl.run ([&] { valid = theme.getTexture (slot, true).isValid(); }); return valid; };

    ASSERT_TRUE (update());
    EXPECT_FALSE (update());
    // Expected texture heights by slot index.
    const int heights[] = { 1024, 576, 1024, 1024 };
    for (int slot = 0; slot < PluginTheme::TEXTURE_COUNT; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (theme.getTextureName (slot), "");
        EXPECT_EQ (theme.getTextureVersion (slot), 1u);
        EXPECT_TRUE (copyIsValid (slot));
        EXPECT_EQ (theme.findContextTexture (slot, &gl.context).getHeight(), heights[slot]);
        EXPECT_EQ (theme.getTexture (slot, false).getHeight(), heights[slot]);
        // The message thread has no current context, so it gets no copy.
        EXPECT_TRUE (theme.getTexture (slot, true).isNull());
    }

    // On the OpenGL thread, invalidation drops only that context's copies.
    ASSERT_TRUE (gl.run ([&] { theme.invalidateTextures(); }));
    // The copy is gone while the version stays at 1, and the next update makes a new copy.
    EXPECT_FALSE (copyIsValid (0));
    EXPECT_EQ (theme.getTextureVersion (0), 1u);
    EXPECT_TRUE (update());
    EXPECT_TRUE (copyIsValid (0));

    // Without a context, every slot reloads once.
    theme.invalidateTextures();
    // Invalidated from this thread, which has no context, every slot is marked and the context
    // copy is dropped as well; the reload then takes each version from 2 to 3.
    EXPECT_TRUE (theme.findContextTexture (1, &gl.context).isNull());
    EXPECT_TRUE (update());
    EXPECT_FALSE (update());
    for (int slot = 0; slot < PluginTheme::TEXTURE_COUNT; ++slot)
        EXPECT_EQ (theme.getTextureVersion (slot), 3u);

    // A switched option reloads exactly its slot.
    options.panelExternal = true;
    // A file that does not exist still changes the requested name, so slot 1 reloads to version 4
    // while slot 0 stays at 3.
    options.panelFilename = "/nonexistent/panel.png";
    EXPECT_TRUE (update());
    EXPECT_EQ (theme.getTextureName (1), "/nonexistent/panel.png");
    EXPECT_EQ (theme.getTextureVersion (1), 4u);
    EXPECT_EQ (theme.getTextureVersion (0), 3u);
    EXPECT_FALSE (update());

    // With the context's copy at hand the fill draws, in a dark theme only.
    const auto fillAlpha = [&]
    {
        int alpha = -1;
        gl.run ([&]
        {
            juce::Image target (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
            {
                juce::Graphics g (target);
                // Not rotated, opacity 1, shape 0, covering the area; the alpha of the centre
                // pixel tells whether anything was drawn.
                theme.fillWithTexture (g, { 0, 0, 40, 40 }, false, 1.0f, PluginTheme::TEXTURE_BACKGROUND, 0, true);
            }
            alpha = target.getPixelAt (20, 20).getAlpha();
        });
        return alpha;
    };
    setThemeColours (theme, { 0x3366CC, 0x101010, 0x00AA00, 0xE0E0E0 }, false);
    // A dark normal colour draws the texture fully opaque, and a light one draws nothing.
    EXPECT_EQ (fillAlpha(), 255);
    setThemeColours (theme, { 0x3366CC, 0xF0F0F0, 0x00AA00, 0x202020 }, false);
    EXPECT_EQ (fillAlpha(), 0);
}

TEST (PluginTheme, CopiesOfSlotsNotAskedForAreMadeWhenAFillFirstNeedsThem)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    PluginUserOptions options;
    KorvoTestGLWindow gl;
    PluginTheme all, panelOnly;
    for (auto* theme : { &all, &panelOnly })
        setThemeColours (*theme, { 0x3366CC, 0x101010, 0x00AA00, 0xE0E0E0 }, false);

    bool loaded = false;
    ASSERT_TRUE (gl.run ([&]
    {
        updateThemeTextures (all, options);
        // The mask limits the context copies made now to the panel slot, while the software images
        // of all slots still load.
        loaded = updateThemeTextures (panelOnly, options, 1u << PluginTheme::TEXTURE_PANEL);
    }));
    EXPECT_TRUE (loaded);
    for (int slot = 0; slot < PluginTheme::TEXTURE_COUNT; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (panelOnly.getTextureVersion (slot), 1u);
        EXPECT_TRUE (panelOnly.getTexture (slot, false).isValid());
        EXPECT_EQ (panelOnly.findContextTexture (slot, &gl.context).isValid(), slot == PluginTheme::TEXTURE_PANEL);
    }

    // On the context's thread a fill with a slot that has no copy yet makes it, and draws what it
    // draws with every copy made up front.
    const auto fill = [&] (PluginTheme& theme, int slot)
    {
        juce::Image target (juce::Image::ARGB, 96, 64, true, juce::SoftwareImageType());
        gl.run ([&]
        {
            juce::Graphics g (target);
            // Opacity 0.8 inside a rounded rectangle, so blending and the shape's edge are part of
            // what must match.
            theme.fillWithTexture (g, { 0, 0, 96, 64 }, false, 0.8f, slot, PluginTheme::SHAPE_ROUNDED_RECTANGLE, true);
        });
        return target;
    };
    for (const auto slot : { PluginTheme::TEXTURE_BACKGROUND, PluginTheme::TEXTURE_SLIDER })
    {
        SCOPED_TRACE (slot);
        const auto expected = fill (all, slot);
        const auto drawn = fill (panelOnly, slot);
        int differences = 0, opaque = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
            {
                differences += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                opaque += expected.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
        // A non-empty expected image keeps two blank images from passing as equal.
        EXPECT_GT (opaque, 0);
        EXPECT_EQ (differences, 0);
        EXPECT_TRUE (panelOnly.findContextTexture (slot, &gl.context).isValid());
    }
    // The meter slot was never filled, so it still has no copy.
    EXPECT_FALSE (panelOnly.findContextTexture (PluginTheme::TEXTURE_METER, &gl.context).isValid());
    // The context copies are released on the context's thread before the themes are destroyed.
    gl.run ([&] { all.invalidateTextures(); panelOnly.invalidateTextures(); });
}

TEST (PluginTheme, ImagesDecodedAheadAreDecodedOnceAndTheContextCopiesHoldTheirPixels)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    PluginTheme theme;
    PluginUserOptions options;
    KorvoTestGLWindow gl;

    // The OpenGL thread asks while the worker may still be decoding: it waits for the slot in
    // hand and decodes nothing again.
    decodeThemeTexturesAhead (theme, options);
    ASSERT_TRUE (gl.run ([&] { updateThemeTextures (theme, options); }));

    const struct { int slot; int height; PluginEmbeddedId image; } slots[] = {
        { PluginTheme::TEXTURE_BACKGROUND, 1024, PluginEmbeddedId::BACKGROUND_TEXTURE },
        { PluginTheme::TEXTURE_PANEL, 576, PluginEmbeddedId::PANEL_TEXTURE },
        { PluginTheme::TEXTURE_METER, 1024, PluginEmbeddedId::METER_TEXTURE },
        { PluginTheme::TEXTURE_SLIDER, 1024, PluginEmbeddedId::SLIDER_TEXTURE },
    };
    for (const auto& s : slots)
    {
        SCOPED_TRACE (s.slot);
        // Version 1 shows that each slot was decoded once, although both the worker and the OpenGL
        // thread asked for it.
        EXPECT_EQ (theme.getTextureVersion (s.slot), 1u);

        // The embedded image at its own size in the top-left corner of a transparent image.
        const auto blob = getPluginEmbeddedData (s.image);
        const auto embedded = juce::ImageFileFormat::loadFrom (blob.data, blob.size);
        ASSERT_TRUE (embedded.isValid());
        juce::Image expected (juce::Image::ARGB, 1024, s.height, true, juce::SoftwareImageType());
        // Only the overlap of the embedded image and the 1024-wide slot is copied, and the rest
        // stays transparent.
        for (int y = 0; y < juce::jmin (s.height, embedded.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (1024, embedded.getWidth()); ++x)
                expected.setPixelAt (x, y, embedded.getPixelAt (x, y));

        juce::Image copy;
        // Converted to a software image so that its pixels can be read.
        ASSERT_TRUE (gl.run ([&] { copy = juce::SoftwareImageType().convert (theme.findContextTexture (s.slot, &gl.context)); }));
        ASSERT_TRUE (copy.isValid());
        const auto widgets = theme.getTexture (s.slot, false);
        ASSERT_EQ (copy.getBounds(), expected.getBounds());
        ASSERT_EQ (widgets.getBounds(), expected.getBounds());

        int copyDifferences = 0, widgetDifferences = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < 1024; ++x)
            {
                const auto want = expected.getPixelAt (x, y);
                copyDifferences += copy.getPixelAt (x, y) != want ? 1 : 0;
                // The widgets' image keeps no alpha: black where nothing was drawn.
                widgetDifferences += widgets.getPixelAt (x, y) != (want.getAlpha() == 0 ? juce::Colours::black : want) ? 1 : 0;
            }
        EXPECT_EQ (copyDifferences, 0);
        EXPECT_EQ (widgetDifferences, 0);
    }
    gl.run ([&] { theme.invalidateTextures(); });
}

TEST (PluginTheme, TextureFromAMissingFileFallsBackToTheEmbeddedImage)
{
    PluginTheme theme;
    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::METER_TEXTURE);
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-texture.png");

    // A missing file with embedded data still loads, from the data.
    EXPECT_TRUE (theme.loadTexture (PluginTheme::TEXTURE_METER, missing.getFullPathName(), 1024, blob.data, blob.size));
    const auto fromFallback = theme.getTexture (PluginTheme::TEXTURE_METER, false);
    // The slot records the file that was asked for, not the fallback.
    EXPECT_EQ (theme.getTextureName (PluginTheme::TEXTURE_METER), missing.getFullPathName());

    PluginTheme reference;
    reference.loadTexture (PluginTheme::TEXTURE_METER, {}, 1024, blob.data, blob.size);
    const auto embedded = reference.getTexture (PluginTheme::TEXTURE_METER, false);
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (511, 300), juce::Point<int> (1023, 1023) })
        EXPECT_EQ (fromFallback.getPixelAt (p.x, p.y), embedded.getPixelAt (p.x, p.y));

    // Neither file nor data: a cleared image, still counted as loaded.
    EXPECT_TRUE (theme.loadTexture (PluginTheme::TEXTURE_SLIDER, missing.getFullPathName(), 1024, nullptr, 0));
    // The cleared image reads back as opaque black at its centre.
    EXPECT_EQ (theme.getTexture (PluginTheme::TEXTURE_SLIDER, false).getPixelAt (500, 500), juce::Colour (0xFF000000));
}

TEST (PluginTheme, FillWithTextureDrawsNothingWithoutAContextCopyUnlessSoftwareTexturesAreAskedFor)
{
    PluginTheme theme;
    setThemeColours (theme, { 0x3366CC, 0x101010, 0x00AA00, 0xE0E0E0 }, false);
    const auto blob = getPluginEmbeddedData (PluginEmbeddedId::BACKGROUND_TEXTURE);
    theme.loadTexture (PluginTheme::TEXTURE_BACKGROUND, {}, 1024, blob.data, blob.size);

    const auto fill = [&theme]
    {
        juce::Image target (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (target);
        theme.fillWithTexture (g, { 0, 0, 40, 40 }, false, 1.0f, PluginTheme::TEXTURE_BACKGROUND, 0, true);
        return target;
    };
    // The palette is dark and the texture is loaded, but with no context copy the fill draws
    // nothing.
    EXPECT_EQ (fill().getPixelAt (20, 20).getAlpha(), 0);

    // The OpenGL editor's widgets, painted on the message thread, draw the software image.
    {
        // Within this scope fills use the software image instead, and the end of the scope
        // restores the usual behaviour.
        const PluginTheme::ScopedSoftwareTextures softwareTextures;
        EXPECT_EQ (fill().getPixelAt (20, 20).getAlpha(), 0xff);
    }
    EXPECT_EQ (fill().getPixelAt (20, 20).getAlpha(), 0);
}

TEST (PluginTheme, FillWithTexturePlacesTheImageAndShape)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    // A texture of four quadrants: red, green / blue, white.
    juce::TemporaryFile png (".png");
    {
        // A 2 x 2 image with one pixel per quadrant, enlarged when it covers the area.
        juce::Image quadrants (juce::Image::RGB, 2, 2, false);
        quadrants.setPixelAt (0, 0, juce::Colours::red);
        quadrants.setPixelAt (1, 0, juce::Colour (0xFF00FF00));
        quadrants.setPixelAt (0, 1, juce::Colours::blue);
        quadrants.setPixelAt (1, 1, juce::Colours::white);
        juce::FileOutputStream out (png.getFile());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (quadrants, out));
    }

    PluginTheme theme;
    // A dark normal colour, because fills draw nothing in a light theme.
    setThemeColours (theme, { 0x3366CC, 0x101010, 0x00AA00, 0xE0E0E0 }, false);
    KorvoTestGLWindow gl;

    // R, G, B, W: which quadrant colour a pixel shows; '-' nothing drawn.
    const auto quadrantOf = [] (juce::Colour c)
    {
        // White is tested before the single channels because a white pixel would also pass each of
        // them.
        if (c.getAlpha() < 128) return '-';
        if (c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200) return 'W';
        if (c.getRed() > 200) return 'R';
        if (c.getGreen() > 200) return 'G';
        return c.getBlue() > 200 ? 'B' : '?';
    };

    const struct { bool rotated, cover; int shape; const char* expected; } cases[] = {
        // Pixels (10, 10), (30, 10), (10, 30), (30, 30) of a 40 x 40 area, then its corners (0, 0) and (3, 3).
        { false, true, PluginTheme::SHAPE_RECTANGLE, "RGBWRR" },
        { true, true, PluginTheme::SHAPE_RECTANGLE, "WBGRWW" },  // half a turn
        { false, false, PluginTheme::SHAPE_RECTANGLE, "RRRRRR" }, // own size: the red quadrant's corner
        { true, false, PluginTheme::SHAPE_RECTANGLE, "WWWWWW" },
        { false, true, PluginTheme::SHAPE_ROUNDED_RECTANGLE, "RGBW-R" },
        { false, true, 7, "RGBW-R" },                             // unknown shapes are rounded rectangles
        { false, true, PluginTheme::SHAPE_ELLIPSE, "RGBW--" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rotated " << c.rotated << ", cover " << c.cover << ", shape " << c.shape);
        std::string seen;
        ASSERT_TRUE (gl.run ([&]
        {
            // No embedded data, so the slot comes from the PNG alone; it is loaded on the
            // context's thread before each fill.
            theme.loadTexture (PluginTheme::TEXTURE_BACKGROUND, png.getFile().getFullPathName(), 1024, nullptr, 0);
            juce::Image target (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
            {
                juce::Graphics g (target);
                theme.fillWithTexture (g, { 0, 0, 40, 40 }, c.rotated, 1.0f, PluginTheme::TEXTURE_BACKGROUND, c.shape, c.cover);
            }
            for (const auto& p : { juce::Point<int> (10, 10), { 30, 10 }, { 10, 30 }, { 30, 30 }, { 0, 0 }, { 3, 3 } })
                seen += quadrantOf (target.getPixelAt (p.x, p.y));
        }));
        EXPECT_EQ (seen, c.expected);
    }
}
