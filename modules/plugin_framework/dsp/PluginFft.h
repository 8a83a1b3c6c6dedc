#pragma once

#include "dsp/PluginAlignedArray.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

/** One windowed real FFT of a fixed power-of-two length that turns `size` time samples into
    `size` / 2 + 1 amplitude-scaled magnitudes: a sinusoid of amplitude A centred on a bin reads A
    whatever the window, and a constant A reads A at bin 0. The transform runs in single
    precision.

    Plans are made once per size for the whole process and shared by every object of that size
    (executing a shared plan on an object's own arrays is safe from several threads); a better
    plan made later (measured where an estimated one served) serves every object of the size
    from its next transform on. Planning
    measures the transform and can take a second or two at the largest sizes the first time on a
    machine (later runs read the plans back from the wisdom file, when one is in use): it happens
    in setup or preparePlan, which must run off the audio and render threads; a caller that holds
    a lock others wait on calls preparePlan before taking it. Between setups the object is used by one
    thread at a time; computeMagnitudes never allocates. */
class PluginFft
{
public:
    /** Values of the window-type parameter. */
    enum WindowType : int32_t
    {
        WINDOW_RECT = 0,
        WINDOW_HANN = 1,
        WINDOW_HAMMING = 2,
        WINDOW_BLACKMAN = 3,
        WINDOW_KAISER = 4
    };

    static constexpr int32_t MIN_SIZE = 2;
    static constexpr int32_t MAX_SIZE = 1 << 20;

    /** How carefully new plans are made: measured (the fastest transforms, planning takes a
        second or two per size) or estimated (instant planning, transforms up to a quarter slower). */
    enum PlanRigor : int32_t
    {
        PLAN_MEASURE = 0,
        PLAN_ESTIMATE = 1
    };

    /** The rigor of plans made from now on, for the whole process (measured by default). Sizes
        planned before keep their plans. */
    static void setPlanRigor (PlanRigor rigor) noexcept;
    static PlanRigor getPlanRigor() noexcept;

    /** Keeps measured plans in the file at path (in the user's settings), so that a later run
        finds the sizes it measured before without measuring them again; an empty path keeps
        none. Reads the file now and rewrites it after each new measured plan. Returns an empty
        text on success or when there is no file yet; else why the file was not used (it is too
        large, unreadable, or not plans of this FFTW): nothing is taken from it then, and the next
        measured plan replaces it. Not on the audio or render thread. */
    static std::string useWisdomFile (const std::string& path);

    /** Makes the shared plan of size (a power of two) now, so that a later setup of that size is
        quick. False for a bad size or when planning failed. Not on the audio or render thread. */
    static bool preparePlan (int32_t size);
    /** The same without waiting for a measuring: when measured plans are asked for and the size
        has none yet (neither made in this process nor in the saved wisdom), an estimated plan is
        made at once and serves the size until a background thread has measured it; from then on
        every transform of the size runs the measured plan, those set up before included (the
        transforms agree to rounding). The process waits at its end for a measuring under way.
        False for a bad size or when planning failed. Not on the audio or render thread. */
    static bool preparePlanWithoutWaiting (int32_t size);
    /** Waits until the sizes being measured in the background have their measured plans. */
    static void waitForPlansBeingMeasured();

    PluginFft() = default;
    ~PluginFft();

    PluginFft (const PluginFft&) = delete;
    PluginFft& operator= (const PluginFft&) = delete;

    /** Rebuilds the transform for size points (a power of two) with the given window. Returns
        false, leaving the object released (binCount 0), for a bad size or when memory is short.
        A setup for the size already set up keeps its arrays (zeroed again), and the window too
        when it is the same: it gives exactly what a fresh object would. Transforms of the same
        size and window (type, and beta for Kaiser) that exist at the same time share one copy of
        the window, which never changes once built. */
    bool setup (double kaiserBeta, int32_t size, int32_t windowType);
    /** Frees the plan and every array. Safe to call repeatedly. */
    void release();
    /** Builds the window for the current size; Rect (and any unknown type) means no window. */
    void createWindow (int32_t windowType);

    /** Reads `size` samples from io and overwrites its first `binCount` elements with the
        magnitudes. Does nothing before a successful setup. Never allocates. A block of exact
        zeros needs no transform: its magnitudes are zeros. */
    void computeMagnitudes (float* io) noexcept;
    /** The same for a block in two pieces (as a ring holds it): olderCount samples at older,
        then size - olderCount at newer. Windowed as it is gathered, so it gives exactly what
        computeMagnitudes gives for the block in one piece. */
    void computeMagnitudes (const float* older, int32_t olderCount, const float* newer, float* out) noexcept;

    /** A running sum's step in the same pass as the magnitudes: on entry record holds the
        spectrum that leaves sum, on return the block's magnitudes, which entered it. Bit for bit
        what computeMagnitudes into a fresh record followed by addThenSubtractSpectrumWithFloor
        (sum, fresh, record) gives, without a second pass over the bins or a second record. */
    void computeMagnitudesReplacing (const float* older, int32_t olderCount, const float* newer, float* record,
                                     float* sum) noexcept;

    /** computeMagnitudesReplacing for two running sums at once, each with a leaving spectrum of its
        own (a row and its twin that hears the same samples): the block's magnitudes enter both
        sums and both records take them. Bit for bit computeMagnitudesReplacing (record, sum)
        followed by replaceSpectrumInSum (secondSum, secondRecord, record), in one pass over the
        bins. The four arrays must not overlap. */
    void computeMagnitudesReplacingTwice (const float* older, int32_t olderCount, const float* newer, float* record,
                                          float* sum, float* secondRecord, float* secondSum) noexcept;

