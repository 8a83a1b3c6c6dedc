#pragma once

#include "render/LoudnessLayerQuads.h"
#include "util/PluginWorkPacer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The editor's widgets as a layer of the OpenGL frame, composed without JUCE's component
    painting (which takes the message-manager lock in every frame and blends the whole window).

    The message thread paints what was invalidated, and only that, with the software renderer
    into an image of the window's pixels; it learns of invalidations through a cached component
    image of its own on every child of the owner (the editor). It hands the painted image to the
    OpenGL thread under a lock that the OpenGL thread only ever tries: a frame that finds it taken
    draws the layer it already has, and the message thread asks for another frame once it has
    handed over; a capture's frame learns whether that layer lacks a hand-over no frame has taken
    yet, and then leaves the capture to a later frame. The OpenGL thread uploads the changed
    rectangles and blends only the tiles that hold a visible pixel. A hand-over asks for a frame
    of its own only when no frame has taken it within a frame's time: while the picture moves,
    widgets change with the frames that come anyway (the meters repaint as often as the
    spectrum), rather than doubling them.

    Threads: attach, detach, invalidation and painting on the message thread; upload, draw and
    release on the OpenGL thread with the context current; the counters on any thread. */
class LoudnessComponentLayer : private juce::ComponentListener, private juce::AsyncUpdater, private juce::Timer
{
public:
    /** The side of the square tiles that the coverage of the layer is kept in, in pixels. */
    static constexpr int TILE_SIZE = 16;
    /** How long a hand-over waits for a frame that comes anyway before it asks for one. */
    static constexpr int FRAME_WAIT_MS = 17;

    /** requestFrame: any thread, asks the context for a frame (after a hand-over). */
    explicit LoudnessComponentLayer (std::function<void()> requestFrame);
    ~LoudnessComponentLayer() override;

    //==============================================================================
    // Message thread

    /** Follows owner's children (every child painted, none of its own painting needed). */
    void attachTo (juce::Component& owner);
    void detach();
    /** Everything is painted again with the next paint. */
    void invalidateAll();
    /** Paints what was invalidated and hands it over now rather than with the next message. */
    void paintInvalidatedNow();

    /** Any thread except the message thread: waits until what was invalidated before the call
        has been handed over, or while keepWaiting says so; true when it has. */
    bool waitUntilPainted (const std::function<bool()>& keepWaiting) const;
    /** Any thread except the message thread: waits while the message thread hands over, or while
        keepWaiting says so; true when it is not handing over. */
    bool waitWhileHandingOver (const std::function<bool()>& keepWaiting) const;

    //==============================================================================
    // OpenGL thread, context current

    /** Takes over what the message thread handed over, unless it is handing over right now.
        A layer of another size than the frame's (the display's scale changed, which the widgets
        do not hear of) is painted again at the window's size, asked for once per frame size.
        False when the layer lacks a hand-over: the message thread, handing over again, still
        holds one that no frame has taken (never waited for: a capture's frame leaves the
        capture to a later frame). */
    bool upload (int frameWidth, int frameHeight);
    /** Blends the layer over the bound framebuffer of the given size, its top-left corner at the
        target's top-left, one layer pixel per target pixel: over the covered tiles, or over the
        whole layer when wholeLayer is set. */
    void draw (juce::OpenGLContext& context, int targetWidth, int targetHeight, bool wholeLayer);
    /** Blends the covered tiles' parts within the given rectangles only (layer pixels, rows from
        the top; they must not overlap each other), as draw does. */
    void drawWithin (juce::OpenGLContext& context, int targetWidth, int targetHeight, const std::vector<juce::Rectangle<int>>& within);
    /** What the uploads changed in the layer since the last call (layer pixels, rows from the top),
        for a picture that keeps the layer blended in; true (and changed left empty) when the whole
        layer may have changed. */
    bool takeChanges (juce::RectangleList<int>& changed);
    /** The uploaded layer's size (0 × 0 before the first upload). */
    juce::Point<int> getUploadedSize() const noexcept { return { textureWidth, textureHeight }; }
    /** Releases the OpenGL objects (the context is closing); the next upload starts again. */
    void release();
    /** The uploaded layer as an image (premultiplied ARGB), for tests. */
    juce::Image readTextureForTesting() const;

    //==============================================================================
    struct Statistics
    {
        uint64_t paints = 0;            // hand-overs by the message thread
        uint64_t paintedPixels = 0;     // pixels painted by them
        uint64_t uploads = 0;           // hand-overs taken by the OpenGL thread
        uint64_t uploadedPixels = 0;    // pixels uploaded by them
        uint64_t busyUploads = 0;       // frames that found the message thread handing over
        uint64_t laggingUploads = 0;    // ... while it held a hand-over no frame had taken
        uint64_t lastBlendedPixels = 0; // pixels blended by the last draw
        int width = 0, height = 0;      // the layer's size in pixels
    };
    Statistics getStatistics() const;

private:
    class Tap;

    void addInvalid (juce::Rectangle<int> ownerArea);
    void retap();
    void untap (juce::Component& child);
    void paintInvalid();
    void updateCoverage (const juce::RectangleList<int>& region);

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void componentChildrenChanged (juce::Component& component) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    const std::function<void()> requestFrame;

    // Message thread.
    juce::Component::SafePointer<juce::Component> owner;
    std::vector<juce::Component::SafePointer<juce::Component>> tapped;
    juce::RectangleList<int> invalid;   // owner coordinates
    bool allInvalid = true;
    std::atomic<uint64_t> invalidations { 0 }, paintedInvalidations { 0 };
    PluginWorkPacer paintPacer { 0.25, 250.0 };
    struct Pacer final : juce::Timer
    {
        explicit Pacer (LoudnessComponentLayer& l) : layer (l) {}
        void timerCallback() override
        {
            stopTimer();
            layer.triggerAsyncUpdate();
        }
        LoudnessComponentLayer& layer;
    } pacer { *this };

    // Handed over under the lock, which the OpenGL thread only tries.
    mutable std::mutex handoverLock;
    juce::Image canvas;                          // premultiplied ARGB, software
    std::vector<uint8_t> tileCovered;            // per tile: a pixel is not transparent
    int tilesX = 0, tilesY = 0;
    juce::RectangleList<int> pendingUpload;      // canvas pixels
    bool pendingWhole = true;
    std::vector<juce::Rectangle<int>> coverage;  // covered tiles merged into rectangles
    uint64_t handovers = 0;
    std::atomic<uint64_t> handedOver { 0 }, takenOver { 0 };   // the counts, read without the lock
    std::atomic<bool> handingOver { false };                    // the message thread holds the lock

    // OpenGL thread.
    uint64_t uploadedHandovers = 0;
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
    juce::Point<int> askedForSize;
    std::vector<juce::Rectangle<int>> drawnCoverage, wholeLayerArea, coverageWithin;
    juce::RectangleList<int> changesSinceTaken;
    bool wholeChangedSinceTaken = true;
    LoudnessLayerQuads quads;

    std::atomic<uint64_t> paintCount { 0 }, paintedPixelCount { 0 }, uploadCount { 0 }, uploadedPixelCount { 0 },
        busyUploadCount { 0 }, laggingUploadCount { 0 }, lastBlended { 0 };
    std::atomic<int> layerWidth { 0 }, layerHeight { 0 };

    JUCE_DECLARE_NON_COPYABLE (LoudnessComponentLayer)
};
