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
