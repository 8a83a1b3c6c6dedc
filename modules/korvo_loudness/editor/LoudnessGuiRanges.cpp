/*
 * Provides the seven two-thumb range sliders and links each to a pair of min and max float
 * parameters. The constructor builds them from sliderRows, prepareSliders gives them host ranges
 * and starts listening, and managerAttached installs the handlers that send user edits through
 * sliderChanged to the engine. Parameter values flow the other way through floatParameterToSliders
 * and loudnessTypeChanged, which move thumbs without notification so they do not echo back.
 * RangeSlider handles its own mouse input: it picks a zone at mouse-down, then moves one thumb or
 * the whole window while dragging. setWindow orders its two writes so a thumb is not stopped by
 * the other.
 */
#include "editor/LoudnessGuiRanges.h"

#include "editor/LoudnessGuiComponents.h"
#include "editor/PluginGuiParameterComponents.h"
#include "engine/Loudness.h"
#include "engine/LoudnessDisplayRanges.h"
#include "meter/LoudnessTypes.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
// One row per slider in SliderIndex order. The row's style is the look-and-feel index applyStyles
// uses, and the defaults are what a double-click restores.
struct SliderRow
{
    PluginParamFloat minParameter, maxParameter;
    float defaultMin, defaultMax;
    int style;
    /** The range of a slider whose min parameter the host does not know. */
    float fallbackStart, fallbackEnd;
};

constexpr SliderRow sliderRows[LoudnessGuiRanges::SLIDER_COUNT] = {
    { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, -30.0f, -10.0f, 0, -160.0f, 40.0f },
    { PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, -40.0f, -3.0f, 0, -160.0f, 40.0f },
    { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -30.0f, -10.0f, 2, -160.0f, 40.0f },
    { PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, -40.0f, -3.0f, 2, -160.0f, 40.0f },
    { PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -160.0f, 40.0f, 0, -160.0f, 40.0f },
    { PLUGIN_PARAM_FLOAT_DELTA_MIN, PLUGIN_PARAM_FLOAT_DELTA_MAX, -70.0f, 70.0f, 0, -160.0f, 160.0f },
    { PLUGIN_PARAM_FLOAT_SAMPLE_MIN, PLUGIN_PARAM_FLOAT_SAMPLE_MAX, -40.0f, -3.0f, 0, -160.0f, 40.0f },
};

// Step size used only with the fallback range. Host ranges bring their own step.
constexpr double fallbackInterval = 0.01;
/** The single-precision 0.1 a perpendicular pixel widens the window by. */
constexpr double widenPerPixel = (double) 0.1f;

// The source and target bounds in both units form one inclusive index span. Only these are
// filtered by loudness type.
bool isLevelBound (int index)
{
    return index >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS && index <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS;
}

bool isDbfsBound (int index)
{
    return index >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS && index <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS;
}
} // namespace

//==============================================================================
LoudnessGuiRanges::RangeSlider::RangeSlider (int minIndex, int maxIndex, float defaultMinValue, float defaultMaxValue)
    : juce::Slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox),
      minParameter (minIndex), maxParameter (maxIndex), defaultMin (defaultMinValue), defaultMax (defaultMaxValue)
{
    // The tooltip comes from the min parameter's description; the max parameter's description is
    // not shown.
    setTooltip (juce::String::fromUTF8 (pluginParamFloatDescription ((uint32_t) minIndex)));
}

bool LoudnessGuiRanges::RangeSlider::isEditable() const
{
    const auto* parent = getParentComponent();
    // A disabled parent makes the slider read-only even when the slider itself is enabled.
    return isEnabled() && (parent == nullptr || parent->isEnabled());
}

double LoudnessGuiRanges::RangeSlider::valueAt (double x)
{
    // A zero-width slider maps every x to proportion 0, the range start, instead of dividing by
    // zero.
    return proportionOfLengthToValue (getWidth() > 0 ? x / getWidth() : 0.0);
}

