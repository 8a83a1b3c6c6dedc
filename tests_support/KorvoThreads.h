#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

/** The kernel's ids of this process's threads now (Linux: the entries of /proc/self/task). */
inline std::set<long> korvoThreadIds()
{
    std::set<long> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
        ids.insert (std::stol (entry.path().filename().string()));
    return ids;
}

/** The kernel's id of the calling thread. */
inline long korvoCurrentThreadId()
{
    return (long) ::syscall (SYS_gettid);
}

/** The threads of this process now that are not among before, each as "id (name)". */
inline std::string korvoThreadsBeyond (const std::set<long>& before)
{
    std::string text;
    for (const auto id : korvoThreadIds())
        if (before.count (id) == 0)
        {
            std::string name;
            std::getline (std::ifstream ("/proc/self/task/" + std::to_string (id) + "/comm"), name);
            text += (text.empty() ? "" : ", ") + std::to_string (id) + " (" + name + ")";
        }
    return text;
}
