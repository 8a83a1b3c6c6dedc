#include "standalone/PluginStandaloneFilterApp.h"

#include "gui/PluginLookAndFeel.h"
#include "io/PluginUntrustedInput.h"
#include "processor/PluginParameterTraits.h"
#include "processor/PluginAudioProcessor.h"
#include "settings/PluginCommandLine.h"
#include "settings/PluginGlobals.h"
#include "util/PluginProduct.h"
#include "util/PluginSignalCleanup.h"
#include "util/PluginStartupTrace.h"

#include <csignal>
#include <iostream>

//==============================================================================
/** The window's settings file, saved a few seconds after the last change (and at shutdown). */
class PluginStandaloneFilterApp::WindowSettings final : public PluginSettingsFile,
                                                         private juce::Timer
{
public:
    using PluginSettingsFile::PluginSettingsFile;
    ~WindowSettings() override { stopTimer(); }

private:
    static constexpr int SAVE_DELAY_MS = 3000;

    void propertyChanged() override
    {
        PluginSettingsFile::propertyChanged();
        if (getFile() != juce::File())
            startTimer (SAVE_DELAY_MS);
    }

    void timerCallback() override
    {
        stopTimer();
        saveIfNeeded();
    }
};

namespace
{
constexpr int QUIT_RETRY_MS = 100;
/** The theme style of the program's desktop look-and-feel. */
constexpr int DESKTOP_STYLE = PluginTheme::COLOUR_OUTPUT;

/** Keeps the JUCE log quiet while a command reports its outcome itself. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct ScopedLogger
{
    explicit ScopedLogger (juce::Logger& logger) : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (&logger); }
    ~ScopedLogger() { juce::Logger::setCurrentLogger (previous); }
    juce::Logger* previous;
};

void writeTo (std::ostream& stream, const juce::String& text)
{
    stream << text.toRawUTF8();
    stream.flush();
}
} // namespace

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    // A capture runs inside initialise, where no message loop sees JUCE's Ctrl-C handler: there
    // SIGINT ends the run as SIGTERM does, its temporary files removed by the cleanup.
    if (isCaptureMode())
        std::signal (SIGINT, SIG_DFL);

    // The program's own process: temporary files and folders go with a process a signal ends.
    // Before anything is armed (the self-test's folder, next).
    PluginSignalCleanup::installHandlers();

    // Before anything reads the home folder or starts a thread.
    PluginGlobals::useSelfTestHome();

    const juce::String name (getPluginProduct().name);

    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.folderName = name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder straight into the home folder; settings belong in the user's
    // config folder, beside the global settings.
    options.folderName = PluginGlobals::getSettingsRoot().getChildFile (name).getFullPathName();
   #endif
    windowSettingsFile = options.getDefaultFile();
    options.commonToAllUsers = true;
    commonWindowSettingsFile = options.getDefaultFile();

    // The window and its dialogs draw before any engine has prepared and set the theme's
    // colours (without an audio device none ever does): start from the default colours.
    PluginParams defaults;
    defaults.resetParams (true, true, 1);
    theme.setColoursFromParameters (defaults, defaults.getPreferDark());
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp() = default;

//==============================================================================
const juce::String PluginStandaloneFilterApp::getApplicationName() { return juce::String::fromUTF8 (getPluginProduct().name); }
const juce::String PluginStandaloneFilterApp::getApplicationVersion() { return juce::String::fromUTF8 (getPluginProduct().version); }
bool PluginStandaloneFilterApp::moreThanOneInstanceAllowed() { return true; }
void PluginStandaloneFilterApp::anotherInstanceStarted (const juce::String&) {}
void PluginStandaloneFilterApp::suspended() {}
void PluginStandaloneFilterApp::resumed() {}
void PluginStandaloneFilterApp::unhandledException (const std::exception*, const juce::String&, int) {}
void PluginStandaloneFilterApp::memoryWarningReceived() {}
bool PluginStandaloneFilterApp::backButtonPressed() { return false; }

//==============================================================================
void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    PluginStartupTrace::mark ("application initialises");
    // JUCE's argument array, not the joined command line: quoted arguments stay whole.
    const juce::ArgumentList args ({}, getCommandLineParameterArray());
    const auto options = parseOptions (args);

    if (options.help)
    {
        writeTo (std::cout, getUsageText());
        quitWithCode (0);
        return;
    }

    if (rejectsUnknownArguments (args))
        if (const auto unknown = findUnknownArgument (args); unknown.isNotEmpty())
        {
            writeTo (std::cerr, unknown);
            quitWithCode (1);
            return;
        }

    beforeEarlyCommands (args);

    auto exitCode = 0;
    if (runEarlyCommand (args, exitCode))
    {
        quitWithCode (exitCode);
        return;
    }

    exitCode = 0;
    if (isCaptureMode())
    {
        if (captureRendersFrames (args))
            preloadOpenGL();
        if (runCapture (args, exitCode))
        {
            quitWithCode (exitCode);
            return;
        }
    }

    if (! shouldCreateWindow (args))
        return;

    // Every window needs a window system: without one (no X server, DISPLAY unset) JUCE's
    // window would place itself on a display that does not exist.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        writeTo (std::cerr, "No display to open the window on: the program needs an X server (set DISPLAY, or run it under "
                            "xvfb-run).\n");
        quitWithCode (1);
        return;
    }

    // The window's first frame needs the OpenGL driver: it loads meanwhile (a run that saves a
    // state file quits before any frame).
    if (options.savePreset.isEmpty())
        preloadOpenGL();

    juce::String error;
    if (isUnitTestMode())
    {
        if (selfTestWindow == nullptr)
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&theme.getLookAndFeel (DESKTOP_STYLE));
            selfTestWindow = std::make_unique<PluginSelfTestWindow> (
                getApplicationName(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                [this] { requestQuitFromWindow(); });

            error = applyOptions (parseOptions (args));
            if (error.isNotEmpty())
                selfTestWindow = nullptr;
        }
    }
    else if (mainWindow == nullptr)
    {
        PluginStartupTrace::mark ("window to be made");
        mainWindow.reset (createWindow());
        PluginStartupTrace::mark ("window, processor, device and editor made");
        juce::LookAndFeel::setDefaultLookAndFeel (&theme.getLookAndFeel (DESKTOP_STYLE));
        windowCreated (args);

        error = applyOptions (parseOptions (args));
        PluginStartupTrace::mark ("options applied");
        if (error.isNotEmpty())
            mainWindow = nullptr;
    }

    if (error.isNotEmpty())
    {
        writeTo (std::cerr, error);
        quitWithCode (1);
        return;
    }

    if (options.savePreset.isNotEmpty())
    {
        quitWithCode (0);
        return;
    }

    if (selfTestWindow != nullptr)
    {
        selfTestWindow->setVisible (true);
        selfTestWindow->toFront (true);
    }

    if (mainWindow != nullptr)
    {
        if (! windowConfigured)
            configureWindow (args);
        PluginStartupTrace::mark ("window configured");

        mainWindow->setMinimised (false);
        mainWindow->setVisible (true);
        PluginStartupTrace::mark ("window visible");
        mainWindow->toFront (true);
        mainWindow->grabKeyboardFocus();
        PluginStartupTrace::mark ("window shown");

        if (! windowConfigured)
        {
            windowConfigured = true;
            windowShown (args);
        }
    }
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (auto* window = mainWindow.get())
        window->pluginHolder->savePluginState();

    if (dismissModalComponents() == 0)
    {
        quit();
        return;
    }

    // Dismissed dialogs close asynchronously: ask again once they had the time.
    juce::Timer::callAfterDelay (QUIT_RETRY_MS, []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

int PluginStandaloneFilterApp::dismissModalComponents()
{
    // Index 0 is the newest modal component: dismiss them newest first.
    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto count = modal.getNumModalComponents();
    juce::Array<juce::Component::SafePointer<juce::Component>> open;
    for (int i = 0; i < count; ++i)
        open.add (modal.getModalComponent (i));
    for (auto& component : open)
        if (component != nullptr)
            component->exitModalState (0);
    return count;
}

void PluginStandaloneFilterApp::preloadOpenGL()
{
    if (openGLPreload != nullptr)
        return;

    // The first frame's buffers find their pages touched: the heap is set up before the threads
    // that use it are made (the setting of one arena holds for threads made after it), and the
    // pages are touched once the driver is loaded.
    heapWarmUp = std::make_unique<PluginHeapWarmUp> (PluginHeapWarmUp::START_BYTES);

    // Any question to JUCE's window system opens its display and installs its X error
    // handlers (this one makes no desktop, whose making waits for a settings query). They
    // must be in place before the preload's thread opens its own connection: Xlib's display
    // opening installs Xlib's default handler when it finds none, and done while JUCE installs
    // its own, it can replace JUCE's, so that the first harmless X error of the window's
    // making ends the process.
    juce::Desktop::canUseSemiTransparentWindows();
    PluginStartupTrace::mark ("window system open");
    openGLPreload = std::make_unique<PluginOpenGLPreload> ([warmUp = heapWarmUp.get()] { warmUp->start(); });
}

void PluginStandaloneFilterApp::shutdown()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    selfTestWindow = nullptr;
    mainWindow = nullptr;
    windowConfigured = false;
    openGLPreload = nullptr;
    heapWarmUp = nullptr;

    if (windowSettings != nullptr)
        windowSettings->saveIfNeeded();
    afterShutdown();
}

void PluginStandaloneFilterApp::quitWithCode (int code)
{
    setApplicationReturnValue (code);
    quit();
}

//==============================================================================
juce::PropertySet* PluginStandaloneFilterApp::openWindowSettings()
{
    if (windowSettings != nullptr)
        return windowSettings.get();

    // A state as large as a state file may be (the holder hands it to the processor).
    const PluginUntrustedInput::Limits stateValue { PluginUntrustedInput::STATE.maxBytes, 0, PluginUntrustedInput::STATE.maxBytes };

    // Values the holder reads itself: the device setup as XML, the plug-in's state in base 64.
    const auto checkValues = [&stateValue] (const juce::PropertySet& values)
    {
        juce::String error;
        std::unique_ptr<juce::XmlElement> setup;
        if (const auto text = values.getValue ("audioSetup"); text.isNotEmpty())
            error = PluginUntrustedInput::parseXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), PluginUntrustedInput::SETTINGS_FILE, setup);
        if (const auto text = values.getValue ("filterState"); error.isEmpty() && text.isNotEmpty())
        {
            // The window would drop a state it cannot restore without a word, and save over it.
            error = PluginUntrustedInput::checkBase64 (text, stateValue);
            juce::MemoryBlock blob;
            juce::ValueTree state;
            if (error.isEmpty() && blob.fromBase64Encoding (text) && blob.getSize() > 0)
                if (const auto problem = PluginUntrustedInput::parseStateBlob (blob.getData(), blob.getSize(), state); problem.isNotEmpty())
                    error = "its saved state cannot be restored: " + problem;
        }
        return error;
    };

    PluginSettingsFile::removeInterruptedSaves (windowSettingsFile);
    auto user = std::make_unique<WindowSettings> (windowSettingsFile);
    std::unique_ptr<PluginSettingsFile> common;
    if (commonWindowSettingsFile != windowSettingsFile)
        common = std::make_unique<PluginSettingsFile> (commonWindowSettingsFile);

    for (auto* values : { static_cast<PluginSettingsFile*> (user.get()), common.get() })
    {
        if (values == nullptr)
            continue;

        auto error = values->reload();
        if (error.isEmpty())
            error = checkValues (*values);

        if (error.isNotEmpty())
        {
            writeTo (std::cerr, "The settings file " + values->getFile().getFullPathName().quoted() + " cannot be read (" + error
                                    + "); it is left as it is, and the window's settings are not saved.\n");
            windowSettings = std::make_unique<WindowSettings> (juce::File());
            return windowSettings.get();
        }
    }

    commonWindowSettings = std::move (common);
    user->setFallbackPropertySet (commonWindowSettings.get());
    windowSettings = std::move (user);
    return windowSettings.get();
}

juce::StandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    auto* settings = openWindowSettings();
    PluginStartupTrace::mark ("window settings read");
    return new PluginStandaloneFilterWindow (getApplicationName(),
                                             juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                             settings,
                                             [this] { resetToDefaults(); },
                                             [this] { requestQuitFromWindow(); });
}

PluginStandaloneOptions PluginStandaloneFilterApp::parseOptions (const juce::ArgumentList& args)
{
    return PluginStandaloneOptions::fromArguments (args);
}

juce::String PluginStandaloneFilterApp::getUsageText()
{
    return getApplicationName()
         + " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
           "  --dump-param-traits-path=<path>\n"
           "                       Override the parameter metadata output path.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

void PluginStandaloneFilterApp::beforeEarlyCommands (const juce::ArgumentList&) {}

bool PluginStandaloneFilterApp::runEarlyCommand (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption ("--dump-param-traits"))
        return false;

    PluginAudioProcessor processor;
    exitCode = runParameterTraitsDump (processor.getParams(), processor, args.getValueForOption ("--dump-param-traits-path"));
    return true;
}

int PluginStandaloneFilterApp::runParameterTraitsDump (PluginParams& params, PluginAudioProcessor& processor, const juce::String& path)
{
    SilentLogger silent;
    juce::String message;
    bool written = false;
    {
        const ScopedLogger scope (silent);
        written = dumpParameterTraits (params, processor, path, &message);
    }

    writeTo (written ? std::cout : std::cerr, message + "\n");
    return written ? 0 : 1;
}

bool PluginStandaloneFilterApp::runCapture (const juce::ArgumentList&, int&) { return false; }
bool PluginStandaloneFilterApp::captureRendersFrames (const juce::ArgumentList&) { return false; }
bool PluginStandaloneFilterApp::shouldCreateWindow (const juce::ArgumentList&) { return true; }
void PluginStandaloneFilterApp::requestQuitFromWindow() { systemRequestedQuit(); }
void PluginStandaloneFilterApp::windowCreated (const juce::ArgumentList&) {}

juce::String PluginStandaloneFilterApp::applyOptions (const PluginStandaloneOptions& options)
{
    auto* processor = getWindowProcessor();

    // A failed load returns before the save, so the save target is never created or touched.
    if (options.loadPreset.isNotEmpty())
        if (const auto error = loadPresetOption (options.loadPreset, processor); error.isNotEmpty())
            return error;

    if (options.savePreset.isNotEmpty())
        return savePresetOption (options.savePreset, processor);

    return {};
}

void PluginStandaloneFilterApp::configureWindow (const juce::ArgumentList&)
{
    if (auto* button = findOptionsButton())
        button->getProperties().set ("themed", true);

    if (mainWindow != nullptr)
        mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
}

void PluginStandaloneFilterApp::resetToDefaults() { resetWindowState(); }
void PluginStandaloneFilterApp::windowShown (const juce::ArgumentList&) {}
void PluginStandaloneFilterApp::afterShutdown() {}

bool PluginStandaloneFilterApp::isKnownOption (const juce::ArgumentList::Argument& argument) const
{
    for (const auto* option : { "--help", "--loadPreset", "--savePreset", "--dump-param-traits", "--dump-param-traits-path" })
        if (argument.isLongOption (option))
            return true;
    return false;
}

bool PluginStandaloneFilterApp::rejectsUnknownArguments (const juce::ArgumentList&) const { return true; }

juce::String PluginStandaloneFilterApp::findUnknownArgument (const juce::ArgumentList& args) const
{
    for (const auto& argument : args.arguments)
        if (! isKnownOption (argument))
            return (argument.isOption() ? "Unknown option: " : "Unexpected argument: ") + argument.text + " (--help lists the options)\n";
    return {};
}

//==============================================================================
juce::AudioProcessor* PluginStandaloneFilterApp::getWindowProcessor() const noexcept
{
    if (selfTestWindow != nullptr)
        return selfTestWindow->getProcessor();
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return nullptr;
    return mainWindow->pluginHolder->processor.get();
}

juce::TextButton* PluginStandaloneFilterApp::findOptionsButton() const
{
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get()))
        return &window->getOptionsButton();

    if (mainWindow != nullptr)
        for (auto* child : mainWindow->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
                return button;

    return nullptr;
}

juce::String PluginStandaloneFilterApp::resetWindowState (std::function<juce::String()> callback)
{
    auto* window = dynamic_cast<PluginStandaloneFilterWindow*> (mainWindow.get());
    if (window == nullptr || window->pluginHolder == nullptr)
        return "The standalone window is unavailable";

    auto& holder = *window->pluginHolder;
    holder.stopPlaying();
    window->clearContentComponent();

    juce::String result;
    if (callback != nullptr)
        result = callback();

    // JUCE deletes the processor, forgets the remembered state, makes a new processor and shows
    // its editor again.
    window->resetToDefaultState();

    if (auto* settings = holder.settings.get())
    {
        settings->removeValue ("windowX");
        settings->removeValue ("windowY");
    }

    window->centreWithSize (window->getWidth(), window->getHeight());
    return result;
}
