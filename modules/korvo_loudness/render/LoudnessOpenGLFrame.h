#pragma once

#include "gui/PluginTheme.h"
#include "render/LoudnessComponentLayer.h"
#include "render/LoudnessLayerQuads.h"
#include "render/LoudnessRasterCoverage.h"
#include "render/LoudnessRasterPanelRecord.h"
#include "render/LoudnessShaderLibrary.h"
#include "render/LoudnessVertexBatch.h"
#include "render/LoudnessX11EventPump.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class Loudness;
class LoudnessAudioProcessor;
struct PluginUserOptions;

/** The OpenGL side of the editor: its context, and what happens when JUCE's OpenGL thread
    creates the context, renders a frame and closes the context.

    A frame is built from render passes over three off-screen framebuffers: a raster pass in
    which the editor's renderers draw spectrum panels, a full-screen feedback pass (the delta
    field) that reprocesses the previous frame, then the panel, threshold, 2-D and overlay
    passes. The widgets' layer (LoudnessComponentLayer, painted on the message thread) is blended
    over the result on the screen; JUCE's own component painting stays off, so that no frame
    takes the message-manager lock. Capture frames are composed in framebuffer 2 together with
    the widgets' layer and read back into the capture image.

    Threads: attach, detach and the capture wait on the calling thread as documented; every
    callback and drawing service on the OpenGL thread. Frames are driven by repaint requests
    (a timer), never by a free-running loop, and nothing renders once the context is detached. */
class LoudnessOpenGLFrame : public juce::OpenGLRenderer
{
public:
    static constexpr int RASTER_ROW_CAPACITY = 64;
    static constexpr double CAPTURE_TIMEOUT_MS = 5000.0;
    /** The theme's images the frame itself samples (a mask of slots): uploaded before the first
        frame, and decoded first when the editor opens. */
    static constexpr uint32_t FRAME_TEXTURE_SLOTS = (1u << PluginTheme::TEXTURE_PANEL) | (1u << PluginTheme::TEXTURE_METER);

    /** Passes, for the per-pass timings of profiling. */
    enum Pass : int
    {
        PASS_PREPARE = 0,
        PASS_RASTER,
        PASS_DELTA,
        PASS_PANEL,
        PASS_THRESHOLD,
        PASS_2D,
        PASS_OVERLAY,
        PASS_BLIT,
        PASS_CAPTURE,
        PASS_WIDGETS,
        PASS_COUNT
    };

    /** What the frame sees of its editor: the component it draws for, what the editor shares
        with the OpenGL thread, and the passes of the editor's renderers. The editor implements
        it; the frame reaches nothing else of the editor. */
    class EditorView
    {
    public:
        virtual ~EditorView() = default;

        /** The editor as a component: the context attaches to it, and captures paint it. */
        virtual juce::Component& getComponent() noexcept = 0;
        /** Held for a whole frame, and by the editor while it changes its interface pointers. */
        virtual std::mutex& getRenderLock() noexcept = 0;
        /** The editor's engine and theme interface pointers (null until set); read under the
            render lock. */
        virtual Loudness* getEngine() const noexcept = 0;
        virtual PluginTheme* getTheme() const noexcept = 0;
        virtual LoudnessAudioProcessor& getProcessor() noexcept = 0;
        /** The component size last laid out on the message thread; any thread. */
        virtual juce::Point<int> getComponentSize() const noexcept = 0;
        /** The display area of the visualization, in component coordinates; any thread. */
        virtual juce::Rectangle<float> getHudArea() const = 0;
        /** The pointer in component coordinates; any thread. */
        virtual juce::Point<float> getMousePosition() const noexcept = 0;
        virtual bool isCaptureMode() const noexcept = 0;
        /** Any thread: a GUI refresh soon (see LoudnessAudioProcessorEditor::requestGuiRefresh). */
        virtual void requestGuiRefresh (bool full) = 0;

