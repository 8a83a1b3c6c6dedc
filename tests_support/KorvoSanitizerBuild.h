#pragma once

/** 1 in builds with AddressSanitizer (with or without UBSan) or ThreadSanitizer, else 0. Their
    code runs several times slower, keeps an allocator of its own and checks what a plain build
    lets pass, so a few tests wait longer or leave a check out there. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KORVO_SANITIZER_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KORVO_SANITIZER_BUILD 1
 #endif
#endif

#ifndef KORVO_SANITIZER_BUILD
 #define KORVO_SANITIZER_BUILD 0
#endif

#include <sys/wait.h>

/** Whether a child process (of a death test) ended by the signal, as a shell shows 128 + n.
    Sanitizers end it their own way after their report, since a handler that hands a crash
    signal on reaches theirs: there any end but a clean exit counts. */
inline bool korvoEndedBySignal (int status, int signal)
{
   #if KORVO_SANITIZER_BUILD
    (void) signal;
    return ! (WIFEXITED (status) && WEXITSTATUS (status) == 0);
   #else
    return WIFSIGNALED (status) && WTERMSIG (status) == signal;
   #endif
}
