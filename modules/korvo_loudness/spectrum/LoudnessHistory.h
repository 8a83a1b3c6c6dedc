#pragma once

#include "meter/LoudnessTypes.h"
#include "dsp/PluginFrameStock.h"
#include "dsp/PluginWindowPool.h"
#include "spectrum/SpectrumAccumulator.h"
#include "spectrum/SpectrumFrameQueue.h"
#include "spectrum/SpectrumRow.h"

#include <array>
#include <cstdint>
#include <vector>

class LoudnessParams;

/** The spectrum history: for every row (MeasurementType) and input channel, a running sum of the
    magnitude spectra of the last historyBlocks engine blocks, the number of block spectra in that
    sum, and a peak hold of the average. The average of a row and channel is its sum divided by
    max (total, 1).

    Live spectra travel as windows: the audio thread shifts samples into a row's pool and queues
    the current window's id with a presentation time (takeWindow, queueFrame); nothing is copied.
    The render thread calls releaseDueSpectra, which windows each due window straight from the
    pool's ring into the transform and writes its magnitudes into a record of the row's record
    stock, which it adds (addSpectrum). The rings keep a reserve of older samples for the windows
    still queued; a window whose samples are gone by then (the render thread fell more than the
    reserve behind) makes a block without a spectrum. Offline analysis adds finished spectra
    directly. Every call runs under the engine's history lock; the history
    has no lock of its own. Times are in samples of the engine clock. configure allocates; the
    audio-thread calls (pushSamples, takeWindow, queueFrame, resetQueueClocks) never do. */
class LoudnessHistory
{
public:
    /** Index of the additional accumulator, configured like the rows but fed by nobody. */
    static constexpr int32_t EXTRA_ROW = MEASUREMENT_COUNT;
    /** Upper bound of historyBlocks, which bounds the memory of the record rings. */
    static constexpr int32_t MAX_HISTORY_BLOCKS = 1 << 20;
    /** Upper bound of the storage of one row's sample rings and records, over all its channels. */
    static constexpr int64_t MAX_POOL_BYTES = 128ll << 20;
    /** Records a channel gets at least, whatever the bound above says. */
    static constexpr int32_t MIN_POOL_FRAMES = 4;
    /** Seconds of blocks the rings keep in reserve for windows waiting in the queues. */
    static constexpr double QUEUE_RESERVE_SECONDS = 0.25;

    /** Everything configure needs, as plain values. */
    struct Settings
    {
        int32_t blockSize = 2048;
        int32_t channelCount = 0;
        int64_t historySamples = 0;
        double sampleRate = 44100.0;
        float guardWindowMs = 0.0f;
        int32_t fftSize = 2048;
        int32_t windowType = 1;
        double kaiserBeta = 6.0;
        bool histogramHold = false;
        bool showSpectrumPeak = false;

        /** The settings the parameters ask for, for channelCount input channels. */
        static Settings fromParams (const LoudnessParams& params, int32_t channelCount);
    };

    LoudnessHistory();
    ~LoudnessHistory();

    LoudnessHistory (const LoudnessHistory&) = delete;
    LoudnessHistory& operator= (const LoudnessHistory&) = delete;

    //==============================================================================
    /** Recomputes the block counts; with resize (or when the channel count or FFT size changed)
        rebuilds rows, pools and totals. Without resize the records are trimmed or padded to the
        new length and their data kept; with reset the records, sums and totals are cleared
        (peak holds stay). Queued windows are discarded and collectors go back to their stocks.
        Allocates: message thread, or with the audio thread kept out. Returns false when memory
        ran short (the history is then empty). */
    bool configure (const Settings& settings, bool resize, bool reset);

    /** Parameter reactions that need no reconfiguration. */
    void setHistogramHold (bool hold) noexcept { histogramHold = hold; }
    void setShowSpectrumPeak (bool show) noexcept { showSpectrumPeak = show; }
    bool getShowSpectrumPeak() const noexcept { return showSpectrumPeak; }

