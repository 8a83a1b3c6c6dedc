/*
 * Layout tests for the editor's main tabs at the two supported sizes. The Pages fixture's show()
 * sizes the GUI, selects a tab and lays it out, in that order. Its placed() counts a widget as on
 * the page only when it is visible and intersects the GUI, since a page moves unused widgets far
 * off-screen. The tests cover how groups stack, content insets, the visualization's share for the
 * Kaiser strip and peak meter, and toolbar buttons with and without a file. They also cover
 * history units, range sliders, pool reuse, the About and Update pages, standalone versus plug-in
 * toggles and the channel index combo. Every page must draw in both themes.
 */
#include "LoudnessEditorFixture.h"

#include "editor/LoudnessGuiRanges.h"
#include "library/LoudnessGlobals.h"

#include "KorvoTestHttpServer.h"
#include "KorvoTestTime.h"
#include "gui/PluginTheme.h"
#include "editor/LoudnessUpdatePage.h"
#include "util/PluginUtilities.h"

#include <map>
#include "editor/LoudnessVisualizationComponent.h"

namespace
{
struct Pages : LoudnessEditorFixture
{
    /** The GUI at that size, on that main tab, laid out. */
    void show (int tab, int width = 800, int height = 420)
    {
        // The size is set before the tab is chosen, and layout runs last, so bounds always reflect
        // this size and this tab.
        standard->setSize (width, height);
        standard->selectMainTab (tab);
        standard->updateLayout();
    }

    /** Placed by the page: visible and inside the GUI (what a page leaves lies far off-screen). */
    bool placed (const juce::Component* component) const
    {
        // The null check lets callers pass lookups that may find nothing; a null counts as not
        // placed.
        return component != nullptr && component->isVisible() && standard->getLocalBounds().intersects (component->getBounds());
    }

    juce::Rectangle<int> group (const char* name) { return standard->getGroup (name)->getBounds(); }
    juce::Rectangle<float> hud() { return standard->getVisualization()->getHudRect(); }
    juce::Slider& slider (int index) { return *components().sliders[(size_t) index]; }
    juce::Button& toggle (int index) { return *components().toggles[(size_t) index]; }
    // Reaches a page's button by its text and optional name, so the tests can check the buttons
    // the page placed.
    juce::Button* button (const char* text, const char* name = "") { return standard->createTextButton (text, name); }
};
} // namespace

TEST_F (Pages, EveryTabStacksItsGroupsAcrossTheWidthWithTheirMinimumHeights)
{
    // Each row gives a tab, the page id it must show and its groups with their expected heights,
    // within one pixel. Tabs 4 and 5 list no groups and are checked as one whole group instead.
    const struct { int tab, pageId; std::vector<std::pair<const char*, int>> groups; } pages[] = {
        { 0, LoudnessGuiTab::PAGE_SPECTRUM, { { "Spectrum", 22 } } },
        { 1, LoudnessGuiTab::PAGE_VISUALIZATION, { { "Ranges", 78 }, { "Visualizer", 182 }, { "History", 52 } } },
        { 2, LoudnessGuiTab::PAGE_THEME, { { "Colors", 169 }, { "Textures", 130 } } },
        { 3, LoudnessGuiTab::PAGE_SETTINGS, { { "General", 78 }, { "Latency", 110 } } },
        { 4, LoudnessGuiTab::PAGE_UPDATE, {} },
        { 5, LoudnessGuiTab::PAGE_ABOUT, {} },
    };

    for (const auto size : { juce::Point<int> (800, 420), juce::Point<int> (1024, 576) })
        for (const auto& page : pages)
        {
            SCOPED_TRACE (testing::Message() << "tab " << page.tab << " at " << size.x << " x " << size.y);
            show (page.tab, size.x, size.y);
            EXPECT_EQ (standard->getCurrentPageId(), page.pageId);

            // Below the tab bar (27) and its gap (8); the last group ends at the bottom margin.
            auto bottom = 0;
            for (const auto& [name, height] : page.groups)
            {
                const auto bounds = group (name);
                // Groups sit two pixels in from each side: at 800 wide, x is 2 and the width is
                // 796.
                EXPECT_EQ (bounds.getX(), 2) << name;
                EXPECT_EQ (bounds.getWidth(), size.x - 4) << name;
                EXPECT_NEAR (bounds.getHeight(), height, 1) << name;
                EXPECT_GT (bounds.getY(), 35) << name;
                bottom = std::max (bottom, bounds.getBottom());
            }
            if (page.tab == 4 || page.tab == 5)
            {
                const auto whole = group (page.tab == 4 ? "Update" : "About");
                // At 800 x 420 the whole group is (2, 37, 796, 381). It starts below the 35 pixels
                // of tab bar and gap and ends two pixels above the bottom, at 418. Those pages
                // show no HUD and no meter.
                EXPECT_EQ (whole, juce::Rectangle<int> (2, 37, size.x - 4, size.y - 39));
                EXPECT_TRUE (hud().isEmpty());
                EXPECT_FALSE (standard->getVisualization()->meter.isVisible());
            }
            else
            {
                // Stacked groups fill down to two pixels above the bottom edge.
                EXPECT_EQ (bottom, size.y - 2);
                const auto visualization = group ("Visualization");
                EXPECT_EQ (visualization.getX(), 2);
                EXPECT_EQ (visualization.getWidth(), size.x - 4);
                // The Visualization group spans the width but is itself hidden. The HUD is still
                // laid out inside its bounds and is not empty.
                EXPECT_FALSE (standard->getGroup ("Visualization")->isVisible());
                EXPECT_FALSE (hud().isEmpty());
            }
        }

    // The Spectrum page's head holds Presets and Channel mode side by side, 52 high, both with a
    // divider where they meet.
    show (0);
    // Both head groups start at y 37, and Channel mode begins exactly where Presets ends.
    EXPECT_EQ (group ("Presets").getY(), 37);
    EXPECT_EQ (group ("Presets").getHeight(), 52);
    EXPECT_EQ (group ("Channel mode").getY(), 37);
    EXPECT_EQ (group ("Channel mode").getX(), group ("Presets").getRight());
    EXPECT_TRUE ((bool) standard->getGroup ("Presets")->getProperties()["groupDivider"]);
    EXPECT_TRUE ((bool) standard->getGroup ("Channel mode")->getProperties()["groupDivider"]);
    show (1);
    EXPECT_FALSE ((bool) standard->getGroup ("Visualizer")->getProperties()["groupDivider"]);
}

