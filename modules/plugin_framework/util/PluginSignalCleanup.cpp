#include "util/PluginSignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include <time.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Everything the handler touches is here, and async-signal-safe: lock-free atomics, fixed
// buffers, system calls.

enum SlotState : int
{
    SLOT_FREE,
    SLOT_FILLING,   // its path is being written
    SLOT_ARMED,
    SLOT_TAKEN      // a handler removes it; the process is ending
};

struct Slot
{
    std::atomic<int> state { SLOT_FREE };
    char path[PluginSignalCleanup::MAX_PATH_BYTES];
};

Slot slots[PluginSignalCleanup::MAX_PATHS];

// Writing scopes open now, and whether a handler has begun removing the paths. Both sequentially
// consistent: a scope that opens either sees the handler's start or is seen by the handler.
std::atomic<int> openWrites { 0 };
std::atomic<bool> removing { false };
constexpr int WRITE_WAIT_STEPS = 100;   // of 10 ms

constexpr int SIGNALS[] = { SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int SIGNAL_COUNT = (int) (sizeof (SIGNALS) / sizeof (SIGNALS[0]));
struct sigaction previousActions[SIGNAL_COUNT];

struct DirectoryEntry
{
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool isDotEntry (const char* name) noexcept
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

constexpr int MAX_DEPTH = 16;

bool removeTree (int parent, const char* name, int depth) noexcept;

/** Removes what removeTree removes from everything in an open folder. */
void removeContents (int folder, int depth) noexcept
{
    // Entries removed while the folder is read may hide others: read it again until a pass
    // removes nothing more.
    for (int pass = 0; pass < 8; ++pass)
    {
        auto removedAny = false;
        ::lseek (folder, 0, SEEK_SET);
        alignas (8) char buffer[2048];
        for (;;)
        {
            const auto bytes = ::syscall (SYS_getdents64, folder, buffer, sizeof (buffer));
            if (bytes <= 0)
                break;
            for (long offset = 0; offset < bytes;)
            {
                const auto* entry = reinterpret_cast<const DirectoryEntry*> (buffer + offset);
                offset += entry->length;
                if (! isDotEntry (entry->name))
                    removedAny = removeTree (folder, entry->name, depth + 1) || removedAny;
            }
        }
        if (! removedAny)
            break;
    }
}

/** Removes a file or folder of this user with everything in it that is this user's, following
    no link: what another user put there (only root could, into a folder of this user's), and
    folders deeper than the program ever makes, stay, and so do the folders that hold them.
    True when it is gone. */
bool removeTree (int parent, const char* name, int depth) noexcept
{
    struct stat info {};
    if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid())
        return false;

    if (! S_ISDIR (info.st_mode))
        return ::unlinkat (parent, name, 0) == 0;

    if (depth > MAX_DEPTH)
        return false;

    const auto folder = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    removeContents (folder, depth);
    ::close (folder);
    return ::unlinkat (parent, name, AT_REMOVEDIR) == 0;
}

void removeArmedPaths() noexcept
{
    removing.store (true);
    for (int step = 0; step < WRITE_WAIT_STEPS && openWrites.load() > 0; ++step)
    {
        const struct timespec pause { 0, 10 * 1000 * 1000 };
        ::nanosleep (&pause, nullptr);
    }

    for (auto& slot : slots)
    {
        auto armed = (int) SLOT_ARMED;
        if (slot.state.compare_exchange_strong (armed, SLOT_TAKEN))
            removeTree (AT_FDCWD, slot.path, 0);
    }
}

bool isHandler (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

void signalHandler (int signal, siginfo_t*, void*)
{
    const auto savedErrno = errno;

    for (int i = 0; i < SIGNAL_COUNT; ++i)
        if (SIGNALS[i] == signal)
        {
            // A quit request that a handler of the program takes ends the program normally, and
            // the code that made the paths deals with them then.
            const auto quitsNormally = (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) && isHandler (previousActions[i]);
            if (! quitsNormally)
                removeArmedPaths();

            // The previous action again, and the signal once more: it is blocked while this
            // handler runs and arrives as soon as the handler returns (a fault would also recur),
            // so the process ends as it would have without the paths.
            ::sigaction (signal, &previousActions[i], nullptr);
        }

    ::raise (signal);
    errno = savedErrno;
}

void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = signalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);

    for (int i = 0; i < SIGNAL_COUNT; ++i)
    {
        struct sigaction current {};
        // A signal the process was started ignoring (nohup) stays ignored.
        if (::sigaction (SIGNALS[i], nullptr, &current) == 0 && ! (current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
        {
            previousActions[i] = current;
            continue;
        }
        ::sigaction (SIGNALS[i], &action, &previousActions[i]);
    }
}
} // namespace

PluginSignalCleanup::PluginSignalCleanup (const std::string& path)
{
    if (path.empty() || path.size() >= MAX_PATH_BYTES)
        return;

    for (int i = 0; i < MAX_PATHS; ++i)
    {
        auto free = (int) SLOT_FREE;
        if (! slots[i].state.compare_exchange_strong (free, SLOT_FILLING))
            continue;
        std::memcpy (slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store (SLOT_ARMED);
        slot = i;
        return;
    }
}

void PluginSignalCleanup::installHandlers()
{
    static std::once_flag installed;
    std::call_once (installed, installSignalHandlers);
}

PluginSignalCleanup::~PluginSignalCleanup()
{
    release();
}

PluginSignalCleanup::PluginSignalCleanup (PluginSignalCleanup&& other) noexcept : slot (std::exchange (other.slot, -1))
{
}

PluginSignalCleanup& PluginSignalCleanup::operator= (PluginSignalCleanup&& other) noexcept
{
    if (this != &other)
    {
        release();
        slot = std::exchange (other.slot, -1);
    }
    return *this;
}

bool PluginSignalCleanup::release() noexcept
{
    if (slot < 0)
        return true;

    auto armed = (int) SLOT_ARMED;
    const auto stillOurs = slots[slot].state.compare_exchange_strong (armed, SLOT_FREE);
    slot = -1;
    return stillOurs;
}

PluginSignalCleanup::Writing::Writing() noexcept
{
    openWrites.fetch_add (1);
    allowed = ! removing.load();
    if (! allowed)
        openWrites.fetch_sub (1);
}

PluginSignalCleanup::Writing::~Writing()
{
    if (allowed)
        openWrites.fetch_sub (1);
}

void PluginSignalCleanup::removeOwnContents (int folder) noexcept
{
    removeContents (folder, 0);
}