int LoudnessGuiRanges::RangeSlider::getHitZone (int x, bool shiftOrCtrl)
{
    // Positions are truncated to whole pixels, so thumbs less than a pixel apart give pMin == pMax
    // and the shared zone below.
    const auto pMin = (int) getPositionOfValue (getMinValue());
    const auto pMax = (int) getPositionOfValue (getMaxValue());

    // With HIT_RADIUS 6, thumbs at 100 and 110 with shift held: the gap of 10 is at most 12, so
    // any x from 94 to 116 grabs the window rather than a thumb.
    if (shiftOrCtrl && pMax - pMin <= 2 * HIT_RADIUS && x >= pMin - HIT_RADIUS && x <= pMax + HIT_RADIUS)
        return ZONE_WINDOW;
    if (pMin == pMax && x >= pMin - HIT_RADIUS && x <= pMin + HIT_RADIUS)
        return ZONE_BOTH_ON_ONE_PIXEL;
    // Without modifiers, thumbs at 100 and 150 give these zones: x 95 is MIN (94 to 105), x 120 is
    // WINDOW (106 to 144), x 148 is MAX (145 to 156), and x below 94 or above 156 is NONE.
    if (x < pMin - HIT_RADIUS)
        return ZONE_NONE;
    if (x < pMin + HIT_RADIUS)
        return ZONE_MIN;
    if (x <= pMax - HIT_RADIUS)
        return ZONE_WINDOW;
    if (x <= pMax + HIT_RADIUS)
        return ZONE_MAX;
    return ZONE_NONE;
}

void LoudnessGuiRanges::RangeSlider::setWindow (double newMin, double newMax, juce::NotificationType notification)
{
    // Without nudging, a thumb stops at the other one: the thumb moving outward goes first.
    if (newMax > getMaxValue())
    {
        // JUCE clamps a thumb to the other one when nudging is off. For example, moving -30..-10
        // to -5..15 with min first would stop min at -10, so max goes first here.
        setMaxValue (newMax, notification, false);
        setMinValue (newMin, notification, false);
    }
    else
    {
        setMinValue (newMin, notification, false);
        setMaxValue (newMax, notification, false);
    }
}

void LoudnessGuiRanges::RangeSlider::mouseDown (const juce::MouseEvent& event)
{
    // A disabled slider ignores the press entirely, so dragZone keeps its previous value until the
    // next editable press.
    if (! isEditable())
        return;

    const auto& modifiers = event.mods;
    ctrlHeld = modifiers.isCtrlDown();
    anchor = event.getPosition();
    // Shift or ctrl at the press decides whether close thumbs are grabbed together. The zone is
    // fixed for the whole drag.
    dragZone = getHitZone (anchor.x, modifiers.isShiftDown() || modifiers.isCtrlDown());
    minAtDown = getMinValue();
    maxAtDown = getMaxValue();
    // The value under the cursor is kept so that the drag can preserve the cursor's offset from
    // the min thumb.
    valueAtDown = valueAt (event.position.x);
}

void LoudnessGuiRanges::RangeSlider::mouseDrag (const juce::MouseEvent& event)
{
    // A zero width would divide by zero in the proportion below.
    if (! isEditable() || getWidth() <= 0)
        return;

    const auto& modifiers = event.mods;
    const auto ctrl = modifiers.isCtrlDown();

    // Pressing ctrl freezes the horizontal position where it was pressed.
    if (ctrl && ! ctrlHeld)
        anchor = event.getPosition();
    ctrlHeld = ctrl;

    const auto f = (double) (ctrlHeld ? anchor.x : event.position.x) / getWidth();
    // d is the vertical travel in pixels, positive downward. With ctrl held it is measured from
    // where ctrl was pressed, not from the press point.
    const auto d = (double) event.getPosition().y - (ctrlHeld ? anchor.y : event.getMouseDownPosition().y);

    // The thumbs keep their offset from the grab point; the span at mouse-down is kept.
    const auto start = getMinimum(), end = getMaximum();
    const auto grabOffset = valueToProportionOfLength (valueAtDown) - valueToProportionOfLength (minAtDown);
    // With a linear range of -160..40 on a 200-pixel slider, min -30, max -10 and a press at -20,
    // the grab offset is 0.05. Dragging to x 150 gives f 0.75, so v = -20, and w = -20 + 20 = 0. v
    // is rounded to 0.1.
    const auto v = std::round (10.0 * ((f - grabOffset) * (end - start) + start)) / 10.0;
    // The max follows the min at the span it had at mouse-down, so a window drag never changes the
    // width by itself.
    const auto w = v + (maxAtDown - minAtDown);

    // Async notification lets the value-change handler run after the drag event rather than inside
    // it.
    const auto async = juce::sendNotificationAsync;
    switch (dragZone)
    {
        case ZONE_MIN:
            setMinValue (v, async, false);
            break;
        case ZONE_MAX:
            setMaxValue (w, async, false);
            break;
        case ZONE_WINDOW:
            if (modifiers.isShiftDown() || ctrl)
                setWindow (v - widenPerPixel * d, w + widenPerPixel * d, async);
            else
                setWindow (v, w, async);
            break;
        case ZONE_BOTH_ON_ONE_PIXEL:
        {
            // Once the drag has a horizontal direction the zone switches to that thumb for the
            // rest of the drag. With no horizontal motion nothing moves yet.
            const auto dx = event.getPosition().x - event.getMouseDownPosition().x;
            if (dx < 0)
            {
                dragZone = ZONE_MIN;
                setMinValue (v, async, false);
            }
            else if (dx > 0)
            {
                dragZone = ZONE_MAX;
                setMaxValue (w, async, false);
            }
            break;
        }
        default:
            break;
    }
}