TEST (LoudnessGuiTab, ContentRectanglesFollowTheirKind)
{
    const juce::Rectangle<float> group (10.0f, 20.0f, 100.0f, 50.0f);
    // From the group (10, 20, 100, 50), every kind takes 8 off each side: x 18, width 84. Kind 0
    // gives y 20 + 16 = 36 and height 50 - 8 = 42. Kind 1 keeps the full 50 height, kind 2 moves
    // the top down 4 more to 40, and kinds 3 and 4 take 8 and 16 more off the height. Kind 9
    // matches kind 0.
    const struct { int kind; juce::Rectangle<float> content; } kinds[] = {
        { 0, { 18.0f, 36.0f, 84.0f, 42.0f } }, { 1, { 18.0f, 36.0f, 84.0f, 50.0f } }, { 2, { 18.0f, 40.0f, 84.0f, 42.0f } },
        { 3, { 18.0f, 36.0f, 84.0f, 34.0f } }, { 4, { 18.0f, 36.0f, 84.0f, 26.0f } }, { 9, { 18.0f, 36.0f, 84.0f, 42.0f } },
    };
    for (const auto& k : kinds)
        EXPECT_EQ (LoudnessGuiTab::getGroupContentBounds (group, k.kind), k.content) << "kind " << k.kind;

    // A group too small for its insets gives an empty rectangle, never a negative one.
    const auto tiny = LoudnessGuiTab::getGroupContentBounds ({ 0.0f, 0.0f, 10.0f, 10.0f }, 4);
    EXPECT_EQ (tiny.getWidth(), 0.0f);
    EXPECT_EQ (tiny.getHeight(), 0.0f);
}

