#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** Runs one job on a background thread behind a modal progress window with a cancel button, or
    inline on the calling thread when the program runs without a user (test and capture modes).

    A job reports through the owner: setStatusMessage, setProgress and shouldStop, which do
    nothing (or answer false) without a window. A cancelled job is never killed: the window asks
    its thread to stop and waits until the job has noticed (shouldStop) and returned, so a job may
    hold locks and files safely. Jobs must therefore poll shouldStop regularly.

    Made on the stack for one job, on the message thread. */
class PluginProgressWindow
{
public:
    /** The progress window; runs the owner's job on its thread. */
    class Window : public juce::ThreadWithProgressWindow
    {
    public:
        Window (PluginProgressWindow& owner, const juce::String& title);
        void run() override;

    private:
        PluginProgressWindow& owner;
    };

    explicit PluginProgressWindow (const char* title);
    ~PluginProgressWindow();

    PluginProgressWindow (const PluginProgressWindow&) = delete;
    PluginProgressWindow& operator= (const PluginProgressWindow&) = delete;

    /** Runs the job (behind the window, or inline) and returns its result; a cancel does not change
        the result, the job returns false itself when it sees shouldStop. A job that throws counts
        as failed (false); nothing is thrown from here. Message thread. */
    bool run (std::function<bool()> job);

    /** For the job: the window's status line (locked setter). */
    void setStatusMessage (const juce::String& message);
    /** For the job: the progress bar's value, 0..1. */
    void setProgress (double progress);
    /** For the job: true once the user cancelled and the job should return. */
    bool shouldStop() const;

    /** The window, or null in test and capture modes. */
    Window* getWindow() const noexcept { return window.get(); }

private:
    std::unique_ptr<Window> window;
    std::function<bool()> job;
    std::atomic<bool> result { false };
};
