#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Loudness;

/** Whole-file audio for the offline analysis: one float array per channel, each `length`
    samples long. The arrays belong to the caller and must outlive the pass. */
struct LoudnessAudioData
{
    const float* const* channels = nullptr;
    int32_t channelCount = 0;
    int64_t length = 0;
};

/** One offline spectrum pass over a whole file: the file is cut into jobs of about 30 seconds,
    which worker threads (one per hardware thread unless told otherwise) turn into windowed
    magnitude spectra and add to the engine's Source row under the engine's timeline and history
    locks (or, for a file analysed apart, to a Spectra of its own), a few blocks at a time. A
    worker that finds no job left takes the second half of the longest piece another worker is
    still analysing, so the last jobs keep every worker busy.

    The calling thread polls every 10 ms, reports progress and may cancel. Each worker has its
    own FFT and window pool; every job or piece starts a pre-roll of whole blocks before its
    range, so its windows are full when its first spectrum is added. A piece stops early when
    the engine's optimization state leaves "analysing" or the history is rebuilt under it (its
    sums would no longer hold the whole pass, or would have the wrong shape); the pass then ends
    as soon as every piece has stopped, and reports failure. */
class LoudnessSpectrumAnalysis
{
public:
    /** Samples [start, end) of the file. */
    struct Job
    {
        int64_t start = 0;
        int64_t end = 0;
    };

    /** Receives the fraction done (0..1) and returns false to cancel. */
    using Progress = std::function<bool (float)>;

    /** A file of channelCount channels whose samples arrive while the pass runs. */
    struct ArrivingAudio
    {
        int32_t channelCount = 0;
    };

    /** What a pass analyses with: the engine's block and FFT, its channels and rate, and whether
        the history shows spectrum peaks (the peak hold then follows every block). */
    struct Settings
    {
        int32_t blockSize = 0;
        int32_t fftSize = 0;
        int32_t windowType = 0;
        double kaiserBeta = 0.0;
        int32_t channelCount = 0;
        double sampleRate = 0.0;
        bool showSpectrumPeak = false;

        /** The engine's as they are now. */
        static Settings of (const Loudness& engine);
        /** The engine's once it is prepared for a file of `channels` channels at `sampleRate`, as
            a load prepares it; the parameters as they are now. */
        static Settings forFile (const Loudness& engine, int32_t channels, double sampleRate);

        bool operator== (const Settings& other) const noexcept;
        bool operator!= (const Settings& other) const noexcept { return ! operator== (other); }
    };

    /** The Source spectra of a file analysed apart from the engine's history, so that the live
        measurements stay as they are until the file is known to be whole: per channel the sum of
        the block spectra, how many there were, and (with spectrum peaks shown) the peak hold of
        the average after each block. That is exactly what the Source row of a freshly reset
        history holds after the same pass over the engine. */
    class Spectra
    {
    public:
        explicit Spectra (const Settings& settings);

        const Settings& getSettings() const noexcept { return settings; }
        float getFrameTotal (int32_t channel) const noexcept;

        /** Adds the spectra to the engine's Source row under its timeline and history locks, as
            a pass over the engine would have: false, with nothing added, when the engine no
            longer analyses with these settings (the file must then be analysed again). */
        bool addToEngine (Loudness& engine) const;

    private:
        friend class LoudnessSpectrumAnalysis;

        /** Under the lock: a batch summed into one spectrum, or count spectra one by one. */
        void addSum (int32_t channel, const float* sum, int32_t count) noexcept;
        void addEach (int32_t channel, const float* const* spectra, int32_t count) noexcept;

        struct Channel
        {
            std::vector<float> sum, peak;
            float total = 0.0f;
        };

        const Settings settings;
        int32_t bins = 0;
        std::vector<Channel> channels;
        std::mutex lock;
    };

    /** Takes block size, FFT size, window type, Kaiser beta, channel count and the history's
        configuration from the engine as they are now. workers 0 means one per hardware thread. */
    LoudnessSpectrumAnalysis (Loudness& engine, const LoudnessAudioData& audio, int workers = 0);

    /** A pass over a file that is still being decoded, made with `into`'s settings and adding to
        it instead of the engine, which it does not touch (a file that fails leaves the live
        measurements as they are): its jobs are made as their samples arrive (addSegment,
        samplesArrived) and the last one when the length is known (arrivalEnded). Jobs, blocks
        and sums are exactly those of a pass over the whole file, so with one worker both give
        the same bits. workers 0 leaves one hardware thread to the decoding. `into` must outlive
        the pass. */
    LoudnessSpectrumAnalysis (Spectra& into, ArrivingAudio audio, int workers = 0);