TEST_F (Pages, TheKaiserStripAndThePeakMeterTakeTheirShareOfTheVisualization)
{
    // Window type 1 has no Kaiser strip and the peak meter is off. The HUD is the Visualization
    // group inset by 12 left and right, 25 at the top and 5 at the bottom, hence height minus 30.
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 1, 0);
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, false, 0);
    show (0);
    const auto plain = hud();
    const auto visualization = group ("Visualization").toFloat();
    EXPECT_EQ (plain, juce::Rectangle<float> (visualization.getX() + 12.0f, visualization.getY() + 25.0f, visualization.getWidth() - 24.0f,
                                              visualization.getHeight() - 30.0f));
    EXPECT_FALSE (placed (&slider (PLUGIN_PARAM_FLOAT_KAISER_BETA)));

    // Window type 4 places the Kaiser beta slider and moves the HUD down 26. The slider's top sits
    // at the old HUD top minus 6 plus 2, 4 pixels above it.
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 4, 0);
    show (0);
    EXPECT_EQ (hud().getY(), plain.getY() + 26.0f);
    EXPECT_EQ (hud().getHeight(), plain.getHeight() - 26.0f);
    ASSERT_TRUE (placed (&slider (PLUGIN_PARAM_FLOAT_KAISER_BETA)));
    EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_KAISER_BETA).getY(), (int) plain.getY() - 6 + 2);

    // The peak meter takes a 20-pixel column directly right of the HUD, so the HUD shrinks by 20.
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true, 0);
    show (0);
    const auto& meter = standard->getVisualization()->meter;
    EXPECT_TRUE (meter.isVisible());
    EXPECT_EQ (hud().getWidth(), plain.getWidth() - 20.0f);
    EXPECT_EQ (meter.getWidth(), 20);
    EXPECT_EQ ((float) meter.getX(), hud().getRight());

    // A visualization shorter than the strip gives the strip all of it.
    show (2, 800, 300);
    EXPECT_EQ (hud().getHeight(), 0.0f);
}

TEST_F (Pages, TheToolbarOffersOpenAndResetWithoutAFileAndCloseWithOne)
{
    // Without a file, Reset meters (200 wide) sits left of Open file (140 wide), and Open file
    // ends no lower than the HUD. Close file is not placed.
    show (0);
    EXPECT_TRUE (placed (button ("Reset meters")));
    EXPECT_TRUE (placed (button ("Open file ...")));
    EXPECT_FALSE (placed (button ("Close file")));
    EXPECT_EQ (button ("Reset meters")->getTooltip(), "Reset meters");
    EXPECT_EQ (button ("Open file ...")->getTooltip(), "Open audio file");
    EXPECT_EQ (button ("Reset meters")->getWidth(), 200);
    EXPECT_EQ (button ("Open file ...")->getWidth(), 140);
    EXPECT_LT (button ("Reset meters")->getRight(), button ("Open file ...")->getX());
    EXPECT_LE (button ("Open file ...")->getBottom(), (int) hud().getBottom());

    // A loaded file: only Close file, centred.
    auto wav = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tone.wav");
    {
        // One channel of 4800 samples, 0.1 s at 48 kHz, written as 24-bit WAV.
        juce::AudioBuffer<float> buffer (1, 4800);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            wav.createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        // The writer lives only in this block, so it is destroyed, and the file finished, before
        // loadAudioFiles reads it.
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    ASSERT_TRUE (processor->loadAudioFiles ({ wav.getFullPathName() }));
    show (0);
    EXPECT_TRUE (placed (button ("Close file")));
    EXPECT_EQ (button ("Close file")->getTooltip(), "Close audio file");
    EXPECT_FALSE (placed (button ("Reset meters")));
    EXPECT_FALSE (placed (button ("Open file ...")));
    // With a file loaded only Close file shows, centred on the plot area's centre within one
    // pixel.
    EXPECT_NEAR ((float) button ("Close file")->getBounds().getCentreX(), standard->getVisualization()->getPlotArea (hud()).getCentreX(), 1.0f);

    // Closing unloads the file after pump(), and Open file is placed again.
    button ("Close file")->triggerClick();
    pump();
    EXPECT_FALSE (processor->getAudioFile().isLoaded());
    EXPECT_TRUE (placed (button ("Open file ...")));
}

TEST_F (Pages, TheHistoryRowShowsTheSlidersOfItsUnits)
{
    // Units 0 to 2 each show one length slider with its suffix. Beats (3) shows numerator and
    // denominator and has no single suffix, so the suffix is checked only below 3.
    const struct { int units; std::vector<int> shown; const char* suffix; } cases[] = {
        { 0, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH }, " smp" },
        { 1, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS }, " secs" },
        { 2, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS }, " mins" },
        { 3, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN }, "" },
    };
    const int all[] = { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS,
                        PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "units " << c.units);
        engine().setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, c.units, 0);
        pump();
        show (1);
        for (const auto index : all)
        {
            // Each of the five sliders must be placed exactly when its index is in this row's
            // shown list.
            const auto expected = std::find (c.shown.begin(), c.shown.end(), index) != c.shown.end();
            EXPECT_EQ (placed (&slider (index)), expected) << "slider " << index;
        }
        if (c.units < 3)
        {
            EXPECT_EQ (slider (c.shown.front()).getTextValueSuffix(), c.suffix);
        }

        // One line inside the History group, its units combo 160 wide at the end.
        auto& units = *components().comboBoxes[PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2];
        EXPECT_TRUE (group ("History").contains (units.getBounds()));
        EXPECT_EQ (units.getWidth(), 160);
        // The shown slider shares a row with the units combo, 160 wide, inside the History group.
        EXPECT_EQ (slider (c.shown.front()).getY(), units.getY());
    }

    // Beats: numerator, "/ ", denominator from left to right.
    auto* divider = standard->getLabel ("/ ", "history");
    EXPECT_TRUE (placed (divider));
    // The +3 allows up to two pixels of overlap between the label and each slider.
    EXPECT_LT (slider (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM).getRight(), divider->getX() + 3);
    EXPECT_LT (divider->getRight(), slider (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN).getX() + 3);
}

