#pragma once

#include "dsp/PluginRunningStatistics.h"
#include "meter/LoudnessWeightingFilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** Mode bits of a meter state, combined by OR; a mode includes a measurement when all bits of
    its constant are set. */
constexpr int32_t LOUDNESS_METER_MODE_M = 1;             // momentary loudness (400 ms)
constexpr int32_t LOUDNESS_METER_MODE_S = 3;             // short-term loudness (3 s); includes M
constexpr int32_t LOUDNESS_METER_MODE_I = 5;             // integrated (gated) loudness; includes M
constexpr int32_t LOUDNESS_METER_MODE_LRA = 11;          // short-term block statistics; includes S
constexpr int32_t LOUDNESS_METER_MODE_SAMPLE_PEAK = 17;  // includes M
constexpr int32_t LOUDNESS_METER_MODE_TRUE_PEAK = 49;    // includes sample peak
constexpr int32_t LOUDNESS_METER_MODE_HISTOGRAM = 64;    // block energies in 1000-bin histograms

/** Error codes of the meter state's functions. */
enum LoudnessMeterError : int
{
    LOUDNESS_METER_SUCCESS = 0,
    LOUDNESS_METER_ERROR_NO_MEMORY = 1,
    LOUDNESS_METER_ERROR_INVALID_MODE = 2,      // measurement not enabled or impossible, or window too long
    LOUDNESS_METER_ERROR_INVALID_CHANNEL = 3    // channel index or code
};

/** A plain loudness and peak measurement over interleaved float audio, following ITU-R BS.1770
    and EBU R 128: channel-weighted mean square of weighted samples over 400 ms gating blocks
    every 100 ms, absolute gate at -70 LUFS, relative gate at -10 LU; momentary (400 ms),
    short-term (3 s), integrated, sample peak and true peak (4x oversampled below 96 kHz, 2x up
    to 192 kHz). Loudness is 10 log10 (energy) - 0.691 LUFS; peaks are linear amplitudes.

    C-style: create and destroy, plain fields, integer error codes. One thread at a time.
    addFrames and the readings never allocate in histogram mode (list mode grows its lists by
    one entry per 100 ms) and never lock. Samples that are not finite are measured as silence. */
struct LoudnessMeterState
{
    /** Channel weighting codes: 0 not measured, 4, 5, 9, 10, 11 and 12 weight 1.41,
        6 dual mono (weight 2, mono states only), every other code weight 1. */
    enum ChannelCode : int32_t
    {
        CHANNEL_UNUSED = 0,
        CHANNEL_LEFT = 1,
        CHANNEL_RIGHT = 2,
        CHANNEL_CENTRE = 3,
        CHANNEL_LEFT_SURROUND = 4,
        CHANNEL_RIGHT_SURROUND = 5,
        CHANNEL_DUAL_MONO = 6
    };

    static constexpr uint32_t MAX_CHANNELS = 64;
    static constexpr uint32_t MIN_SAMPLE_RATE = 16;
    static constexpr uint32_t MAX_SAMPLE_RATE = 2822400;
    static constexpr int HISTOGRAM_BINS = 1000;
    static constexpr int INTERPOLATOR_TAPS = 49;
    /** The most memory one state may own. A state beyond it could not exist in a 32-bit
        process either, and committing it would starve the host. */
    static constexpr uint64_t MAX_STATE_BYTES = uint64_t (2) << 30;

    /** Block energies in lists mode: appended until the maximum, then each new one replaces
        the oldest. */
    struct BlockList
    {
        std::vector<double> entries;
        size_t oldest = 0;      // where the next entry goes once the list is full
        size_t maximum = 0;
    };

    /** The true-peak oversampler: coefficients by delay index and phase, and each channel's
        newest delay - 1 inputs in front of the chunk being interpolated. */
    struct Interpolator
    {
        static constexpr int MAX_FACTOR = 4;
        int factor = 0;
        int delay = 0;
        std::vector<float> coefficients;   // delay x MAX_FACTOR, unused phases 0
        std::vector<float> history;        // per channel: delay - 1 + chunk capacity
        size_t historyStride = 0;
    };

