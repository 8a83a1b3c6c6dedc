/*
 * Tests PluginProgressWindow::run in both of its modes. With a display, the job runs on a thread
 * behind a modal alert window, and cancelling must wait for the job to finish. In test mode there
 * is no window, and the job runs on the caller's thread.
 */
#include "settings/PluginCommandLine.h"
#include "gui/PluginProgressWindow.h"
#include "KorvoTestMode.h"
#include "PluginTestDisplay.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>


TEST (PluginProgressWindow, CancelWaitsForTheJobToFinish)
{
    if (isTestMode() || isCaptureMode() || ! prepareBareXServer())
        GTEST_SKIP() << "needs a display and a normal run";

    PluginProgressWindow progress ("Loading");
    ASSERT_NE (progress.getWindow(), nullptr);

    // The user presses cancel once the job is under way.
    std::atomic<bool> started { false }, cleanedUp { false };
    // Leaving the alert window's modal state after 100 ms acts as the press of cancel; inside the
    // job, shouldStop then turns true.
    juce::Timer::callAfterDelay (100, [&progress] { progress.getWindow()->getAlertWindow()->exitModalState (0); });

    const bool result = progress.run ([&]
    {
        started = true;
        progress.setStatusMessage ("working ...");
        while (! progress.shouldStop())
            juce::Thread::sleep (5);
        // Still holding its files: finishing takes a while, and must not be cut short.
        juce::Thread::sleep (300);
        cleanedUp = true;
        return false;
    });

    EXPECT_TRUE (started);
    // run returns only after the job's 300 ms clean-up, and passes its false result back.
    EXPECT_TRUE (cleanedUp);
    EXPECT_FALSE (result);
    EXPECT_FALSE (progress.getWindow()->isThreadRunning());
}

TEST (PluginProgressWindow, RunsTheJobInlineInTestMode)
{
    KORVO_RUN_IN_TEST_MODE();

    PluginProgressWindow progress ("Loading");
    EXPECT_EQ (progress.getWindow(), nullptr);

    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    const bool result = progress.run ([&]
    {
        ranOn = std::this_thread::get_id();
        progress.setStatusMessage ("reading ...");
        progress.setProgress (0.5);
        return ! progress.shouldStop();
    });
    EXPECT_TRUE (result);
    EXPECT_EQ (ranOn, caller);

    PluginProgressWindow failing ("Export");
    EXPECT_FALSE (failing.run ([] { return false; }));
    // A missing job fails as well.
    EXPECT_FALSE (failing.run (nullptr));

    PluginProgressWindow throwing ("Export");
    // A job that throws counts as failed, and the exception does not escape run.
    EXPECT_FALSE (throwing.run ([]() -> bool { throw std::runtime_error ("disk full"); }));
}