TEST_F (Pages, TheRangeSlidersSitInTheRangesGroupOfTheVisualizationPage)
{
    using R = LoudnessGuiRanges;
    const auto range = [this] (int slider) { return ranges().getSlider (slider); };

    // The source and target windows show in the unit of the loudness type: dBFS for the peak
    // types (true peak is 3), LUFS for the others (momentary is 0).
    const struct { int loudnessType; std::vector<int> shown, hidden; } types[] = {
        { 0, { R::LOUDNESS, R::DELTA, R::SAMPLE, R::SOURCE_LUFS, R::TARGET_LUFS }, { R::SOURCE_DBFS, R::TARGET_DBFS } },
        { 3, { R::LOUDNESS, R::DELTA, R::SAMPLE, R::SOURCE_DBFS, R::TARGET_DBFS }, { R::SOURCE_LUFS, R::TARGET_LUFS } },
    };
    for (const auto size : { juce::Point<int> (800, 420), juce::Point<int> (1024, 576) })
        for (const auto& t : types)
        {
            SCOPED_TRACE (testing::Message() << "loudness type " << t.loudnessType << " at " << size.x << " x " << size.y);
            engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, t.loudnessType, 0);
            pump();
            show (1, size.x, size.y);
            // Shown range sliders must fit the Ranges group's row content and be wider than 100 at
            // 1024 or 48 at 800.
            const auto content = standard->getGroupContentBounds ("Ranges", LoudnessGuiTab::CONTENT_ROWS).toNearestInt();
            for (const auto slider : t.shown)
            {
                ASSERT_TRUE (placed (range (slider))) << "slider " << slider;
                EXPECT_TRUE (content.contains (range (slider)->getBounds())) << "slider " << slider;
                EXPECT_GT (range (slider)->getWidth(), size.x > 800 ? 100 : 48) << "slider " << slider;
            }
            for (const auto slider : t.hidden)
                EXPECT_FALSE (placed (range (slider))) << "slider " << slider;

            // Bounds whose text boxes follow the host's parameters show them on either side of
            // their slider, with the bounds' values.
            for (int slider = 0; slider < R::SLIDER_COUNT; ++slider)
            {
                auto& minBox = this->slider (range (slider)->minParameter);
                auto& maxBox = this->slider (range (slider)->maxParameter);
                // Text boxes are expected only when the min parameter is registered, its slider is
                // marked textboxOnly and the range slider itself is placed. The max box must
                // follow the same rule.
                const auto boxes = processor->getFloatParameter (range (slider)->minParameter) != nullptr
                                   && (bool) minBox.getProperties()["textboxOnly"] && placed (range (slider));
                EXPECT_EQ (placed (&minBox), boxes) << "slider " << slider;
                EXPECT_EQ (placed (&maxBox), boxes) << "slider " << slider;
                if (! boxes)
                    continue;
                // Each box sits 4 pixels from the range slider and shows its bound's value within
                // 0.01.
                EXPECT_EQ (minBox.getRight() + 4, range (slider)->getX()) << "slider " << slider;
                EXPECT_EQ (range (slider)->getRight() + 4, maxBox.getX()) << "slider " << slider;
                EXPECT_NEAR (minBox.getValue(), range (slider)->getMinValue(), 0.01) << "slider " << slider;
                EXPECT_NEAR (maxBox.getValue(), range (slider)->getMaxValue(), 0.01) << "slider " << slider;
            }
            EXPECT_TRUE (placed (&slider (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN)));
        }

    // No other page places them.
    for (const auto tab : { 0, 2, 3, 4, 5 })
    {
        // Every other tab leaves all range sliders off the page.
        show (tab);
        for (int slider = 0; slider < R::SLIDER_COUNT; ++slider)
            EXPECT_FALSE (placed (range (slider))) << "tab " << tab << ", slider " << slider;
    }
}

