/*
 * Tests for the parameter widgets the loudness editor builds: one slider, combo box or toggle per
 * parameter, each with its expected style, text box, layout property, tooltip and shared theme
 * look-and-feel. Values must flow both ways between the widgets and the parameter store. The block
 * size is edited locally behind Apply and Discard, and switches enable the widgets they govern.
 * Most tests run on LoudnessEditorFixture under the name ParameterWidgets. Changes made on other
 * threads only show after the message thread runs, so each check comes after pump() or after
 * waiting for the editor's refresh flags to clear. Standalone tests cover the host-range check for
 * sliders and the snapping of dragged level sliders.
 */
#include "editor/LoudnessGuiComponents.h"
#include "editor/LoudnessCaptureCompositor.h"

#include "KorvoTestTime.h"
#include "LoudnessEditorFixture.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/PluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <thread>

namespace
{
using ParameterWidgets = LoudnessEditorFixture;

/** Overrides the editor's process modes for the editors made meanwhile. */
struct ScopedCaptureMode
{
    // Only editors created while an instance lives get these test modes. The destructor passes
    // std::nullopt, so editors created later use the normal modes again.
    ScopedCaptureMode() { LoudnessAudioProcessorEditor::setModesForTesting (LoudnessAudioProcessorEditor::Modes { false, true, false }); }
    ~ScopedCaptureMode() { LoudnessAudioProcessorEditor::setModesForTesting (std::nullopt); }
};

// Builds a left-button event from the main mouse source, with the event and original component
// both set to component and one click. Event and mouse-down times are the same. The drag flag is
// set whenever position differs from downPosition, so mouseDrag handlers see a real drag.
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &component, &component, now, downPosition, now, 1, position != downPosition };
}
} // namespace

// The null checks come first and use ASSERT, so the style table below never dereferences a missing
// slider.
TEST_F (ParameterWidgets, EveryParameterHasOneWidgetInItsLook)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        ASSERT_NE (components().sliders[(size_t) i], nullptr) << i;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ASSERT_NE (components().comboBoxes[(size_t) i], nullptr) << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        ASSERT_NE (components().toggles[(size_t) i], nullptr) << i;

    using S = juce::Slider;
    // Each row names a float parameter with the slider style, text box position, width and height
    // it must have, and at most one of three layout properties. A null property means the slider
    // carries none of them.
    const struct { int index; S::SliderStyle style; S::TextEntryBoxPosition box; int width, height; const char* property; } cases[] = {
        { PLUGIN_PARAM_FLOAT_ATTACK, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20, nullptr },
        { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20, nullptr },
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, S::LinearHorizontal, S::TextBoxLeft, 100, 22, "textboxOnly" },
        { PLUGIN_PARAM_FLOAT_DELTA_MAX, S::LinearHorizontal, S::TextBoxLeft, 100, 22, "textboxOnly" },
        { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, S::LinearHorizontal, S::TextBoxBelow, 90, 22, nullptr },
        { PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, S::LinearVertical, S::TextBoxBelow, 90, 22, "minRelative" },
        { PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, S::LinearHorizontal, S::TextBoxLeft, 90, 22, "minRelative" },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, S::LinearVertical, S::TextBoxAbove, 90, 22, nullptr },
        { PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS, S::LinearHorizontal, S::TextBoxRight, 90, 22, nullptr },
        { PLUGIN_PARAM_FLOAT_SOURCE_R, S::LinearHorizontal, S::TextBoxLeft, 90, 22, "condensed" },
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, S::LinearHorizontal, S::TextBoxLeft, 90, 22, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (pluginParamFloatId ((uint32_t) c.index));
        auto& slider = *components().sliders[(size_t) c.index];
        EXPECT_EQ (slider.getSliderStyle(), c.style);
        EXPECT_EQ (slider.getTextBoxPosition(), c.box);
        EXPECT_EQ (slider.getTextBoxWidth(), c.width);
        EXPECT_EQ (slider.getTextBoxHeight(), c.height);
        // All three properties are checked for every row, so a property set on the wrong slider
        // also fails. For the SOURCE_MIN_LUFS row, only "textboxOnly" must be true, and
        // "minRelative" and "condensed" must be false.
        for (const auto* property : { "textboxOnly", "minRelative", "condensed" })
            EXPECT_EQ ((bool) slider.getProperties()[property], c.property != nullptr && juce::String (property) == c.property) << property;
    }

    // Sliders end with style 0, combo boxes with 3, toggles with 1.
    auto& theme = engine().getTheme();
    // Comparing addresses proves each widget uses the theme's own look-and-feel instance, not
    // another object that merely draws alike.
    EXPECT_EQ (&components().sliders[0]->getLookAndFeel(), &theme.getLookAndFeel (0));
    EXPECT_EQ (&components().comboBoxes[0]->getLookAndFeel(), &theme.getLookAndFeel (3));
    EXPECT_EQ (&components().toggles[0]->getLookAndFeel(), &theme.getLookAndFeel (1));
}

