#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessGuiStandard;
class LoudnessGuiComponents;
class LoudnessGuiRanges;

/** The editor's top component. For now it shows the product's name over the display area,
    hands the editor that area, and asks the OpenGL context for a frame every 16 ms while the
    picture moves (the delta field, or the feedback settling after a change) and it is attached
    to the editor; the pages and the visualization take its place as they arrive.

    Message thread only. */
class LoudnessGui : public LoudnessInterfaceObserver,
                    public juce::Component,
                    private juce::Timer
{
public:
    static constexpr int FRAME_INTERVAL_MS = 16;
    /** Frames asked for after a change, while the feedback fades in (20 frames). */
    static constexpr int SETTLE_FRAMES = 25;

    LoudnessGui (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editor);
    ~LoudnessGui() override;

    /** The standard GUI and its two member objects; null until the pages exist. */
    LoudnessGuiStandard* getStandard() noexcept { return nullptr; }
    LoudnessGuiComponents* getComponents() noexcept { return nullptr; }
    LoudnessGuiRanges* getRanges() noexcept { return nullptr; }

    /** Command 0 refreshes from the parameters, command 1 lays the GUI out again. */
    void handleCommandMessage (int commandId) override;
    /** The processor's state slots changed and slot activeSlot (0..2) is the active one. */
    void stateSlotsChanged (int32_t activeSlot);

    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** GUI refreshes handled so far: (plain, full). */
    int getRefreshCount (bool full) const noexcept { return full ? fullRefreshes : refreshes; }
    /** How often the GUI was attached to a manager. */
    int getAttachCount() const noexcept { return attachCount; }

private:
    void timerCallback() override;

    LoudnessAudioProcessor& audioProcessor;
    LoudnessAudioProcessorEditor& editor;
    int refreshes = 0;
    int fullRefreshes = 0;
    int attachCount = 0;
    int framesToSettle = SETTLE_FRAMES;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGui)
};
