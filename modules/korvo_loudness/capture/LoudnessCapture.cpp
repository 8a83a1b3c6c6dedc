/*
 * Runs the loudness processor over an input file without a user, driven by command-line
 * automation. The constructor turns the arguments into automation ranges, capture settings and a
 * list of refused arguments. run() reports those and the other up-front checks before anything is
 * written, then resets parameters, applies the preset and the time-0 automation, and opens the
 * editor off screen. It then streams the file through the engine block by block, running
 * automation specials and pending rebuilds between blocks on this thread. Failures collect in one
 * list whose emptiness decides the exit code, and measurementsWritten tracks whether the
 * measurements file matches the current timeline.
 */
#include "capture/LoudnessCapture.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "engine/Loudness.h"
#include "params/PluginParamTables.h"
#include "render/LoudnessOpenGLFrame.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginProduct.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

namespace
{
/** How long the editor's OpenGL frame may take to start before the run goes on without frames.
    Starting builds every shader program: a second on a quiet machine with software OpenGL, but
    a minute and more on one whose cores other jobs keep busy. This only catches a frame that
    never starts. */
constexpr int FRAME_START_TIMEOUT_MS = 120000;

// Multiplier for timeouts from KORVO_TEST_TIME_SCALE. A missing, non-numeric, zero or negative
// value parses to at most 0 and is lifted to 1; "3" triples the frame wait to 360000 ms.
int timeScale()
{
    return juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("KORVO_TEST_TIME_SCALE", "1").getIntValue());
}

// Value after "=" of a long option written as option=value. An absent option and one given as
// "--x" or "--x=" all give an empty string.
juce::String optionValue (const juce::ArgumentList& args, const char* option)
{
    // When an option repeats, the first match wins.
    for (const auto& argument : args.arguments)
        if (argument.isLongOption() && argument.text.startsWith (juce::String (option) + "="))
            return argument.getLongOptionValue();
    return {};
}

bool hasOption (const juce::ArgumentList& args, const char* option)
{
    return args.containsOption (option);
}

/** The options the product's run reads beside the framework's capture options. */
bool isOwnOption (const juce::ArgumentList::Argument& argument)
{
    // Matched by name, with or without a value, so these are never refused as unknown.
    for (const auto* option : { "--referencePath", "--measurementsPath", "--nolimiting", "--capturePreset" })
        if (argument.isLongOption (option))
            return true;
    return false;
}

// Any kind but the three ordinary ones, specials included, gives an empty id.
const char* parameterId (int32_t kind, int32_t index)
{
    switch (kind)
    {
        case PluginCaptureAutomation::KIND_FLOAT: return pluginParamFloatId ((uint32_t) index);
        case PluginCaptureAutomation::KIND_INT: return pluginParamIntId ((uint32_t) index);
        case PluginCaptureAutomation::KIND_BOOL: return pluginParamBoolId ((uint32_t) index);
        default: return "";
    }
}

// Other kinds have no parameters, so loops over them do nothing.
int32_t parameterCount (int32_t kind)
{
    switch (kind)
    {
        case PluginCaptureAutomation::KIND_FLOAT: return PLUGIN_PARAM_FLOAT_COUNT;
        case PluginCaptureAutomation::KIND_INT: return PLUGIN_PARAM_INT_COUNT;
        case PluginCaptureAutomation::KIND_BOOL: return PLUGIN_PARAM_BOOL_COUNT;
        default: return 0;
    }
}

/** Whether a long option is named like a parameter, automatable here or not. */
bool namesParameter (const juce::ArgumentList::Argument& argument)
{
    // Walks every kind value from FLOAT to BOOL. A value in between that is no ordinary kind has
    // count 0 and adds nothing.
    for (int32_t kind = PluginCaptureAutomation::KIND_FLOAT; kind <= PluginCaptureAutomation::KIND_BOOL; ++kind)
        for (int32_t index = 0; index < parameterCount (kind); ++index)
            if (argument.isLongOption (parameterId (kind, index)))
                return true;
    return false;
}

/** The position of code in list; -1 when it is not there. */
int positionIn (std::initializer_list<int> list, int code)
{
    // For example, positionIn ({ 0, 1, 2, 4 }, 4) gives 3, and code 3 gives -1.
    int position = 0;
    for (const auto entry : list)
    {
        if (entry == code)
            return position;
        ++position;
    }
    return -1;
}
} // namespace