    //==============================================================================
    /** Audio thread. Shifts count samples into the channel's window of a fed row (source, target, output). */
    void pushSamples (SpectrumRow row, int32_t channel, const double* data, int32_t count) noexcept;
    void pushSamples (SpectrumRow row, int32_t channel, const float* data, int32_t count) noexcept;
    /** Audio thread. Shifts a block into the channel's windows of the source and output rows.
        When output is source itself (the output passes the input unchanged), the history knows
        without comparing them that both rows hold the same samples. */
    void pushSourceAndOutput (int32_t channel, const float* source, const float* output, int32_t count) noexcept;
    /** Audio thread. pushSourceAndOutput (channel, samples, samples, count) for an output block
        that passes its input unchanged, and the samples' largest magnitude (pluginPeakOf), taken
        in the same pass as their copy into the source ring. */
    float pushUnchangedOutput (int32_t channel, const float* samples, int32_t count) noexcept;
    /** Audio thread. Names the channel's current window (see PluginWindowPool::takeWindow): a
        silent window (a switched-off sidechain) is SILENT_WINDOW, which needs no transform and
        whose records share the pool's frame of zeros instead of taking records of the stock. */
    PluginWindowPool::WindowId takeWindow (SpectrumRow row, int32_t channel) const noexcept;
    /** A record of the row's record stock, as it was left (binCount floats to fill with a
        magnitude spectrum for addSpectrum), or null when the stock is out. */
    float* takeRecord (SpectrumRow row, int32_t channel) noexcept;
    /** Audio thread (processWhenFull false). Queues a window, NO_WINDOW included, for time.
        processWhenFull (a host rendering offline, faster than the render thread releases): the
        queue never holds more windows than the rings keep, since the oldest are processed here
        before their samples are overwritten, so that no block loses its spectrum. */
    void queueFrame (SpectrumRow row, int32_t channel, PluginWindowPool::WindowId window, double timeSamples,
                     bool processWhenFull = false) noexcept;
    /** Audio thread, at a discontinuity: discards every queued window and restarts the queue
        clocks at now. */
    void resetQueueClocks (double nowSamples) noexcept;
    /** Audio thread, once per host call before its first window is queued: no queue clock, and
        no stamp waiting, lies after now (see SpectrumFrameQueue::holdClockTo). */
    void holdQueueClocks (double nowSamples) noexcept;

    /** Render thread: transforms and adds every queued window that is due at now. */
    void releaseDueSpectra (double nowSamples) noexcept;
    /** The same with now taken from the engine clock of params. */
    void releaseDueSpectra (const LoudnessParams& params) noexcept;
    /** Render thread: transforms and adds the one oldest window of the three queues that is due at
        now; false when none is. A source window whose block's output window comes next in the
        output queue, due with it and taking its spectrum (the output passes the input unchanged),
        is released together with that output window: one transform and one pass over the bins
        serve both rows. A caller that lets go of the history lock between calls keeps every hold
        down to one transform. */
    bool releaseOldestDueSpectrum (double nowSamples) noexcept;

    /** Adds a magnitude spectrum of channel to row. direct (offline analysis): summed at once, the
        spectrum stays the caller's. Otherwise spectrum is a record of the row's stock (takeRecord),
        its pool's shared frame of zeros or null; it joins the decimation cycle and ends as part
        of the history or back in its stock. */
    void addSpectrum (int32_t channel, SpectrumRow row, float* spectrum, bool direct) noexcept;

    /** Offline analysis: adds a sum of count magnitude spectra of channel to row at once (the peak
        hold follows the average once, after the sum). */
    void addSpectrumSum (int32_t channel, SpectrumRow row, const float* sum, int32_t count) noexcept;
    /** Offline analysis: adds count magnitude spectra of channel to row in order, as count direct
        addSpectrum calls would, the peak hold following the average after each; a null spectrum is
        a block of silence, counted without adding anything. */
    void addSpectra (int32_t channel, SpectrumRow row, const float* const* spectra, int32_t count) noexcept;
    /** Offline analysis made apart from the history: adds the sum of total block spectra of
        channel to row at once and raises the peak hold to peak (the hold of the average that
        analysis kept, or null) where that is higher, when spectrum peaks are shown. To an
        emptied row this gives what adding the same spectra here would have given. */
    void addAnalysedSpectra (int32_t channel, SpectrumRow row, const float* sum, float total, const float* peak) noexcept;
    /** Raises the row's peak hold from its average when spectrum peaks are shown. */
    void updatePeak (int32_t channel, SpectrumRow row) noexcept;

    /** The spectrum-peak reset: every row's peak hold back to -infinity and the extra row
        cleared. Sums, totals and records stay. */
    void resetSpectrumPeaks() noexcept;

    /** Queue callback: transforms a queued window into a record and adds that (a window gone from
        the ring, or a dry record stock, adds a block without a spectrum). A silent window needs no
        transform, nor does the output row's window when it holds the source row's samples: it
        takes the source's spectrum of the same block. */
    void processQueuedFrame (SpectrumRow row, int32_t channel, PluginWindowPool::WindowId window) noexcept;

