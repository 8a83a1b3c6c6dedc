#pragma once

#include <juce_core/juce_core.h>

#include <string>

class PluginTests;
class PluginAudioProcessor;
struct sqlite3;

/** The framework's shared self-test suites: their queue functions, in the order the runner
    queues them, and their bodies. A body is a static function that makes every object it uses
    itself (no editor, no audio device) and throws a std::runtime_error whose text is the failure
    message at the first failed check. A product's test fixture derives from it. */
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

    //==============================================================================
    /** "SQLite": an in-memory database stores one row and reads it back. */
    static void runSQLiteTest();
    /** Runs one statement on the database; a failure throws with the database's error text. */
    static void execSQLite (sqlite3* database, const char* statement);

    /** "Common parameter reset exclusions". */
    static void runParameterResetExclusionsTest();
    /** "Common registered parameter reset coverage", on a generic processor. */
    static void runParameterResetCoverageTest();
    /** The coverage checks on a given processor (its parameters reset first): every registered
        host parameter mirrors its range into the store, is clamped to it, can be moved off its
        default and is put back by a reset. */
    static void checkParameterResetCoverage (PluginAudioProcessor& processor);

    /** "Common audio processor state": in memory and through a state file. */
    static void runAudioProcessorStateTest();

    /** "Common running statistics": running maximum, minimum and sum against direct sums. */
    static void runRunningStatisticsTest();
    /** "Common plugin window pool": windows taken at each block read back what was pushed. */
    static void runWindowPoolTest();
    /** "Common ramp crossfade": constant mixes and ramps. */
    static void runRampCrossfadeTest();

    /** True when a equals b or differs from it by less than tolerance. */
    static bool nearlyEqual (double a, double b, double tolerance) noexcept;

    /** Throws a std::runtime_error holding message unless condition holds. */
    static void require (bool condition, const std::string& message);

    //==============================================================================
    /** A file of the user's temporary folder with a name no other file had: name + suffix, or
        name + " (n)" + suffix when that is taken. The name is claimed by creating the file
        empty, so that two tests (or two runs) at once never get the same one. The file is
        deleted when the object goes, also when the test that made it fails. */
    class TemporaryFile
    {
    public:
        TemporaryFile (const juce::String& name, const juce::String& suffix);
        ~TemporaryFile();

        TemporaryFile (const TemporaryFile&) = delete;
        TemporaryFile& operator= (const TemporaryFile&) = delete;

        const juce::File& getFile() const noexcept { return file; }

    private:
        juce::File file;
    };
};
