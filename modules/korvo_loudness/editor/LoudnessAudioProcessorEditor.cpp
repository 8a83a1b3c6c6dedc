#include "editor/LoudnessAudioProcessorEditor.h"

#include "editor/LoudnessCaptureCompositor.h"
#include "editor/LoudnessGui.h"
#include "engine/Loudness.h"
#include "gui/PluginAlert.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "selftest/LoudnessTest.h"
#include "selftest/PluginTestGui.h"
#include "selftest/PluginUnitTestRegistry.h"
#include "settings/PluginCommandLine.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginStartupTrace.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int defaultWidth = 1024;
constexpr int defaultHeight = 576;
constexpr int unitTestWidth = 240;
constexpr int unitTestHeight = 120;

std::mutex& modesOverrideLock()
{
    static std::mutex lock;
    return lock;
}

std::optional<LoudnessAudioProcessorEditor::Modes>& modesOverride()
{
    static std::optional<LoudnessAudioProcessorEditor::Modes> modes;
    return modes;
}

uint64_t packPoint (float x, float y) noexcept
{
    uint32_t bitsX = 0, bitsY = 0;
    std::memcpy (&bitsX, &x, sizeof (float));
    std::memcpy (&bitsY, &y, sizeof (float));
    return ((uint64_t) bitsX << 32) | bitsY;
}

juce::Point<float> unpackPoint (uint64_t packed) noexcept
{
    const auto bitsX = (uint32_t) (packed >> 32), bitsY = (uint32_t) packed;
    juce::Point<float> point;
    std::memcpy (&point.x, &bitsX, sizeof (float));
    std::memcpy (&point.y, &bitsY, sizeof (float));
    return point;
}

/** In place of the test window when its runner cannot be made: says so. */
class UnitTestFailureWindow : public juce::Component
{
public:
    explicit UnitTestFailureWindow (juce::String reason) : text (std::move (reason)) { setSize (1280, 720); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff505050));
        g.setColour (juce::Colours::white);
        g.drawFittedText (text, getLocalBounds().reduced (16), juce::Justification::topLeft, 8);
    }

private:
    juce::String text;
};

/** The self-test window with every registered suite started on its runner. Nothing escapes: a
    runner that cannot be made is reported on standard error and fails the standalone program's
    run (which ends at once with "--test-auto-close"). */
std::unique_ptr<juce::Component> makeUnitTestWindow()
{
    std::string reason;
    try
    {
        auto window = std::make_unique<PluginTestGui>();
        PluginUnitTestRegistry registry;
        registry.addStarter (LoudnessTest::queueAllTests);
        registry.startAllTests (&window->getRunner());
        return window;
    }
    catch (const std::exception& error)
    {
        reason = error.what();
    }
    catch (...)
    {
        reason = "unknown error";
    }

    const auto message = "[PluginTests] The self-test could not start: " + reason;
    std::fprintf (stderr, "%s\n", message.c_str());
    std::fflush (stderr);

    if (auto* application = juce::JUCEApplicationBase::getInstance())
    {
        application->setApplicationReturnValue (1);
        if (hasCommandLineArgument ("--test-auto-close"))
            juce::JUCEApplicationBase::quit();
    }

    return std::make_unique<UnitTestFailureWindow> (juce::String::fromUTF8 (message.c_str()));
}

/** f in the unit chosen by the low end, with d decimals (d = 0: at most six significant digits). */
juce::String frequencyText (double f, bool kiloHertz, int decimals)
{
    const auto value = kiloHertz ? f / 1000.0 : f;
    char text[64] = {};
    if (decimals > 0)
        std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    else
        std::snprintf (text, sizeof (text), "%g", value);
    return juce::String (text) + (kiloHertz ? " kHz" : " Hz");
}
} // namespace

//==============================================================================
/** What the OpenGL frame sees of this editor. */
class LoudnessAudioProcessorEditor::FrameView final : public LoudnessOpenGLFrame::EditorView
{
public:
    explicit FrameView (LoudnessAudioProcessorEditor& owner) noexcept : editor (owner) {}