    /** Transforms run by processQueuedFrame since the history was made. */
    int64_t getTransformCount() const noexcept { return transformCount; }
    /** Windows processQueuedFrame took since the history was made, silent and shared ones
        included: the frames whose spectra the history received. */
    int64_t getFrameCount() const noexcept { return frameCount; }
    /** Queued windows the display got no spectrum of since the history was made: their samples
        were gone from the ring when they became due (the release fell behind, as after a burst
        of late host calls), or a full queue was emptied. Each one's block entered the history
        without a spectrum, or not at all. */
    int64_t getDroppedCount() const noexcept { return droppedCount; }
    /** Queue callback: count windows discarded from a full queue. */
    void countDropped (int32_t windows) noexcept { droppedCount += windows; }

    //==============================================================================
    /** History length in blocks; the engine's output-peak tracker takes it as its window. */
    int32_t getHistoryBlocks() const noexcept { return historyBlocks; }
    int32_t getGuardBlocks() const noexcept { return guardBlocks; }
    int32_t getDecimation() const noexcept { return decimation; }
    int32_t getChannelCount() const noexcept { return channelCount; }
    /** Rows 0 to 3, or EXTRA_ROW; null for other indexes. */
    SpectrumAccumulator* getRow (int32_t row) noexcept;
    const SpectrumAccumulator* getRow (int32_t row) const noexcept;
    /** Block spectra in the running sum of (channel, row); 0 outside. */
    float getFrameTotal (int32_t channel, SpectrumRow row) const noexcept;
    /** The pool of a fed row (source, target, output), else null. While the output passes the
        input unchanged, the output pool's ring lags behind the source's (see OutputRun): read
        the output row's windows through the history, not straight from its pool. */
    PluginWindowPool* getPool (int32_t row) noexcept;
    /** The record stock of a fed row (source, target, output), else null. */
    PluginFrameStock* getRecords (int32_t row) noexcept;
    /** The queue of a fed row (source, target, output), else null. */
    SpectrumFrameQueue* getQueue (int32_t row) noexcept;

    /** How a history of historyBlocks blocks is kept within the memory bound: the blocks summed
        into one record, the windows per channel the rings keep in reserve for the queue, and the
        records per channel of each row's record stock. */
    struct Sizing
    {
        int32_t decimation = 1;
        int32_t queuedWindows = 0;
        int32_t recordFrames = 0;
    };

