#include "gui/PluginProgressWindow.h"

#include "settings/PluginCommandLine.h"

namespace
{
/** Waiting without limit: a job stopped by force could leave locks held and files half written. */
constexpr int WAIT_FOR_CANCELLED_JOB_MS = -1;

/** The job's result. A job that throws has failed, with or without the window: no exception
    reaches the caller or the window's thread. */
bool runJob (const std::function<bool()>& job)
{
    try
    {
        return job != nullptr && job();
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

PluginProgressWindow::Window::Window (PluginProgressWindow& o, const juce::String& title)
    : juce::ThreadWithProgressWindow (title, true, true, WAIT_FOR_CANCELLED_JOB_MS), owner (o)
{
    setStatusMessage ("initializing ...");
}

void PluginProgressWindow::Window::run()
{
    owner.result = runJob (owner.job);
}

PluginProgressWindow::PluginProgressWindow (const char* title)
{
    if (! (isCaptureMode() || isTestMode()))
        window = std::make_unique<Window> (*this, juce::String::fromUTF8 (title));
}

PluginProgressWindow::~PluginProgressWindow()
{
    job = nullptr;
    window.reset();
}

bool PluginProgressWindow::run (std::function<bool()> jobToRun)
{
    job = std::move (jobToRun);

    if (window != nullptr)
        window->runThread();
    else
        result = runJob (job);

    return result;
}

void PluginProgressWindow::setStatusMessage (const juce::String& message)
{
    if (window != nullptr)
        window->setStatusMessage (message);
}

void PluginProgressWindow::setProgress (double progress)
{
    if (window != nullptr)
        window->setProgress (progress);
}

bool PluginProgressWindow::shouldStop() const
{
    return window != nullptr && window->threadShouldExit();
}
