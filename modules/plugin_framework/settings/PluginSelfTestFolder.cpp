#include "settings/PluginSelfTestFolder.h"

#include "util/PluginSignalCleanup.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace
{
constexpr const char* FOLDER_PREFIX = "korvo-self-test-";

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

bool readOwner (const std::filesystem::path& folder, Owner& owner)
{
    std::ifstream stream (folder / PluginSelfTestFolder::OWNER_FILE);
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
    if (error)
        return 0;

    auto removed = 0;
    for (const auto& entry : entries)
    {
        const auto name = entry.path().filename().string();
        if (name.rfind (FOLDER_PREFIX, 0) != 0 || name.size() != std::strlen (FOLDER_PREFIX) + 6
            || ! entry.is_directory (error) || entry.is_symlink (error))
            continue;

        Owner owner;
        if (! readOwner (entry.path(), owner) || owner == self || ! ownerHasEnded (owner, self))
            continue;

        if (std::filesystem::remove_all (entry.path(), error) > 0 && ! error)
            ++removed;
    }
    return removed;
}
