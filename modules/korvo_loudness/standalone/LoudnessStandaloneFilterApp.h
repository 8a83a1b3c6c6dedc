#pragma once

#include "standalone/PluginStandaloneFilterApp.h"

/** The product's standalone application: the framework's application with the product's usage
    text, its parameter-traits dump, "--resetParams" and the window set-up of "--test". Its theme
    is the one every engine of the program uses. */
class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    LoudnessStandaloneFilterApp();
    ~LoudnessStandaloneFilterApp() override;

    juce::String getUsageText() override;
    bool runEarlyCommand (const juce::ArgumentList& args, int& exitCode) override;
    /** Runs the capture the command line describes; its exit code is 1 after any failure. */
    bool runCapture (const juce::ArgumentList& args, int& exitCode) override;
    /** Video or a screenshot: the capture's editor renders OpenGL frames. */
    bool captureRendersFrames (const juce::ArgumentList& args) override;
    juce::String applyOptions (const PluginStandaloneOptions& options) override;
    void configureWindow (const juce::ArgumentList& args) override;

    /** Also "--resetParams", "--test", "--unit-tests" with "--null-unit-tests" and the
        self-test's "--test-" options, and "--capture" and "--captureName". */
    bool isKnownOption (const juce::ArgumentList::Argument& argument) const override;
    /** A capture run reads the rest of the command line itself (parameter ids among them), and
        refuses what is no option of its own, of its automation or of the program. */
    bool rejectsUnknownArguments (const juce::ArgumentList& args) const override;
};