    /** Any thread: samples [start, start + count) of every channel, channel c's at channels[c],
        whole blocks; they must stay until the pass has ended. */
    void addSegment (const float* const* channels, int64_t start, int64_t count);
    /** Any thread: the first `samples` samples of the file are in segments. */
    void samplesArrived (int64_t samples);
    /** Any thread: the file is `length` samples long (all of them arrived), or, with -1, will
        not arrive in full: the pass stops and fails. */
    void arrivalEnded (int64_t length);

    /** Runs the pass on workers and blocks until they are joined. True when every job ran to
        its end; false when cancelled or cut short. Sets the optimization state to analysing
        first; the caller moves it on. */
    bool run (const Progress& progress);

    /** Analyses the blocks of [start, end) on the calling thread. False when it stopped early
        (cancelled, the optimization state left analysing, or the history no longer matches). */
    bool analyzeSpectrumRange (int64_t start, int64_t end);

    /** Asks running and future jobs to stop after their current block. */
    void cancel() noexcept { cancelled.store (true); }

    /** The jobs of a file of `length` samples: each sampleRate x 30 samples rounded up to whole
        blocks, the last one ending at the length rounded up to whole blocks; one job at least. */
    static std::vector<Job> makeJobs (int64_t length, int32_t blockSize, double sampleRate);
    /** Samples analysed before a job's start only to fill the windows: block + FFT size, rounded
        up to whole blocks. */
    static int64_t preRollFor (int32_t blockSize, int32_t fftSize) noexcept;

    int32_t getBlockSize() const noexcept { return blockSize; }
    int32_t getFftSize() const noexcept { return fftSize; }
    int32_t getChannelCount() const noexcept { return channels; }
    int64_t getTotalWork() const noexcept { return totalWork.load(); }
    /** Samples whose spectra have been added so far. */
    int64_t getDone() const noexcept { return done.load(); }

private:
    /** A piece of a job a worker is analysing: where it starts, and its next and end block
        (see the packing beside the worker loop). Its end may be moved earlier by an idle worker
        that takes the rest. */
    struct RunningPiece
    {
        std::atomic<uint64_t> blocks { 0 };
        int64_t start = 0;   // written and read under jobMutex
    };

    /** Samples [start, end) of every channel. */
    struct Segment
    {
        int64_t start = 0;
        int64_t end = 0;
        std::vector<const float*> channels;
    };

    LoudnessSpectrumAnalysis (Loudness* engine, Spectra* target, const Settings& settings, const LoudnessAudioData& audio, int workers);

    void workerLoop (RunningPiece& piece);
    bool takeHalfOfARunningPiece (Job& job);
    bool analyzePiece (RunningPiece* piece, int64_t start, int64_t end);
    /** Under jobMutex: queues the jobs that end at or before `end`, cut into jobs as makeJobs
        would cut a file of that end. */
    void queueJobsUpTo (int64_t end);
    /** The segment holding sample f, or false when none does. */
    bool findSegment (int64_t f, Segment& segment);

    Loudness* const engine;     // null for a pass that adds to a Spectra of its own
    Spectra* const target;
    const LoudnessAudioData audio;
    const int workerCount;
    int32_t blockSize = 0;
    int32_t fftSize = 0;
    int32_t windowType = 0;
    double kaiserBeta = 0.0;
    int32_t channels = 0;
    double sampleRate = 0.0;
    int64_t preRoll = 0;
    int64_t jobLength = 0;
    std::atomic<int64_t> totalWork { 0 };
    uint32_t historyGeneration = 0;

    // The file: one segment over the whole of it, or the segments that have arrived so far.
    bool arriving = false;
    std::mutex segmentMutex;
    std::vector<Segment> segments;                  // in order of start, guarded by segmentMutex
    std::atomic<int64_t> readable { 0 };            // samples there to be read
    std::atomic<int64_t> queuedEnd { 0 };           // written under jobMutex
    std::atomic<bool> allArrived { true };

    std::atomic<bool> cancelled { false };
    std::atomic<bool> cutShort { false };
    std::atomic<int64_t> done { 0 };
    std::atomic<int32_t> pieces { 0 };          // jobs, and the halves idle workers took
    std::atomic<int32_t> finishedPieces { 0 };
    std::unique_ptr<RunningPiece[]> running;

    std::mutex jobMutex;
    std::condition_variable jobsAvailable;
    bool stopWorkers = false;
    std::deque<Job> jobs;
};