// Tooltips and toggle texts are compared against the parameter tables' UTF-8 strings, for every
// index of each kind.
TEST_F (ParameterWidgets, TooltipsAreTheParameterDescriptions)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (components().sliders[(size_t) i]->getTooltip(), juce::String::fromUTF8 (pluginParamFloatDescription ((uint32_t) i))) << i;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (components().comboBoxes[(size_t) i]->getTooltip(), juce::String::fromUTF8 (pluginParamIntDescription ((uint32_t) i))) << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        // The header gives the dark-mode switch a tooltip of its own.
        if (i != PLUGIN_PARAM_BOOL_PREFER_DARK)
        {
            EXPECT_EQ (components().toggles[(size_t) i]->getTooltip(), juce::String::fromUTF8 (pluginParamBoolDescription ((uint32_t) i))) << i;
        }
        // The button text is checked for every toggle, the dark-mode switch included; only its
        // tooltip is exempt.
        EXPECT_EQ (components().toggles[(size_t) i]->getButtonText(), juce::String::fromUTF8 (pluginParamBoolLabel ((uint32_t) i))) << i;
    }
}

// Automation arrives on a foreign thread, so the widgets can only catch up once the editor's frame
// timer has run and both refresh flags are clear.
TEST_F (ParameterWidgets, HostChangesReachTheWidgetsAndWidgetEditsReachTheStore)
{
    auto* bucketSize = processor->getFloatParameter (PLUGIN_PARAM_FLOAT_BUCKET_SIZE);
    auto* windowSize = processor->getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE);
    auto* milkMode = processor->getBoolParameter (PLUGIN_PARAM_BOOL_MILK_MODE);
    ASSERT_TRUE (bucketSize != nullptr && windowSize != nullptr && milkMode != nullptr);

    // Host automation comes on a thread of its own.
    std::thread ([&]
    {
        // setValueNotifyingHost takes a normalised value, so the plain value 12 is first mapped
        // into 0..1 by the parameter's own range.
        bucketSize->setValueNotifyingHost (bucketSize->convertTo0to1 (12.0f));
        // Index 3 of the FFT window size list is expected to show as the text "1024".
        windowSize->setValueNotifyingHost (windowSize->convertTo0to1 (3.0f));
        milkMode->setValueNotifyingHost (1.0f);
    }).join();
    // Changes from other threads post nothing: the editor's frame timer brings them in.
    korvoWaitFor ([&] { return ! editor->isRefreshPending() && ! editor->isFullRefreshPending(); });

    EXPECT_FLOAT_EQ ((float) components().sliders[PLUGIN_PARAM_FLOAT_BUCKET_SIZE]->getValue(), 12.0f);
    EXPECT_EQ (components().comboBoxes[PLUGIN_PARAM_INT_FFT_WINDOW_SIZE]->getText(), "1024");
    EXPECT_TRUE (components().toggles[PLUGIN_PARAM_BOOL_MILK_MODE]->getToggleState());

    // Synchronous notification runs each widget's listener before the next line. pump() then
    // drains whatever the listeners post asynchronously.
    components().sliders[PLUGIN_PARAM_FLOAT_BUCKET_SIZE]->setValue (20.0, juce::sendNotificationSync);
    components().selectComboValue (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 5, juce::sendNotificationSync);
    // Milk mode was set on above, so this click turns it off. The store must then read false.
    components().toggles[PLUGIN_PARAM_BOOL_MILK_MODE]->triggerClick();
    pump();

    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 20.0f);
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 5);
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
    // The host-facing parameter also holds 20, so the edit went through the attachment to the
    // processor and not only into the engine.
    EXPECT_EQ (bucketSize->get(), 20.0f);
}

