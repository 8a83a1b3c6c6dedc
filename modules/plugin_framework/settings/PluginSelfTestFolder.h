#pragma once

#include <string>

/** The folder a self-test run keeps its home and settings in: "korvo-self-test-XXXXXX" in the
    temporary folder (TMPDIR), made on first use, so that a self-test neither reads nor changes
    the user's settings.

    It goes with the run, however the run ends:
    - a normal end removes it when the process's static objects are destroyed;
    - SIGTERM, SIGINT, SIGHUP and the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
      remove it in a signal handler before the signal's previous action is taken again
      (PluginSignalCleanup);
    - a run killed outright (SIGKILL, power lost) leaves it behind: the folder holds an "owner"
      record (the process id, its start time and its process-id namespace), and the next run
      removes every such folder whose owner is provably gone. A folder without a readable
      record, or whose owner lives in another process-id namespace, is left alone. */
class PluginSelfTestFolder
{
public:
    /** The run's folder, made (and stale folders of earlier runs removed) on the first call;
        empty when none could be made. Thread-safe. */
    static const std::string& get();

    /** Removes the folders of earlier runs in a temporary folder whose owner process has ended;
        returns how many were removed. The run's own folder and folders of live runs stay. */
    static int removeStaleFolders (const std::string& temporaryFolder);

    /** The owner record's name inside a run's folder. */
    static constexpr const char* OWNER_FILE = "owner";
};
