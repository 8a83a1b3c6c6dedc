#pragma once

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/LoudnessListener.h"
#include "interfaces/LoudnessInterfaceObserver.h"
#include "params/PluginParamsListener.h"
#include "util/PluginWorkPacer.h"
#include "visualization/LoudnessAxes.h"
#include "visualization/LoudnessDisplayRangeTracker.h"
#include "visualization/LoudnessPanelLayout.h"
#include "visualization/LoudnessThresholdOverlayComponent.h"
#include "visualization/PeakGRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/** The spectrum panel of the editor. It paints nothing through JUCE: everything it shows is
    drawn in the editor's OpenGL frame through the Renderer interface. Each frame it copies the
    engine's running spectra (briefly, under the history lock), keeps the display ranges, draws
    up to three panels of histograms (Source, Target, Output) with snapshots and peak holds,
    lays out the axes, and draws the axis labels, the hover highlight and the text boxes into the
    frame's 2-D layer. It owns the peak and gain-reduction meter and a transparent overlay.

    Frames are asked for by its 16 ms timer only while the picture changes: the spectra, which the
    timer releases from the engine's queues itself and compares with those last shown (silent
    audio, or audio while no panel is shown, asks for none), a moving range, the pointer, the
    status texts, a parameter, an animated delta field, or a while after a change.

    Threads: construction, destruction, the timer, pointer handling and the HUD rectangle on the
    message thread; the Renderer operations on the OpenGL thread (under the editor's render and
    renderer-list locks), showTextBubble from the capture automation. The message thread publishes
    the HUD rectangle and label metrics under a small lock of their own and the pointer as one
    atomic word; the OpenGL thread takes no user-options or theme lock. */
class LoudnessVisualizationComponent : public LoudnessInterfaceObserver,
                                       public LoudnessListener,
                                       public LoudnessAudioProcessorEditor::Renderer,
                                       public juce::Component,
                                       private juce::Timer
{
public:
    static constexpr int TIMER_INTERVAL_MS = 16;
    /** Frames asked for after a change, while the feedback fades in. */
    static constexpr int SETTLE_FRAMES = 25;

    explicit LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* editor);
    ~LoudnessVisualizationComponent() override;

    //==============================================================================
    /** The area the panels are drawn into, in this component's coordinates. Message thread. */
    void setHudRect (float x, float y, float width, float height);
    /** The whole component. */
    void resetHudRect();
    juce::Rectangle<float> getHudRect() const;
    /** The rectangle less the axis-label strips that are shown; sides never negative. */
    juce::Rectangle<float> getPlotArea (juce::Rectangle<float> area) const;
    /** Clears the engine's spectrum peak holds (under the history lock). Message thread. */
    void resetSpectrumPeak();

    PeakGRMeter meter;
    LoudnessThresholdOverlayComponent overlay;

    //==============================================================================
    // Renderer (OpenGL thread)
    void drawRasterFX (uint32_t themeTexture2, uint32_t rasterTextureBuffer) override;
    void drawThresholds() override;
    void drawGraphics (juce::LowLevelGraphicsContext& context) override;
    /** Changes exactly when the next drawGraphics would draw something else than the last one
        (the values it depends on are read here, and that drawGraphics draws with them). */
    uint64_t getGraphicsVersion() override;
    /** Where the highlight, the crosshair and the text boxes were and will be, while the rest
        of the layer stays as drawn last. */
    bool getGraphicsChange (juce::RectangleList<int>& area) override;
    /** The static layer's drawn parts within the display area, and the dynamic layout's. */
    bool getGraphicsInk (juce::RectangleList<int>& area, juce::RectangleList<int>& opaque) override;
    void drawOverlay() override;
    void glContextClosing() override;
    void showTextBubble (std::string text) override;

    //==============================================================================
    // Observer and engine listener
    void interfacesWillChange() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager* manager) override;
    void refreshRequested() override;
    void fullRefreshRequested() override;
    void enginePrepared (int inChannels, int outChannels, double sampleRate, bool forced) override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    //==============================================================================
    /** What the last frame drew, for tests and benchmarks; copied at the end of each frame. */
    struct HistogramDraw
    {
        int32_t panel = 0, row = 0;
        int32_t bucketCount = 0;
        int32_t textureRow = -1;          // row of the raster texture buffer it was uploaded to
        bool snapshot = false, peak = false, outlineOnly = false;
        juce::Colour colour;
        juce::Rectangle<float> rect;      // framebuffer pixels, y upward
    };

    struct FrameReport
    {
        uint64_t frames = 0;
        std::array<LoudnessDisplayRange, MEASUREMENT_COUNT> panelRanges {}, rowRanges {};
        std::vector<LoudnessAxisRecord> axes;
        std::vector<HistogramDraw> histograms;
        /** The drawn rectangle of each shown panel (framebuffer pixels, y upward), in order. */
        std::vector<std::pair<int32_t, juce::Rectangle<float>>> panels;
        juce::Rectangle<float> highlight;             // framebuffer pixels
        juce::Point<float> crosshair;
        std::vector<juce::String> status, hover;
        uint64_t staticRedraws = 0;
        uint32_t staticHash = 0;
        /** The axis labels of the static layer as last drawn (component pixels). */
        std::vector<juce::Rectangle<float>> labels;
        float gridStep = 0.0f;
        bool rangesMoving = false;
    };
    FrameReport getFrameReport() const;

    /** The longest time a frame held the engine's history lock since the last call, in ms: in
        all, and for the copies of the spectra alone (the rest releases the due spectra). */
    double takeLongestHistoryHoldMs();
    double takeLongestHistoryCopyMs();
    /** The label metrics the frames use. */
    LoudnessLabelMetrics getLabelMetrics() const;

    /** Finds where a premultiplied ARGB image shows: row by row, runs of pixels that are not
        transparent, each opaque throughout or not; a run exactly below one of the row above
        extends it downward, so that a grid line or a label box becomes one rectangle rather than
        one per row. Keeps its scratch space between calls. */
    class InkScan
    {
    public:
        /** Replaces the two lists: opaque gets the rectangles whose every pixel is opaque,
            translucent the other ones that show; the image is transparent outside both, and no
            two rectangles overlap. An image of another pixel format is reported translucent
            throughout. */
        void find (const juce::Image& image, juce::RectangleList<int>& translucent, juce::RectangleList<int>& opaque);

    private:
        struct Run
        {
            int start, end;
            bool opaque;
            size_t rect;                     // index into rects
        };
        std::vector<Run> above, here;
        std::vector<std::pair<juce::Rectangle<int>, bool>> rects;   // with whether opaque
    };

    /** The status line telling how full the engine's delay buffer is while it fills (the delay in
        all, the samples in it, the engine's rate): empty until 0.4 s is in, once less than 0.4 s
        is left, and when nothing is left to fill (an engine not yet prepared reports its whole
        placeholder delay as filled). */
    static juce::String bufferFillingText (int64_t total, int64_t filled, double sampleRate);

