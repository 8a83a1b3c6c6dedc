#pragma once

/** Marks a hot loop for a clone per wider vector unit, picked once at load time: the build itself
    targets baseline x86-64. A file that uses it is compiled with -ffp-contract=off, so that no
    clone fuses a multiply and an add the baseline rounds apart: every clone does the same IEEE
    operations and results never depend on the machine. Expands to nothing where the compiler
    cannot clone, and in ThreadSanitizer builds: the loader runs the clone picker before that
    sanitizer's runtime is up, and its instrumented entry crashes the program at load. */
#if defined(__SANITIZE_THREAD__)
 #define PLUGIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define PLUGIN_THREAD_SANITIZER 1
 #endif
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(PLUGIN_THREAD_SANITIZER)
 #define PLUGIN_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
 /** 1 where a function can also come in versions of its own per vector unit, picked the same
     way: __attribute__ ((target ("default"))), ("avx2") and ("avx512f"). */
 #define PLUGIN_VECTOR_VERSIONS 1
#else
 #define PLUGIN_VECTOR_CLONES
 #define PLUGIN_VECTOR_VERSIONS 0
#endif