//==============================================================================
const char* LoudnessCapture::getCaptureStateId()
{
    // The static keeps the string alive for the program's life, so the returned pointer stays
    // valid. It is built once, on the first call.
    static const std::string id = std::string (getPluginProduct().stateId) + "Capture";
    return id.c_str();
}

// The bases are constructed first, so args, options and sampleRate used in the body are already
// filled from them.
LoudnessCapture::LoudnessCapture (const juce::ArgumentList& arguments, const ProgramOption& isProgramOption)
    : LoudnessAudioProcessor (getCaptureStateId(), true),
      PluginCapture (arguments)
{
    auto& loudnessEngine = getLoudness();
    loudnessEngine.setSampleRate (sampleRate);
    loudnessEngine.setPlaybackState (3);

    // The automation parser takes the raw texts, not the parsed arguments.
    juce::StringArray texts;
    for (const auto& argument : args.arguments)
        texts.add (argument.text);

    juce::StringArray unknown;
    // The parser gets a test for whether this processor has a parameter, the id and count per
    // kind, a callback for the texts it does not take as automation, and each parameter's limits.
    PluginCapture::parameters.addAutomationParameters (
        texts,
        [this] (int32_t kind, int32_t index)
        {
            // Every kind other than FLOAT and INT is tested as a bool parameter.
            return kind == PluginCaptureAutomation::KIND_FLOAT ? hasFloatParameter (index)
                 : kind == PluginCaptureAutomation::KIND_INT   ? hasIntParameter (index)
                                                               : hasBoolParameter (index);
        },
        [] (int32_t kind, int32_t index) { return juce::String (parameterId (kind, index)); },
        parameterCount,
        [&] (const juce::String& text)
        {
            const juce::ArgumentList::Argument argument { text };
            // Capture options, this product's own options and the surrounding program's options
            // pass silently. isProgramOption may be empty, hence the test before calling it.
            if (PluginCaptureOptions::isOption (argument) || isOwnOption (argument) || (isProgramOption && isProgramOption (argument)))
                return;
            // A parameter name that reaches here is one without a host parameter, so it gets a
            // more precise message than an unknown option.
            if (namesParameter (argument))
                unknown.add ("Not automatable in this program: " + text + " (the parameter has no host parameter here)");
            else
                unknown.add ((argument.isOption() ? "Unknown option: " : "Unexpected argument: ") + text + " (--help lists the options)");
        },
        [this] (int32_t kind, int32_t index) { return limitsOf (getParams(), kind, index); });

    // A typing error must not run a capture that differs from the one asked for.
    refusedArguments = options.refusals;
    // Refusals keep this order for the report: capture options, then automation, then unknown
    // arguments.
    refusedArguments.addArray (PluginCapture::parameters.getRefusals());
    refusedArguments.addArray (unknown);

    // A view that names no page would stop the run only when it is due, after the output was
    // written: it is refused now, as any typing error. A page this product lacks is a view
    // still, refused when due.
    for (const auto& range : PluginCapture::parameters.getRanges())
        if (range.kind == PluginCaptureAutomation::KIND_SPECIAL && range.index == PluginCaptureAutomation::SPECIAL_CAPTURE_VIEW)
            if (const auto view = juce::String::fromUTF8 (range.text.c_str());
                resolveCaptureView (view, juce::JUCEApplicationBase::isStandaloneApp()).kind == CaptureView::UNKNOWN)
                refusedArguments.add ("Unknown capture view: " + view);

    // Both are empty when the option is absent. An empty measurementsPath turns measurement
    // writing off.
    referencePath = optionValue (args, "--referencePath").toStdString();
    measurementsPath = optionValue (args, "--measurementsPath").toStdString();

    // checkBeforeRun, waitForFrames and finishOutputs read these settings rather than options.
    getCaptureSettings().assignFromOptions (options);

    // The editor's OpenGL frame needs a native window, for video and for a screenshot alike.
    if (options.video || options.screenshot)
        addToDesktop();
}

// run() can return after a failed check without closing the window the constructor may have put on
// the desktop. Both calls here do nothing when nothing is open.
LoudnessCapture::~LoudnessCapture()
{
    closeMeasurements();
    closeWindow();
}

