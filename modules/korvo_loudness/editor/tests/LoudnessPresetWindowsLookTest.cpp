/*
 * Builds one processor in a dark theme and one in a light theme, each with its preset browser over
 * a themed background and its preset manager window, then snapshots both windows and checks that
 * they draw real content. Distinct-colour counts show that list rows, details, the category header
 * and the reset button carry text rather than flat fills. Sampled pixels show the manager's
 * alternating and selected rows, and a brightness spread shows the selected name's contrast.
 * Screenshots of both themes side by side are written only when KORVO_SCREENSHOT_DIR names a
 * folder.
 */
#include "KorvoBareXServer.h"
#include "KorvoTestHome.h"
#include "ScriptedPresetChooser.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Runs the message loop for the given time, so queued repaints and layout changes are done before
// anything is snapshotted.
void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

/** The preset browser open over a GUI-sized area of its theme's background, and the preset
    manager's window, for one processor in one theme. */
struct PresetWindows
{
    // The theme's colours are set from the parameters before its look and feel is fetched and
    // applied, so the browser is drawn in this theme. The browser is added hidden and shown only
    // by showBrowser once its panel bounds are set. The hover point's y is 36 * 4 + 10 = 154.
    explicit PresetWindows (bool dark)
    {
        auto& engine = processor.getLoudness();
        engine.setPreferDark (dark);
        chooser.refillChoices (false);
        chooser.presets.setSelectedId (3, juce::dontSendNotification);

        auto& theme = engine.getTheme();
        theme.setColoursFromParameters (engine, dark);   // as an open editor does
        auto& lookAndFeel = theme.getLookAndFeel (1);
        area.setSize (760, 470);
        area.setOpaque (true);
        area.addAndMakeVisible (background);
        background.setBounds (area.getLocalBounds());
        background.colour = theme.getBackgroundColour();
        area.addChildComponent (browser);
        browser.setBounds (area.getLocalBounds());
        theme.applyLookAndFeel (&browser, lookAndFeel, 1, lookAndFeel.changeCounter);
        browser.setPanelBounds ({ 40, 40, 680, 400 });
        browser.showBrowser();
        browser.hoverAt ({ 20, 36 * 4 + 10 });

        // The holder is made only after the theme is coloured, and row 1 is selected so the test
        // can compare a selected row with the plain row 0.
        holder = std::make_unique<LoudnessPresetManagerHolder> (processor, chooser, &theme, LoudnessPresetManager::MODE_PRESETS);
        holder->getManager().getEntryList()->selectRow (1);
    }

    struct Fill : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    };

    juce::Image browserImage() { return area.createComponentSnapshot (area.getLocalBounds(), false); }
    juce::Image managerImage() { return holder->createComponentSnapshot (holder->getLocalBounds(), false); }

    // Members are initialised in declaration order, and chooser and browser both take
    // processor.getLoudness(), so processor has to stay declared first.
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    ScriptedPresetChooser chooser { processor.getLoudness() };
    juce::Component area;
    Fill background;
    LoudnessPresetBrowser browser { chooser, processor.getLoudness() };
    std::unique_ptr<LoudnessPresetManagerHolder> holder;
};

// The rectangle is clipped to the image first, so a rectangle partly outside it reads no pixel out
// of range, and an empty intersection gives 0. A flat fill counts 1, while antialiased text adds
// many shades.
size_t colourCount (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<uint32_t> colours;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

// Does nothing when the variable is unset or empty. The old file is deleted first because a
// juce::FileOutputStream on an existing file writes at its end.
void save (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KORVO_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Canvas width is the sum of both widths and its height the larger height, cleared first, so two
// 760 x 470 snapshots give 1520 x 470.
juce::Image sideBySide (const juce::Image& left, const juce::Image& right)
{
    juce::Image both (juce::Image::RGB, left.getWidth() + right.getWidth(), std::max (left.getHeight(), right.getHeight()), true);
    juce::Graphics g (both);
    g.drawImageAt (left, 0, 0);
    g.drawImageAt (right, left.getWidth(), 0);
    return both;
}
} // namespace

TEST (PresetWindowsLook, BrowserAndManagerDrawTheirContentInBothThemes)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";
    KorvoTestHome home;

    // Both sets of windows are built before the single pump, so one wait lets both repaint. The
    // brightness checks confirm that the two themes really differ.
    PresetWindows dark (true), light (false);
    pump (200);
    EXPECT_LT (dark.processor.getLoudness().getTheme().getBackgroundColour().getBrightness(), 0.5f);
    EXPECT_GE (light.processor.getLoudness().getTheme().getBackgroundColour().getBrightness(), 0.5f);

    juce::Image browsers[2], managers[2];
    int i = 0;
    // i runs 0 for dark and 1 for light, indexing browsers and managers in step with the trace
    // label.
    for (auto* windows : { &dark, &light })
    {
        SCOPED_TRACE (i == 0 ? "dark" : "light");
        auto& browser = windows->browser;
        browsers[i] = windows->browserImage();
        managers[i] = windows->managerImage();

        // Rows, details and header controls draw text, not flat fills.
        const auto list = browser.getItemList().getBounds();
        // The first 36 pixels of the item list cover its top row. The reset button is small, so it
        // needs only more than 4 colours.
        EXPECT_GT (colourCount (browsers[i], list.withHeight (36)), 8u);
        EXPECT_GT (colourCount (browsers[i], browser.getDetailsArea()), 8u);
        EXPECT_GT (colourCount (browsers[i], browser.getCategoryList().getBounds().withHeight (24)), 8u);
        EXPECT_GT (colourCount (browsers[i], browser.getFullResetButton().getBounds()), 4u);

        // The manager's rows alternate their background; the selected one is inverted.
        auto* entries = windows->holder->getManager().getEntryList();
        // The entry list can sit deep inside the holder, so its offset in the holder's snapshot is
        // taken as the difference of screen positions.
        const auto origin = entries->getScreenPosition() - windows->holder->getScreenPosition();
        // Samples near the row's right edge, away from the name at its left, and 2 pixels below
        // the row's top.
        const auto pixel = [&] (int row) { return managers[i].getPixelAt (origin.x + entries->getWidth() - 20, origin.y + row * entries->getRowHeight() + 2); };
        EXPECT_NE (pixel (0).getARGB(), pixel (1).getARGB());   // row 1 is selected
        EXPECT_NE (pixel (2).getARGB(), pixel (3).getARGB());

        // The selected row's name stands out from its fill in both themes.
        float darkest = 1.0f, brightest = 0.0f;
        // Scans the first 198 columns of row 1, the selected row. A brightness spread above 0.5
        // means the name is drawn well apart from its fill.
        for (int x = origin.x + 2; x < origin.x + 200; ++x)
            for (int y = origin.y + entries->getRowHeight(); y < origin.y + 2 * entries->getRowHeight(); ++y)
            {
                const auto brightness = managers[i].getPixelAt (x, y).getBrightness();
                darkest = std::min (darkest, brightness);
                brightest = std::max (brightest, brightness);
            }
        EXPECT_GT (brightest - darkest, 0.5f);
        ++i;
    }

    save (sideBySide (browsers[0], browsers[1]), "preset-browser.png");
    save (sideBySide (managers[0], managers[1]), "preset-manager.png");
}
