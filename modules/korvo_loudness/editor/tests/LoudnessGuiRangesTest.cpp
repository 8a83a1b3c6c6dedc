/*
 * Tests the two-thumb RangeSlider of LoudnessGuiRanges by feeding synthetic mouse events to the
 * loudness slider, laid out 600 pixels wide. setWindow writes the min/max parameter pair and
 * checks that the slider follows. press and dragTo then act on the slider, while PairWatch listens
 * to the parameters and checks each write of the pair. The cases cover which zone a press grabs,
 * moving the window with its span kept, widening with shift, freezing with ctrl, windows of no
 * width, fast drags, double-click defaults, and the source sliders switching between LUFS and dBFS
 * with the loudness type.
 */
#include "editor/LoudnessGuiRanges.h"

#include "LoudnessEditorFixture.h"
#include "meter/LoudnessTypes.h"

#include <cmath>

namespace
{
using Slider = LoudnessGuiRanges::RangeSlider;

/** Checks every write of a pair of parameters: min must never pass max. */
struct PairWatch : PluginParamsListener
{
    // Registers on construction and unregisters on destruction, so it hears only the writes made
    // during its lifetime.
    PairWatch (PluginParams& p, int minIndex, int maxIndex) : params (p), lo (minIndex), hi (maxIndex) { params.addListener (this); }
    ~PairWatch() override { params.removeListener (this); }

    void floatParamChanged (int32_t index, float, float, uint8_t) override
    {
        // Only the two watched indices count as writes.
        if (index != lo && index != hi)
            return;
        ++writes;
        // Checked after every single write, so a pair written in the wrong order is caught even
        // when the final values are in order.
        if (params.getFloat ((uint32_t) lo) > params.getFloat ((uint32_t) hi))
            inverted = true;
    }

    PluginParams& params;
    int lo, hi;
    int writes = 0;
    bool inverted = false;
};

/** The loudness range slider, 600 pixels wide, and mouse events on it. */
struct RangeSliders : LoudnessEditorFixture
{
    void SetUp() override
    {
        LoudnessEditorFixture::SetUp();
        slider = ranges().getSlider (LoudnessGuiRanges::LOUDNESS);
        // A fixed 600-pixel width makes pixel offsets map to fixed value steps; the height of 22
        // puts the vertical middle at 11.
        slider->setBounds (0, 0, 600, 22);
    }

    void setWindow (float min, float max)
    {
        engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, min, 0);
        engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, max, 0);
        pump();
        ASSERT_FLOAT_EQ ((float) slider->getMinValue(), min);
        ASSERT_FLOAT_EQ ((float) slider->getMaxValue(), max);
    }

    // The stored press position is the event's mouse-down point, and the event counts as a drag
    // whenever the position differs from it.
    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys modifiers = {}, int clicks = 1) const
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                 slider, slider, now, down, now, clicks, position != down };
    }

    void press (float x, juce::ModifierKeys modifiers = {})
    {
        // Remembered so every later drag is measured from this press.
        down = { x, 11.0f };
        slider->mouseDown (event (down, modifiers));
    }

    void dragTo (float x, float y = 11.0f, juce::ModifierKeys modifiers = {}) { slider->mouseDrag (event ({ x, y }, modifiers)); }

    // Truncated to a whole pixel, as the hit tests take integer positions.
    float thumb (double value) const { return (float) (int) slider->getPositionOfValue (value); }
    float minParameter() { return engine().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN); }
    float maxParameter() { return engine().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX); }

    Slider* slider = nullptr;
    juce::Point<float> down;
};

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
} // namespace