// run() and the destructor both call this; each step checks its state first, so a second call only
// clears an already null pointer.
void LoudnessCapture::closeWindow()
{
    // Clearing the content deletes the editor.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    // The pointer does not own the editor. Clearing it keeps later specials from reaching the
    // deleted one.
    captureEditor = nullptr;
    if (isOnDesktop())
        removeFromDesktop();
}

// Trailing whitespace is trimmed so each failure stays one line. Messages already printed
// elsewhere are still counted.
void LoudnessCapture::fail (const juce::String& reason, bool alreadyTold)
{
    const auto line = reason.trimEnd();
    if (! alreadyTold)
        std::cerr << line.toRawUTF8() << std::endl;
    failures.add (line);
}

// Only the engine's field changes. The engine is prepared later from the input file's own rate in
// processCaptureFile.
void LoudnessCapture::setSampleRate (float newSampleRate)
{
    getLoudness().setSampleRate (newSampleRate);
}

//==============================================================================
int LoudnessCapture::run()
{
    // Clearing first makes the exit code reflect this run alone.
    failures.clear();
    if (! checkBeforeRun())
        return 1;

    auto& loudnessEngine = getLoudness();
    // The reset comes before the limiter choice and the preset, so both start from defaults.
    loudnessEngine.resetParameters (true, true, 1);
    // Limiter mode 1 only when this program has the parameter and --nolimiting is absent; 0
    // otherwise.
    loudnessEngine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE,
                   hasIntParameter (PLUGIN_PARAM_INT_LIMITER_MODE) && ! hasOption (args, "--nolimiting") ? 1 : 0, 0);

    if (! applyCapturePreset())
        return 1;

    // Time-0 automation with specials off: loads, exports and view changes wait for the file run,
    // when the editor exists.
    processParameters (0.0f, false);
    applyLeadingLoops();

    // The editor must exist before the file run so waitForFrames finds its frame.
    showEditor();
    processCaptureFile();
    finishOutputs();
    closeWindow();
    return failures.isEmpty() ? 0 : 1;
}

bool LoudnessCapture::checkBeforeRun()
{
    // Every refused argument is reported before stopping, so all typing errors show at once.
    for (const auto& refused : refusedArguments)
        fail (refused);
    if (! refusedArguments.isEmpty())
        return false;

    const auto name = juce::String::fromUTF8 (getCaptureName());
    if (! PluginCaptureVideoPipe::isValidCaptureName (name))
    {
        fail ("The capture name may hold only letters, digits, '.', '_' and '-': " + name);
        return false;
    }

    const auto& settings = getCaptureSettings();
    // The folder is checked only when video is both on and written. Only the returned error text
    // is used; an empty one means success.
    if (settings.video.load() && settings.writeVideo.load())
    {
        juce::File folder;
        if (const auto error = PluginCaptureVideoPipe::resolveFolder (juce::SystemStats::getEnvironmentVariable ("KORVO_TEMP_RUN", {}), folder);
            error.isNotEmpty())
        {
            fail (error);
            return false;
        }
    }

    if (options.inputPath.empty())
    {
        fail ("Missing value for --inputPath.");
        return false;
    }

    // An empty result means the output path is acceptable.
    if (const auto refused = PluginCaptureAudioFile::checkOutputPath (options); refused.isNotEmpty())
    {
        fail (refused);
        return false;
    }

    return true;
}

bool LoudnessCapture::applyCapturePreset()
{
    // Without the option there is nothing to apply, and the run goes on.
    if (! hasOption (args, "--capturePreset"))
        return true;

    // The preset-load sequence without its theme and refresh: the reset the user asked for,
    // then the entry with its load filters.
    const auto name = optionValue (args, "--capturePreset");
    // The static_cast needs the engine type to derive from LoudnessPresets<0>.
    auto& presets = static_cast<LoudnessPresets<0>&> (getLoudness());
    const auto entry = presets.findByName (name);
    // A void entry means no preset of that name; the run stops before the editor opens.
    if (entry.isVoid())
    {
        fail ("Capture preset not found: " + name);
        return false;
    }

    presets.resetBeforeLoad (entry);
    presets.apply (entry, true);
    return true;
}