        // The renderers' passes, each over every registered renderer under the editor's
        // renderer-list lock (OpenGL thread, inside a frame).
        virtual void drawRasterFX (uint32_t themeTexture2, uint32_t rasterTextureBuffer) = 0;
        virtual void drawThresholds() = 0;
        /** Draws every renderer into the 2-D layer that openLayer opens; false, without opening
            it, when no renderer is registered. */
        virtual bool drawGraphics (const std::function<std::unique_ptr<juce::LowLevelGraphicsContext>()>& openLayer) = 0;
        /** A number that stays the same exactly while every renderer would draw the same 2-D layer
            as when it last gave it; 0 when any renderer cannot tell (it may change every frame) or
            none is registered. */
        virtual uint64_t getGraphicsVersion() = 0;
        /** Asked after the graphics version changed, before drawGraphics: adds the rectangles
            (component pixels) outside which every renderer draws what it drew last, the
            renderers being those that drew last; false when any cannot tell. */
        virtual bool getGraphicsChange (juce::RectangleList<int>& area) = 0;
        /** After drawGraphics: adds the rectangles (component pixels) outside which the layer is
            transparent, those where every pixel of it is opaque to opaque and the rest to area
            (the two may overlap); false when any renderer cannot tell. */
        virtual bool getGraphicsInk (juce::RectangleList<int>& area, juce::RectangleList<int>& opaque) = 0;
        /** The context is closing (it is current). */
        virtual void glContextClosing() = 0;
    };

    explicit LoudnessOpenGLFrame (EditorView& editor);
    ~LoudnessOpenGLFrame() override;

    /** Message thread: configures the context (this renderer, JUCE's component painting off,
        continuous repainting off, OpenGL 3.2 core profile asked for), attaches it to the editor
        and the widgets' layer to the editor's children. */
    void attach();
    /** Message thread: detaches the context; its closing callback releases every GL object. */
    void detach();
    bool isAttached() const noexcept { return attached.load(); }
    /** Whether a context exists and has been set up (it may still be unusable). */
    bool isContextAlive() const noexcept { return contextAlive.load(); }
    juce::OpenGLContext& getContext() noexcept { return context; }
    /** The editor's widgets as the frame shows them. */
    LoudnessComponentLayer& getComponentLayer() noexcept { return componentLayer; }
    /** The context's rendering scale as the last frame read it; any thread (the context's own
        value is written by the OpenGL thread). */
    double getRenderingScale() const noexcept { return renderingScale.load(); }
    /** Any thread. */
    void triggerRepaint();

    //==============================================================================
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Renders one frame on the calling thread, which must be the OpenGL thread with the context
        current (a work item of the context). For tests and benchmarks. */
    void renderFrameNow() { renderFrame(); }
    /** OpenGL thread, context current, for tests: the 2-D layer as the frame holds it (first) and
        as JUCE's OpenGL renderer draws the renderers' graphics afresh over the same area (second),
        both as software images. */
    std::pair<juce::Image, juce::Image> drawLayerWithOpenGLForTesting();

    //==============================================================================
    // Drawing services for renderers (OpenGL thread, inside the passes named)

