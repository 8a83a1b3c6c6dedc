#pragma once

#include "interfaces/LoudnessEditorServices.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "render/LoudnessRasterPanelRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Loudness;
class LoudnessAudioFile;
class LoudnessAudioProcessor;
class LoudnessCaptureCompositor;
class LoudnessGui;
class LoudnessOpenGLFrame;

/** The product's editor: owns the GUI tree and the OpenGL context in which everything visible
    is drawn, keeps the registry of Renderers that draw into the OpenGL frame, and turns engine
    and processor events into GUI refreshes on the message thread. It sizes itself from the saved
    editor size and the UI scale, takes a dropped audio file, handles a few key shortcuts and
    lets the capture code wait for one composed frame. In unit-test mode it shows a plain window
    instead and creates no OpenGL context.

    Threads: construction, destruction, layout, keys, drops and command messages run on the
    message thread; requestGuiRefresh and triggerRepaint on any thread; the Renderer calls,
    addQuad and drawRasterPanel on the OpenGL thread inside a frame. A frame holds the render
    lock and, inside it, the renderer-list lock; nothing takes them in the other order. */
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public LoudnessInterfaceManager,
                                     public LoudnessEditorServices,
                                     public juce::FileDragAndDropTarget
{
public:
    /** Everything drawn in the OpenGL frame. Every call comes on the OpenGL thread under the
        renderer-list lock, except that showTextBubble comes from the capture automation's
        thread (under the same lock). A renderer registers itself with addRenderer and removes
        itself with removeRenderer before it is destroyed. */
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        /** The raster pass, once per frame: the OpenGL names of the theme's meter texture and of
            the raster texture buffer. drawRasterPanel is valid inside it. */
        virtual void drawRasterFX (uint32_t themeTexture2, uint32_t rasterTextureBuffer) { (void) themeTexture2; (void) rasterTextureBuffer; }
        /** The threshold pass: addQuad is valid inside it. */
        virtual void drawThresholds() {}
        /** The 2-D pass: draws into the editor's 2-D layer (component pixels), within the
            display area (getHudArea); the frame shows nothing of the layer outside it. */
        virtual void drawGraphics (juce::LowLevelGraphicsContext& context) { (void) context; }
        /** Asked in the 2-D pass just before drawGraphics: a number that changes whenever what
            drawGraphics draws would change, so that the frame can keep the layer drawn before
            instead. 0 (the default): the drawing may change in every frame. */
        virtual uint64_t getGraphicsVersion() { return 0; }
        /** Asked after getGraphicsVersion changed, just before drawGraphics: adds to area the
            rectangles (component pixels) outside which the next drawGraphics draws exactly what
            the last one drew, and returns true; false (the default) when it cannot tell, and the
            layer is drawn again in full. */
        virtual bool getGraphicsChange (juce::RectangleList<int>& area) { (void) area; return false; }
        /** After drawGraphics: adds the rectangles (component pixels) outside which its last
            drawing left the layer transparent, those where it left every pixel opaque to opaque
            (the overlay copies them rather than blends) and the rest to area, and returns true;
            false (the default) when it cannot tell, and the whole layer is laid over the frame. */
        virtual bool getGraphicsInk (juce::RectangleList<int>& area, juce::RectangleList<int>& opaque)
        {
            (void) area;
            (void) opaque;
            return false;
        }
        /** Not called by the frame. */
        virtual void drawOverlay() {}
        /** The context is closing (it is current): release OpenGL objects. */
        virtual void glContextClosing() {}
        virtual void showTextBubble (std::string text) { (void) text; }
    };

    /** The process modes the editor behaves by, read from the command line. */
    struct Modes
    {
        bool unitTest = false;
        bool capture = false;
        bool test = false;
    };

    /** The command-line modes, or the override that tests set for editors made afterwards. */
    static Modes currentModes();
    static void setModesForTesting (std::optional<Modes> modes);

    /** Builds the editor of the processor at the saved size; a width or height that is not
        positive means that no size was saved, and the editor opens at 1024 x 576. */
    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, int width, int height);
    ~LoudnessAudioProcessorEditor() override;

    //==============================================================================
    /** Under the render lock: announces the change, stores the eight interface pointers
        (engine, its theme, processor, audio file, editor, and the standard GUI's three when the
        editor has one), then passes them to every attached observer. Message thread. */
    void setInterfaces (Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                        LoudnessAudioProcessorEditor* editor);

    /** Tells the user, once in the process, what the settings file's read and saves left to
        know (PluginGlobals::claimStartupProblem, PluginGlobals::claimSaveNotice), each in an
        alert of its own over the editor. Message thread. */
    void tellSettingsNotices();

    /** Applies the UI scale and resizes: to width x height when both are given, else (both -1)
        to 1024 x 576 at a changed scale, and not at all when the scale is unchanged. */
    void updateScaleAndSize (int width, int height);

    /** Any thread: at most one pending request per kind, posted as a command message on the
        message thread and otherwise left for the frame timer (see runPendingRefresh); a full
        request also asks for the plain refresh. */
    void requestGuiRefresh (bool full);

    /** Any thread: the OpenGL context draws a new frame soon. */
    void triggerRepaint();

    float getUiScale() const noexcept { return m_uiScale; }
    LoudnessAudioProcessor& getLoudnessProcessor() noexcept { return audioProcessor; }
    /** The normal GUI; null in unit-test mode. */
    LoudnessGui* getGui() noexcept { return m_gui.get(); }
    /** The OpenGL side; null in unit-test mode. */
    LoudnessOpenGLFrame* getFrame() noexcept { return m_frame.get(); }
    const Modes& getModes() const noexcept { return m_modes; }

    //==============================================================================
    // Renderers and drawing services

    void addRenderer (Renderer* renderer);
    /** Removes every entry of the renderer; returns once no frame uses it. */
    void removeRenderer (Renderer* renderer);

    /** Under the renderer-list lock, hands the text to every renderer. */
    void showTextBubble (std::string text);

    /** Threshold pass only: appends a quad (framebuffer pixels, y upward) to the batch. */
    void addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount, float bucketOffset);
    /** Raster pass only: uploads the panel's row and draws it with its raster program. */
    void drawRasterPanel (const LoudnessRasterPanelRecord& panel);

    /** The display area of the visualization, in component coordinates; the frame scales it to
        framebuffer pixels for the `hud` and `center` uniforms. Message thread; read safely by
        the OpenGL thread. */
    void setHudArea (juce::Rectangle<float> area);
    juce::Rectangle<float> getHudArea() const;

    //==============================================================================
    // Capture

    /** Capture mode: passes a GUI control's area (component coordinates) to the pan-and-zoom
        tracker of every capture type enabled in the processor; does nothing otherwise. Any
        thread. */
    void reportCaptureRegion (const char* name, juce::Rectangle<float> area);
    /** Capture mode: switches the pan and zoom of the enabled derived capture types. */
    void setCaptureAutoPanZoom (bool enabled);
    /** The composer of the capture frames; null outside capture mode. */
    LoudnessCaptureCompositor* getCaptureCompositor() noexcept { return m_captureCompositor.get(); }
    /** Handles pending GUI refreshes and slot changes now, as their command messages would.
        Requests from other threads than the message thread post nothing (posting allocates):
        the visualization's frame timer calls this to pick them up. The capture run, which
        processes audio without running the message loop, calls it too. Message thread. */
    void runPendingRefresh();

    void postEditorCommand (int32_t command) override;
    bool isCaptureContextAttached() const override;
    /** Composes one frame with the component layer into the capture image and returns once it
        is drawn, when the context goes away, or after the time-out; at once when the context is
        not attached. It never runs the message loop, so no handler runs inside the caller (the
        processor's block processing); on the message thread the component layer is painted
        before the frame is asked for. In capture mode, when the processor writes video or takes
        a screenshot, the capture frames of every enabled type are then composed from it. */
    void captureFrameAndWait() override;
    /** The composed capture frame of a type in capture mode; otherwise (and before the first
        composed frame) a copy of the editor's read-back frame for type 0. */
    juce::Image getCaptureImage (int32_t captureType) const override;

    //==============================================================================
    /** "[" low ", " high ")" in Hz, or in kHz when low is at least 1000, with as many decimals
        as it takes (up to six more) for the two numbers to read differently. */
    static juce::String formatFrequencyRange (float low, float high);

    /** What a key press does. */
    enum class KeyAction
    {
        NONE,
        UNDO,
        REDO,
        TOGGLE_SNAPSHOT_ENABLE,
        TOGGLE_SNAPSHOT_FILL,
        TOGGLE_SNAPSHOT_SHOW
    };

    struct KeyCommand
    {
        KeyAction action = KeyAction::NONE;
        int32_t measurementType = -1;   // 0 source, 2 target, 3 output for the snapshot toggles
    };

    /** The key table: every shortcut needs Ctrl; undo and redo only in the standalone program.
        The snapshot keys are the digit keys 1, 2, 3 and the keypad's, whatever characters the
        keyboard layout gives them: isKeyDown (a JUCE key code, as juce::KeyPress::isKeyCurrentlyDown)
        tells which of those keys is held when the key code is no digit. */
    static KeyCommand keyCommandFor (const juce::KeyPress& key, bool standalone, const std::function<bool (int)>& isKeyDown = {});

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleCommandMessage (int commandId) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    class FrameView;

    void attachGuiOnce();
    void applyTheme();
    void publishMouse (const juce::MouseEvent& event);
    void loadDroppedFiles();
    void slotsChanged();
    bool runKeyCommand (const KeyCommand& command);
    /** Tells the user a settings problem in an alert of its own; nothing for an empty one. */
    void showSettingsProblem (const juce::String& title, const juce::String& problem);

    LoudnessAudioProcessor& audioProcessor;
    const Modes m_modes;

    std::mutex m_renderLock;                  // a whole frame; setInterfaces
    std::mutex m_rendererLock;                // m_renderers, m_graphicsVersions, m_graphicsDrawers
    std::vector<Renderer*> m_renderers;
    // The renderers' graphics versions last asked for, with the number the frame was given.
    std::vector<std::pair<Renderer*, uint64_t>> m_graphicsVersions;
    std::vector<Renderer*> m_graphicsDrawers;     // the renderers of the last 2-D pass that drew
    uint64_t m_graphicsVersion = 0;

    std::unique_ptr<juce::Component> m_testGui;
    std::unique_ptr<LoudnessGui> m_gui;
    juce::Component* m_guiComponent = nullptr;
    bool m_guiAttached = false;

    juce::StringArray m_pendingDroppedFiles;
    float m_uiScale = 1.0f;

    // Shared with the OpenGL thread: the display area under its own small lock, the component
    // size and the pointer as atomics.
    mutable std::mutex m_hudLock;
    juce::Rectangle<float> m_hudArea;
    std::atomic<int> m_componentWidth { 0 };
    std::atomic<int> m_componentHeight { 0 };
    std::atomic<uint64_t> m_mousePosition { 0 };

    std::unique_ptr<LoudnessCaptureCompositor> m_captureCompositor;

    std::unique_ptr<FrameView> m_frameView;   // outlives the frame, which sees the editor through it
    std::unique_ptr<LoudnessOpenGLFrame> m_frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};
