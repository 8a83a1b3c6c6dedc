/*
 * Shows two editors' widgets side by side, one in a dark theme and one in a light theme, and
 * checks that each widget draws more than a flat fill. The fixture's processor and editor are
 * prepared dark, and a second processor made by the test gets its own editor, prepared light.
 * GalleryPanel moves a fixed set of each editor's sliders, combo boxes, toggles, range sliders and
 * buttons into labelled rows on a panel painted with that editor's theme background. Both panels
 * go into one desktop window, each widget's snapshot is checked, and the whole window is written
 * as a PNG that is kept only when KORVO_SCREENSHOT_DIR names a folder.
 */
#include "LoudnessEditorFixture.h"

#include "PluginTestDisplay.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"

#include <set>

namespace
{
/** One editor's widgets, moved into rows on a panel of its theme's background. */
class GalleryPanel : public juce::Component
{
public:
    // The panel holds raw pointers to widgets owned by the editor's GUI, and adding them here
    // reparents them, so that GUI must outlive the panel.
    GalleryPanel (LoudnessGuiStandard& gui, PluginTheme& themeToUse) : theme (themeToUse)
    {
        auto& panelLook = theme.getLookAndFeel (1);
        theme.applyLookAndFeel (this, panelLook, 1, panelLook.changeCounter);

        auto& parameterWidgets = gui.components;
        auto& ranges = gui.ranges;
        // Each lookup returns the editor's own widget for a parameter index, so addRow moves the
        // live widget itself.
        const auto slider = [&parameterWidgets] (int index) -> juce::Component* { return parameterWidgets.sliders[(size_t) index].get(); };
        const auto combo = [&parameterWidgets] (int index) -> juce::Component* { return parameterWidgets.comboBoxes[(size_t) index].get(); };
        const auto toggle = [&parameterWidgets] (int index) -> juce::Component* { return parameterWidgets.toggles[(size_t) index].get(); };

        // Widths are in pixels. In this row x starts at 160, the first 90-wide slider ends at 250,
        // and the next one starts at 258.
        addRow ("Rotary and vertical", 112, { { slider (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), 90 }, { slider (PLUGIN_PARAM_FLOAT_DRY_WET), 90 },
                                              { slider (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2), 110 },
                                              { slider (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2), 70 },
                                              { slider (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS), 70 } });
        addRow ("Linear", 22, { { slider (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 250 }, { slider (PLUGIN_PARAM_FLOAT_SOURCE_R), 200 } });
        addRow ("Text box only", 22, { { slider (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), 100 }, { slider (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), 100 } });
        addRow ("Choices", 22, { { combo (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 130 }, { combo (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), 130 },
                                 { combo (PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2), 200 } });
        // A width of 0 keeps each toggle at the width it already has.
        addRow ("Switches", 22, { { toggle (PLUGIN_PARAM_BOOL_MILK_MODE), 0 }, { toggle (PLUGIN_PARAM_BOOL_BAR_MODE), 0 },
                                  { toggle (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD), 0 }, { toggle (PLUGIN_PARAM_BOOL_DELTA_FIELD), 0 } });
        addRow ("Ranges", 22, { { ranges.getSlider (LoudnessGuiRanges::LOUDNESS), 230 }, { ranges.getSlider (LoudnessGuiRanges::SOURCE_LUFS), 120 },
                                { ranges.getSlider (LoudnessGuiRanges::TARGET_LUFS), 120 } });
        addRow ("Presets and scale", 22, { { gui.getRangeComboBox (2), 180 }, { &gui.getScaleComboBox(), 150 },
                                           { &gui.getDiscardButton(), 80 }, { &gui.getApplyButton(), 80 } });

        // y has passed every row by now: 10, plus 122 for the 112-high row, plus 32 for each of
        // the six 22-high rows, gives 324, so the panel is 680 by 332.
        setSize (680, y + 8);
    }

    void paint (juce::Graphics& g) override { g.fillAll (theme.getBackgroundColour()); }

    // Kept in the order the rows added them, for the test to check one by one.
    std::vector<juce::Component*> widgets;

private:
    struct Item
    {
        juce::Component* component;
        int width;   // 0: as made
    };

    // A 150-wide label goes at x 8, then the items from x 160 left to right with 8 px gaps, all as
    // tall as the row. y then moves down by the row height plus 10.
    void addRow (const char* title, int height, std::initializer_list<Item> items)
    {
        auto label = std::make_unique<juce::Label> (title, title);
        label->setFont (theme.getFont (13.0f));
        label->setColour (juce::Label::textColourId, theme.getColour (PluginTheme::COLOUR_OUTPUT));
        label->setBounds (8, y, 150, 22);
        addAndMakeVisible (*label);
        labels.push_back (std::move (label));

        auto x = 160;
        for (const auto& item : items)
        {
            addAndMakeVisible (item.component);
            item.component->setBounds (x, y, item.width > 0 ? item.width : item.component->getWidth(), height);
            // Reads the right edge after setBounds, so the gap follows whichever width was chosen.
            x = item.component->getRight() + 8;
            widgets.push_back (item.component);
        }
        y += height + 10;
    }

    PluginTheme& theme;
    std::vector<std::unique_ptr<juce::Label>> labels;
    // Top of the next row, shared by addRow and the constructor's final setSize, so every row must
    // be added before setSize.
    int y = 10;
};

/** Distinct colours in a component's own rendering. */
size_t colourCount (juce::Component& component)
{
    // Children are left out of the snapshot, so only the component's own painting is counted.
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
    std::set<uint32_t> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

/** A second editor of its own processor, in the other theme. */
struct WidgetGallery : LoudnessEditorFixture
{
    // Source 0 is the source the engine's parameter callbacks react to. These non-default values
    // make the combo boxes, toggles and sliders show a chosen state rather than their defaults.
    void prepare (LoudnessAudioProcessor& target, LoudnessAudioProcessorEditor& targetEditor, bool dark)
    {
        auto& loudness = target.getLoudness();
        loudness.setPreferDark (dark);
        loudness.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 5, 0);
        loudness.setInt (PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 1, 0);
        loudness.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);
        loudness.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, true, 0);
        loudness.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 6.0f, 0);
        loudness.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -120.0f, 0);
        pump (100);