    juce::Component& getComponent() noexcept override { return editor; }
    std::mutex& getRenderLock() noexcept override { return editor.m_renderLock; }
    Loudness* getEngine() const noexcept override { return editor.LoudnessInterfaceManager::engine; }
    PluginTheme* getTheme() const noexcept override { return editor.LoudnessInterfaceManager::theme; }
    LoudnessAudioProcessor& getProcessor() noexcept override { return editor.audioProcessor; }
    juce::Point<int> getComponentSize() const noexcept override { return { editor.m_componentWidth.load(), editor.m_componentHeight.load() }; }
    juce::Rectangle<float> getHudArea() const override { return editor.getHudArea(); }
    juce::Point<float> getMousePosition() const noexcept override { return unpackPoint (editor.m_mousePosition.load()); }
    bool isCaptureMode() const noexcept override { return editor.m_modes.capture; }
    void requestGuiRefresh (bool full) override { editor.requestGuiRefresh (full); }

    void drawRasterFX (uint32_t themeTexture2, uint32_t rasterTextureBuffer) override
    {
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        for (auto* renderer : editor.m_renderers)
            renderer->drawRasterFX (themeTexture2, rasterTextureBuffer);
    }

    void drawThresholds() override
    {
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        for (auto* renderer : editor.m_renderers)
            renderer->drawThresholds();
    }

    bool drawGraphics (const std::function<std::unique_ptr<juce::LowLevelGraphicsContext>()>& openLayer) override
    {
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        if (editor.m_renderers.empty())
            return false;

        const auto graphics = openLayer();
        for (auto* renderer : editor.m_renderers)
            renderer->drawGraphics (*graphics);
        editor.m_graphicsDrawers = editor.m_renderers;
        return true;
    }

    bool getGraphicsChange (juce::RectangleList<int>& area) override
    {
        // Only the renderers that drew the layer last can say what changed in it.
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        if (editor.m_renderers.empty() || editor.m_renderers != editor.m_graphicsDrawers)
            return false;
        for (auto* renderer : editor.m_renderers)
            if (! renderer->getGraphicsChange (area))
                return false;
        return true;
    }

    bool getGraphicsInk (juce::RectangleList<int>& area, juce::RectangleList<int>& opaque) override
    {
        // A pixel one renderer left opaque stays opaque under what the others draw over it.
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        if (editor.m_renderers.empty() || editor.m_renderers != editor.m_graphicsDrawers)
            return false;
        for (auto* renderer : editor.m_renderers)
            if (! renderer->getGraphicsInk (area, opaque))
                return false;
        return true;
    }

    uint64_t getGraphicsVersion() override
    {
        // The renderers with their versions, numbered: the number stays while that list stays
        // the same; a change of the list (a renderer added or removed) clears it.
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        auto& last = editor.m_graphicsVersions;
        const auto& renderers = editor.m_renderers;
        bool same = last.size() == renderers.size() && ! renderers.empty();
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            const std::pair<Renderer*, uint64_t> entry { renderers[i], renderers[i]->getGraphicsVersion() };
            if (entry.second == 0)
            {
                last.clear();
                return 0;
            }
            if (same && last[i] == entry)
                continue;
            same = false;
            if (i < last.size())
                last[i] = entry;
            else
                last.push_back (entry);
        }
        last.resize (renderers.size());
        if (renderers.empty())
            return 0;
        if (! same)
            ++editor.m_graphicsVersion;
        return editor.m_graphicsVersion;
    }

    void glContextClosing() override
    {
        const std::lock_guard<std::mutex> listLock (editor.m_rendererLock);
        for (auto* renderer : editor.m_renderers)
            renderer->glContextClosing();
    }

private:
    LoudnessAudioProcessorEditor& editor;
};

//==============================================================================
LoudnessAudioProcessorEditor::Modes LoudnessAudioProcessorEditor::currentModes()
{
    {
        const std::lock_guard<std::mutex> lock (modesOverrideLock());
        if (modesOverride().has_value())
            return *modesOverride();
    }
    return { isUnitTestMode(), isCaptureMode(), isTestMode() };
}

void LoudnessAudioProcessorEditor::setModesForTesting (std::optional<Modes> modes)
{
    const std::lock_guard<std::mutex> lock (modesOverrideLock());
    modesOverride() = modes;
}

