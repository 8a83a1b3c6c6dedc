#include "settings/PluginSelfTestFolder.h"

#include "util/PluginSignalCleanup.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* FOLDER_PREFIX = "korvo-self-test-";
/** The mode of a run's folder: mkdtemp's, set again whatever the umask, since a later run
    removes only a folder of this mode. */
constexpr mode_t FOLDER_MODE = 0700;

/** What tells a process apart from a later one with the same id. */
struct Owner
{
    long pid = 0;
    unsigned long long startTime = 0;   // clock ticks after boot
    std::string pidNamespace;

    bool operator== (const Owner& other) const
    {
        return pid == other.pid && startTime == other.startTime && pidNamespace == other.pidNamespace;
    }
};

std::string readFirstLine (const std::string& path)
{
    std::ifstream stream (path);
    std::string line;
    std::getline (stream, line);
    return line;
}

/** The start time of a live process, from /proc; 0 when there is no such process. */
unsigned long long processStartTime (long pid)
{
    const auto stat = readFirstLine ("/proc/" + std::to_string (pid) + "/stat");
    // The command name in parentheses may hold anything: the fields follow its last ')'.
    const auto end = stat.rfind (')');
    if (end == std::string::npos)
        return 0;

    std::istringstream fields (stat.substr (end + 1));
    std::string field;
    // State is the third field, start time the twenty-second.
    for (int index = 3; index <= 22; ++index)
        if (! (fields >> field))
            return 0;
    return std::strtoull (field.c_str(), nullptr, 10);
}

std::string pidNamespaceOf (const std::string& process)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink ("/proc/" + process + "/ns/pid", error);
    // One word in the owner record, also when it cannot be read.
    return error || target.empty() ? std::string ("-") : target.string();
}

Owner currentOwner()
{
    Owner owner;
    owner.pid = (long) ::getpid();
    owner.startTime = processStartTime (owner.pid);
    owner.pidNamespace = pidNamespaceOf ("self");
    return owner;
}

/** The owner record in an open folder; false when there is none that reads. */
bool readOwner (int folder, Owner& owner)
{
    const auto fd = ::openat (folder, PluginSelfTestFolder::OWNER_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    char text[512];
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (length <= 0)
        return false;

    std::istringstream stream (std::string (text, (size_t) length));
    return static_cast<bool> (stream >> owner.pid >> owner.startTime >> owner.pidNamespace) && owner.pid > 0;
}

/** Whether the recorded owner has certainly ended: its id names no process, or a process that
    started at another time. An owner in another process-id namespace cannot be told. */
bool ownerHasEnded (const Owner& owner, const Owner& self)
{
    if (owner.pidNamespace != self.pidNamespace)
        return false;
    const auto startTime = processStartTime (owner.pid);
    return startTime == 0 || startTime != owner.startTime;
}

//==============================================================================
struct RunFolder
{
    RunFolder()
    {
        const std::filesystem::path temp (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString());

        PluginSelfTestFolder::removeStaleFolders (temp.string());

        auto pattern = (temp / (std::string (FOLDER_PREFIX) + "XXXXXX")).string();
        if (pattern.size() >= PluginSignalCleanup::MAX_PATH_BYTES || ::mkdtemp (pattern.data()) == nullptr)
            return;
        ::chmod (pattern.c_str(), FOLDER_MODE);

        // Armed before anything else is done: a signal before leaves the folder behind, until a
        // later run finds its owner gone.
        removalOnSignal = PluginSignalCleanup (pattern);

        const auto owner = currentOwner();
        {
            std::ofstream record (std::filesystem::path (pattern) / PluginSelfTestFolder::OWNER_FILE);
            record << owner.pid << ' ' << owner.startTime << ' ' << owner.pidNamespace << '\n';
        }
        path = pattern;
    }

    ~RunFolder()
    {
        if (removalOnSignal.release() && ! path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    }

    PluginSignalCleanup removalOnSignal;
    std::string path;
};
} // namespace

const std::string& PluginSelfTestFolder::get()
{
    static const RunFolder run;
    return run.path;
}

int PluginSelfTestFolder::removeStaleFolders (const std::string& temporaryFolder)
{
    const auto self = currentOwner();

    std::error_code error;
    std::filesystem::directory_iterator entries (temporaryFolder, error);
    const auto parent = ::open (temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (error || parent < 0)
    {
        if (parent >= 0)
            ::close (parent);
        return 0;
    }

    auto removed = 0;
    for (const auto& entry : entries)
    {
        const auto name = entry.path().filename().string();
        if (name.rfind (FOLDER_PREFIX, 0) != 0 || name.size() != std::strlen (FOLDER_PREFIX) + 6)
            continue;

        // Opened once, without following a link, and judged by what was opened: a folder this
        // user made with the mode a run gives it, whose recorded owner has ended. Another
        // user's folder, or one anybody may write into, is never this program's to remove.
        const auto folder = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;

        struct stat info {};
        Owner owner;
        const auto stale = ::fstat (folder, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) == FOLDER_MODE
                           && readOwner (folder, owner) && ! (owner == self) && ownerHasEnded (owner, self);
        if (stale)
            PluginSignalCleanup::removeOwnContents (folder);
        ::close (folder);

        if (stale && ::unlinkat (parent, name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    ::close (parent);
    return removed;
}
