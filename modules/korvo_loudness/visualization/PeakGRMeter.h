#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

class LoudnessInterfaceManager;

/** A narrow LED meter beside the spectrum panels: the engine's output peak over a 40 dB scale,
    a red hold marker (peak hold above 0 dBFS), the limiter ceiling with the LEDs above it dimmed,
    and a strip on the right edge for gain changes. The visualization feeds it every 16 ms; it
    paints through JUCE's component painting.

    Threads: feed from the message or the OpenGL thread (under the meter's own mutex);
    everything else on the message thread. */
class PeakGRMeter : public LoudnessInterfaceObserver,
                    public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    /** The five displayed values, in dB. */
    struct Levels
    {
        float peak = -std::numeric_limits<float>::infinity();
        float hold = -std::numeric_limits<float>::infinity();
        float ceiling = -std::numeric_limits<float>::infinity();
        float delta = 0.0f;
        float reduction = 0.0f;
    };

    /** Attaches itself to the manager (may be null) under the name "PeakGRMeter". */
    explicit PeakGRMeter (LoudnessInterfaceManager* manager);
    ~PeakGRMeter() override;

    /** Any thread: the next values to show. */
    void feed (const Levels& levels);
    /** Any thread: the engine's output peak, hold, limiter ceiling and gain delta, with no
        limiter gain reduction; nothing without an engine. */
    void feedFromEngine();
    /** Message thread: shows the pending values when any of them moved by 0.01 dB or more; a
        hold that is not above 0 dB is no hold. Returns whether the meter repaints. */
    bool applyPendingLevels();

    const Levels& getDisplayedLevels() const noexcept { return displayed; }

    void paint (juce::Graphics& g) override;
    /** Resets the engine's output peak tracker (under the history lock); the hold goes with the
        next feed. */
    void mouseDown (const juce::MouseEvent& event) override;

    void managerDetached (LoudnessInterfaceManager* manager) override;

private:
    LoudnessInterfaceManager* manager = nullptr;
    std::mutex pendingLock;
    Levels pending;
    bool hasPending = false;
    Levels displayed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakGRMeter)
};