TEST_F (Pages, CustomRangeOpensTheRangesWithTheDisplaySlidersEnabled)
{
    using R = LoudnessGuiRanges;
    auto& visual = *standard->getRangeComboBox (LoudnessGlobals::RANGE_PRESETS_VISUAL);
    // Selects the item with that exact text with synchronous notification, then pumps. A text not
    // in the list selects nothing.
    const auto choose = [&visual] (const char* text)
    {
        for (int i = 0; i < visual.getNumItems(); ++i)
            if (visual.getItemText (i) == text)
                visual.setSelectedId (visual.getItemId (i), juce::sendNotificationSync);
        pump();
    };

    show (0, 1024, 576);
    // Auto Range keeps the Spectrum page, disables the three display sliders and leaves source
    // LUFS enabled.
    choose ("Auto Range (Global)");
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_SPECTRUM);
    for (const auto slider : { R::LOUDNESS, R::DELTA, R::SAMPLE })
        EXPECT_FALSE (ranges().getSlider (slider)->isEnabled()) << "slider " << slider;
    EXPECT_TRUE (ranges().getSlider (R::SOURCE_LUFS)->isEnabled());

    // The user asks for a range of their own on the Spectrum page: the page with the sliders
    // shows, and they take the drag.
    choose ("Custom Range ...");
    // Choosing Custom Range clears RANGE_AUTO and switches to the Visualization page, where the
    // display sliders are now enabled.
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_VISUALIZATION);
    auto* display = ranges().getSlider (R::LOUDNESS);
    ASSERT_TRUE (placed (display));
    for (const auto slider : { R::LOUDNESS, R::DELTA, R::SAMPLE })
        EXPECT_TRUE (ranges().getSlider (slider)->isEnabled()) << "slider " << slider;
    EXPECT_TRUE (slider (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN).isEnabled());

    const auto before = engine().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
    // The press lands one pixel right of the minimum thumb, so the drag moves the minimum.
    const auto x = (float) display->getPositionOfValue (display->getMinValue());
    juce::Point<float> at (x + 1.0f, (float) display->getHeight() / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> position)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, display, display, now, at,
                                 now, 1, position != at);
    };
    display->mouseDown (event (at));
    // A drag of a quarter of the width must raise LOUDNESS_MIN by more than 10, and the preset
    // combo still reads Custom Range.
    display->mouseDrag (event (at.translated ((float) display->getWidth() / 4.0f, 0.0f)));
    pump();
    EXPECT_GT (engine().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), before + 10.0f);
    EXPECT_EQ (visual.getText(), "Custom Range ...");

    // Another choice stays on the page it was made on.
    show (2, 1024, 576);
    // Choosing a preset from the Theme page leaves the current page as it is.
    choose ("Full Range (>= -160)");
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_THEME);
}

TEST_F (Pages, ThePoolServesEveryPageAgainWithoutGrowing)
{
    std::array<int, LoudnessGuiTab::MAIN_TAB_COUNT> used {};
    for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
    {
        show (tab);
        used[(size_t) tab] = standard->getPool().getUsedCount();
        EXPECT_GT (used[(size_t) tab], 0);
        // Each page uses some pool slots but fewer than a quarter of its capacity.
        EXPECT_LT (used[(size_t) tab], FlexBoxPool::CAPACITY / 4);
    }
    // Revisits in mixed order use the same count as the first visit and never overflow, so layout
    // reuses the pool instead of adding to it.
    for (const auto tab : { 0, 5, 0, 3, 5, 0 })
    {
        show (tab);
        EXPECT_EQ (standard->getPool().getUsedCount(), used[(size_t) tab]) << "tab " << tab;
        EXPECT_EQ (standard->getPool().getOverflowCount(), 0);
    }
}

TEST_F (Pages, TheAboutPageNamesTheProductAndItsVersion)
{
    show (5);
    // The label is found by the product name and version text and its name, and must be placed 400
    // wide.
    auto* description = standard->getLabel (productNameAndVersion(), "About:Description");
    EXPECT_TRUE (placed (description));
    EXPECT_EQ (description->getWidth(), 400);
    EXPECT_TRUE (placed (standard->getLogo()));
    // The logo and the link to the maker's site must be placed, while the spectrum widgets are
    // gone.
    EXPECT_TRUE (placed (standard->createHyperlink (LoudnessGuiTab::getMakerWebSite(), juce::URL (LoudnessGuiTab::getMakerWebSite()))));
    // Nothing of the spectrum pages is left on it.
    EXPECT_FALSE (placed (button ("Reset meters")));
    EXPECT_FALSE (placed (&toggle (PLUGIN_PARAM_BOOL_LIVE_MONITORING)));
}