void LoudnessCapture::showEditor()
{
    // If the created editor is not a LoudnessAudioProcessorEditor, nothing is shown and
    // captureEditor stays null. Specials that use the editor then do nothing, and waitForFrames
    // fails when frames are wanted.
    auto* newEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (createEditorIfNeeded());
    if (newEditor == nullptr)
        return;

    // The editor's own size becomes the window's minimum and its content size.
    const auto w = newEditor->getWidth(), h = newEditor->getHeight();
    setResizable (true, false);
    setResizeLimits (w, h, INT_MAX, INT_MAX);
    setBounds (50, 50, w, h);
    setContentOwned (newEditor, false);
    setContentComponentSize (w, h);
    setVisible (true);
    // The window stays visible, only off screen: an 800 x 600 editor sits at (-800, -600).
    setTopLeftPosition (-w, -h);

    captureEditor = newEditor;
    // In mini mode the maximum equals the minimum, which fixes the size; otherwise it is
    // unbounded.
    setResizeLimits (w, h, getLoudness().getMiniMode() ? w : INT_MAX, getLoudness().getMiniMode() ? h : INT_MAX);
}

bool LoudnessCapture::waitForFrames()
{
    const auto& settings = getCaptureSettings();
    // Without video or screenshot no frame is needed. processCaptureFile ignores the result, so a
    // frame that never starts only records a failure.
    if (! settings.video.load() && ! settings.screenshot.load())
        return true;

    auto* frame = captureEditor != nullptr ? captureEditor->getFrame() : nullptr;
    if (frame == nullptr || ! isOnDesktop())
    {
        fail ("The capture has no editor to render frames.");
        return false;
    }

    // The context starts on the OpenGL thread, which needs the message loop meanwhile.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) FRAME_START_TIMEOUT_MS * timeScale();
    while (! (frame->isAttached() && frame->isContextAlive() && frame->isUsable()))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            fail ("The editor's OpenGL frame did not start: the capture has no frames.");
            return false;
        }
        // Pumps messages in 5 ms slices so the OpenGL thread's start can finish.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void LoudnessCapture::processCaptureFile()
{
    // Only writes made during this file run count toward finishOutputs.
    measurementsWritten = false;
    waitForFrames();

    auto& loudnessEngine = getLoudness();
    const auto info = [this, &loudnessEngine] (const PluginCaptureAudioFile::InputInfo& input) -> std::optional<PluginCaptureAudioFile::ProcessingInfo>
    {
        // Sixty frames per second of audio: 441000 samples at 44100 Hz gives 10 s and 600 frames.
        // A non-positive rate gives 0, and the clamp keeps the cast within int32.
        const auto frames = input.sampleRate > 0.0 ? std::ceil ((double) input.length / input.sampleRate * 60.0) : 0.0;
        getCaptureSettings().totalFrameCount = (int32_t) juce::jlimit (0.0, (double) INT_MAX, frames);

        loudnessEngine.requestChannelLayout (input.channelLayout);
        // The block size is read after the layout request, used to prepare the engine and returned
        // to the file runner with the engine's delay.
        const auto engineBlockSize = loudnessEngine.getBlockSizeSamples();
        // Input and output both get the file's channel count.
        loudnessEngine.prepareToPlay (engineBlockSize, input.channelCount, input.channelCount, input.sampleRate);
        loudnessEngine.prepare (input.channelCount, input.channelCount, false, input.sampleRate);
        return PluginCaptureAudioFile::ProcessingInfo { loudnessEngine.getProcessingDelay(), loudnessEngine.getBlockSizeSamples() };
    };

    const auto block = [this, &loudnessEngine] (const PluginCaptureAudioFile::BlockInfo& b)
    {
        // False means a capture view was refused. It is handed back to the file runner.
        const auto goOn = processParameters (b.time, true);
        // No message loop runs during the capture: what parameter changes asked of the message
        // thread runs here, between blocks.
        loudnessEngine.handlePendingRebuilds();
        analyzeAudioFileIfDue();
        if (captureEditor != nullptr)
            captureEditor->runPendingRefresh();
        return goOn;
    };

    const auto finished = [this] (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&)
    {
        // Measurements are written at the end unless an export already wrote them and no later
        // load, optimize or reference marked them stale.
        if (! measurementsWritten && ! measurementsPath.empty())
            measurementsWritten = writeMeasurements();
        closeMeasurements();
    };

    // The callbacks record their own failures; only the runner's own error is added here.
    if (! PluginCapture::audioFile.run (options, loopCount, *this, info, block, nullptr, finished))
        fail (PluginCapture::audioFile.getError());
}