//==============================================================================
LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& owner, int width, int height)
    : juce::AudioProcessorEditor (owner), audioProcessor (owner), m_modes (currentModes())
{
    PluginStartupTrace::mark ("editor made");
    m_renderers.reserve (8);
    m_mousePosition.store (packPoint (-1.0f, -1.0f));
    setOpaque (false);

    // Command messages are posted from the audio, host and OpenGL threads; each post takes a
    // weak reference to this component, whose shared part is made on first use without a lock.
    // Make it here, on the message thread, before any other thread can post.
    const juce::WeakReference<juce::Component> primed (this);

    // The engine passes its colour parameters to the theme when it prepares or when one of them
    // changes; restored or default colours reach it only then. An editor shows them at once,
    // from the first component its GUI makes.
    auto& loudness = owner.getLoudness();
    loudness.getTheme().setColoursFromParameters (loudness, loudness.getPreferDark());

    if (m_modes.unitTest)
    {
        m_testGui = makeUnitTestWindow();
        m_guiComponent = m_testGui.get();
    }
    else
    {
        m_gui = std::make_unique<LoudnessGui> (owner, *this);
        m_gui->setSize (800, 420);
        m_guiComponent = m_gui.get();
    }

    setInterfaces (&owner.getLoudness(), &owner, &owner.getAudioFile(), this);

    // Attached once, whatever size the editor opens at.
    attachGuiOnce();

    // The first editor of a processor that never saved a size opens at the default size.
    const auto saved = width > 0 && height > 0;
    updateScaleAndSize (saved ? width : (m_modes.unitTest ? unitTestWidth : defaultWidth),
                        saved ? height : (m_modes.unitTest ? unitTestHeight : defaultHeight));

    if (m_modes.capture && ! m_modes.unitTest)
        m_captureCompositor = std::make_unique<LoudnessCaptureCompositor> (owner.getCaptureSettings());

    if (! m_modes.unitTest)
    {
        // The theme's images are decoded on a worker while the window opens, rather than on the
        // OpenGL thread before the first frame.
        decodeThemeTexturesAhead (loudness.getTheme(), *lockPluginUserOptions(), LoudnessOpenGLFrame::FRAME_TEXTURE_SLOTS);
        m_frameView = std::make_unique<FrameView> (*this);
        m_frame = std::make_unique<LoudnessOpenGLFrame> (*m_frameView);
        m_frame->attach();
    }

    applyTheme();
    addAndMakeVisible (m_guiComponent);
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);

    tellSettingsNotices();
}

void LoudnessAudioProcessorEditor::tellSettingsNotices()
{
    if (m_modes.unitTest || m_modes.capture)
        return;
    showSettingsProblem ("Settings not read", audioProcessor.getLoudness().claimStartupProblem());
    showSettingsProblem ("Settings file", PluginGlobals::claimSaveNotice());
}

void LoudnessAudioProcessorEditor::showSettingsProblem (const juce::String& title, const juce::String& problem)
{
    if (problem.isEmpty())
        return;

    // Once the host (or the standalone window) has put the editor on the screen, over it; the
    // user is told even when the editor has gone again by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this), title, problem]
    {
        auto* window = PluginAlert::create (safe.getComponent(), title, problem, juce::MessageBoxIconType::WarningIcon);
        window->setDescription (problem);
        PluginAlert::addButtons (*window, "OK", {});
        PluginAlert::show (window, nullptr);
    });
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
            window->setLookAndFeel (nullptr);

    removeMouseListener (this);
    audioProcessor.removeEditor (this);

    // No frame runs after this: the closing callback has released every GL object.
    if (m_frame != nullptr)
        m_frame->detach();

    // Observers keep no pointer to this editor or its GUI once it is gone.
    setInterfaces (&audioProcessor.getLoudness(), &audioProcessor, &audioProcessor.getAudioFile(), nullptr);

    if (m_gui != nullptr && m_guiAttached)
        detachObserver (m_gui.get());

    m_testGui.reset();
    m_frame.reset();
}

//==============================================================================
void LoudnessAudioProcessorEditor::setInterfaces (Loudness* newEngine, LoudnessAudioProcessor* newProcessor,
                                                  LoudnessAudioFile* newAudioFile, LoudnessAudioProcessorEditor* newEditor)
{
    const std::lock_guard<std::mutex> lock (m_renderLock);

    LoudnessInterfaceManager::interfacesWillChange();

    LoudnessInterfaceManager::engine = newEngine;
    LoudnessInterfaceManager::theme = newEngine != nullptr ? &newEngine->getTheme() : nullptr;
    LoudnessInterfaceManager::processor = newProcessor;
    LoudnessInterfaceManager::audioFile = newAudioFile;
    LoudnessInterfaceManager::editor = newEditor;

    auto* gui = newEditor != nullptr ? newEditor->m_gui.get() : nullptr;
    LoudnessInterfaceManager::guiStandard = gui != nullptr ? gui->getStandard() : nullptr;
    LoudnessInterfaceManager::guiComponents = gui != nullptr ? gui->getComponents() : nullptr;
    LoudnessInterfaceManager::guiRanges = gui != nullptr ? gui->getRanges() : nullptr;

    LoudnessInterfaceManager::interfacesChanged();
}

