#pragma once

#include "editor/PluginGuiParameterComponents.h"
#include "interfaces/LoudnessInterfaceObserver.h"
#include "params/PluginParamsListener.h"

/** The product's parameter widgets: the sliders in their per-parameter styles, the attachment
    modes by the engine's apply-on-demand flags (such a float shows the host value once and is
    then edited locally; such an int or bool is never attached), the theme's look-and-feels,
    and the reports of widget areas that a capture run follows.

    It listens to the engine's parameters while it knows the engine. The listener runs on the
    thread of a change and hands everything that touches a widget to the message thread.
    Everything else runs on the message thread. */
class LoudnessGuiComponents : public LoudnessInterfaceObserver,
                              public PluginGuiParameterComponents,
                              public PluginParamsListener
{
public:
    /** Capture mode only (the editor's modes): the widget's area goes to the editor's capture
        regions under id; a slider's area is its track, or its text box when it has no track, as
        look-and-feel style 1 lays it out. From any thread: the geometry is read on the message
        thread. */
    static void reportCaptureRegion (LoudnessEditorServices* editor, PluginTheme* theme, const char* id,
                                     juce::Component* widget, bool isSlider);

    /** A slider's style and text box. */
    struct SliderLook
    {
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition textBoxPosition;
        int textBoxWidth, textBoxHeight;
    };

    /** The look of the slider of a float index. */
    static SliderLook sliderLookOf (int index) noexcept;

    explicit LoudnessGuiComponents (juce::Component& parent);
    ~LoudnessGuiComponents() override;

    /** Creates the 207 sliders in their looks (velocity-based rotary dragging by the user
        option), with the style properties "textboxOnly" and "minRelative" where they apply. */
    void createSliders();

    /** Apply-on-demand floats copy the host value once, apply-on-demand ints and bools stay
        unattached, every other widget follows its host parameter. */
    void updateParameterAttachments (const PluginAudioParameterState& host, const PluginParams& params);

    void interfacesWillChange() override;
    void interfacesChanged() override;

    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;
    /** The lookaheadMsV2 slider's double-click value follows the stored value. */
    void allParamsChanged() override;

protected:
    void applyWidgetStyle (juce::Component& component, int style) override;

private:
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponents)
};