        // An edited setting lights Apply and Discard up.
        auto* standardGui = targetEditor.getGui()->getStandard();
        // Synchronous notification makes the edit take effect before the panels are built.
        standardGui->components.sliders[PLUGIN_PARAM_FLOAT_BLOCK_SIZE]->setValue (1024.0, juce::sendNotificationSync);
    }
};
} // namespace

TEST_F (WidgetGallery, EveryWidgetKindDrawsInBothThemes)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    LoudnessAudioProcessor lightProcessor ("KorvoTestbench");
    // This editor is reset at the end, after the inner block has destroyed the panels that hold
    // its widgets.
    std::unique_ptr<LoudnessAudioProcessorEditor> lightEditor (dynamic_cast<LoudnessAudioProcessorEditor*> (lightProcessor.createEditor()));
    prepare (*processor, *editor, true);
    prepare (lightProcessor, *lightEditor, false);

    {
        juce::Component window;
        GalleryPanel dark (*standard, engine().getTheme());
        GalleryPanel light (*lightEditor->getGui()->getStandard(), lightProcessor.getLoudness().getTheme());
        window.setSize (dark.getWidth() + light.getWidth(), std::max (dark.getHeight(), light.getHeight()));
        window.addAndMakeVisible (dark);
        window.addAndMakeVisible (light);
        // The light panel sits to the right of the dark one, which is why the window is as wide as
        // both together.
        light.setTopLeftPosition (dark.getWidth(), 0);
        window.addToDesktop (0);
        window.setVisible (true);
        pump (200);

        EXPECT_LT (engine().getTheme().getBackgroundColour().getBrightness(), 0.5f);
        EXPECT_GE (lightProcessor.getLoudness().getTheme().getBackgroundColour().getBrightness(), 0.5f);

        // Every widget draws more than a flat fill, in both themes.
        for (auto* panel : { &dark, &light })
            for (auto* widget : panel->widgets)
            {
                auto* tip = dynamic_cast<juce::SettableTooltipClient*> (widget);
                // The failure message names the widget by its first 40 tooltip characters, or by
                // its component name when it has no tooltip client.
                EXPECT_GT (colourCount (*widget), 2u) << (tip != nullptr ? tip->getTooltip().substring (0, 40) : widget->getName());
            }

        const auto image = window.createComponentSnapshot (window.getLocalBounds(), false);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("KORVO_SCREENSHOT_DIR", {});
        const auto file = folder.isNotEmpty() ? juce::File (folder).getChildFile ("widget-gallery.png")
                                              : juce::File::createTempFile (".png");
        // FileOutputStream appends to an existing file, so any old file is removed first.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
        // Without a named folder the PNG only checks that writing works, and the temporary file is
        // removed.
        if (folder.isEmpty())
            file.deleteFile();
    }

    lightEditor.reset();
}
