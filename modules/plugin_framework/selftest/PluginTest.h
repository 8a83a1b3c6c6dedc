#pragma once

class PluginTests;

/** The framework's shared self-test suites: their queue functions, in the order the runner
    queues them, and (as they are added) their bodies, static functions that throw on a failed
    check. A product's test fixture derives from it. */
class PluginTest
{
public:
    /** Queues the shared suites, in this order: SQLite (run at once), parameters, audio
        processor state, DSP, update feed. */
    static void queueCommonTests (PluginTests* runner);

    static void queueSQLiteTests (PluginTests* runner);
    static void queueParameterTests (PluginTests* runner);
    static void queueAudioProcessorStateTests (PluginTests* runner);
    static void queueDSPTests (PluginTests* runner);
    static void queueUpdateTests (PluginTests* runner);

    /** "Common update feed parsing": the feed parser keeps a well-formed product, skips a
        malformed one and refuses text that is no feed. Throws std::runtime_error on failure. */
    static void runUpdateFeedTest();

    /** The suite of the shared tests queued to the pool. */
    static constexpr const char* COMMON_SUITE = "Korvo Common";
};
