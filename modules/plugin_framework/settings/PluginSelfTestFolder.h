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
      record, or whose owner lives in another process-id namespace, is left alone.

    Only what a run of this user made is removed: a folder of this user with the mode a run
    gives it (0700), never a link, another user's folder or one that others may write into, and
    inside it only what is this user's. */
class PluginSelfTestFolder
{
public:
    /** The run's folder, made (and stale folders of earlier runs removed) on the first call;
        empty when none could be made. Thread-safe. */
    static const std::string& get();

    /** Removes the folders of earlier runs of this user in a temporary folder whose owner
        process has ended; returns how many were removed. The run's own folder, folders of live
        runs and whatever this user did not make stay. */
    static int removeStaleFolders (const std::string& temporaryFolder);

    /** The owner record's name inside a run's folder. */
    static constexpr const char* OWNER_FILE = "owner";
};