void LoudnessCapture::finishOutputs()
{
    auto& settings = getCaptureSettings();

    // The encoders tell their own failures as they happen.
    for (const auto& failure : finishCaptureVideo())
        fail (failure, true);

    // A screenshot flag still set at the end is read as no frame having taken the screenshot.
    if (settings.screenshotFailed)
        fail ("The capture screenshot could not be written.", true);
    else if (settings.screenshotRequested && settings.screenshot.load())
        fail ("No capture frame was rendered, so no screenshot was taken.");

    // measurementsError is set only when the file could not be opened or written. Otherwise
    // writeMeasurements returned false on an unoptimized timeline, which the default message
    // names.
    if (! measurementsPath.empty() && ! measurementsWritten)
        fail (measurementsError.isNotEmpty() ? measurementsError
                                             : "No measurements were written to " + juce::String (measurementsPath)
                                                   + ": the loudness timeline was not optimized.");
}

//==============================================================================
bool LoudnessCapture::processParameters (float time, bool specialsEnabled)
{
    // Ordinary parameters are left to processAutomation; specials come back to
    // processSpecialRange.
    return processAutomation (*this, time, specialsEnabled,
                              [this] (PluginCaptureAutomation::Range& range, float t) { return processSpecialRange (range, t); });
}

bool LoudnessCapture::processSpecialRange (PluginCaptureAutomation::Range& range, float t)
{
    if (range.index == PluginCaptureAutomation::SPECIAL_TEXT_BUBBLE)
    {
        // For a bubble from 2 s to 4 s at t = 3, progress is 0.5 and the text shows. From t = 4
        // on, or for a zero-length range, progress is at least 1 and the bubble is cleared.
        const auto progress = range.end - range.start > 0.0f ? (t - range.start) / (range.end - range.start) : 1.0f;
        if (captureEditor != nullptr)
            captureEditor->showTextBubble (progress < 1.0f ? range.text : std::string());
        return true;
    }

    // Every special other than the bubble is marked done so it acts only once.
    range.kind = PluginCaptureAutomation::KIND_DONE;
    auto* gui = captureEditor != nullptr ? captureEditor->getGui() : nullptr;
    auto* standard = gui != nullptr ? gui->getStandard() : nullptr;

    switch (range.index)
    {
        case PluginCaptureAutomation::SPECIAL_ZOOM:
            // A value above 0.5 means expanded. Nothing is refreshed when the state already
            // matches.
            if (standard != nullptr && standard->isExpanded() != (range.value > 0.5f))
            {
                standard->setExpanded (range.value > 0.5f);
                // A non-null standard implies a non-null captureEditor.
                captureEditor->requestGuiRefresh (true);
                standard->updateLayout();
            }
            return true;

        case PluginCaptureAutomation::SPECIAL_LOAD:
            if (! loadAudioFiles ({ juce::String::fromUTF8 (options.inputPath.c_str()) }))
                fail ("The capture could not load " + juce::String (options.inputPath) + " as the audio file: " + getAudioFile().getLastError());
            // Any reload makes earlier measurements stale, even a failed one.
            measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::SPECIAL_OPTIMIZE:
            if (getAudioFile().optimize (getPlayback()))
                measurementsWritten = false;
            else
                fail ("The capture could not optimize the loaded audio file.");
            return true;

        case PluginCaptureAutomation::SPECIAL_EXPORT:
            // Never a dialog in a run nobody watches: no path is an error, not a question.
            if (getAudioFile().exportFile (getPlayback(), options.exportPath.c_str(), false))
                measurementsWritten = writeMeasurements();
            else
                fail ("The capture could not export the audio file: " + getAudioFile().getLastError());
            return true;

        case PluginCaptureAutomation::SPECIAL_START_PLAYBACK:
            // The clamp to ±1e15 keeps the conversion to int64 defined for huge or infinite
            // values.
            getAudioFile().startPlayback (getPlayback(), (int64_t) juce::jlimit (-1.0e15f, 1.0e15f, range.value));
            return true;

        case PluginCaptureAutomation::SPECIAL_AUTO_PAN_ZOOM:
            if (captureEditor != nullptr)
                captureEditor->setCaptureAutoPanZoom (range.value > 0.5f);
            return true;

        case PluginCaptureAutomation::SPECIAL_REFERENCE:
            // Nothing is loaded here. A set reference only marks the measurements stale.
            if (! referencePath.empty())
                measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::SPECIAL_CAPTURE_VIEW:
        {
            // setCaptureView already printed the reason, so the failure is added directly rather
            // than through fail. Returning false stops the block callback's goOn.
            const auto shown = setCaptureView (range.text);
            if (! shown)
                failures.add ("Capture view refused: " + juce::String (range.text));
            return shown;
        }

        default:
            // Other specials are marked done and otherwise ignored.
            return true;
    }
}