TEST_F (RangeSliders, PressesGrabTheThumbNearestOrTheWindow)
{
    setWindow (-100.0f, -60.0f);
    const auto pMin = (int) thumb (-100.0), pMax = (int) thumb (-60.0);
    ASSERT_GT (pMax - pMin, 40);

    // A thumb is grabbed up to 6 pixels outside it and missed at 7, on either side; between the
    // thumbs the press takes the window.
    const struct { int x; bool shiftHeld; int zone; } cases[] = {
        { pMin + 4, false, Slider::ZONE_MIN },  { pMin - 6, false, Slider::ZONE_MIN },  { pMin - 7, false, Slider::ZONE_NONE },
        { (pMin + pMax) / 2, false, Slider::ZONE_WINDOW }, { pMax - 3, false, Slider::ZONE_MAX }, { pMax + 6, false, Slider::ZONE_MAX },
        { pMax + 7, false, Slider::ZONE_NONE }, { pMin + 4, true, Slider::ZONE_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ (slider->getHitZone (c.x, c.shiftHeld), c.zone) << "x " << c.x << (c.shiftHeld ? " shift" : "");

    // Thumbs closer than 12 pixels are grabbed as one window with shift or ctrl held.
    slider->setMinAndMaxValues (-50.0, -47.0, juce::dontSendNotification);
    const auto left = (int) thumb (-50.0), right = (int) thumb (-47.0);
    ASSERT_LE (right - left, 12);
    EXPECT_EQ (slider->getHitZone (left - 5, true), Slider::ZONE_WINDOW);
    EXPECT_EQ (slider->getHitZone (right + 5, true), Slider::ZONE_WINDOW);
    EXPECT_EQ (slider->getHitZone (left - 5, false), Slider::ZONE_MIN);

    // Both on one pixel: the direction of the drag decides.
    slider->setMinAndMaxValues (-50.0, -50.0, juce::dontSendNotification);
    EXPECT_EQ (slider->getHitZone ((int) thumb (-50.0) + 3, false), Slider::ZONE_BOTH_ON_ONE_PIXEL);
}

TEST_F (RangeSliders, DraggingTheWindowMovesBothBoundsWithTheSpanKept)
{
    setWindow (-100.0f, -60.0f);
    const auto middle = std::floor ((thumb (-100.0) + thumb (-60.0)) / 2.0f);

    press (middle);
    dragTo (middle + 100.0f);   // a sixth of the width: a sixth of the range, to a tenth
    pump();
    // -66.7 is -100 plus 33.3, which is 100 of 600 pixels of a 200 span.
    EXPECT_NEAR (minParameter(), -66.7f, 1.0e-4f);
    EXPECT_NEAR (maxParameter(), -26.7f, 1.0e-4f);

    // With shift, 10 pixels down widen the window by 1 on each side; up narrows it.
    setWindow (-100.0f, -60.0f);
    press (middle, shift);
    dragTo (middle, 21.0f, shift);
    pump();
    EXPECT_NEAR (minParameter(), -101.0f, 1.0e-4f);
    EXPECT_NEAR (maxParameter(), -59.0f, 1.0e-4f);
    // Vertical offsets count from the press, not from the last event: 6 is 5 pixels up, narrowing
    // the original window by 0.5 on each side.
    dragTo (middle, 6.0f, shift);
    pump();
    EXPECT_NEAR (minParameter(), -99.5f, 1.0e-4f);
    EXPECT_NEAR (maxParameter(), -60.5f, 1.0e-4f);

    // Ctrl pressed mid-drag freezes the horizontal position where it was pressed.
    setWindow (-100.0f, -60.0f);
    press (middle);
    dragTo (middle + 30.0f);
    // With ctrl, the horizontal offset stays at +30, giving 10 to the right (-90 to -50), and 10
    // pixels down widen by 1 to -91 and -49.
    dragTo (middle + 30.0f, 11.0f, ctrl);
    dragTo (middle + 90.0f, 21.0f, ctrl);
    pump();
    EXPECT_NEAR (minParameter(), -91.0f, 1.0e-4f);
    EXPECT_NEAR (maxParameter(), -49.0f, 1.0e-4f);
}

TEST_F (RangeSliders, AWindowOfNoWidthNeverReachesTheParameters)
{
    setWindow (-100.0f, -60.0f);
    PairWatch watch (engine(), PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);

    // The min thumb dragged past the max stops there; the slider then shows the parameters again.
    press (thumb (-100.0));
    // The min thumb passes the max by 50 pixels, yet no write reaches the parameters.
    dragTo (thumb (-60.0) + 50.0f);
    pump();
    EXPECT_EQ (watch.writes, 0);
    EXPECT_EQ (minParameter(), -100.0f);
    EXPECT_FLOAT_EQ ((float) slider->getMinValue(), -100.0f);
    EXPECT_FLOAT_EQ ((float) slider->getMaxValue(), -60.0f);

    // Narrowing past nothing with shift held does the same.
    const auto middle = std::floor ((thumb (-100.0) + thumb (-60.0)) / 2.0f);
    press (middle, shift);
    // 311 pixels up would narrow each side by 31.1, more than half the span of 40, so nothing is
    // written.
    dragTo (middle, -300.0f, shift);
    pump();
    EXPECT_EQ (watch.writes, 0);
    EXPECT_FLOAT_EQ ((float) slider->getMinValue(), -100.0f);
}

TEST_F (RangeSliders, AFastDragRightKeepsMinBelowMaxAtEveryWrite)
{
    setWindow (-150.0f, -140.0f);
    PairWatch watch (engine(), PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);

    // One event moves the window by half the range, far past its old max.
    const auto middle = std::floor ((thumb (-150.0) + thumb (-140.0)) / 2.0f);
    press (middle);
    // 300 pixels are half the width, 100 in value, so the new minimum -50 lies far above the old
    // maximum -140; both writes must keep the pair in order.
    dragTo (middle + 300.0f);
    pump();

    EXPECT_NEAR (minParameter(), -50.0f, 1.0e-4f);
    EXPECT_NEAR (maxParameter(), -40.0f, 1.0e-4f);
    // One write per bound for the whole drag.
    EXPECT_EQ (watch.writes, 2);
    EXPECT_FALSE (watch.inverted);

    // And back to the left.
    const auto moved = std::floor ((thumb (-50.0) + thumb (-40.0)) / 2.0f);
    press (moved);
    dragTo (moved - 300.0f);
    pump();
    EXPECT_NEAR (minParameter(), -150.0f, 1.0e-4f);
    EXPECT_FALSE (watch.inverted);
}

TEST_F (RangeSliders, ADoubleClickRestoresTheDefaults)
{
    setWindow (-100.0f, -60.0f);
    const auto middle = std::floor ((thumb (-100.0) + thumb (-60.0)) / 2.0f);
    down = { middle, 11.0f };
    // Double-clicking between the thumbs resets both bounds to -160 and 40.
    slider->mouseDoubleClick (event (down, {}, 2));
    pump();
    EXPECT_EQ (minParameter(), -160.0f);
    EXPECT_EQ (maxParameter(), 40.0f);

    // On a thumb, only that bound.
    setWindow (-100.0f, -60.0f);
    down = { thumb (-60.0), 11.0f };
    // On the max thumb only the maximum returns to its default.
    slider->mouseDoubleClick (event (down, {}, 2));
    pump();
    EXPECT_EQ (minParameter(), -100.0f);
    EXPECT_EQ (maxParameter(), 40.0f);
}

TEST_F (RangeSliders, LevelBoundsShowInTheUnitOfTheLoudnessType)
{
    auto* lufs = ranges().getSlider (LoudnessGuiRanges::SOURCE_LUFS);
    auto* dbfs = ranges().getSlider (LoudnessGuiRanges::SOURCE_DBFS);

    // A true-peak type shows the dBFS pair on the source sliders.
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_WINDOW_TRUE_PEAK, 0);
    engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, -44.0f, 0);
    pump();
    EXPECT_FLOAT_EQ ((float) dbfs->getMinValue(), -44.0f);

    // A LUFS bound moves no slider while a peak type is shown.
    const auto lufsBefore = lufs->getMinValue();
    engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -55.0f, 0);
    pump();
    EXPECT_EQ (lufs->getMinValue(), lufsBefore);
    EXPECT_FLOAT_EQ ((float) dbfs->getMinValue(), -44.0f);

    // Switching to a LUFS type shows the LUFS value written while a peak type was shown.
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_WINDOW_SHORT_TERM, 0);
    pump();
    EXPECT_FLOAT_EQ ((float) lufs->getMinValue(), -55.0f);

    // Dragged, a slider writes its own pair.
    lufs->setBounds (0, 0, 600, 22);
    // Sent asynchronously, so the pair is written only once pump runs the notification; the dBFS
    // pair is left alone.
    lufs->setMinAndMaxValues (-60.0, -20.0, juce::sendNotificationAsync);
    pump();
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), -60.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS), -20.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS), -44.0f);
}
