#pragma once

#include <atomic>
#include <mutex>
#include <string>

/** The self-test's output: result lines to the log file or the console, and the crash record
    written when the process crashes while a test runs.

    At most one logger is current in the process (the runner's). The crash handler, installed
    once per process for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack, writes
    the record of the crashing thread through the current logger: the thread's prepared crash
    line to the log (or the console), and its one-test JUnit document over the JUnit file; a
    crash on a thread that runs no test writes "TEST CRASH   [unattributed]" and leaves the
    JUnit file alone. Then the signal's previous action is restored and the signal raised again,
    so that the process ends as it would have without the self-test (a shell sees 128 + n).
    The crash path takes no lock, allocates nothing and only calls open, write, fsync and close. */
class PluginTestsCrashLogger
{
public:
    static constexpr int PATH_CAPACITY = 4096;

    PluginTestsCrashLogger();
    ~PluginTestsCrashLogger();

    PluginTestsCrashLogger (const PluginTestsCrashLogger&) = delete;
    PluginTestsCrashLogger& operator= (const PluginTestsCrashLogger&) = delete;

    /** Keeps copies of the paths for the crash path. A path that does not fit is refused (that
        copy stays empty, so no record goes to a shortened name): false then. */
    bool setPaths (const std::string& junitPath, const std::string& logPath);

    /** Makes this the process's current logger, and installs the crash handler on first use. */
    void makeCurrent();
    /** Clears the registration when it still names this logger. */
    void release();
    static PluginTestsCrashLogger* getCurrent() noexcept;

    /** Writes one result line whole: appended to the log file when there is one and it opens,
        else to standard output (standard error when that is closed). Any thread. */
    void writeOutput (const std::string& text);

    /** Appends raw bytes to the log file; nothing without a log path or bytes. Async-signal-safe. */
    void appendToLog (const char* bytes, int length) const noexcept;

    /** The crash record of the calling thread (see the class comment). Async-signal-safe. */
    void writeCrashRecord() const noexcept;

    /** Gives the calling thread an alternate signal stack, once per thread, so that a crash by
        stack overflow still writes its record. Allocates on the first call on a thread. */
    static void prepareThread();

    /** Set once by the crash handler, so that only the first crash writes a record. */
    std::atomic<int> crashHandled { 0 };

private:
    char junitPath[PATH_CAPACITY];
    char logPath[PATH_CAPACITY];
    std::mutex outputMutex;
};