TEST_F (Pages, AWidgetEditOnEveryPageReachesTheEngine)
{
    // Each edit names its tab and gives lambdas for the widget, the change and the check. They run
    // only after show(), so lookups see the laid-out page.
    struct Edit
    {
        int tab;
        std::function<juce::Component*()> widget;
        std::function<void()> change;
        std::function<bool()> reached;
    };
    const Edit edits[] = {
        { 0, [&] { return components().comboBoxes[PLUGIN_PARAM_INT_CHANNEL_MODE].get(); },
          [&] { components().selectComboValue (PLUGIN_PARAM_INT_CHANNEL_MODE, 1, juce::sendNotificationSync); },
          [&] { return engine().getInt (PLUGIN_PARAM_INT_CHANNEL_MODE) == 1; } },
        { 1, [&] { return &slider (PLUGIN_PARAM_FLOAT_BUCKET_SIZE); },
          [&] { slider (PLUGIN_PARAM_FLOAT_BUCKET_SIZE).setValue (17.0, juce::sendNotificationSync); },
          [&] { return engine().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE) == 17.0f; } },
        { 2, [&] { return &slider (PLUGIN_PARAM_FLOAT_TARGET_G); },
          [&] { slider (PLUGIN_PARAM_FLOAT_TARGET_G).setValue (33.0, juce::sendNotificationSync); },
          [&] { return engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_G) == 33.0f; } },
        { 3, [&] { return &slider (PLUGIN_PARAM_FLOAT_BPM); },
          [&] { slider (PLUGIN_PARAM_FLOAT_BPM).setValue (97.0, juce::sendNotificationSync); },
          [&] { return engine().getFloat (PLUGIN_PARAM_FLOAT_BPM) == 97.0f; } },
        { 3, [&] { return &toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION); },
          [&]
          {
              // An apply-on-demand setting: edited on the page, stored by Apply.
              toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION).triggerClick();
              // An ASSERT inside this lambda returns from the lambda only; a failure is still
              // recorded for the test.
              ASSERT_TRUE (placed (&standard->getApplyButton()));
              standard->getApplyButton().triggerClick();
          },
          [&] { return ! engine().getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION); } },
    };

    engine().setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, true, 0);
    // Host BPM is switched off first, because the loop requires the BPM slider to be enabled.
    engine().setBool (PLUGIN_PARAM_BOOL_HOST_BPM, false, 0);
    pump();
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (testing::Message() << "tab " << edit.tab);
        show (edit.tab);
        auto* widget = edit.widget();
        ASSERT_TRUE (placed (widget));
        EXPECT_TRUE (widget->isEnabled());
        edit.change();
        pump();
        EXPECT_TRUE (edit.reached());
    }
}

TEST (PagesOfTheStandaloneProgram, LeaveOutTheHostOnlyToggles)
{
    // The standalone program is the process with an application factory.
    const auto factory = juce::JUCEApplicationBase::createInstance;
    // A non-null application factory marks the process as the standalone program. The original is
    // kept and put back after the editor is gone.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    {
        KorvoTestHome home;
        LoudnessAudioProcessor processor ("KorvoTestbench");
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* standard = dynamic_cast<LoudnessAudioProcessorEditor&> (*editor).getGui()->getStandard();
        const auto placed = [standard] (const juce::Component* c)
        { return c->isVisible() && standard->getLocalBounds().intersects (c->getBounds()); };
        auto& toggles = standard->components.toggles;

        standard->selectMainTab (0);
        // Standalone, the Spectrum tab shows live monitoring but not the sidechain or
        // reset-on-play toggles.
        EXPECT_TRUE (placed (toggles[PLUGIN_PARAM_BOOL_LIVE_MONITORING].get()));
        EXPECT_FALSE (placed (toggles[PLUGIN_PARAM_BOOL_SIDECHAIN].get()));
        EXPECT_FALSE (placed (toggles[PLUGIN_PARAM_BOOL_RESET_ON_PLAY].get()));
        standard->selectMainTab (3);
        // Tab 3 keeps the BPM slider but drops the host BPM and delay compensation toggles, and
        // the About tab has no format badge.
        EXPECT_TRUE (placed (standard->components.sliders[PLUGIN_PARAM_FLOAT_BPM].get()));
        EXPECT_FALSE (placed (toggles[PLUGIN_PARAM_BOOL_HOST_BPM].get()));
        EXPECT_FALSE (placed (toggles[PLUGIN_PARAM_BOOL_DELAY_COMPENSATION].get()));
        standard->selectMainTab (5);
        EXPECT_EQ (standard->getFormatBadge(), nullptr);
    }
    juce::JUCEApplicationBase::createInstance = factory;
}