    /** What a state owns. */
    struct Internal
    {
        std::vector<double> audio;          // audioFrames x channels, interleaved
        uint64_t audioFrames = 0;
        uint64_t audioIndex = 0;            // in samples (frames x channels)
        uint64_t neededFrames = 0;
        std::vector<int32_t> channelMap;
        uint64_t samplesPer100ms = 0;
        LoudnessWeightingFilter filters[LoudnessWeightingFilter::KIND_COUNT];
        BlockList blockList;
        uint64_t filedBlocks = 0;
        BlockList shortTermList;
        bool useHistogram = false;
        std::vector<uint32_t> blockHistogram;
        std::vector<uint32_t> shortTermHistogram;
        uint64_t shortTermFrameCounter = 0;
        std::vector<double> samplePeak, prevSamplePeak, truePeak, prevTruePeak;
        Interpolator interpolator;          // factor 0: none
        uint32_t windowMs = 0;
        uint64_t history = 4294967295u;
        PluginRunningStatistics gating, range, momentary, shortTerm;
        bool hasRunningWindows = false;
        uint32_t maxBlockFrames = 0;
    };

    int32_t mode = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    int32_t activeFilter = 0;
    int32_t unweighted = 0;
    Internal internal;

    /** Returns null unless 1 <= channels <= 64, 16 <= sampleRate <= 2822400 Hz and the mode
        includes M, or when the state would not fit in memory. A non-zero maxBlockFrames (the
        most frames the owner adds at once) creates the running windows. Allocates. */
    static LoudnessMeterState* create (uint32_t channels, uint32_t sampleRate, int32_t mode, uint32_t maxBlockFrames);
    static void destroy (LoudnessMeterState* state);

    /** Sets a channel's weighting code. The dual-mono code needs a mono state. */
    static int setChannel (LoudnessMeterState* state, uint32_t index, int32_t code);

    /** Measures frames of interleaved samples, each divided by scale. A weighted state whose
        weighting (activeFilter) cannot be made at its sample rate (a reference frequency at or
        above the Nyquist frequency) still measures the peaks, and returns
        LOUDNESS_METER_ERROR_INVALID_MODE: its loudness cannot be measured. */
    static int addFrames (LoudnessMeterState* state, const float* samples, double scale, size_t frames);

    /** False for a weighted state whose weighting cannot be made at its sample rate: then every
        loudness reading returns LOUDNESS_METER_ERROR_INVALID_MODE instead of reading silence. */
    static bool canMeasureLoudness (const LoudnessMeterState* state) noexcept;

    /** Integrated loudness in LUFS (-infinity with no block above the gates). */
    static int gatedLoudness (const LoudnessMeterState* state, double* out);

    /** Loudness of the newest frames, summed from the buffered samples. */
    static int windowLoudness (LoudnessMeterState* state, uint64_t frames, double* out);

    /** Loudness through the momentary running window, over frames (-1: 400 ms). */
    static int runningLoudness (LoudnessMeterState* state, double* out, int64_t frames = -1);

    /** The channel-weighted mean square of the newest frames: from the running window's sums
        when one is given, otherwise from the buffered samples. With no out it files a gating
        block (when at or above the absolute gate). An energy asked for (out) of a state that
        cannot measure loudness is LOUDNESS_METER_ERROR_INVALID_MODE. */
    static int computeBlockEnergy (LoudnessMeterState* state, uint64_t frames, double* out,
                                   const PluginRunningStatistics* running);

    /** Restarts every running window over its newest maxBlockFrames samples. */
    static void restartRunningWindows (LoudnessMeterState* state);

    static bool includes (int32_t mode, int32_t measurement) noexcept { return (mode & measurement) == measurement; }

    /** The shared histogram tables: bin energies and bin boundaries (boundaries[0] is the
        absolute gate). Filled once, on first use, from any thread. */
    struct Tables
    {
        double energies[HISTOGRAM_BINS];
        double boundaries[HISTOGRAM_BINS + 1];
    };
    static const Tables& tables();

    /** The histogram bin of an energy at or above the absolute gate. */
    static int binOf (double energy) noexcept;
};