void LoudnessAudioProcessorEditor::attachGuiOnce()
{
    if (m_guiAttached || m_gui == nullptr || m_modes.unitTest)
        return;
    m_guiAttached = true;
    attachObserver (m_gui.get());
}

void LoudnessAudioProcessorEditor::updateScaleAndSize (int width, int height)
{
    const auto isExplicit = width != -1 && height != -1;

    auto scale = PluginUiScale::parseScaleFactor (PluginUiScale::getScaleText());
    if (m_modes.capture)
    {
        const auto& settings = audioProcessor.getCaptureSettings();
        scale = settings.isTypeEnabled (CAPTURE_TYPE_RDA_LANDSCAPE) || settings.isTypeEnabled (CAPTURE_TYPE_RDA_SQUARE)
                        || settings.isTypeEnabled (CAPTURE_TYPE_RDA_VERTICAL)
                    ? 2.0f
                    : 1.0f;
    }

    if (scale == m_uiScale && ! isExplicit)
        return;

    m_uiScale = scale;
    setResizable (true, ! juce::JUCEApplicationBase::isStandaloneApp());
    setResizeLimits (m_modes.unitTest ? unitTestWidth : defaultWidth, m_modes.unitTest ? unitTestHeight : defaultHeight,
                     INT_MAX, INT_MAX);

    const auto fallbackWidth = m_modes.unitTest ? unitTestWidth : defaultWidth;
    const auto fallbackHeight = m_modes.unitTest ? unitTestHeight : defaultHeight;
    PluginUiScale::applyScale (this, isExplicit ? width : fallbackWidth, scale, isExplicit ? height : fallbackHeight);
}

void LoudnessAudioProcessorEditor::applyTheme()
{
    auto& engineTheme = audioProcessor.getLoudness().getTheme();
    auto& style = engineTheme.getLookAndFeel (1);

    engineTheme.applyLookAndFeel (this, style, 1, style.changeCounter);
    if (auto* top = getTopLevelComponent(); top != this)
        engineTheme.applyLookAndFeel (top, style, 1, style.changeCounter);
    if (juce::JUCEApplicationBase::isStandaloneApp())
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
            engineTheme.applyLookAndFeel (window, style, 1, style.changeCounter);
}

void LoudnessAudioProcessorEditor::requestGuiRefresh (bool full)
{
    if (full)
        requestRefresh (true);
    requestRefresh (false);
}

void LoudnessAudioProcessorEditor::triggerRepaint()
{
    if (m_frame != nullptr)
        m_frame->triggerRepaint();
}

//==============================================================================
void LoudnessAudioProcessorEditor::addRenderer (Renderer* renderer)
{
    if (renderer == nullptr)
        return;
    const std::lock_guard<std::mutex> lock (m_rendererLock);
    m_renderers.push_back (renderer);
    m_graphicsVersions.clear();
    m_graphicsDrawers.clear();
}

void LoudnessAudioProcessorEditor::removeRenderer (Renderer* renderer)
{
    const std::lock_guard<std::mutex> lock (m_rendererLock);
    m_renderers.erase (std::remove (m_renderers.begin(), m_renderers.end(), renderer), m_renderers.end());
    m_graphicsVersions.clear();
    m_graphicsDrawers.clear();
}

void LoudnessAudioProcessorEditor::showTextBubble (std::string text)
{
    const std::lock_guard<std::mutex> lock (m_rendererLock);
    for (auto* renderer : m_renderers)
        renderer->showTextBubble (text);
}

void LoudnessAudioProcessorEditor::addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount,
                                            float bucketOffset)
{
    if (m_frame != nullptr)
        m_frame->addQuad (rect, colour, textureRow, bucketCount, bucketOffset);
}

void LoudnessAudioProcessorEditor::drawRasterPanel (const LoudnessRasterPanelRecord& panel)
{
    if (m_frame != nullptr)
        m_frame->drawRasterPanel (panel);
}

void LoudnessAudioProcessorEditor::setHudArea (juce::Rectangle<float> area)
{
    const std::lock_guard<std::mutex> lock (m_hudLock);
    m_hudArea = area;
}

juce::Rectangle<float> LoudnessAudioProcessorEditor::getHudArea() const
{
    const std::lock_guard<std::mutex> lock (m_hudLock);
    return m_hudArea;
}