void LoudnessGuiRanges::RangeSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isEditable())
        return;

    const auto& modifiers = event.mods;
    // The zone is worked out again at the double-click position, not taken from the earlier press.
    switch (getHitZone (event.getPosition().x, modifiers.isShiftDown() || modifiers.isCtrlDown()))
    {
        case ZONE_MIN:
            setMinValue (defaultMin, juce::sendNotificationAsync, false);
            break;
        case ZONE_MAX:
            setMaxValue (defaultMax, juce::sendNotificationAsync, false);
            break;
        case ZONE_BOTH_ON_ONE_PIXEL:
        case ZONE_WINDOW:
            // A double-click on the window, or on thumbs sharing a pixel, restores both defaults
            // in the non-clamping order.
            setWindow (defaultMin, defaultMax, juce::sendNotificationAsync);
            break;
        default:
            break;
    }
}

//==============================================================================
LoudnessGuiRanges::LoudnessGuiRanges (juce::Component& owner)
    : LoudnessInterfaceObserver ("LoudnessGuiRanges"), gui (owner)
{
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& row = sliderRows[i];
        sliders[i] = std::make_unique<RangeSlider> (row.minParameter, row.maxParameter, row.defaultMin, row.defaultMax);
        // The range is set before the values, because JUCE's default range of 0 to 10 would clamp
        // defaults such as -30.
        sliders[i]->setRange (row.fallbackStart, row.fallbackEnd, fallbackInterval);
        sliders[i]->setMinAndMaxValues (row.defaultMin, row.defaultMax, juce::dontSendNotification);
        gui.addAndMakeVisible (*sliders[i]);
    }
}

LoudnessGuiRanges::~LoudnessGuiRanges()
{
    // Listening stops and the handlers are cleared, so no callback or queued async notification
    // reaches this object after it is gone.
    setListening (false);
    for (auto& slider : sliders)
        slider->onValueChange = nullptr;
}

LoudnessGuiRanges::RangeSlider* LoudnessGuiRanges::getSlider (int slider) const noexcept
{
    return juce::isPositiveAndBelow (slider, (int) SLIDER_COUNT) ? sliders[(size_t) slider].get() : nullptr;
}

LoudnessGuiRanges::RangeSlider* LoudnessGuiRanges::sliderOfParameter (int index) const noexcept
{
    // Linear search over seven sliders. A parameter that is neither a min nor a max of any row
    // gives null.
    for (const auto& slider : sliders)
        if (slider->minParameter == index || slider->maxParameter == index)
            return slider.get();
    return nullptr;
}

void LoudnessGuiRanges::setListening (bool shouldListen)
{
    if (engine != nullptr)
        engine->setListening (static_cast<PluginParamsListener*> (this), shouldListen);
}

void LoudnessGuiRanges::prepareSliders()
{
    for (auto& slider : sliders)
    {
        // Without a processor the loop stops, and this slider and all later ones keep their
        // fallback ranges. prepared is still set.
        if (processor == nullptr)
            break;
        // The host range is taken from the min parameter only; the max parameter shares the same
        // slider scale.
        if (auto* parameter = processor->getFloatParameter (slider->minParameter))
            PluginGuiParameterComponents::applyHostRange (*slider, parameter->getNormalisableRange());
    }

    prepared = true;
    // Listening begins only after the ranges are set, so incoming values are not clamped to the
    // fallback range.
    setListening (true);
}