//==============================================================================
LoudnessCapture::CaptureView LoudnessCapture::resolveCaptureView (const juce::String& text, bool standalone)
{
    // For example, " Limiter.RMS " becomes "limiter.rms".
    const auto name = text.trim().toLowerCase();
    CaptureView view;

    // A tab of -1 means no sub-tab is selected.
    const auto page = [] (int mainTab, int leveler = -1, int loudnessType = -1)
    {
        CaptureView v;
        v.kind = CaptureView::PAGE;
        v.mainTab = mainTab;
        v.levelerTab = leveler;
        v.loudnessTypeTab = loudnessType;
        return v;
    };

    for (const auto* first : { "dynamics", "meters", "compression", "optimization", "leveling", "limiting", "sync", "spectrum",
                               "contour", "truegain", "equalizer", "lfosynth", "limiter" })
        if (name == first)
            return page (0);

    // "loudness" is a known name, so it is not refused at startup; it fails only when due.
    if (name == "loudness")
        return { CaptureView::UNAVAILABLE };
    if (name == "visualization")
        return page (1);
    if (name == "theme")
        return page (2);
    if (name == "settings")
        return page (3);
    if (name == "update")
        return page (4);
    if (name == "presets")
        return { CaptureView::PRESETS };
    if (name == "limiting.ballistics" || name == "limiting.compensation")
        return page (0);

    if (name.startsWith ("leveling."))
    {
        const auto sub = name.fromFirstOccurrenceOf (".", false, false);
        // Codes: target 0, ballistics 1, lookahead 2, sidechain 3, lowlevel 4; any other sub-name
        // is -1.
        const auto code = sub == "target" ? 0 : sub == "ballistics" ? 1 : (sub == "lookahead" || sub == "look-ahead") ? 2
                        : sub == "sidechain" ? 3 : (sub == "lowlevel" || sub == "low-level") ? 4 : -1;
        // An unrecognized sub-name leaves the view UNKNOWN, which the constructor refuses.
        if (code < 0)
            return view;
        // Standalone has no sidechain tab: "lowlevel" (code 4) is tab 3 and "sidechain" is -1. In
        // the plugin, each code is its own tab.
        const auto position = standalone ? positionIn ({ 0, 1, 2, 4 }, code) : positionIn ({ 0, 1, 2, 3, 4 }, code);
        return position < 0 ? CaptureView { CaptureView::UNAVAILABLE } : page (0, position);
    }

    if (name.startsWith ("limiter."))
    {
        const auto sub = name.fromFirstOccurrenceOf (".", false, false);
        const auto code = sub == "momentary" ? 0 : (sub == "shortterm" || sub == "short-term") ? 1 : sub == "rms" ? 2
                        : (sub == "truepeak" || sub == "true-peak") ? 3 : sub == "peak" ? 4 : sub == "integrated" ? 5 : -1;
        if (code < 0)
            return view;
        // "rms" (code 2) sits at tab 3, "integrated" (5) at tab 0 and "momentary" (0) at tab 2.
        // Every code 0 to 5 is listed, so the tab is never -1.
        return page (0, -1, positionIn ({ 5, 1, 0, 2, 4, 3 }, code));
    }

    // Any other name is UNKNOWN.
    return view;
}