//==============================================================================
void LoudnessAudioProcessorEditor::reportCaptureRegion (const char* name, juce::Rectangle<float> area)
{
    if (m_captureCompositor != nullptr)
        m_captureCompositor->reportRegion (name, area);
}

void LoudnessAudioProcessorEditor::setCaptureAutoPanZoom (bool enabled)
{
    if (m_captureCompositor != nullptr)
        m_captureCompositor->setAutoPanZoom (enabled);
}

void LoudnessAudioProcessorEditor::runPendingRefresh()
{
    if (takeStateSlotsChanged())
        slotsChanged();
    if (isRefreshPending() || isFullRefreshPending())
        handleCommandMessage (EDITOR_COMMAND_REFRESH);
}

void LoudnessAudioProcessorEditor::postEditorCommand (int32_t command)
{
    postCommandMessage ((int) command);
}

bool LoudnessAudioProcessorEditor::isCaptureContextAttached() const
{
    return m_frame != nullptr && m_frame->isAttached();
}

void LoudnessAudioProcessorEditor::captureFrameAndWait()
{
    if (m_frame == nullptr)
        return;

    m_frame->captureFrameAndWait();

    const auto& settings = audioProcessor.getCaptureSettings();
    if (m_captureCompositor != nullptr && (settings.writeVideo.load() || settings.screenshot.load()))
        m_captureCompositor->renderCaptureFrame (*this, *m_frame, (float) m_frame->getRenderingScale(),
                                                 audioProcessor.getLoudness().getTheme().getBackgroundColour());
}

juce::Image LoudnessAudioProcessorEditor::getCaptureImage (int32_t captureType) const
{
    if (m_captureCompositor != nullptr)
        if (auto image = m_captureCompositor->getFrameImage (captureType); image.isValid())
            return image;
    return m_frame != nullptr ? m_frame->getCaptureImage (captureType) : juce::Image();
}

//==============================================================================
juce::String LoudnessAudioProcessorEditor::formatFrequencyRange (float low, float high)
{
    const auto kiloHertz = low >= 1000.0f;
    auto decimals = kiloHertz ? 1 : 0;
    juce::String lowText, highText;

    for (int pass = 0; pass < 7; ++pass, ++decimals)
    {
        lowText = frequencyText (low, kiloHertz, decimals);
        highText = frequencyText (high, kiloHertz, decimals);
        if (! (low < high && lowText == highText))
            break;
    }

    return "[" + lowText + ", " + highText + ")";
}

namespace
{
/** The measurement type of a snapshot key (1, 2, 3 of the main row or of the keypad), or -1.
    The key code names the key only as far as the keyboard layout lets it: with Shift it is the
    shifted character ('!' for Shift+1 on a US layout, '"' on a German one), some layouts put
    other characters on the unshifted digits ('&' for 1 on a French one), and under X the keypad's
    digits arrive as navigation keys by NumLock and Shift. So a code that is no digit tells its
    key by which digit key is held down. A letter or another digit is another key, whatever is
    held meanwhile. */
int32_t snapshotKeyType (const juce::KeyPress& key, const std::function<bool (int)>& isKeyDown)
{
    const struct { int digit, keypad; int32_t type; } keys[] = {
        { '1', juce::KeyPress::numberPad1, 0 }, { '2', juce::KeyPress::numberPad2, 2 }, { '3', juce::KeyPress::numberPad3, 3 }
    };

    const auto code = key.getKeyCode();
    for (const auto& k : keys)
        if (code == k.digit || code == k.keypad)
            return k.type;
    if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || ! isKeyDown)
        return -1;

    int32_t held = -1;
    for (const auto& k : keys)
        if (isKeyDown (k.digit) || isKeyDown (k.keypad))
        {
            if (held >= 0)
                return -1;   // two of them: no telling which one was pressed
            held = k.type;
        }
    return held;
}
} // namespace

LoudnessAudioProcessorEditor::KeyCommand LoudnessAudioProcessorEditor::keyCommandFor (const juce::KeyPress& key, bool standalone,
                                                                                     const std::function<bool (int)>& isKeyDown)
{
    const auto modifiers = key.getModifiers();
    if (! modifiers.isCtrlDown())
        return {};

    const auto code = key.getKeyCode();
    const auto shift = modifiers.isShiftDown();
    const auto alt = modifiers.isAltDown();

    if (code == 'Z' || code == 'z')
        return standalone ? KeyCommand { shift ? KeyAction::REDO : KeyAction::UNDO, -1 } : KeyCommand {};
    if (code == 'Y' || code == 'y')
        return standalone ? KeyCommand { KeyAction::REDO, -1 } : KeyCommand {};

    const auto type = snapshotKeyType (key, isKeyDown);
    if (type < 0 || (shift && alt))
        return {};
    return { shift ? KeyAction::TOGGLE_SNAPSHOT_SHOW : alt ? KeyAction::TOGGLE_SNAPSHOT_FILL : KeyAction::TOGGLE_SNAPSHOT_ENABLE, type };
}