// The block size slider has no attachment. Edits stay in the slider until Apply writes them or
// Discard restores the stored value.
TEST_F (ParameterWidgets, TheBlockSizeIsEditedLocallyUntilApplyOrDiscard)
{
    auto& slider = *components().sliders[PLUGIN_PARAM_FLOAT_BLOCK_SIZE];
    auto& apply = standard->getApplyButton();
    auto& discard = standard->getDiscardButton();
    ASSERT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 2048.0f);
    EXPECT_EQ (components().sliderAttachments[PLUGIN_PARAM_FLOAT_BLOCK_SIZE], nullptr);
    EXPECT_FALSE (apply.isEnabled());

    // Moving away from the stored 2048 enables Apply and Discard but leaves the store untouched.
    slider.setValue (1024.0, juce::sendNotificationSync);
    EXPECT_TRUE (apply.isEnabled());
    EXPECT_TRUE (discard.isEnabled());
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 2048.0f);

    // Returning to the stored value disables both buttons again. Their state follows whether the
    // slider differs from the store, not whether it was touched.
    slider.setValue (2048.0, juce::sendNotificationSync);
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());

    slider.setValue (1024.0, juce::sendNotificationSync);
    // Discard puts the slider back to the stored 2048 and disables Apply.
    discard.triggerClick();
    pump();
    EXPECT_EQ (slider.getValue(), 2048.0);
    EXPECT_FALSE (apply.isEnabled());

    slider.setValue (1024.0, juce::sendNotificationSync);
    // Apply stores the slider's 1024, and afterwards slider and store agree, so both buttons go
    // off.
    apply.triggerClick();
    pump();
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 1024.0f);
    EXPECT_EQ (slider.getValue(), 1024.0);
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());

    // A latency parameter changed elsewhere drops a pending edit.
    slider.setValue (512.0, juce::sendNotificationSync);
    // BLOCK_SIZE_MS is changed from another thread while 512 is pending. After the refresh, the
    // slider shows the stored 1024 and Apply is off.
    std::thread ([this] { engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f, 0); }).join();
    korvoWaitFor ([&] { return ! editor->isRefreshPending() && ! editor->isFullRefreshPending(); });
    EXPECT_EQ (slider.getValue(), 1024.0);
    EXPECT_FALSE (apply.isEnabled());
}

// Each switch value is set in the store and pumped, then the enabled state of the governed widgets
// is read back.
TEST_F (ParameterWidgets, SwitchesEnableTheWidgetsTheyGovern)
{
    auto enabled = [this] (int floatIndex) { return components().sliders[(size_t) floatIndex]->isEnabled(); };

    for (const int rateMode : { 0, 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "rateMode " << rateMode);
        // Rate mode 2 disables attack ms, release hold percent and the release units combo. Attack
        // rate is disabled only in mode 0, so mode 1 enables all four.
        engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, rateMode, 0);
        pump();
        EXPECT_EQ (enabled (PLUGIN_PARAM_FLOAT_ATTACK_MS), rateMode != 2);
        EXPECT_EQ (enabled (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), rateMode != 2);
        EXPECT_EQ (components().comboBoxes[PLUGIN_PARAM_INT_RELEASE_UNITS]->isEnabled(), rateMode != 2);
        EXPECT_EQ (enabled (PLUGIN_PARAM_FLOAT_ATTACK_RATE), rateMode != 0);
    }

    for (const bool rangeAuto : { true, false })
    {
        SCOPED_TRACE (testing::Message() << "rangeAuto " << rangeAuto);
        // Auto range disables every float slider from LOUDNESS_MIN to SAMPLE_MAX inclusive, plus
        // the three display range sliders. The source LUFS range stays enabled either way.
        engine().setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, rangeAuto, 0);
        pump();
        for (int i = PLUGIN_PARAM_FLOAT_LOUDNESS_MIN; i <= PLUGIN_PARAM_FLOAT_SAMPLE_MAX; ++i)
            EXPECT_EQ (enabled (i), ! rangeAuto) << i;
        for (const auto slider : { LoudnessGuiRanges::LOUDNESS, LoudnessGuiRanges::DELTA, LoudnessGuiRanges::SAMPLE })
            EXPECT_EQ (ranges().getSlider (slider)->isEnabled(), ! rangeAuto) << slider;
        EXPECT_TRUE (ranges().getSlider (LoudnessGuiRanges::SOURCE_LUFS)->isEnabled());
    }

    // Enabling band 3 enables its frequency, gain, Q and type. The band 4 and utility low-pass
    // widgets stay disabled, so a band's switch reaches only its own widgets.
    engine().setBool (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, true, 0);
    pump();
    for (const auto i : { PLUGIN_PARAM_FLOAT_EQ_BAND3_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND3_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND3_Q })
        EXPECT_TRUE (enabled (i)) << i;
    EXPECT_TRUE (components().comboBoxes[PLUGIN_PARAM_INT_EQ_BAND3_TYPE]->isEnabled());
    EXPECT_FALSE (enabled (PLUGIN_PARAM_FLOAT_EQ_BAND4_GAIN));
    EXPECT_FALSE (components().comboBoxes[PLUGIN_PARAM_INT_EQ_BAND4_TYPE]->isEnabled());
    EXPECT_FALSE (enabled (PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ));
    EXPECT_FALSE (components().comboBoxes[PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE]->isEnabled());
}