bool LoudnessCapture::setCaptureView (const std::string& text)
{
    const auto name = juce::String::fromUTF8 (text.c_str());
    // Uses the same standalone flag as the constructor's startup check, so both resolve a name
    // alike.
    const auto view = resolveCaptureView (name, juce::JUCEApplicationBase::isStandaloneApp());

    if (view.kind == CaptureView::UNKNOWN)
    {
        std::cerr << "Unknown capture view: " << text << std::endl;
        return false;
    }

    auto* gui = captureEditor != nullptr ? captureEditor->getGui() : nullptr;
    auto* standard = gui != nullptr ? gui->getStandard() : nullptr;

    // Without a standard GUI (or without the page) the view is refused, as "zoom" is.
    const auto shown = standard != nullptr && view.kind != CaptureView::UNAVAILABLE
                    && (view.kind == CaptureView::PRESETS ? standard->showPresetBrowserForCapture()
                                                          : standard->selectCapturePage (view.mainTab, view.levelerTab, view.loudnessTypeTab));
    if (! shown)
        std::cerr << "Capture view is unavailable: " << text << std::endl;
    return shown;
}

//==============================================================================
bool LoudnessCapture::writeMeasurements()
{
    // Cleared first so an earlier message does not outlive this attempt. The early false below
    // leaves it empty, which finishOutputs reads as an unoptimized timeline.
    measurementsError.clear();
    auto& loudnessEngine = getLoudness();
    if (measurementsPath.empty() || loudnessEngine.getOptimizationState() < LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED)
        return false;

    // Any open file is closed before reopening; "wb" truncates the file.
    closeMeasurements();
    const auto file = PluginCommandLine::resolvePath (juce::String::fromUTF8 (measurementsPath.c_str()));
    measurementsFile = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (measurementsFile == nullptr)
    {
        measurementsError = "The measurements file cannot be written: " + juce::String (measurementsPath);
        return false;
    }

    {
        // The lock is held for the whole read of the cells.
        const std::lock_guard timelineLock (loudnessEngine.getTimelineMutex());
        auto& timeline = loudnessEngine.getTimeline();
        // Only the measurements of the current loudness type are written.
        const auto type = loudnessEngine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const auto* cells = timeline.getCells();
        // Null cells give an empty file that still counts as written.
        for (int32_t block = 0; cells != nullptr && block < timeline.getBlockCount(); ++block)
        {
            const auto index = timeline.getIndex (block, type, 0);
            // Blocks whose index falls outside the measurement count get no line, so block numbers
            // in the file can skip.
            if (index < 0 || index >= timeline.getMeasurementCount())
                continue;
            const auto& cell = cells[index];
            // The last two columns are always minus infinity, written as 0.
            const auto none = -std::numeric_limits<float>::infinity();
            writeMeasurementLine ((int) block, cell.values[MEASUREMENT_SOURCE], cell.values[MEASUREMENT_TARGET],
                                  cell.values[MEASUREMENT_OUTPUT], none, none);
        }
    }

    // ferror catches errors from all the fwrite calls made since the file was opened.
    const auto written = std::ferror (measurementsFile) == 0;
    closeMeasurements();
    if (! written)
        measurementsError = "The measurements file cannot be written: " + juce::String (measurementsPath);
    return written;
}

std::string LoudnessCapture::formatMeasurementLine (int index, const float (&levels)[5])
{
    std::ostringstream line;
    // The classic locale keeps '.' as the decimal point.
    line.imbue (std::locale::classic());
    line << index;
    line.setf (std::ios::fixed);
    line.precision (6);
    for (const auto level : levels)
        line << ',' << (level == -std::numeric_limits<float>::infinity() ? 0.0 : std::pow (10.0, (double) level / 20.0));
    line << '\n';
    return line.str();
}

void LoudnessCapture::writeMeasurementLine (int index, float source, float target, float output, float level4, float level5)
{
    // With no open file the line is dropped.
    if (measurementsFile == nullptr)
        return;
    const float levels[5] = { source, target, output, level4, level5 };
    const auto line = formatMeasurementLine (index, levels);
    // The fwrite result is not checked here; writeMeasurements reads errors later through ferror.
    std::fwrite (line.data(), 1, line.size(), measurementsFile);
}

void LoudnessCapture::closeMeasurements()
{
    // Resetting the pointer lets the destructor and writeMeasurements call this again without
    // harm.
    if (measurementsFile != nullptr)
    {
        std::fclose (measurementsFile);
        measurementsFile = nullptr;
    }
}