TEST_F (Pages, ThePluginStripCarriesTheHostToggles)
{
    show (0);
    EXPECT_TRUE (placed (&toggle (PLUGIN_PARAM_BOOL_SIDECHAIN)));
    EXPECT_TRUE (placed (&toggle (PLUGIN_PARAM_BOOL_RESET_ON_PLAY)));
    // In the plug-in, both host toggles are placed, with reset-on-play ending left of live
    // monitoring.
    EXPECT_LT (toggle (PLUGIN_PARAM_BOOL_RESET_ON_PLAY).getRight(), toggle (PLUGIN_PARAM_BOOL_LIVE_MONITORING).getX());
    // The strip sits across the Spectrum group's top edge.
    EXPECT_EQ (toggle (PLUGIN_PARAM_BOOL_LIVE_MONITORING).getY(), group ("Spectrum").getY() - 6 + 2);
    // The plug-in shows a format badge, unlike the standalone program.
    EXPECT_NE (standard->getFormatBadge(), nullptr);
}

TEST_F (Pages, ChannelIndexItemsFollowTheChannelsAndAChoiceWritesFromZero)
{
    engine().setInt (PLUGIN_PARAM_INT_CHANNEL_MODE, 1, 0);
    engine().setInt (PLUGIN_PARAM_INT_CHANNEL_INDEX, 5, 0);
    // prepareToPlay gives the engine its channel counts, which the combo's items follow.
    processor->prepareToPlay (48000.0, 512);
    pump();
    show (0);

    auto* combo = standard->getChannelIndexCombo();
    ASSERT_TRUE (placed (combo));
    const auto channels = std::min (engine().getInputChannelCount(), engine().getOutputChannelCount());
    ASSERT_GT (channels, 0);
    EXPECT_EQ (combo->getNumItems(), channels);
    // Item ids start at 1, and a stored index beyond the channels is shown clamped. With two
    // channels, min(1, 5) + 1 selects id 2.
    EXPECT_EQ (combo->getSelectedId(), std::min (channels - 1, 5) + 1);
    // The refill wrote nothing.
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_CHANNEL_INDEX), 5);

    // Id 1 writes index 0 to the store.
    combo->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_CHANNEL_INDEX), 0);

    // Channel mode 0 hides the channel index combo.
    engine().setInt (PLUGIN_PARAM_INT_CHANNEL_MODE, 0, 0);
    pump();
    show (0);
    EXPECT_FALSE (placed (combo));
}

TEST_F (Pages, TheUpdatePageHoldsTheCheckButtonAndTheProductTable)
{
    show (4, 1024, 576);
    auto* table = standard->getUpdatePage().getTable();
    ASSERT_NE (table, nullptr);
    // The table must fit the Update group's full content and be taller than 100.
    const auto content = LoudnessGuiTab::getGroupContentBounds (group ("Update").toFloat(), LoudnessGuiTab::CONTENT_FULL).toNearestInt();
    EXPECT_TRUE (content.contains (table->getBounds()));
    EXPECT_GT (table->getHeight(), 100);
    EXPECT_TRUE (placed (button (LoudnessUpdatePage::CHECK_BUTTON_TEXT)));
    EXPECT_TRUE (placed (standard->getLogo()));

    // Built again on every visit, with the same number of boxes.
    const auto used = standard->getPool().getUsedCount();
    show (0, 1024, 576);
    EXPECT_FALSE (placed (button (LoudnessUpdatePage::CHECK_BUTTON_TEXT)));
    show (4, 1024, 576);
    // A second visit rebuilds the page with the same number of pool slots.
    EXPECT_EQ (standard->getPool().getUsedCount(), used);
}

