/*
 * Prints each distinct start-up mark once to standard error with the milliseconds since the
 * process began. The start comes from /proc/self/stat, converted from clock ticks, and each mark
 * subtracts it from the current CLOCK_BOOTTIME. A lazily made Trace reads the environment once and
 * keeps the marks already printed under a mutex.
 */
#include "util/PluginStartupTrace.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

namespace
{
/** Milliseconds of CLOCK_BOOTTIME at the process's start, from /proc/self/stat (clock ticks). */
double processStartMs() noexcept
{
    std::FILE* file = std::fopen ("/proc/self/stat", "r");
    if (file == nullptr)
        return -1.0;

    std::array<char, 1024> text {};
    const auto length = std::fread (text.data(), 1, text.size() - 1, file);
    std::fclose (file);

    // Field 22 (starttime) counts from after the command name's closing parenthesis (field 2).
    const char* p = nullptr;
    // Searching back for the last ')' skips a command name that itself holds spaces or
    // parentheses.
    for (size_t i = length; i > 0; --i)
        if (text[i - 1] == ')')
        {
            p = text.data() + i;
            break;
        }
    if (p == nullptr)
        return -1.0;

    int field = 2;
    // Each space passed ends one field, so p stops at the start of field 22.
    while (*p != 0 && field < 22)
        if (*p++ == ' ')
            ++field;

    const auto ticks = std::strtoull (p, nullptr, 10);
    const auto perSecond = sysconf (_SC_CLK_TCK);
    // Example: 250 ticks at 100 per second give 2500 ms.
    return perSecond > 0 ? (double) ticks * 1000.0 / (double) perSecond : -1.0;
}

double bootTimeMs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_BOOTTIME, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

struct Trace
{
    bool enabled = std::getenv ("KORVO_STARTUP_TRACE") != nullptr;
    double startMs = enabled ? processStartMs() : 0.0;
    std::mutex lock;
    std::array<const char*, 64> seen {};
    size_t seenCount = 0;
};

Trace& trace() noexcept
{
    static Trace instance;
    return instance;
}
} // namespace

void PluginStartupTrace::mark (const char* what) noexcept
{
    auto& t = trace();
    if (! t.enabled || what == nullptr)
        return;

    const auto nowMs = bootTimeMs();
    const std::lock_guard<std::mutex> guard (t.lock);
    // Marks are told apart by address, not by text.
    for (size_t i = 0; i < t.seenCount; ++i)
        if (t.seen[i] == what)
            return;
    // Past 64 marks, new ones still print but are no longer remembered.
    if (t.seenCount < t.seen.size())
        t.seen[t.seenCount++] = what;

    // -1 is printed when the process start could not be read.
    std::fprintf (stderr, "startup %.1f %s\n", t.startMs >= 0.0 ? nowMs - t.startMs : -1.0, what);
    std::fflush (stderr);
}