void LoudnessGuiRanges::applyStyles()
{
    if (theme == nullptr)
        return;

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto& lookAndFeel = theme->getLookAndFeel (sliderRows[i].style);
        theme->applyLookAndFeel (sliders[i].get(), lookAndFeel, sliderRows[i].style, lookAndFeel.changeCounter);
    }
}

void LoudnessGuiRanges::interfacesWillChange()
{
    setListening (false);
}

void LoudnessGuiRanges::interfacesChanged()
{
    // Listening resumes after an interface change only once prepareSliders has run.
    if (prepared)
        setListening (true);
}

void LoudnessGuiRanges::managerAttached (LoudnessInterfaceManager*)
{
    for (auto& slider : sliders)
    {
        auto* target = slider.get();
        // Handlers are installed only on attachment, so values set before then do not write to the
        // engine.
        target->onValueChange = [this, target] { sliderChanged (*target); };
    }
}

void LoudnessGuiRanges::sliderChanged (RangeSlider& slider)
{
    // With no engine the edit stays on the slider and is not written anywhere.
    if (engine == nullptr)
        return;

    const auto newMin = (float) slider.getMinValue();
    const auto newMax = (float) slider.getMaxValue();
    const auto minIndex = (uint32_t) slider.minParameter, maxIndex = (uint32_t) slider.maxParameter;

    // A window of no width never reaches the parameters: the slider shows them again.
    if (! (newMax > newMin))
    {
        // The thumbs go back to the stored values. The async notification comes back here with a
        // positive width if the engine holds one.
        slider.setWindow (engine->getFloat (minIndex), engine->getFloat (maxIndex), juce::sendNotificationAsync);
        return;
    }

    // Readers on other threads (the render thread) see min <= max after every write: a window
    // whose top moves up gets its top first.
    if (newMax > engine->getFloat (maxIndex))
    {
        engine->setFloat (maxIndex, newMax, 0);
        engine->setFloat (minIndex, newMin, 0);
    }
    else
    {
        engine->setFloat (minIndex, newMin, 0);
        engine->setFloat (maxIndex, newMax, 0);
    }
}

//==============================================================================
void LoudnessGuiRanges::floatParameterToSliders (float value, int index)
{
    // Only parameters that belong to a range slider are handled; any other index returns here.
    auto* slider = sliderOfParameter (index);
    if (slider == nullptr || engine == nullptr)
        return;

    // Only the bounds of the current loudness type's unit are shown.
    if (isLevelBound (index) && isDbfsBound (index) != isPeakLoudnessType (*engine, LOUDNESS_WINDOW_CONFIGURED))
        return;

    if (index == slider->minParameter)
        slider->setMinValue (value, juce::dontSendNotification, true);
    else
        slider->setMaxValue (value, juce::dontSendNotification, true);
}

void LoudnessGuiRanges::loudnessTypeChanged (int index, int value)
{
    // Only the loudness type parameter is handled; other int changes are ignored.
    if (index != PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 || engine == nullptr)
        return;

    const auto peak = isPeakLoudnessType (*engine, value);
    // The displayed windows change only when the new type's unit agrees with the peak test on
    // LOUDNESS_WINDOW_CONFIGURED. Otherwise nothing moves.
    if (peak != isPeakLoudnessType (*engine, LOUDNESS_WINDOW_CONFIGURED))
        return;

    // The dBFS source and target sliders are picked for a peak type, and the LUFS ones otherwise.
    auto* sourceSlider = sliders[peak ? SOURCE_DBFS : SOURCE_LUFS].get();
    auto* targetSlider = sliders[peak ? TARGET_DBFS : TARGET_LUFS].get();
    const auto show = [] (RangeSlider& slider, float min, float max)
    {
        // Min is set before max with nudging, so a new window entirely above the old one pushes
        // max up first instead of clamping min.
        slider.setMinValue (min, juce::dontSendNotification, true);
        slider.setMaxValue (max, juce::dontSendNotification, true);
    };
    show (*sourceSlider, getSourceRangeMin (*engine, value), getSourceRangeMax (*engine, value));
    show (*targetSlider, getTargetRangeMin (*engine, value), getTargetRangeMax (*engine, value));
}

void LoudnessGuiRanges::floatParamChanged (int32_t index, float, float, uint8_t)
{
    if (auto* slider = sliderOfParameter (index))
        LoudnessGuiComponents::reportCaptureRegion (editor, theme, pluginParamFloatId ((uint32_t) index), slider, true);
}