    /** Records of at least 1/90 s each and at least four records, as long as they fit; a history
        whose records would not fit into MAX_POOL_BYTES per row (with the sample rings) sums more
        blocks into each record instead, so that every block still reaches the sums. */
    static Sizing sizingFor (int32_t historyBlocks, int32_t blockSize, double sampleRate, int32_t channels,
                             int32_t fftSize) noexcept;

private:
    bool rebuild (const Settings& settings, int32_t channels, const Sizing& sizing);
    void returnCollectors() noexcept;
    void trimRecords (bool reset) noexcept;
    /** Sums the records kept from a shorter history in groups of one decimation cycle, so that
        together with the new records they fit the record stock; sums and totals stay as they are. */
    void mergeRecordsToFit() noexcept;
    /** Pops the oldest record of (row r, channel c), whose ring must not be empty: it goes back
        to the stock, after leaving the sum and the total when subtract is set. */
    void expireOldest (int32_t r, int32_t c, bool subtract) noexcept;
    /** Gives a record back to row r's stock; null and the shared frame of zeros are ignored. */
    void returnRecord (int32_t r, int32_t c, float* record) noexcept;
    /** True for the shared frame of zeros of row r's pool. */
    bool isSilence (int32_t r, const float* frame) noexcept;
    /** A window's samples in row r's ring: olderCount at older, the rest at newer. */
    struct WindowSamples
    {
        const float* older = nullptr;
        const float* newer = nullptr;
        int32_t olderCount = 0;
    };
    /** False when the ring no longer holds the window (or there is no such row or channel). */
    bool readWindow (int32_t r, int32_t c, PluginWindowPool::WindowId window, WindowSamples& samples) noexcept;
    /** Every row has the same transform, so one serves all three and its buffers stay in the cache. */
    PluginFft& transformer() noexcept { return rows[(size_t) MEASUREMENT_SOURCE].getFft(); }
    /** The spectrum of a queued window: a record, the shared frame of zeros, or null. */
    float* spectrumOf (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept;
    /** The steady state of an undecimated full history, in one pass over the bins: the window's
        magnitudes enter the sum and take the place of the oldest record's spectrum, which leaves
        it, in that record's own storage. Exactly what spectrumOf and addSpectrum give. False,
        with nothing changed, where that path is needed instead. */
    bool replaceOldestRecord (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept;
    /** The oldest record of (row r, channel c) when the steady state of an undecimated full
        history lets a new spectrum take its storage (replaceOldestRecord); else null. */
    float* replaceableRecord (int32_t r, int32_t c) noexcept;
    /** After the oldest record's storage took the new spectrum and the sum its step: the record
        moves to the newest end, with the total and the peak. */
    void pushReplacedRecord (int32_t r, int32_t c) noexcept;
    /** The source queue's oldest window with the output queue's oldest when that is the same
        channel's window of the same block, due at the same time, and would take the source's
        spectrum into a replaced record: both rows' steps in one pass over the bins, with exactly
        the results of processing the two in turn. False, with nothing changed, where the two must
        be processed apart. */
    bool releaseSourceWithOutputTwin() noexcept;
    /** replaceOldestRecord with a spectrum already made (the source's, for the output row). */
    bool replaceOldestRecordWith (int32_t r, int32_t c, const float* spectrum) noexcept;
    /** A record of row r's stock holding a copy of spectrum; null when the stock is dry. */
    float* recordOf (int32_t r, int32_t c, const float* spectrum) noexcept;
    /** Notes the source row's spectrum of window for channel c when it lies whole in the newest
        record, for the output row's window of the same block (outputTwinOf). */
    void rememberSourceSpectrum (int32_t c, PluginWindowPool::WindowId window) noexcept;
    /** The source row's spectrum of window when the output row's window of channel c holds the
        same samples, bit for bit (the output passes the input unchanged): the output then needs
        no transform of its own. Null otherwise. */
    const float* outputTwinOf (int32_t c, PluginWindowPool::WindowId window) noexcept;
    /** True when the source and output rows' windows of channel c hold the same bits (their
        windows' samples given). What is known of earlier windows is not compared again. */
    bool holdSameSamples (int32_t c, PluginWindowPool::WindowId window, const WindowSamples& source,
                          const WindowSamples& output) noexcept;
    /** Within a decimation cycle that already has a collector of its own: the window's magnitudes
        are added to it directly, with no record of their own. Exactly what spectrumOf and
        addSpectrum give. False, with nothing changed, where that path is needed instead. */
    bool addToCollector (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept;
    /** The rest of a block's step once its spectrum has joined the decimation cycle: a finished
        cycle's record enters the history (and the oldest leaves), the phase moves on, the peak
        follows. */
    void closeStep (int32_t r, int32_t c) noexcept;

    int32_t historyBlocks = 64;
    int32_t guardBlocks = 64;
    int32_t decimation = 1;
    int32_t channelCount = 0;
    int32_t blockSize = 0;
    bool histogramHold = false;
    bool showSpectrumPeak = false;

    std::array<SpectrumAccumulator, MEASUREMENT_COUNT> rows;
    SpectrumAccumulator extraRow;
    SpectrumFrameQueue sourceQueue { *this }, targetQueue { *this }, outputQueue { *this };
    PluginWindowPool sourcePool, targetPool, outputPool;
    PluginFrameStock sourceRecords, targetRecords, outputRecords;
    std::vector<std::array<int32_t, MEASUREMENT_COUNT>> decimationPhases;
    std::vector<std::array<float, MEASUREMENT_COUNT>> frameTotals;
    int64_t transformCount = 0;
    int64_t frameCount = 0;
    int64_t droppedCount = 0;
    /** Per channel, the source row's newest spectrum that lies whole in a record, and its window. */
    struct SourceSpectrum
    {
        PluginWindowPool::WindowId window = PluginWindowPool::NO_WINDOW;
        const float* record = nullptr;
    };
    std::vector<SourceSpectrum> sourceSpectra;
    /** Per channel, the positions (counts of samples pushed into the rows' rings) from `from` to
        `end` where the output row's ring holds the same bits as the source row's. Samples never
        change once pushed, until a configure starts the rings again. */
    struct SameSampleRun
    {
        int64_t from = 0;
        int64_t end = 0;
    };
    std::vector<SameSampleRun> sameSampleRuns;
    /** Per channel, while blocks pushed together are the source's own samples: where that run
        began, and from where on the output row's ring was left unwritten (-1: written to the end).
        The ring is written for the run's first window, so that any window reaching back before
        the run is whole in it; a window ending past `unwrittenFrom` lies within the run and is
        read from the source row's ring. The first push of anything else fills in what the ring
        still keeps. */
    struct OutputRun
    {
        int64_t from = -1;
        int64_t unwrittenFrom = -1;
    };
    std::vector<OutputRun> outputRuns;
    /** Ends the channel's output run: its unwritten samples are copied from the source row's ring. */
    void endOutputRun (int32_t channel) noexcept;
    /** pushSourceAndOutput; withPeak: returns the source samples' peak as well. */
    template <bool withPeak>
    float pushBoth (int32_t channel, const float* source, const float* output, int32_t count) noexcept;
    /** Entries a queue may hold while every window they name is still in the rings. */
    int32_t queueLimit = 1;
};