private:
    struct RowCopy;
    struct HoverHit;
    struct HistogramJob;

    /** What drawGraphics draws over the static layer, and where. */
    struct TextBox
    {
        juce::String text;
        juce::Point<float> anchor;
        int mode = 0;
        bool keepInside = false;
    };
    struct DynamicLayout
    {
        bool highlightShown = false, crosshairShown = false;
        juce::Rectangle<float> highlight;    // editor pixels
        float crosshairX = 0.0f, crosshairY = 0.0f;
        juce::Rectangle<float> textArea;
        std::vector<TextBox> texts;
        juce::RectangleList<int> area;       // every pixel the above may touch
    };

    /** What the message thread publishes for the OpenGL thread. */
    struct Shared
    {
        juce::Rectangle<float> hud;          // editor coordinates
        juce::Point<int> origin;             // this component's top-left in the editor
        int editorWidth = 1, editorHeight = 1;
        LoudnessLabelMetrics metrics;
        juce::String channelName;            // of `channelIndex`, for Channel-select readouts
        bool openGLUsable = true;
    };

    /** Sets a flag on every parameter change but the transient ones the audio thread writes.
        Any thread. */
    class ParamsWatch final : public PluginParamsListener
    {
    public:
        explicit ParamsWatch (std::atomic<bool>& flag) noexcept : touched (flag) {}
        void floatParamChanged (int32_t index, float, float, uint8_t) override;
        void intParamChanged (int32_t, int32_t, int32_t, uint8_t) override { touched.store (true); }
        void boolParamChanged (int32_t, bool, bool, uint8_t) override { touched.store (true); }
        void allParamsChanged() override { touched.store (true); }

    private:
        std::atomic<bool>& touched;
    };

    void timerCallback() override;
    void runPacedRefresh();
    void tick();
    /** Message thread: releases the spectra due now into the engine's history, as a frame
        would, and returns a digest of what the panels would show of the history. */
    uint64_t releaseDueSpectra();
    /** Message thread: a digest of the status texts the next frame would show. */
    uint64_t statusDigest();
    void setWatchingParams (bool watching);
    void refreshLabelMetrics();
    void publishGeometry();
    void storePointer (const juce::MouseEvent& event);
    void clearPointer();
    juce::Point<float> loadPointer() const noexcept;

    // OpenGL thread
    void stageRows (Loudness& loudness, const PluginParams& params);
    void stageSnapshots (Loudness& loudness, const PluginParams& params);
    LoudnessDisplayRange measureRowRange (int32_t row, const PluginParams& params) const;
    void layoutAxes (juce::Rectangle<float>& rectFb, int32_t panelType, const PluginParams& params);
    void drawPanels (const PluginParams& params);
    void renderHistogram (int32_t panel, int32_t row, juce::Rectangle<float> rectFb, const PluginParams& params);
    void drawView (int32_t panel, int32_t row, juce::Rectangle<float> rectFb, const PluginParams& params, bool snapshot,
                   juce::Colour colour, bool outlineOnly);
    void collectStatusTexts (const PluginParams& params);
    void drawStaticLayer (juce::Graphics& g, const PluginParams& params);
    uint32_t staticLayerHash (const PluginParams& params) const;
    void layoutDynamicLayer (juce::Point<float> pointer, DynamicLayout& dynamic) const;
    void drawDynamicLayer (juce::Graphics& g, const DynamicLayout& dynamic);
    void drawStaticImage (juce::Graphics& g, const juce::RectangleList<int>* change) const;
    juce::Rectangle<float> framebufferToEditor (juce::Rectangle<float> r) const noexcept;

    LoudnessAudioProcessorEditor* const editor;

    // Message thread
    int64_t lastProcessedSamples = -1;
    PluginWorkPacer refreshPacer { 0.25, 250.0 };
    PluginWorkPacer tickPacer { 0.25, 100.0 };
    struct Refresher final : juce::AsyncUpdater
    {
        explicit Refresher (LoudnessVisualizationComponent& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.runPacedRefresh(); }
        LoudnessVisualizationComponent& owner;
    } refresher { *this };
    uint64_t lastPointerWord = 0;
    int framesToSettle = SETTLE_FRAMES;
    int spectraTicks = 0;                 // ticks the queued spectra of the last audio may still come in
    uint64_t spectraKey = 0, statusKey = 0;
    std::atomic<bool> changed { true };
    ParamsWatch paramsWatch { changed };
    juce::Rectangle<float> hudRect;

    // Published by the message thread
    mutable std::mutex sharedLock;
    Shared shared;
    std::atomic<uint64_t> pointerWord;
    std::atomic<uint32_t> staticGeneration { 1 };

    // Texts: the bubble and the published lists (any thread, under textLock)
    mutable std::mutex textLock;
    std::string textBubble;
    FrameReport report;

    // OpenGL thread
    Shared frameShared;
    int bufferWidth = 0, bufferHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    juce::Rectangle<float> plotFb;
    LoudnessPanelLayout layout;
    LoudnessDisplayRangeTracker ranges;
    std::vector<LoudnessAxisRecord> axisRecords;
    int labelsFit = 0;
    float frameGridStep = 0.0f;
    std::vector<std::pair<int32_t, juce::Rectangle<float>>> panelRects;
    std::array<std::unique_ptr<RowCopy>, MEASUREMENT_COUNT> rowCopies;
    std::vector<std::unique_ptr<HistogramJob>> jobs;
    size_t jobsUsed = 0;
    int32_t rasterRowsDrawn = 0;
    std::vector<HistogramDraw> histogramDraws;
    std::vector<HoverHit> hoverHits;
    std::vector<juce::String> statusTexts, hoverTexts;
    juce::Rectangle<float> highlightFb;
    juce::Point<float> crosshairFb;
    bool snapshotsReady = false;
    uint64_t frameCount = 0;

    // What getGraphicsVersion read for the drawGraphics after it, and the key it compared.
    bool graphicsLatched = false;
    juce::Point<float> graphicsPointer;
    uint32_t graphicsStaticGeneration = 0;
    juce::MemoryOutputStream graphicsKey, lastGraphicsKey;
    size_t graphicsFixedKeySize = 0;         // the part of the key outside the dynamic layout
    uint64_t graphicsVersion = 0;
    DynamicLayout graphicsLayout;            // what getGraphicsVersion laid out for drawGraphics
    juce::RectangleList<int> graphicsChange; // what getGraphicsChange told changed since the last drawing
    bool graphicsChangeAsked = false;        // ... for the drawGraphics after it
    // What the last drawGraphics drew, when it drew what getGraphicsVersion had read.
    bool drawnKnown = false;
    bool drawnInkKnown = false;              // the last drawGraphics drew the static layer and drawnLayout
    juce::Rectangle<int> drawnClip;
    juce::MemoryOutputStream drawnFixedKey;
    DynamicLayout drawnLayout;

    juce::Image staticImage;
    bool staticUntouched = false;   // made (transparent) and not drawn into since
    uint32_t staticHash = 0;
    uint32_t seenStaticGeneration = 0;
    bool staticValid = false;
    uint64_t staticRedraws = 0;
    juce::RectangleList<int> staticInk;      // outside it and staticOpaque the static layer is transparent
    juce::RectangleList<int> staticOpaque;   // where every pixel of the static layer is opaque
    InkScan inkScan;
    std::vector<LoudnessAxisTick> ticks;
    std::vector<juce::Rectangle<float>> labelBoxes;

    std::atomic<double> longestHistoryHoldMs { 0.0 }, longestHistoryCopyMs { 0.0 };
    std::atomic<bool> rangesMoving { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};
