#pragma once

#include "engine/Loudness.h"
#include "selftest/PluginTest.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PluginTests;

/** The engine's self-test fixture: a complete engine with a fixed parameter set, a file driver
    that runs an audio file through it and measures input and output with loudness meters, and
    the engine's test bodies. Each test body makes its own fixture on the thread that runs it, so
    tests share nothing. Checks go through PLUGIN_CHECK_TEST: a failed one ends the test with the
    check's source text. */
class LoudnessTest : public Loudness,
                     public PluginTest
{
public:
    /** The standard test input, relative to the working folder. */
    static constexpr const char* STANDARD_INPUT = "test/pink-noise-5s-stereo.wav";

    /** How readTestFile runs a file through the engine. */
    struct ReadOptions
    {
        juce::String path;           // relative to the working folder (or absolute)
        bool offline = false;        // the engine's offline spectrum analysis instead of block processing
        int loopCount = 1;           // the file read this many times end to end
        float loopGainStep = 0.0f;   // dB per loop
        int lookahead = 0;           // samples
        bool prepareFromFile = false;
        float feedGain = 0.0f;       // dB; minus infinity leaves the feed unscaled
        bool analyzeAll = false;     // reset the optimization state first and measure every type
        bool markTail = false;       // mark the blocks after the last loop as the tail
        std::function<void (float)> progress;   // fraction done, before each block
    };

    /** The measurements of one loudness type over the timeline's blocks. */
    struct TimelineSummary
    {
        int blocks = 0;                  // blocks whose input and output values are both finite
        float minimum = 0, maximum = 0;  // of the input values
        float largestDifference = 0;     // |output - input| over those blocks
    };

    /** The engine with the fixture's parameters; playing. */
    LoudnessTest();
    ~LoudnessTest() override;

    //==============================================================================
    /** The starter the editor registers in unit-test mode: "Null test" first, then (unless the
        command line carries "--null-unit-tests") the shared suites and the engine's suites. */
    static void queueAllTests (PluginTests* runner);

    static void startNullTests (PluginTests* runner);
    static void startLoudnessTimelineTests (PluginTests* runner);
    static void startBlocksizeTests (PluginTests* runner);
    static void startBlocksizeMsTests (PluginTests* runner);
    static void startBlocksizeBeatsTests (PluginTests* runner);
    static void startLatencyTests (PluginTests* runner);
    static void startDiscontinuityTests (PluginTests* runner);
    static void startAudioProcessorStateTests (PluginTests* runner);

    //==============================================================================
    /** Runs the file through the engine and measures the engine's input and output. False,
        with getLastError saying why, when the file cannot be read or gives nothing to measure
        (no channels, no samples, silence, samples that are not finite). */
    bool readTestFile (const ReadOptions& options);
    /** readTestFile of a file (the standard input unless told), once, prepared from the file,
        tail marked. */
    bool readFileUnchanged (const juce::String& path = STANDARD_INPUT);
    /** For the measured type (loudnessTypeV2) and each of its channels: the output measurement
        lies within tolerance of the input measurement plus offset. False when a measurement is
        missing or not finite (getLastError says which). */
    bool unchanged (float tolerance = 0.0f, float offset = 0.0f);

    /** Why the last readTestFile or unchanged answered false; empty otherwise. */
    const juce::String& getLastError() const noexcept { return lastError; }

    /** The overall measurement of the file's input or output for a loudness type (0..11) and
        channel (0 for the linked types): for the integrated types their value at the end, for
        the others their accumulation over the blocks (the peak types' maximum, the mean of the
        rest); -infinity when not measured. */
    float getInputMeasurement (int windowType, int channel) const;
    float getOutputMeasurement (int windowType, int channel) const;
    const TimelineSummary& getTimelineSummary (int windowType) const;
    /** Samples per channel of the last file read (all loops). */
    int64_t getLengthInSamples() const noexcept { return feedLength; }
    /** Set while the driver processes blocks past the last loop of the file. */
    bool isTailMarked() const noexcept { return tailMarked.load(); }
    /** The engine block size in samples, as the parameters give it. */
    int getBlocksize() const { return getBlockSizeSamples(); }

    //==============================================================================
    // The engine's test bodies.
    static void runBlocksizeTest();
    static void runBlocksizeMsTest();
    static void runBlocksizeBeatsTest();
    static void runLoudnessTimelineTest();
    static void runLatencyTest();
    static void runDiscontinuityTest();
    static void runAudioProcessorStateTest();

    //==============================================================================
    /** The fixture answers both dark-mode queries with its own flag (false). */
    bool isDarkModeQuery() const override { return fixtureFlag; }
    bool isSecondaryDarkModeQuery() const override { return fixtureFlag; }

    /** Loudness types in the order the pages list them. */
    static constexpr int UI_ORDER[] = { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };
    static constexpr int WINDOW_TYPES = 12;

private:
    // The checks of the bodies that work on a fixture: run on the fixture itself, so that their
    // check texts name its operations plainly.
    void checkBlocksize();
    void checkBlocksizeMs();
    void checkBlocksizeBeats();
    void checkLatency();

    bool fail (const juce::String& reason);
    bool loadFile (const ReadOptions& options);
    void processFeed (const ReadOptions& options, int startOffset);
    /** With the timeline lock held. */
    void measure (int windowType, int startOffset);
    void summarise (int windowType);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> fileSamples, processedSamples, workSamples;
    std::array<std::vector<float>, WINDOW_TYPES> inputMeasurements, outputMeasurements;
    std::array<TimelineSummary, WINDOW_TYPES> timelineSummaries;
    int64_t feedLength = 0;
    std::atomic<bool> tailMarked { false };
    juce::String lastError;
    const bool fixtureFlag = false;
};