TEST_F (Pages, TheUpdateTabListsTheProductsOfACheckAgainstTheService)
{
    KorvoTestHttpServer server;
    // The update check is pointed at the local test server.
    engine().updateServiceOrigin = server.getOrigin();
    // The answer lists three projects, and every one must end up as a row whatever its download
    // field holds.
    server.setAnswer ({ 200, "OK", {}, R"json({"projects": [
        {"name": "Testbench", "version": "1.2.10", "download": "https://korvo-audio.example/downloads/testbench-1.2.10.zip"},
        {"name": "Meridian Loudness", "version": "3.4.1", "download": "https://korvo-audio.example/downloads/meridian-3.4.1.zip"},
        {"name": "Quillon Gate", "version": "1.0.0", "download": "javascript:alert(1)"}]})json", false });

    editor->setSize (1024, 576);
    show (4, 1024, 576);
    auto& page = standard->getUpdatePage();
    button (LoudnessUpdatePage::CHECK_BUTTON_TEXT)->triggerClick();
    // The check runs off the message thread, so the test pumps, then waits until it has finished.
    pump (20);
    ASSERT_TRUE (korvoWaitFor ([&] { return ! page.isCheckRunning(); }));
    ASSERT_EQ (page.getNumRows(), 3);

    // The rows stay in the tab's table when the user leaves the tab and comes back.
    show (0, 1024, 576);
    show (4, 1024, 576);
    auto* table = page.getTable();
    ASSERT_NE (table, nullptr);
    EXPECT_TRUE (placed (table));
    EXPECT_EQ (table->getNumRows(), 3);
    EXPECT_TRUE (placed (standard->getLogo()));

    // The widgets over the background the OpenGL frame clears to, as the user sees them.
    auto& gui = *editor->getGui();
    juce::Image image (juce::Image::RGB, gui.getWidth(), gui.getHeight(), true);
    {
        juce::Graphics g (image);
        // The snapshot lacks the OpenGL layer, so the theme background is painted first.
        g.fillAll (engine().getTheme().getBackgroundColour());
        g.drawImageAt (gui.createComponentSnapshot (gui.getLocalBounds(), false), 0, 0);
    }
    // The image is written only when the screenshot folder variable is set.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("KORVO_SCREENSHOT_DIR", {}); folder.isNotEmpty())
    {
        auto file = juce::File (folder).getChildFile ("update-tab.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

TEST_F (Pages, TheTabsKeepClearOfTheHeaderAtTheSmallestSize)
{
    for (const auto width : { 800, 1024 })
    {
        // Each width goes with its own height: 420 for 800 and 576 for 1024.
        editor->setSize (width, width == 800 ? 420 : 576);
        auto& gui = *editor->getGui();
        auto& bar = standard->getTabBar (LoudnessGuiStandard::TABS_MAIN).getTabbedButtonBar();
        ASSERT_EQ (bar.getNumTabs(), LoudnessGuiTab::MAIN_TAB_COUNT);
        auto* last = bar.getTabButton (LoudnessGuiTab::MAIN_TAB_COUNT - 1);
        ASSERT_TRUE (last->isVisible()) << width;
        // The last tab, in GUI coordinates, must end left of the first slot button and stay wider
        // than 40.
        const auto lastTab = gui.getLocalArea (last, last->getLocalBounds());
        EXPECT_LT (lastTab.getRight(), gui.getSlotButton (0)->getX()) << width;
        EXPECT_GT (lastTab.getWidth(), 40) << width;
    }
}

TEST_F (Pages, EveryPageDrawsAtTheSmallestSizeInBothThemes)
{
    // The widgets' layer of each page (the spectrum is drawn by OpenGL and not in it), kept as
    // PNGs when KORVO_SCREENSHOT_DIR names a folder.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KORVO_SCREENSHOT_DIR", {});
    std::map<bool, juce::Colour> comboText;
    for (const auto dark : { true, false })
    {
        // Dark first, then light. Each palette change is pumped before reading colours.
        engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark, 0);
        pump (400);
        // A palette change reaches the widgets of an editor that is not in a window of its own
        // (a plug-in's, inside the host's window).
        auto& combo = *components().comboBoxes[PLUGIN_PARAM_INT_CHANNEL_MODE];
        // The text colour of the channel mode combo's label is kept for each theme.
        for (auto* child : combo.getChildren())
            if (auto* text = dynamic_cast<juce::Label*> (child))
                comboText[dark] = text->findColour (juce::Label::textColourId);
        editor->setSize (800, 420);
        for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
        {
            show (tab);
            auto& gui = *editor->getGui();
            // Every page must snapshot at the full 800 width. PNGs are written only when a folder
            // is given.
            const auto image = gui.createComponentSnapshot (gui.getLocalBounds(), false);
            EXPECT_EQ (image.getWidth(), 800);
            if (folder.isEmpty())
                continue;
            auto file = juce::File (folder).getChildFile (juce::String ("page-") + juce::String (tab) + (dark ? "-dark" : "-light") + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    }
    ASSERT_EQ (comboText.size(), 2u);
    // The two themes' combo text must differ in perceived brightness by more than 0.3, so the
    // palette reached the widgets.
    EXPECT_GT (std::abs (comboText[true].getPerceivedBrightness() - comboText[false].getPerceivedBrightness()), 0.3f);
}
