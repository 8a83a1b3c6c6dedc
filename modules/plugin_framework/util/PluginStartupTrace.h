#pragma once

/** Start-up timing for finding where a start's time goes: with KORVO_STARTUP_TRACE set in the
    environment, each mark writes one line to standard error, "startup <ms> <what>", the
    milliseconds since the process began; unset, a mark costs one relaxed load. Any thread. */
namespace PluginStartupTrace
{
/** Writes the mark (what: a short literal). Later marks of the same literal are skipped, so a
    mark in a path that runs every frame times its first pass only. */
void mark (const char* what) noexcept;
} // namespace PluginStartupTrace
