#pragma once

#include <string>

/** A file or folder that must not outlive the process: while the object is armed, a signal that
    ends the process removes the path first.

    The signals are the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and SIGTERM,
    SIGINT and SIGHUP, unless a handler of the program takes the latter three (JUCE's message
    loop ends on SIGINT): the program then ends normally, and the code that made the path deals
    with it, maybe after it has saved something there. The handler removes every armed path (a
    folder with everything in it, down to 16 levels) with async-signal-safe calls only (open, fstatat,
    getdents, unlink, close, nanosleep), then takes the signal's previous action again, so that the process
    ends as it would have without it. Only what is this user's is removed, and no link is
    followed. A process killed outright (SIGKILL, power lost) leaves the paths behind.

    The handlers belong to the process: only the program's own (the standalone program, with
    its capture and self-test runs) installs them, once, with installHandlers. A plug-in never
    does, since the host's signal handlers are the host's: there an armed path is only noted,
    and what a killed host leaves is swept by a later start, as stale files are.

    Other threads may be writing into an armed folder as the signal comes (a cache saved in the
    background): such a write is a Writing scope. The handler waits for the scopes open at the
    signal to close (at most a second, in case the signal came to a thread inside one) before it
    removes anything, and no scope opens once it has begun, so that no write brings back a
    folder as it is being removed.

    At most MAX_PATHS paths are armed at once; a further one, or a path of MAX_PATH_BYTES or
    more, is not watched (isArmed tells). Any thread. */
class PluginSignalCleanup
{
public:
    /** A capture holds the most at once: its audio, five videos, a screenshot or an export, and
        a cache written meanwhile. */
    static constexpr int MAX_PATHS = 16;
    static constexpr size_t MAX_PATH_BYTES = 4096;

    PluginSignalCleanup() = default;
    /** Arms path (absolute, or relative to the working folder of the moment of the signal). */
    explicit PluginSignalCleanup (const std::string& path);
    /** Disarms. */
    ~PluginSignalCleanup();

    /** Installs the handlers, once per process, taking the signals' actions of the moment as
        the previous ones. For the program's own process only, never from inside a plug-in;
        paths armed before are watched from then on. */
    static void installHandlers();

    PluginSignalCleanup (PluginSignalCleanup&& other) noexcept;
    PluginSignalCleanup& operator= (PluginSignalCleanup&& other) noexcept;
    PluginSignalCleanup (const PluginSignalCleanup&) = delete;
    PluginSignalCleanup& operator= (const PluginSignalCleanup&) = delete;

    /** Disarms. True when the path is still the caller's to deal with; false when a signal
        handler has taken it (the process is ending). */
    bool release() noexcept;

    bool isArmed() const noexcept { return slot >= 0; }

    /** Removes everything in an open folder that is this user's, following no link, as the
        handler removes an armed folder: what another user put there stays, with the folders
        that hold it. Async-signal-safe. */
    static void removeOwnContents (int folder) noexcept;

    /** A write that may go into an armed path, open for the scope's life. Write only when
        isAllowed: false once a handler is removing the paths (the process is ending). */
    class Writing
    {
    public:
        Writing() noexcept;
        ~Writing();

        Writing (const Writing&) = delete;
        Writing& operator= (const Writing&) = delete;

        bool isAllowed() const noexcept { return allowed; }

    private:
        bool allowed = false;
    };

private:
    int slot = -1;
};