    /** Threshold pass only. */
    void addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount, float bucketOffset);
    /** OpenGL thread, context current: one quad over the whole buffer in the given colour, drawn
        at once through the overlay program (which copies the texture bound as the panel texture). */
    void drawOverlayQuad (juce::Colour colour);
    /** Raster pass only. A panel beyond the 64 rows of a frame is not drawn. */
    void drawRasterPanel (const LoudnessRasterPanelRecord& panel);

    int getBufferWidth() const noexcept { return bufferWidth.load(); }
    int getBufferHeight() const noexcept { return bufferHeight.load(); }
    int getBufferDepth() const noexcept { return bufferDepth.load(); }
    bool isUsable() const noexcept { return openGLUsable.load(); }
    float getGLVersion() const noexcept { return glVersion.load(); }
    int getMaxTextureSize() const noexcept { return maxTextureSize; }

    /** OpenGL thread. */
    const LoudnessShaderLibrary& getShaders() const noexcept { return shaders; }
    uint32_t getColourTexture (int index) const noexcept { return colourTextures[(size_t) juce::jlimit (0, 2, index)]; }
    uint32_t getRasterTexture() const noexcept { return rasterTexture; }

    //==============================================================================
    // Capture

    void captureFrameAndWait();
    /** A copy of the editor's last read-back frame (type 0; invalid for other types). */
    juce::Image getCaptureImage (int captureType) const;
    /** Copies the editor's last read-back frame into target with its top-left corner at (x, y),
        clipped to the target; false when there is no frame yet. No allocation into an ARGB
        target (another format gets the frame drawn as an image). */
    bool copyCaptureImageInto (juce::Image& target, int x, int y) const;
    /** The size of the editor's last read-back frame (empty before the first). */
    juce::Rectangle<int> getCaptureImageBounds() const;

    //==============================================================================
    // Counters for tests and benchmarks (any thread)

    struct Statistics
    {
        uint64_t frames = 0;              // frames that reached the passes
        uint64_t composedFrames = 0;      // frames drawn through framebuffer 2
        uint64_t clearedFrames = 0;       // frames that could only clear the screen
        uint64_t captures = 0;            // capture images composed
        uint64_t capturesLeft = 0;        // capture frames that left the capture to a later frame (the widgets' layer lagged)
        int lastPanelsDrawn = 0;          // raster panels drawn in the last frame
        int lastPanelsSkipped = 0;        // raster panels beyond the row capacity
        uint64_t keptRasterPictures = 0;  // raster passes whose framebuffer showed their picture already
        uint64_t copiedRasterPictures = 0; // ... that copied it from the other framebuffer
        uint64_t rasterPicturesOnScreen = 0; // raster passes whose panels the screen copy drew onto the screen, over the still picture
        int64_t lastRasterCopiedPixels = 0; // pixels the last raster pass copied into its framebuffer (still picture or other framebuffer)
        int64_t lastRasterTracePixels = 0;  // pixels the last raster pass ran a program searching the traces over (trace spans, whole quads)
        int64_t lastRasterFillPixels = 0;   // ... and the fill-only program over (fill spans)
        int lastRasterDraws = 0;            // draw calls of the last raster pass (column rows, meter levels, panels)
        uint64_t meterLevelWrites = 0;    // raster passes that wrote the meter's levels under the split panels
        int lastPanelsReadingLevels = 0;  // split panels the last raster pass drew reading the levels written before
        uint64_t stillCopies = 0;         // delta passes copied from the still picture
        uint64_t keptLayers = 0;          // 2-D passes that kept the layer drawn before
        uint64_t partialLayers = 0;       // 2-D passes that drew the changed part of the layer alone
        uint64_t stillPanelCopies = 0;    // panel passes copied from the still picture's frame
        uint64_t screenCopies = 0;        // frames copied to the screen as rectangles (no blit, no clear)
        uint64_t bakedWidgetFrames = 0;   // ... whose widgets outside the display area came along
        int lastWidgetAreasOnScreen = 0;  // ... but for these parts, which keep changing, blended on the screen
        int64_t lastOverlayPixels = 0;    // target pixels the overlay covered in the last frame
        int lastOverlayQuads = 0;         // quads the overlay drew them with
        int64_t lastOverlayCopiedPixels = 0; // of those pixels, opaque ones copied rather than blended
    };
    Statistics getStatistics() const;

    /** Profiling waits for the GPU around every pass (glFinish) and keeps the time each took
        in the last frame, in milliseconds: wall time, and the CPU time of the whole process
        (software OpenGL shades on threads of its own). */
    void setProfiling (bool enabled) noexcept { profiling.store (enabled); }
    std::array<double, PASS_COUNT> getPassTimes() const;
    std::array<double, PASS_COUNT> getPassCpuTimes() const;

    /** Off, every raster panel is drawn as one quad through the full program (the reference
        that tests and benchmarks compare the split drawing with). Any thread; on by default. */
    void setRasterCoverageEnabled (bool enabled) noexcept { rasterCoverageEnabled.store (enabled); }

    /** On, the frame draws no more than changes the picture: the no-delta pass is copied from
        the picture it drew last while its inputs stay the same, and so is the panel frame over it
        where no raster panel reaches, the 2-D layer is kept while the renderers report the same
        graphics version, only the part they report changed is drawn again otherwise, the layer,
        which renderers draw within the display area, is laid over what the renderers report they
        drew in it (or that area), the widgets' layer is blended only where it holds a visible
        pixel, and a frame copied onto the screen around a live rectangle has its raster panels
        drawn there, over a plain copy of the still picture. Off, every pass draws in full every
        frame (the reference that tests and benchmarks compare with). Any thread; on by default. */
    void setPassReuseEnabled (bool enabled) noexcept { passReuseEnabled.store (enabled); }

    /** Replaces the version text read from the context (tests of old drivers). */
    static void setVersionTextForTesting (const juce::String& text);

