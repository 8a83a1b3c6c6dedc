#pragma once

#include "capture/PluginCaptureFrames.h"
#include "capture/PluginCaptureRegions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <mutex>

class LoudnessOpenGLFrame;

/** Composes the capture frames of an editor after its OpenGL frame was read back: the normal
    frame (the capture window's title bar and border around the editor's rendered frame) and the
    derived formats, which show the normal frame over a background with a tracked pan and zoom
    and, over numbered background frames, fading in and out.

    Backgrounds come from "images/capture-background.png" in the working folder, or the
    product's embedded background texture when that file does not load; with numbered background
    frames ("%06d.png" in the background folder) each frame's own. A derived format's background
    fills its frame, cropped to keep its proportions.

    Composition runs on the thread that asks for capture frames (the capture run's message
    thread); the region reports may come from any thread and take the trackers' lock. */
class LoudnessCaptureCompositor
{
public:
    explicit LoudnessCaptureCompositor (PluginCaptureFrameSettings& settings);
    ~LoudnessCaptureCompositor();

    /** Passes a control's area (editor coordinates) to the tracker of every enabled type. */
    void reportRegion (const char* name, juce::Rectangle<float> area);
    /** Switches the trackers of every enabled derived type on or off. */
    void setAutoPanZoom (bool enabled);

    /** Composes the frame whose editor image the OpenGL frame has just read back (rendered at
        renderScale). Paints the window's frame with the message-manager lock held. */
    void renderCaptureFrame (juce::Component& editor, LoudnessOpenGLFrame& frame, float renderScale, juce::Colour background);

    /** The composed frame of a type; invalid before the first frame or for a type not enabled. */
    juce::Image getFrameImage (int32_t type) const;

    /** The tracker of a type (0..4); call it only on the composing thread or with none running. */
    PluginCaptureRegions& getRegions (int32_t type) { return regions[(size_t) juce::jlimit (0, CAPTURE_TYPE_COUNT - 1, type)]; }

private:
    void prepareImages (int normalWidth, int normalHeight);
    /** Paints the window around the editor, leaving covered alone (frame pixels: where the
        editor's frame is copied next). */
    void paintWindowFrame (juce::Component& window, juce::Component& editor, float scale, juce::Rectangle<int> covered);
    /** The numbered background of the current frame; invalid when there is none or it does not
        load (the default background then serves). */
    juce::Image loadNumberedBackground() const;

    PluginCaptureFrameSettings& settings;
    std::mutex regionsLock;
    std::array<PluginCaptureRegions, CAPTURE_TYPE_COUNT> regions;
    std::array<juce::Image, CAPTURE_TYPE_COUNT> frames;
    std::array<juce::Image, CAPTURE_TYPE_COUNT> backgrounds;
    juce::Image backgroundSource;
    juce::Colour backgroundColour;
};
