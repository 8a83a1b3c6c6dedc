/*
 * Adapts the framework's standalone filter application to the loudness product. For its lifetime
 * it installs its theme as the engines' shared application theme. It adds a parameter-traits dump
 * that runs before any window and hands capture runs to LoudnessCapture. On the window path it
 * resets parameters when asked before the base applies the command-line options, then saves the
 * engine's settings when a state file is saved. In test mode the window is silenced and its
 * Options button hidden before the base configures it, and unknown arguments are refused only
 * outside capture mode.
 */
#include "standalone/LoudnessStandaloneFilterApp.h"

#include "capture/LoudnessCapture.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginProduct.h"

#include <iostream>

LoudnessStandaloneFilterApp::LoudnessStandaloneFilterApp()
{
    Loudness::setApplicationTheme (&getTheme());
}

LoudnessStandaloneFilterApp::~LoudnessStandaloneFilterApp()
{
    // The shared theme is cleared only while it is still this application's, so a theme installed
    // since is left in place.
    if (Loudness::getApplicationTheme() == &getTheme())
        Loudness::setApplicationTheme (nullptr);
}

juce::String LoudnessStandaloneFilterApp::getUsageText()
{
    return getApplicationName()
         + " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
           "  <standalone-app> --dump-param-traits [--dump-param-traits-path=<path>]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
           "  --dump-param-traits-path=<path>\n"
           "                       Override the parameter metadata output path.\n"
           "  --test               Open the window for unattended runs: no audio from the\n"
           "                       processor and no Options button.\n"
           "\n"
           "Capture (renders an audio file offline instead of opening the window):\n"
           "  <standalone-app> --capture|--captureName=<name> --inputPath=<file> --outputPath=<file.wav>\n"
           "                   [--sidechainPath=<file>] [--novideo] [--novideo-write] [--screenshot]\n"
           "                   [--normal] [--720p] [--rda-landscape] [--rda-square] [--rda-vertical]\n"
           "                   [--measurementsPath=<file>] [--referencePath=<file>] [--capturePreset=<name>] [--nolimiting]\n"
           "                   [--exportPath=<file>] [--backgroundDir=<folder> --backgroundFrameCount=<n>]\n"
           "                   [--<parameter id>=<value>[,<start>[,<end>]]] ...\n"
           "  Times are seconds or h:m:s; a value the parameter does not take is refused.\n"
           "  --exportPath names the file a special action's export writes; the derived video\n"
           "  types take their backgrounds from <folder>/000001.png ... <n>.png in turn.\n"
           "  Videos go to KORVO_TEMP_RUN (an absolute folder; the working folder when unset)\n"
           "  as tmp.<name><type>.mkv, encoded by ffmpeg; a screenshot to agents/.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n"
           "  Relative paths are taken from the current working directory.\n";
}

bool LoudnessStandaloneFilterApp::runEarlyCommand (const juce::ArgumentList& args, int& exitCode)
{
    // Returning false lets start-up go on normally. Returning true, with exitCode set, ends the
    // run with that code.
    if (! hasCommandLineArgument ("--dump-param-traits"))
        return false;

    // A processor of its own, made with the product's state id, supplies the parameters whose
    // metadata is written.
    LoudnessAudioProcessor processor (getPluginProduct().stateId);
    exitCode = runParameterTraitsDump (processor.getParams(), processor, args.getValueForOption ("--dump-param-traits-path"));
    return true;
}

bool LoudnessStandaloneFilterApp::runCapture (const juce::ArgumentList& args, int& exitCode)
{
    // The capture receives this application's isKnownOption, so it can tell program options from
    // the arguments it must parse or refuse itself.
    LoudnessCapture capture (args, [this] (const juce::ArgumentList::Argument& argument) { return isKnownOption (argument); });
    exitCode = capture.run();
    // The capture always counts as handled here; its success or failure is carried only by
    // exitCode.
    return true;
}

bool LoudnessStandaloneFilterApp::captureRendersFrames (const juce::ArgumentList& args)
{
    PluginCaptureOptions options;
    // Only the video and screenshot flags of the parsed options decide whether frames are
    // rendered.
    options.parse (args);
    return options.video || options.screenshot;
}

juce::String LoudnessStandaloneFilterApp::applyOptions (const PluginStandaloneOptions& options)
{
    // Options can only be applied through the product's own processor; any other processor fails
    // them with this message.
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getWindowProcessor());
    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    // The holder has restored the state remembered from the previous run: the reset replaces it,
    // and a state file loaded next wins over the reset.
    if (hasCommandLineArgument ("--resetParams"))
        processor->getLoudness().resetParameters (true, true, 1);

    // An empty string from the base means every option was applied; the settings save below runs
    // only then.
    const auto error = PluginStandaloneFilterApp::applyOptions (options);

    // A run that saves a state file ends at once; its settings are saved now, so that a save
    // the settings file refuses is said, on standard error (the state file is written all the
    // same, and the run succeeds).
    if (error.isEmpty() && options.savePreset.isNotEmpty())
        if (auto& engine = processor->getLoudness(); ! engine.save() && engine.getSaveProblem().isNotEmpty())
            std::cerr << engine.getSaveProblem() << std::endl;

    return error;
}

void LoudnessStandaloneFilterApp::configureWindow (const juce::ArgumentList& args)
{
    // For unattended runs, the holder stops playing, its input-mute value is set to false and the
    // Options button, when found, is hidden. All of this is skipped while there is no window or
    // holder yet.
    if (isTestMode())
        if (auto* window = getMainWindow(); window != nullptr && window->pluginHolder != nullptr)
        {
            window->pluginHolder->stopPlaying();
            window->pluginHolder->getMuteInputValue().setValue (false);
            if (auto* button = findOptionsButton())
                button->setVisible (false);
        }

    PluginStandaloneFilterApp::configureWindow (args);
}

bool LoudnessStandaloneFilterApp::isKnownOption (const juce::ArgumentList::Argument& argument) const
{
    // These options, and any argument starting with "--test-", are accepted on top of the base's
    // own. Each name is matched in its long-option form.
    for (const auto* option : { "--resetParams", "--test", "--unit-tests", "--null-unit-tests", "--capture", "--captureName" })
        if (argument.isLongOption (option))
            return true;

    return argument.text.startsWith ("--test-") || PluginStandaloneFilterApp::isKnownOption (argument);
}

bool LoudnessStandaloneFilterApp::rejectsUnknownArguments (const juce::ArgumentList&) const
{
    // In capture mode the base refuses nothing, because the capture checks the remaining arguments
    // against isKnownOption itself.
    return ! isCaptureMode();
}
