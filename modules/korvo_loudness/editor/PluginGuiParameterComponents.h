#pragma once

#include "editor/LoudnessChoiceList.h"
#include "editor/LoudnessDragSnapSlider.h"
#include "params/PluginParamTables.h"
#include "util/PluginWorkPacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class PluginAudioParameterState;
class PluginParams;

namespace juce
{
class AudioParameterInt;
} // namespace juce

class PluginSliderAttachment;
class PluginComboBoxAttachment;
class PluginButtonAttachment;

/** One widget per parameter, by parameter index: a slider per float, a combo box per int and a
    toggle per bool, each tied to the host parameter of its index by an attachment of the mode
    the mode callbacks choose.

    Combo boxes: a value v is the item of id v - start + 1, where start is the host range's start
    (0 without a host parameter). A combo of a host parameter holds one item for every value of
    the host range, so the attachment (which maps the item index onto the range) and the
    value stay one; a value without a text of its own shows its number.

    A host changes parameters on its audio thread: there live attachments post nothing, and a
    timer on the message thread polls them and shows the values that moved.

    Message thread only. */
class PluginGuiParameterComponents : private juce::Timer
{
public:
    enum AttachmentMode : int
    {
        ATTACHMENT_NONE = 0,        // no attachment
        ATTACHMENT_COPY_ONCE = 1,   // made to copy the host value into the widget, then deleted
        ATTACHMENT_LIVE = 2         // kept for the widget's lifetime
    };

    /** Parameter index -> mode; without one, every widget gets a live attachment. */
    using ModeCallback = std::function<AttachmentMode (int index)>;

    /** Creates the toggles: text = the bool's label, tooltip = its description, visible in parent. */
    explicit PluginGuiParameterComponents (juce::Component& parent);
    /** Attachments go before the widgets they hold. */
    ~PluginGuiParameterComponents() override;

    PluginGuiParameterComponents (const PluginGuiParameterComponents&) = delete;
    PluginGuiParameterComponents& operator= (const PluginGuiParameterComponents&) = delete;

    /** Creates the combo boxes from the choice lists and the host ranges. */
    void createComboBoxes (const PluginAudioParameterState& host, juce::Component& parent);
    /** A combo box of the list replaces the combo of int index (and its attachment). With a host
        parameter it holds one item per value of the host range (a value without a text shows its
        number), else the list's items that have a text. */
    void createComboBox (int index, const LoudnessChoiceList& list, const juce::AudioParameterInt* hostParameter,
                         juce::Component& parent);

    /** A slider of that style and text box replaces the slider of index (and its attachment);
        tooltip = the float's description. */
    void createSlider (int index, juce::Slider::SliderStyle style, int textBoxWidth, int textBoxHeight,
                       juce::Slider::TextEntryBoxPosition textBoxPosition, bool velocityBasedDragging);

    /** Styles and values from the store (sliders style 1 while their values are set, combos
        style 3, toggles style 1, then sliders style 0), then the attachments of every widget
        that has a host parameter, by the mode callbacks. */
    void updateParameterAttachments (const PluginAudioParameterState& host, const PluginParams& params);

    //==============================================================================
    /** The combo item id of a value of int index; 0 (no item) for a value outside the list. */
    int comboItemIdOf (int index, int value) const;
    /** The value the selected item of int index stands for; none while nothing is selected. */
    std::optional<int> selectedComboValue (int index) const;
    /** Selects the item of value (none when there is no such item). */
    void selectComboValue (int index, int value, juce::NotificationType notification);

    /** Gives the slider the host range (start, end, interval, with the host's skew). A range
        narrower than 0.01 (start = end among them) cannot be edited: the slider gets a range one
        step wide (0.01 without a step) and is disabled. Answers whether the range was such. */
    static bool applyHostRange (juce::Slider& slider, const juce::NormalisableRange<float>& hostRange);

    /** Shows in each widget with a live attachment the value its host parameter holds now, where
        it moved since last shown. The timer calls it; callers may too. */
    void pollParameterAttachments();

    //==============================================================================
    std::array<std::unique_ptr<LoudnessDragSnapSlider>, PLUGIN_PARAM_FLOAT_COUNT> sliders;
    std::array<std::unique_ptr<juce::ComboBox>, PLUGIN_PARAM_INT_COUNT> comboBoxes;
    std::array<std::unique_ptr<juce::ToggleButton>, PLUGIN_PARAM_BOOL_COUNT> toggles;

    std::array<std::unique_ptr<PluginSliderAttachment>, PLUGIN_PARAM_FLOAT_COUNT> sliderAttachments;
    std::array<std::unique_ptr<PluginComboBoxAttachment>, PLUGIN_PARAM_INT_COUNT> comboBoxAttachments;
    std::array<std::unique_ptr<PluginButtonAttachment>, PLUGIN_PARAM_BOOL_COUNT> buttonAttachments;

    ModeCallback floatMode, intMode, boolMode;

protected:
    /** Gives a widget the look-and-feel of a style (0..3); the base does nothing. */
    virtual void applyWidgetStyle (juce::Component& component, int style);

    juce::Component& parentComponent;

private:
    void releaseAttachments();
    void timerCallback() override { pollPacer.runIfAllowed ([this] { pollParameterAttachments(); }); }

    // Polls while every parameter keeps changing (a host loading programs without pause) take
    // at most a quarter of the message thread, so that its loop still runs dry now and then.
    PluginWorkPacer pollPacer { 0.25, 100.0 };

    /** The value of item id 1 of each combo. */
    std::array<int, PLUGIN_PARAM_INT_COUNT> comboValueStart {};
};