    /** The block's magnitudes added to collector, which already holds spectra: bit for bit what
        computeMagnitudes into a fresh record and adding that record to collector gives. */
    void computeMagnitudesAdding (const float* older, int32_t olderCount, const float* newer, float* collector) noexcept;

    int32_t getSize() const noexcept { return size; }
    int32_t getPaddedSize() const noexcept { return paddedSize; }
    int32_t getBinCount() const noexcept { return binCount; }
    double getKaiserBeta() const noexcept { return kaiserBeta; }
    /** The sum of the window coefficients; the size for the rectangular window. */
    double getWindowSum() const noexcept { return windowSum; }
    /** The window coefficients, or null for the rectangular window. */
    const double* getWindow() const noexcept { return window != nullptr ? window->coefficients.data() : nullptr; }
    /** The window in single precision, as the transform applies it, or null for the rectangular
        window. */
    const float* getFloatWindow() const noexcept { return window != nullptr ? window->singlePrecision.data() : nullptr; }

    /** The transform library's planner is not thread-safe: every plan creation and destruction
        in the process holds this lock. */
    static std::mutex& getPlannerLock() noexcept;

private:
    /** Where transform puts the magnitudes: into out, over the spectrum in out that leaves a sum
        (computeMagnitudesReplacing, and the same for a second record and sum with
        computeMagnitudesReplacingTwice), or added to out (computeMagnitudesAdding). */
    enum class Delivery
    {
        store,
        replaceInSum,
        add
    };

    /** Silence check, window, transform and magnitudes of a block in one or two pieces
        (olderCount samples at older, the rest at newer), delivered to out as asked. */
    void transform (const float* older, int32_t olderCount, const float* newer, float* out, Delivery delivery,
                    float* sum, float* secondRecord = nullptr, float* secondSum = nullptr) noexcept;

    /** The shared plan of this size; owned by the process-wide plan cache. */
    void* plan = nullptr;
    int32_t size = 0;
    int32_t paddedSize = 0;
    int32_t binCount = 0;
    double kaiserBeta = 6.0;
    double windowSum = 0.0;
    /** The window type createWindow last built for; -1 when none was. */
    int32_t builtWindowType = -1;

    /** A window's coefficients, built once and then only read. */
    struct Window
    {
        PluginAlignedArray<double> coefficients;
        /** The same in single precision, as the transform applies them. */
        PluginAlignedArray<float> singlePrecision;
        double sum = 0.0;
    };
    /** Shared with the transforms of the same size and window that exist meanwhile; null for the
        rectangular window. */
    std::shared_ptr<const Window> window;

    /** The window of size points, type and beta: the one a live transform holds, or else built
        now; null when memory is short. */
    static std::shared_ptr<const Window> sharedWindowFor (int32_t size, int32_t windowType, double beta);
    /** Transform input: the windowed block. */
    PluginAlignedArray<float> buffer;
    /** Transform output: binCount interleaved complex bins. */
    PluginAlignedArray<float> work;
};

/** Scaled magnitudes (|z| times scale) of count complex values given as interleaved (re, im)
    pairs, into out: the vectorised loop every transform that stores its spectrum runs, for
    whoever times a bare transform beside it. */
void computeScaledMagnitudes (const float* interleaved, int32_t count, float scale, float* out) noexcept;

/** Removes frame from the running sum over fft's bins; values left below 1e-6 decay by 1 dB
    and never go negative, so rounding residue dies out instead of lingering. One pass, without
    branches. */
void subtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* frame) noexcept;

/** Adds a spectrum to the running sum and removes another, as an add followed by
    subtractSpectrumWithFloor would, bit for bit, in one pass over the sum. Either spectrum may be
    null (nothing added, or nothing removed). */
void addThenSubtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* added, const float* removed) noexcept;

/** The running sum's step when nothing enters it and a spectrum of zeros leaves it: bit for bit
    subtractSpectrumWithFloor with a frame of zeros, without reading one. True when the sum has
    settled: the step changed nothing, so the same step would leave it as it is again. False for
    a null sum. */
bool settleSpectrumSum (const PluginFft& fft, float* sum) noexcept;

/** A record's replacement in a running sum: spectrum enters sum, the spectrum record holds leaves
    it, and record takes spectrum's values. Bit for bit addThenSubtractSpectrumWithFloor followed by
    a copy, in one pass. record and spectrum must not overlap. */
void replaceSpectrumInSum (const PluginFft& fft, float* sum, float* record, const float* spectrum) noexcept;

/** Frequency-axis scale types; values above 3 behave as linear. */
enum PluginFrequencyScale : int32_t
{
    FREQUENCY_SCALE_LINEAR = 0,
    FREQUENCY_SCALE_LOG10 = 1,
    FREQUENCY_SCALE_NOTE = 2,
    FREQUENCY_SCALE_MEL = 3
};

/** A frequency span in Hz. */
struct PluginFrequencyRange
{
    float low = 0.0f;
    float high = 0.0f;
};

float frequencyToScale (int32_t scaleType, float frequencyHz) noexcept;
float scaleToFrequency (int32_t scaleType, float x) noexcept;
/** The position of f between range.low and range.high on the scale, clamped to 0..1; 0 when the
    span is not positive or not finite. */
float frequencyToNormalized (PluginFrequencyRange range, int32_t scaleType, float frequencyHz) noexcept;
/** The frequency at position t (clamped to 0..1), clamped to the range; range.low when the span
    is not positive or not finite. */
float normalizedToFrequency (PluginFrequencyRange range, int32_t scaleType, float t) noexcept;
