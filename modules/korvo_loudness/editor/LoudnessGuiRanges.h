#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"
#include "params/PluginParamsListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The seven two-thumb sliders of the display ranges (source and target windows in LUFS and in
    dBFS, and the loudness, delta and sample ranges), each editing a min and a max parameter.

    A slider's edits reach the parameters only as a window of positive width, written in the
    order that keeps min <= max at every write; parameter changes reach the sliders of the
    current loudness type's unit. The listener (any thread) only hands capture regions to the
    message thread; everything else runs on the message thread. */
class LoudnessGuiRanges : public LoudnessInterfaceObserver,
                          public PluginParamsListener
{
public:
    /** A horizontal two-value slider with its own mouse handling: grab zones around each thumb,
        the whole window moved with its span kept, widened or narrowed by a drag across it with
        shift or ctrl held, and reset to its defaults by a double click. */
    class RangeSlider : public juce::Slider
    {
    public:
        /** Grab zones. */
        enum Zone : int
        {
            ZONE_NONE = 0,
            ZONE_MIN = 1,
            ZONE_BOTH_ON_ONE_PIXEL = 2,   // the direction of the drag decides
            ZONE_WINDOW = 3,
            ZONE_MAX = 4
        };

        static constexpr int HIT_RADIUS = 6;

        RangeSlider (int minParameter, int maxParameter, float defaultMin, float defaultMax);

        /** The zone a press at x falls in; with shift or ctrl held, thumbs closer than 12 pixels
            are grabbed together as the window. */
        int getHitZone (int x, bool shiftOrCtrl);

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;

        /** Sets both thumbs without nudging, in the order that keeps min <= max. */
        void setWindow (double newMin, double newMax, juce::NotificationType notification);

        const int minParameter, maxParameter;
        const float defaultMin, defaultMax;

    private:
        bool isEditable() const;
        double valueAt (double x);

        int dragZone = ZONE_NONE;
        bool ctrlHeld = false;
        juce::Point<int> anchor;
        double minAtDown = 0.0, maxAtDown = 0.0, valueAtDown = 0.0;
    };

    /** The sliders, in the order of the table. */
    enum SliderIndex : int
    {
        SOURCE_LUFS = 0,
        SOURCE_DBFS,
        TARGET_LUFS,
        TARGET_DBFS,
        LOUDNESS,
        DELTA,
        SAMPLE,
        SLIDER_COUNT
    };

    /** Creates the seven sliders as visible children of the GUI. */
    explicit LoudnessGuiRanges (juce::Component& gui);
    ~LoudnessGuiRanges() override;

    /** Each slider's range: its min parameter's host range, or its fallback range without a
        host parameter; then listens to the parameters. */
    void prepareSliders();
    /** Look-and-feel styles: the target sliders 2, the others 0. */
    void applyStyles();

    /** A change of a range parameter moves its slider's thumb (no notification); the source and
        target bounds only when their unit is the current loudness type's. */
    void floatParameterToSliders (float value, int index);
    /** A new loudness type shows its unit's bounds. */
    void loudnessTypeChanged (int index, int value);

    RangeSlider* getSlider (int slider) const noexcept;
    /** The slider of a range parameter (min or max); null for any other. */
    RangeSlider* sliderOfParameter (int index) const noexcept;

    void interfacesWillChange() override;
    void interfacesChanged() override;
    /** Installs the value-change handlers that write the sliders' windows. */
    void managerAttached (LoudnessInterfaceManager* manager) override;

    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;

private:
    void sliderChanged (RangeSlider& slider);
    void setListening (bool shouldListen);

    juce::Component& gui;
    std::array<std::unique_ptr<RangeSlider>, SLIDER_COUNT> sliders;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiRanges)
};