TEST (PluginGuiParameterComponents, AHostRangeTooNarrowToEditGivesADisabledUnattachedSlider)
{
    // The first row is a normal range kept as is. In the degenerate rows the maximum becomes start
    // plus interval: 2 + 0.25 = 2.25, and 5 + 0.001 = 5.001 even though the host's own end is
    // 5.005. With no interval it becomes start plus 0.01, so 5 to 5.01.
    const struct { float start, end, interval; bool degenerate; double min, max; } cases[] = {
        { 0.0f, 10.0f, 0.5f, false, 0.0, 10.0 },
        { 5.0f, 5.0f, 0.0f, true, 5.0, 5.01 },
        { 2.0f, 2.0f, 0.25f, true, 2.0, 2.25 },
        { 5.0f, 5.005f, 0.001f, true, 5.0, 5.001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << ".." << c.end);
        juce::Slider slider;
        const juce::NormalisableRange<float> range { c.start, c.end, c.interval };
        // applyHostRange returns true only for the degenerate cases, and the slider is disabled
        // exactly when it does.
        EXPECT_EQ (PluginGuiParameterComponents::applyHostRange (slider, range), c.degenerate);
        EXPECT_EQ (slider.isEnabled(), ! c.degenerate);
        EXPECT_NEAR (slider.getMinimum(), c.min, 1.0e-6);
        EXPECT_NEAR (slider.getMaximum(), c.max, 1.0e-6);
        // What JUCE's range checks ask: a positive width, finite proportions.
        EXPECT_LT (slider.getMinimum(), slider.getMaximum());
        // Dividing by a zero-width range would give an infinite or NaN proportion; the widened
        // range keeps it finite.
        EXPECT_TRUE (std::isfinite (slider.valueToProportionOfLength (c.start)));
    }

    // A registered float whose range has no width gets no attachment, which would divide by it.
    PluginAudioProcessor processor;
    // The dither strength parameter is registered here with a zero-width range, so
    // updateParameterAttachments must skip it.
    processor.addFloatParameter (processor.getParams(), PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.3f, 0.3f, 0.0f, true,
                                 std::numeric_limits<float>::quiet_NaN(), false);
    juce::Component parent;
    PluginGuiParameterComponents widgets (parent);
    widgets.createSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, juce::Slider::LinearHorizontal, 90, 22, juce::Slider::TextBoxLeft, false);
    // Kaiser beta is not given a zero-width range here and must still be attached, so the skip
    // applies per parameter.
    widgets.createSlider (PLUGIN_PARAM_FLOAT_KAISER_BETA, juce::Slider::LinearHorizontal, 90, 22, juce::Slider::TextBoxLeft, false);
    widgets.updateParameterAttachments (processor, processor.getParams());
    EXPECT_EQ (widgets.sliderAttachments[PLUGIN_PARAM_FLOAT_DITHER_STRENGTH], nullptr);
    EXPECT_NE (widgets.sliderAttachments[PLUGIN_PARAM_FLOAT_KAISER_BETA], nullptr);
}