private:
    struct FrameInputs;

    void renderFrame();
    void prepareResources (PluginTheme& theme, int scaledWidth, int scaledHeight);
    void releaseResources();
    void buildFramebuffers (int width, int height, int depth, juce::Colour background);
    /** Makes framebuffer i at the size, depth and clear colour buildFramebuffers took. */
    void buildFramebuffer (size_t i);
    /** Makes framebuffer 2 if no frame has needed it since the framebuffers were built. */
    void makeComposeFramebuffer();

    void clearScreen (juce::Colour colour, int width, int height);
    void clearBeyond (juce::Colour colour, int width, int height);
    void blit (GLuint source, GLuint destination, int width, int height);
    /** Copies an area of one framebuffer into the same area of another of the buffers' size. */
    void blitArea (GLuint source, GLuint destination, juce::Rectangle<int> area);
    void copyRectangles (GLuint texture, const juce::Rectangle<int>* parts, size_t count, int width, int height);
    bool copyFrameToScreen (int framebuffer, int width, int height);
    void bindUnits (GLuint unit0, GLuint unit1, GLuint unit2);
    LoudnessCommonUniformValues setCommonUniforms (const LoudnessShaderUniforms& uniforms, int width, int height, bool outlineOnly,
                                                   float rectangular, float dotted, float edgeScale);
    /** The common uniforms' values setCommonUniforms sets, without setting them; by default those
        of a pass with no panel options. */
    LoudnessCommonUniformValues commonUniformValues (int width, int height, bool outlineOnly = false, float rectangular = 0.0f,
                                                     float dotted = 0.0f, float edgeScale = 1.0f);
    static LoudnessRasterCoverage::Panel rasterCoverageFor (const LoudnessRasterPanelRecord& panel, const float* texels, int count,
                                                            const LoudnessCommonUniformValues& values);
    /** A raster panel as recorded during the renderers' drawing, drawn when they are done. */
    struct PendingRasterPanel
    {
        LoudnessRasterPanelRecord record;
        int row = 0, count = 0, variant = 0;
        float rectangular = 0.0f;
        size_t texelOffset = 0;                 // where its texels start in rasterTexels
        bool split = false;
        std::vector<LoudnessRasterCoverage::Span> traceSpans, bothTraceSpans, fillSpans;
        bool columnsDue = false;                // its column rows are to be written, over these main positions
        float columnLow = 0.0f, columnHigh = 0.0f;
        LoudnessCommonUniformValues values;     // the common uniforms its programs get
    };
    /** What one of framebuffers 0 and 1 shows: the still picture with the raster panels of the key
        and texels drawn over it (known), or something else. */
    struct RasterPicture
    {
        std::vector<uint32_t> key;
        std::vector<float> texels;
        bool known = false;
        // While known: the still picture drawn from this key shows everywhere outside drawn, the
        // panels' area (framebuffer pixels, y upward).
        std::vector<double> still;
        juce::Rectangle<int> drawn;

        bool shows (const std::vector<uint32_t>& otherKey, const std::vector<float>& otherTexels) const;
    };
    /** The program of a split panel's part (the part's first index) for the panel's variant and
        theme, reading the meter's levels from the level target with levelsKept. */
    int rasterPartProgram (const PendingRasterPanel& pending, int first, bool levelsKept = false);
    /** Whether the split panels' parts can read the meter's levels from the level target, which
        it writes first where they are due (see levelKey). */
    bool keepMeterLevels (int width, int height);
    void releaseLevelTarget();
    LoudnessCommonUniformValues useRasterProgram (const PendingRasterPanel& pending, int index);
    void addRasterPanelKey (const PendingRasterPanel& pending);
    void splitRasterPanel (PendingRasterPanel& pending);
    /** Whether two panels' raster programs read the same uniforms (their vertices apart). */
    static bool sameRasterUniforms (const PendingRasterPanel& a, const PendingRasterPanel& b);
    void drawColumnRows();
    void drawPendingRasterPanels();
    void drawRasterPanels (GLuint drawTarget, bool levelsKept);
    void beginRasterDraws (GLuint target);
    void endRasterDraws();
    void finishDeferredRaster();
    bool turnStill (int width, int height);
    /** A texture and framebuffer for a turned-over copy of a frame-sized picture; false (both 0)
        when they cannot be made. */
    bool makeTurnedTarget (GLuint& texture, GLuint& framebuffer, int width, int height);
    void forgetRasterPictures();
    void buildColumnTarget (int width, int height);
    void releaseColumnTarget();
    bool columnTargetHolds (int row);
    void drawFullScreen (int program);
    static juce::Rectangle<float> panelHole (const LoudnessCommonUniformValues& values, int width, int height);
    void drawPanelFrame (int width, int height, juce::Rectangle<int> within = {});
    void drawPanelFrame (int width, int height, const juce::Rectangle<int>* within, size_t count);
    void drawOverlayArea (int width, int height);
    void draw2DLayer();
    /** Clears the 2-D layer's texture to transparent (within the scissor, when one is on); the
        bound framebuffer stays bound. */
    void clearLayerTarget();
    /** The 2-D layer's texture read back as a software image (premultiplied ARGB). */
    juce::Image readLayerTarget();
    void uploadLayerPixels (GLuint texture, const juce::RectangleList<int>& parts,
                            const std::vector<juce::Rectangle<int>>& cleared = {});
    bool updateLayerRest();
    void releaseLayerRest();

    void rasterPass (int framebuffer, GLuint panelTexture, GLuint meterTexture);
    void deltaPass (int framebuffer, GLuint panelTexture, GLuint meterTexture);
    bool copyStillDelta (int framebuffer, GLuint panelTexture, GLuint meterTexture);
    bool copyStillPanel (GLuint target, int width, int height, const LoudnessCommonUniformValues& values);
    juce::Rectangle<int> bakeStillPanel (const LoudnessCommonUniformValues& values, bool withWidgets);
    /** Brings the turned-over copy of the still panel picture up to date; false without one. */
    bool turnStillPanel (int width, int height);
    void sortWidgetChanges (juce::Rectangle<int> around, int width, int height);
    void bakeWidgets (const std::vector<juce::Rectangle<int>>& parts, int width, int height);
    void releaseStillDelta();
    void laterPasses (GLuint target, int width, int height, GLuint panelTexture, GLuint meterTexture, GLuint image2DTexture);
    /** False when the capture is left to a later frame: the widgets' layer lacks a hand-over. */
    bool composeCapture();
    /** Marks the captures asked for up to ticket as done and wakes their callers. */
    void completeCaptures (uint64_t ticket);
    void drawComponentLayer (int width, int height);

    void beginPass() noexcept;
    void endPass (Pass pass) noexcept;

    EditorView& editor;
    juce::OpenGLContext context;
    LoudnessComponentLayer componentLayer { [this] { triggerRepaint(); } };
    LoudnessX11EventPump eventPump;
    std::atomic<bool> attached { false };
    std::mutex repaintRequestLock;   // repaint requests from any thread against detach
    std::atomic<bool> contextAlive { false };
    std::atomic<double> renderingScale { 1.0 };

    // Decided once per context.
    std::atomic<bool> openGLUsable { false };
    std::atomic<float> glVersion { 0.0f };
    int maxTextureSize = 0;
    LoudnessShaderLibrary shaders;

    // Frame resources (OpenGL thread).
    std::atomic<int> bufferWidth { 0 }, bufferHeight { 0 }, bufferDepth { 0 };
    std::array<GLuint, 3> framebuffers {};
    std::array<GLuint, 3> colourTextures {};
    juce::Colour builtBackground;
    int frameIndex = 0;
    GLuint rasterBuffer = 0, rasterTexture = 0;
    // The fill's reach and the bucket tops the trace search sees per main position of each raster
    // row (RGBA32F, COLUMN_LAYERS layers written at once). A panel's main positions are folded
    // into COLUMN_FOLD rows, main position COLUMN_FOLD * x + the row within the panel's, so that
    // its rows fill whole blocks of pixels: columnWidth and columnRows count texels.
    static constexpr int COLUMN_FOLD = 4, COLUMN_LAYERS = 3;
    GLuint columnFramebuffer = 0, columnTexture = 0;
    int columnWidth = 0, columnRows = 0;
    static constexpr int INITIAL_COLUMN_PANELS = 8;
    // The meter's level at each pixel of the split panels' quads (R32F, the framebuffers' size),
    // which depends on the pixel and its quad alone. Written when the split panels' quads are the
    // same in two raster passes in a row (a window being resized or panels moving write nothing
    // they would not use again), for the key of those quads: levelKey while written (and
    // levelsWritten), levelKeyDue the last pass's. levelKeyNow is room for the key of this pass,
    // levelQuadPanels for its pending panels that bring a quad of their own to it.
    GLuint levelFramebuffer = 0, levelTexture = 0;
    std::vector<double> levelKey, levelKeyDue, levelKeyNow;
    std::vector<size_t> levelQuadPanels;
    bool levelsWritten = false;
    GLuint rasterMeterTexture = 0;          // the meter texture of this raster pass, and its version
    uint64_t rasterMeterVersion = 0;
    GLsync rasterFence = nullptr;           // the last raster pass's draws
    int rasterRowsUsed = 0;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    int vertexBufferBytes = 0, indexBufferBytes = 0;
    LoudnessVertexBatch batch;
    LoudnessRasterCoverage coverage;
    std::vector<PendingRasterPanel> pendingPanels;   // only grows; the first pendingPanelCount are this pass's
    size_t pendingPanelCount = 0;
    // The raster pass's picture: what its programs read (the panels' texels apart), and whether
    // that tells all of it; what framebuffers 0 and 1 show.
    std::vector<uint32_t> rasterKey;
    std::vector<float> rasterTexels;
    bool rasterKeyable = false;
    std::array<RasterPicture, 2> rasterPictures;
    std::atomic<bool> rasterCoverageEnabled { true };
    /** The 2-D layer's texture (stored BGRA, rows bottom-up as in JUCE's OpenGL images) and the
        framebuffer that draws into it. */
    struct LayerTarget
    {
        GLuint texture = 0, framebuffer = 0;
        int width = 0, height = 0;

        bool isValid() const noexcept { return texture != 0; }
        int getWidth() const noexcept { return width; }
        int getHeight() const noexcept { return height; }
        juce::Rectangle<int> getBounds() const noexcept { return { width, height }; }
    };
    LayerTarget image2D;
    juce::Image layerPixels;                // the 2-D layer as the renderers draw it (software)
    bool layerPixelsUntouched = false;      // made (transparent) and not drawn into since
    std::vector<uint8_t> layerUpload;       // its drawn parts turned bottom-up for the upload
    bool image2DDirty = false;
    uint64_t image2DVersion = 0;            // the graphics version the 2-D layer shows; 0 none
    juce::Rectangle<int> image2DArea;       // where the renderers drew it (component pixels)
    juce::RectangleList<int> image2DChange; // what changed in it since then (component pixels)
    juce::RectangleList<int> image2DInk;    // outside it and image2DOpaque the layer is transparent (component pixels)
    juce::RectangleList<int> image2DOpaque; // where every pixel of it is opaque (component pixels)
    bool image2DInkKnown = false;
    juce::RectangleList<int> overlayQuads;  // where the overlay draws (target pixels, y upward)
    std::vector<juce::Rectangle<int>> overlayRects, overlayOpaqueRects;
    // The layer's ink cut into long runs (component pixels), and the copy of the layer the runs
    // are drawn from: the layer with the rows transparent (what rows it was made without, and
    // what was drawn into the layer since).
    std::vector<juce::Rectangle<int>> layerRows, layerRuns, overlayRowRects, overlayRuns, overlayRunOpaque;
    bool layerCutKnown = false;
    GLuint layerRestTexture = 0;
    juce::Point<int> layerRestSize;
    std::vector<juce::Rectangle<int>> layerRestRows;
    juce::RectangleList<int> layerRestPending;
    LoudnessLayerQuads overlayLayer;        // lays a 2-D layer of the target's size over it; copies the frame onto the screen

    // The no-delta pass's last picture and what it was drawn from (OpenGL thread).
    std::atomic<bool> passReuseEnabled { true };
    GLuint stillFramebuffer = 0, stillTexture = 0;
    std::vector<double> stillKey;
    // ... with its rows turned over, for plain copies onto the window (due: drawn since).
    GLuint stillTurnedFramebuffer = 0, stillTurnedTexture = 0;
    bool stillTurnedDue = true;
    // The still picture with the panel frame drawn over it, and what that was drawn from.
    GLuint stillPanelFramebuffer = 0, stillPanelTexture = 0;
    std::vector<double> stillPanelKey;
    // ... and its rows turned over, for plain copies onto the window, with the parts of the
    // picture changed since it was last brought up to date (y upward).
    GLuint stillPanelTurnedFramebuffer = 0, stillPanelTurnedTexture = 0;
    juce::RectangleList<int> stillPanelTurnedDue;
    // ... with the widgets' layer blended in outside this (y upward; empty: not blended in).
    juce::Rectangle<int> stillPanelWidgetsAround;
    juce::RectangleList<int> widgetChanges;
    std::vector<juce::Rectangle<int>> widgetParts, widgetLayerParts;
    std::vector<juce::Rectangle<int>> stillPanelParts;   // drawn again from the still picture up (y upward)
    // Parts of the widgets' layer outside the live rectangle (y upward, apart from each other):
    // those changed lately, and those kept out of the still picture and blended on the screen,
    // each with the frame it last changed in. A part changed again within the repeat time is
    // blended on the screen until it has rested for the rest time.
    struct WidgetArea
    {
        juce::Rectangle<int> area;
        uint64_t lastChange = 0;
    };
    static constexpr uint64_t WIDGETS_REPEAT_FRAMES = 30, WIDGETS_REST_FRAMES = 120;
    static constexpr size_t WIDGETS_ON_SCREEN_AREAS = 32;
    std::vector<WidgetArea> recentWidgetChanges, widgetsOnScreen;
    float fade = 0.0f;
    GLuint screenFramebuffer = 0;
    std::vector<juce::Rectangle<int>> copyRects;

    // Per-frame state the drawing services need (OpenGL thread).
    struct FrameState
    {
        bool inRasterPass = false;
        bool columnTargetBound = false;         // the raster pass draws into the column target
        bool levelTargetBound = false;          // ... or the level target
        bool stillPending = false;              // the still picture is due in the raster pass's framebuffer
        bool inThresholdPass = false;
        int panelsDrawn = 0;
        int panelsSkipped = 0;
        int stillFramebuffer = -1;              // the framebuffer the still picture was copied into
        int rasterFramebuffer = -1;             // the framebuffer the raster pass drew into
        juce::Rectangle<float> rasterBounds;    // the raster pass's quads (framebuffer pixels, y upward)
        bool frameCopied = false;               // the framebuffer was copied to the screen as rectangles
        juce::Rectangle<int> panelLive;         // ... with the panel frame's still part around this
        juce::Rectangle<int> widgetsAround;     // ... which holds the widgets outside this (rows from the top)
        bool screenDirect = false;              // the screen copy may draw the raster panels over the still picture itself
        bool rasterDeferred = false;            // ... and is to: the framebuffer has neither
        bool rasterLevelsKept = false;          // the deferred panels read the kept meter levels
        GLuint rasterPanelTexture = 0, rasterMeterTexture = 0;
    } pass;
    std::unique_ptr<FrameInputs> inputs;

    // Capture: a request counter and a completion counter; a frame completes every request it
    // saw at its start, on every way out, and wakes the caller waiting for it, unless its
    // widgets' layer lags (the caller then asks for another frame).
    std::mutex captureCallerLock;
    std::atomic<uint64_t> captureRequested { 0 };
    std::atomic<uint64_t> captureCompleted { 0 };
    std::atomic<uint64_t> captureLeftCount { 0 };   // frames that left the captures to a later frame
    std::mutex captureWaitLock;
    std::condition_variable captureDone;
    // OpenGL thread: framebuffer 2 holds the last capture frame at the screen's size with its
    // widgets, as the screen was given it.
    bool captureOnScreen = false;
    // Type 0, the editor's frame, as read back (rows from the bottom, blue, green, red, alpha):
    // flipped into an image only by the one who takes it, straight into the capture frame.
    mutable std::mutex captureImageLock;
    std::vector<uint8_t> capturedPixels;
    int capturedWidth = 0, capturedHeight = 0;
    // OpenGL thread: the buffer the next read-back goes into (the one before's, swapped out).
    std::vector<uint8_t> capturePixels;

    // Counters and profiling.
    std::atomic<uint64_t> frameCount { 0 }, composedCount { 0 }, clearedCount { 0 }, captureCount { 0 };
    std::atomic<uint64_t> stillCopyCount { 0 }, keptLayerCount { 0 }, partialLayerCount { 0 }, stillPanelCount { 0 };
    std::atomic<uint64_t> screenCopyCount { 0 }, bakedWidgetFrameCount { 0 };
    std::atomic<int> lastWidgetAreasOnScreen { 0 };
    std::atomic<int> lastPanelsDrawn { 0 }, lastPanelsSkipped { 0 };
    std::atomic<uint64_t> keptRasterCount { 0 }, copiedRasterCount { 0 }, screenRasterCount { 0 }, levelWriteCount { 0 };
    std::atomic<int> lastPanelsReadingLevels { 0 };
    std::atomic<int64_t> lastRasterCopiedPixels { 0 };
    std::atomic<int64_t> lastRasterTracePixels { 0 }, lastRasterFillPixels { 0 };
    std::atomic<int> lastRasterDraws { 0 };
    std::atomic<int64_t> lastOverlayPixels { 0 };
    std::atomic<int> lastOverlayQuads { 0 };
    std::atomic<int64_t> lastOverlayCopiedPixels { 0 };
    std::atomic<bool> profiling { false };
    mutable std::mutex passTimesLock;
    std::array<double, PASS_COUNT> passTimes {};
    std::array<double, PASS_COUNT> frameTimes {};
    std::array<double, PASS_COUNT> passCpuTimes {};
    std::array<double, PASS_COUNT> frameCpuTimes {};
    double passStart = 0.0, passCpuStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessOpenGLFrame)
};