bool LoudnessAudioProcessorEditor::runKeyCommand (const KeyCommand& command)
{
    auto& loudness = audioProcessor.getLoudness();
    const auto t = command.measurementType;

    switch (command.action)
    {
        case KeyAction::UNDO: audioProcessor.undo(); return true;
        case KeyAction::REDO: audioProcessor.redo(); return true;
        case KeyAction::TOGGLE_SNAPSHOT_ENABLE: loudness.setSnapshotEnableFor (t, ! loudness.getSnapshotEnableFor (t)); return true;
        case KeyAction::TOGGLE_SNAPSHOT_FILL: loudness.setSnapshotFillFor (t, ! loudness.getSnapshotFillFor (t)); return true;
        case KeyAction::TOGGLE_SNAPSHOT_SHOW: loudness.setSnapshotShowFor (t, ! loudness.getSnapshotShowFor (t)); return true;
        case KeyAction::NONE: break;
    }
    return false;
}

//==============================================================================
void LoudnessAudioProcessorEditor::paint (juce::Graphics&)
{
    // Everything visible is the OpenGL frame and the GUI child, which paints itself.
}

void LoudnessAudioProcessorEditor::resized()
{
    if (m_guiComponent != nullptr)
        m_guiComponent->setBounds (getLocalBounds());

    m_componentWidth.store (getWidth());
    m_componentHeight.store (getHeight());

    if (m_modes.test || audioProcessor.getLoudness().getMiniMode())
        return;

    auto* peer = getPeer();
    if (peer == nullptr || peer->isFullScreen())
        return;

    audioProcessor.setEditorSize (getWidth(), getHeight());
}

bool LoudnessAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    return runKeyCommand (keyCommandFor (key, juce::JUCEApplicationBase::isStandaloneApp(), juce::KeyPress::isKeyCurrentlyDown));
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case 2:
            return;
        case EDITOR_COMMAND_STATE_SLOTS_CHANGED:
            takeStateSlotsChanged();
            slotsChanged();
            return;
        case EDITOR_COMMAND_LOAD_DROPPED_FILES:
            loadDroppedFiles();
            return;
        default:
            break;
    }

    const auto command = takePendingRefreshCommand();
    if (command < 0)
        return;

    // A settings file found not to read after the start (its presets read while the start went
    // on) is told as one found at the start is, and so is what another instance's save left.
    tellSettingsNotices();
    if (m_gui != nullptr)
        m_gui->handleCommandMessage (command);
    else if (m_testGui != nullptr)
        m_testGui->handleCommandMessage (command);
}

void LoudnessAudioProcessorEditor::slotsChanged()
{
    if (m_gui != nullptr)
        m_gui->stateSlotsChanged (audioProcessor.getActiveState());
}

void LoudnessAudioProcessorEditor::mouseMove (const juce::MouseEvent& event) { publishMouse (event); }
void LoudnessAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event) { publishMouse (event); }
void LoudnessAudioProcessorEditor::mouseExit (const juce::MouseEvent& event) { publishMouse (event); }

void LoudnessAudioProcessorEditor::publishMouse (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).position;
    m_mousePosition.store (packPoint (position.x, position.y));
}

//==============================================================================
bool LoudnessAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1;
}

void LoudnessAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    m_pendingDroppedFiles.addArray (files);
    m_pendingDroppedFiles.removeDuplicates (true);
    postCommandMessage (EDITOR_COMMAND_LOAD_DROPPED_FILES);
}

void LoudnessAudioProcessorEditor::loadDroppedFiles()
{
    juce::StringArray files;
    files.swapWith (m_pendingDroppedFiles);
    if (! files.isEmpty())
        audioProcessor.loadAudioFiles (files);
}

//==============================================================================
// The processor's editor factory is defined here, beside the editor it makes, so that the
// processor never includes the editor: it reaches open editors through LoudnessEditorServices.
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    auto* newEditor = new LoudnessAudioProcessorEditor (*this, editorWidth.load(), editorHeight.load());
    addEditor (newEditor);
    return newEditor;
}
