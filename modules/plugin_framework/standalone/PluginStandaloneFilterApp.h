#pragma once

#include "gui/PluginTheme.h"
#include "settings/PluginSettingsFile.h"
#include "standalone/PluginOpenGLPreload.h"
#include "standalone/PluginSelfTestWindow.h"
#include "standalone/PluginStandaloneFilterWindow.h"
#include "standalone/PluginStandaloneOptions.h"
#include "util/PluginHeapWarmUp.h"

#include <functional>
#include <memory>

class PluginParams;
class PluginAudioProcessor;

/** The standalone program's application: owns the program's theme, its settings file and the
    main window, and reads the command line before any window exists.

    Start-up, in order: "--help" prints the usage and quits; an argument that is no option of the
    program ends it with an error; the early commands (such as the parameter-traits dump) and a
    capture run may end it with their exit code; otherwise the window is made, the options are
    applied (a failure prints one line to standard error and exits with 1, "--savePreset" exits
    with 0 without showing the window) and the window is shown. A quit request saves the plug-in
    state, dismisses open dialogs (newest first) and retries every 100 ms until none is left.

    In unit-test mode the program runs in a home and settings folder of its own, removed when
    it ends (PluginGlobals::useSelfTestHome), and its window opens no audio device
    (PluginSelfTestWindow): the options are applied to that window's processor.

    Everything runs on the message thread. A product derives from it to add its options. */
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;
    void unhandledException (const std::exception*, const juce::String& sourceFilename, int lineNumber) override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    //==============================================================================
    /** Makes the main window with its holder on the user settings file. */
    virtual juce::StandaloneFilterWindow* createWindow();
    virtual PluginStandaloneOptions parseOptions (const juce::ArgumentList& args);
    /** The usage text: the application name followed by " standalone CLI" and the options, every
        line ending in a line break. */
    virtual juce::String getUsageText();
    virtual void beforeEarlyCommands (const juce::ArgumentList& args);
    /** Runs a command that ends the program before any window exists; true when one ran, with
        its exit code. The base class runs "--dump-param-traits" on a default processor. */
    virtual bool runEarlyCommand (const juce::ArgumentList& args, int& exitCode);
    /** Runs a capture instead of the window; true when one ran, with its exit code. */
    virtual bool runCapture (const juce::ArgumentList& args, int& exitCode);
    /** True when the capture the command line describes renders OpenGL frames: the driver then
        loads while the capture makes its processor and editor. The base class says false. */
    virtual bool captureRendersFrames (const juce::ArgumentList& args);
    virtual bool shouldCreateWindow (const juce::ArgumentList& args);
    virtual void requestQuitFromWindow();
    virtual void windowCreated (const juce::ArgumentList& args);
    /** Applies the options to the window's processor: an error text ending in a line break, or
        empty when all went well. */
    virtual juce::String applyOptions (const PluginStandaloneOptions& options);
    /** Called once, just before the main window is first shown. */
    virtual void configureWindow (const juce::ArgumentList& args);
    virtual void resetToDefaults();
    virtual void windowShown (const juce::ArgumentList& args);
    virtual void afterShutdown();

    /** Whether an argument is one of the program's options (a long option, alone or with
        "=value"). The base class knows "--help", "--loadPreset", "--savePreset",
        "--dump-param-traits" and "--dump-param-traits-path". */
    virtual bool isKnownOption (const juce::ArgumentList::Argument& argument) const;
    /** Whether arguments that are no option of the program end it with an error; a product
        turns this off where another part (a capture run) reads the command line itself. */
    virtual bool rejectsUnknownArguments (const juce::ArgumentList& args) const;

    //==============================================================================
    /** Replaces the processor by a fresh one and centres the window at its current size; the
        next run does not restore the old window position. The callback runs while the window
        has no content; its text is the result. "The standalone window is unavailable" when
        the main window is not the program's own. */
    juce::String resetWindowState (std::function<juce::String()> callback = nullptr);
    /** The main window's Options button, or none. */
    juce::TextButton* findOptionsButton() const;

    juce::StandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    /** The processor of the main window's holder (of the self-test window in unit-test mode), or none. */
    juce::AudioProcessor* getWindowProcessor() const noexcept;
    PluginTheme& getTheme() noexcept { return theme; }

    /** Sets the application's return value and asks the message loop to quit. */
    void quitWithCode (int code);

    /** Dismisses every modal component with result 0, the newest first, so that a dialog opened
        from another dialog closes before the one it came from (they close on the next message).
        Returns how many there were. Message thread. */
    static int dismissModalComponents();

protected:
    /** The line for standard error about the first argument that is no option of the program;
        empty when every argument is one. */
    juce::String findUnknownArgument (const juce::ArgumentList& args) const;
    /** Writes the parameter-traits file of a processor and tells the outcome in one line, on
        standard output when it was written and on standard error when not; the exit code. */
    int runParameterTraitsDump (PluginParams& params, PluginAudioProcessor& processor, const juce::String& path);

private:
    /** The window's settings: the user's file when it reads through the checked road, with the
        two values JUCE's holder parses itself (the device setup as XML, the plug-in's state in
        base 64); otherwise settings in memory that are never written, so that the file is left
        as it was (the reason goes to standard error). Opened once; written by our own writer a
        few seconds after a change and at shutdown. */
    juce::PropertySet* openWindowSettings();
    /** Starts loading the OpenGL driver, once, after opening the window system's display. */
    void preloadOpenGL();

    PluginTheme theme;
    class WindowSettings;

    juce::File windowSettingsFile, commonWindowSettingsFile;
    /** Touches heap pages for the first frame's buffers once the driver is loaded
        (PluginHeapWarmUp); made before the preload, which starts it, and gone after it. */
    std::unique_ptr<PluginHeapWarmUp> heapWarmUp;
    /** Loads the OpenGL driver while the window (or a capture's editor) is made; held until
        shutdown. */
    std::unique_ptr<PluginOpenGLPreload> openGLPreload;
    std::unique_ptr<WindowSettings> windowSettings;
    std::unique_ptr<PluginSettingsFile> commonWindowSettings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<PluginSelfTestWindow> selfTestWindow;
    bool windowConfigured = false;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterApp)
};