TEST (LoudnessDragSnapSlider, DraggedLevelsMoveInTenthsAndNothingElseSnaps)
{
    const auto drag = juce::Slider::absoluteDrag;
    const auto typed = juce::Slider::notDragging;
    // Only the exact suffixes " dB" and " LUFS", under a drag mode, snap to the nearest step. For
    // example, 1.234 gives 12 steps and -3.27 gives -33 steps. The lowercase " db", " ms", an
    // empty suffix and typed values (notDragging) all keep their value.
    const struct { const char* suffix; juce::Slider::DragMode mode; double value, expected; } cases[] = {
        { " dB", drag, 1.234, 12.0 * LoudnessDragSnapSlider::SNAP_STEP },
        { " dB", juce::Slider::velocityDrag, -3.27, -33.0 * LoudnessDragSnapSlider::SNAP_STEP },
        { " LUFS", drag, 0.87, 9.0 * LoudnessDragSnapSlider::SNAP_STEP },
        { " dB", typed, 1.234, 1.234 },
        { " ms", drag, 1.234, 1.234 },
        { " db", drag, 1.234, 1.234 },
        { "", drag, 1.234, 1.234 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "'" << c.suffix << "' " << c.value);
        LoudnessDragSnapSlider slider;
        slider.setTextValueSuffix (c.suffix);
        EXPECT_EQ (slider.snapValue (c.value, c.mode), c.expected);
    }

    // Dragged with the mouse, a " dB" slider only takes tenths; typed text keeps its value.
    LoudnessDragSnapSlider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setTextValueSuffix (" dB");
    slider.setRange (-60.0, 0.0);
    // A 333-pixel width over a 60 dB range maps drag positions to uneven values, so only the
    // snapping can make them whole tenths.
    slider.setBounds (0, 0, 333, 22);
    // The press at x 100 has equal positions, so it is not a drag. The drags below keep 100 as
    // their down position.
    slider.mouseDown (mouseEvent (slider, { 100.0f, 10.0f }, { 100.0f, 10.0f }));
    for (const float x : { 117.0f, 141.3f, 230.9f })
    {
        slider.mouseDrag (mouseEvent (slider, { x, 10.0f }, { 100.0f, 10.0f }));
        const auto tenths = slider.getValue() / LoudnessDragSnapSlider::SNAP_STEP;
        EXPECT_NEAR (tenths, std::round (tenths), 1.0e-9) << slider.getValue();
    }
    slider.mouseUp (mouseEvent (slider, { 230.9f, 10.0f }, { 100.0f, 10.0f }));
    // Text entry goes through getValueFromText and setValue, not snapValue with a drag mode, so
    // -12.345 is kept exactly.
    slider.setValue (slider.getValueFromText ("-12.345"));
    EXPECT_DOUBLE_EQ (slider.getValue(), -12.345);
}

TEST_F (ParameterWidgets, WidgetWorkAskedForOnAnyThreadIsDoneOnTheMessageThread)
{
    // The look-ahead slider's double-click value follows a preset load on a host thread.
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 37.0f, 0);
    // allParamsChanged runs on a foreign thread. The double-click value is only updated after
    // pump() runs the message thread, where it picks up the stored 37.
    std::thread ([this] { components().allParamsChanged(); }).join();
    pump();
    EXPECT_FLOAT_EQ ((float) components().sliders[PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2]->getDoubleClickReturnValue(), 37.0f);

    // Capture regions: geometry read on the message thread, whatever thread changed the value.
    // The report reaches the pan-and-zoom tracker only once the message thread has run.
    editor.reset();
    const ScopedCaptureMode captureMode;
    processor->getCaptureSettings().types[CAPTURE_TYPE_720P] = true;
    openEditor();
    ASSERT_NE (editor->getCaptureCompositor(), nullptr);
    // Auto pan-and-zoom makes the compositor record widget regions for the tracker read below.
    editor->setCaptureAutoPanZoom (true);
    auto& tracker = editor->getCaptureCompositor()->getRegions (CAPTURE_TYPE_720P);
    // The slider where its page (Visualization) places it.
    pump();
    // Bucket size sits on the Visualization tab. Its bounds are mapped into editor coordinates and
    // must lie inside the editor.
    standard->selectMainTab (LoudnessGuiTab::TAB_VISUALIZATION);
    const auto placed = editor->getLocalArea (components().sliders[PLUGIN_PARAM_FLOAT_BUCKET_SIZE].get(),
                                              components().sliders[PLUGIN_PARAM_FLOAT_BUCKET_SIZE]->getLocalBounds()).toFloat();
    ASSERT_TRUE (editor->getLocalBounds().toFloat().contains (placed));

    // Returns the area of the tracker entry named "bucketSize", or an empty rectangle when there
    // is none yet.
    const auto reported = [&tracker]
    {
        for (const auto& entry : tracker.getEntries())
            if (entry.name == "bucketSize")
                return entry.area;
        return juce::Rectangle<float>();
    };
    // Right after the foreign-thread change and join, nothing is reported yet. Only after pump()
    // does an area appear, and it must overlap where the slider is placed.
    std::thread ([this] { engine().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 9.0f, 0); }).join();
    EXPECT_TRUE (reported().isEmpty());
    pump();
    const auto area = reported();
    EXPECT_FALSE (area.isEmpty());
    EXPECT_TRUE (placed.intersects (area)) << area.toString() << " / " << placed.toString();
}
