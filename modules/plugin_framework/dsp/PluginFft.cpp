#include "dsp/PluginFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <vector>

// The hot loops get a clone for wider vector units, picked at load time: the build itself
// targets baseline x86-64. Every clone does the same IEEE operations, so results never depend
// on the machine. ThreadSanitizer builds go without: the loader runs the clone picker before
// that sanitizer's runtime is up, and its instrumented entry crashes the program at load.
#if defined(__SANITIZE_THREAD__)
 #define KORVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define KORVO_THREAD_SANITIZER 1
 #endif
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(KORVO_THREAD_SANITIZER)
 #define KORVO_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define KORVO_VECTOR_CLONES
#endif

namespace
{
    bool isPowerOfTwo (int32_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

    std::atomic<int32_t> planRigor { PluginFft::PLAN_MEASURE };

    struct SharedPlan
    {
        int32_t size = 0;
        int32_t rigor = 0;
        fftwf_plan plan = nullptr;
    };

    // Guarded by the planner lock. Plans are never destroyed: objects on other threads may be
    // executing them at any time, and there are at most two per power-of-two size.
    std::vector<SharedPlan>& sharedPlans()
    {
        static std::vector<SharedPlan> plans;
        return plans;
    }

    // The shared plan of an out-of-place real transform of size points, made now if needed.
    // Executed later on other arrays with the same 64-byte alignment as the ones planned on.
    fftwf_plan sharedPlanFor (int32_t size)
    {
        const auto rigor = planRigor.load (std::memory_order_relaxed);
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        auto& plans = sharedPlans();

        // A measured plan also serves where an estimated one is asked for.
        for (const auto& shared : plans)
            if (shared.size == size && shared.rigor <= rigor)
                return shared.plan;

        // Measuring overwrites the arrays it plans on: give it its own.
        PluginAlignedArray<float> in, out;
        if (! in.allocate ((size_t) size) || ! out.allocate ((size_t) size + 2))
            return nullptr;

        const auto flags = rigor == PluginFft::PLAN_MEASURE ? FFTW_MEASURE : FFTW_ESTIMATE;
        auto* plan = fftwf_plan_dft_r2c_1d (size, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), flags);
        if (plan == nullptr)
            return nullptr;

        try
        {
            plans.push_back ({ size, rigor, plan });
        }
        catch (const std::bad_alloc&)
        {
            fftwf_destroy_plan (plan);
            return nullptr;
        }
        return plan;
    }

    // True when every sample is +0.0 (what a zeroed window holds). Compared in chunks against
    // zeros with the C library's vectorised memcmp, which stops at the first chunk that holds
    // anything else, so a block with signal costs next to nothing here. A -0.0 counts as signal:
    // the transform then gives the same zeros.
    bool isSilent (const float* x, int32_t n) noexcept
    {
        // A block with signal almost always shows it at one of its ends.
        if (n <= 0 || x[0] != 0.0f || x[n - 1] != 0.0f)
            return n <= 0;

        static constexpr int32_t chunk = 1024;
        static const float zeros[chunk] = {};
        for (int32_t i = 0; i < n; i += chunk)
            if (std::memcmp (x + i, zeros, (size_t) std::min (chunk, n - i) * sizeof (float)) != 0)
                return false;
        return true;
    }

    KORVO_VECTOR_CLONES
    void applyWindow (float* __restrict out, const float* __restrict in, const float* __restrict w, int32_t n) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
            out[i] = in[i] * w[i];
    }

    // bins interleaved complex values (re, im) to |z| x scale.
    KORVO_VECTOR_CLONES
    void scaledMagnitudes (float* __restrict out, const float* __restrict bins, int32_t count, float scale) noexcept
    {
        for (int32_t k = 0; k < count; ++k)
        {
            const float re = bins[2 * k], im = bins[2 * k + 1];
            out[k] = std::sqrt (re * re + im * im) * scale;
        }
    }

    // sum -= frame, then values below floor decay (never below 0); one pass, no branches.
    KORVO_VECTOR_CLONES
    void subtractWithFloor (float* __restrict sum, const float* __restrict frame, int32_t n, float floor, float decay) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const float v = sum[i] - frame[i];
            const float decayed = v * decay;
            const float kept = decayed < 0.0f ? 0.0f : decayed;
            sum[i] = v < floor ? kept : v;
        }
    }
} // namespace

std::mutex& PluginFft::getPlannerLock() noexcept
{
    static std::mutex lock;
    return lock;
}

void PluginFft::setPlanRigor (PlanRigor rigor) noexcept
{
    planRigor.store (rigor == PLAN_ESTIMATE ? PLAN_ESTIMATE : PLAN_MEASURE);
}

PluginFft::PlanRigor PluginFft::getPlanRigor() noexcept
{
    return planRigor.load() == PLAN_ESTIMATE ? PLAN_ESTIMATE : PLAN_MEASURE;
}

bool PluginFft::preparePlan (int32_t size)
{
    if (! isPowerOfTwo (size) || size < MIN_SIZE || size > MAX_SIZE)
        return false;
    return sharedPlanFor (size) != nullptr;
}

PluginFft::~PluginFft()
{
    release();
}

void PluginFft::release()
{
    // The plan belongs to the shared cache.
    plan = nullptr;
    window.reset();
    windowFloat.reset();
    buffer.reset();
    work.reset();
    size = 0;
    paddedSize = 0;
    binCount = 0;
    windowSum = 0.0;
}

bool PluginFft::setup (double beta, int32_t newSize, int32_t windowType)
{
    release();
    kaiserBeta = beta;

    if (! isPowerOfTwo (newSize) || newSize < MIN_SIZE || newSize > MAX_SIZE)
        return false;

    const auto padded = (newSize + 31) & ~31;
    const auto bins = newSize / 2 + 1;

    // Out of place: the real input in buffer, the bins complex outputs in work.
    if (! buffer.allocate ((size_t) padded) || ! work.allocate ((size_t) padded + 32))
    {
        release();
        return false;
    }

    plan = sharedPlanFor (newSize);
    if (plan == nullptr)
    {
        release();
        return false;
    }

    size = newSize;
    paddedSize = padded;
    binCount = bins;
    windowSum = (double) newSize;
    createWindow (windowType);
    return true;
}

void PluginFft::createWindow (int32_t windowType)
{
    window.reset();
    windowFloat.reset();
    windowSum = (double) size;

    if (size <= 0 || windowType <= WINDOW_RECT || windowType > WINDOW_KAISER)
        return;

    // A failed allocation leaves no window: the transform then runs unwindowed with S = N.
    if (! window.allocate ((size_t) size) || ! windowFloat.allocate ((size_t) size))
    {
        window.reset();
        windowFloat.reset();
        return;
    }

    auto* w = window.data();

    if (windowType == WINDOW_KAISER)
    {
        const double centre = (size - 1) * 0.5;
        const double norm = 1.0 / juce::dsp::SpecialFunctions::besselI0 (kaiserBeta);

        for (int32_t i = 0; i < size; ++i)
        {
            const double r = centre > 0.0 ? (i - centre) / centre : 0.0;
            w[i] = juce::dsp::SpecialFunctions::besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) * norm;
        }
    }
    else
    {
        using Windowing = juce::dsp::WindowingFunction<double>;
        const auto method = windowType == WINDOW_HANN      ? Windowing::hann
                          : windowType == WINDOW_HAMMING   ? Windowing::hamming
                                                           : Windowing::blackman;
        Windowing::fillWindowingTables (w, (size_t) size, method, true);
    }

    double sum = 0.0;
    for (int32_t i = 0; i < size; ++i)
    {
        sum += w[i];
        windowFloat[(size_t) i] = (float) w[i];
    }
    windowSum = sum;
}

void PluginFft::computeMagnitudes (float* io) noexcept
{
    if (plan == nullptr || io == nullptr)
        return;

    // Digital silence (a switched-off sidechain, a muted channel): the transform of zeros is
    // zeros, and the block already holds them where the magnitudes go.
    if (isSilent (io, size))
        return;

    auto* in = buffer.data();
    if (const auto* w = windowFloat.data())
        applyWindow (in, io, w, size);
    else
        std::copy (io, io + size, in);

    auto* out = work.data();
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plan), in, reinterpret_cast<fftwf_complex*> (out));

    float a = 1.0f, b = 1.0f;
    if (windowSum > 1.0e-9)
    {
        a = 1.0f / (float) windowSum;
        b = 2.0f * a;
    }

    // Interleaved complex bins: re(k) at 2k, im(k) at 2k + 1; DC and Nyquist are real.
    io[0] = std::abs (out[0]) * a;
    scaledMagnitudes (io + 1, out + 2, binCount - 2, b);
    io[binCount - 1] = std::abs (out[2 * (binCount - 1)]) * a;
}

//==============================================================================
void subtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* frame) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || frame == nullptr || bins <= 0)
        return;

    static const float floor = std::pow (10.0f, -6.0f);
    static const float decay = std::pow (10.0f, -0.05f);
    subtractWithFloor (sum, frame, bins, floor, decay);
}

float frequencyToScale (int32_t scaleType, float f) noexcept
{
    switch (scaleType)
    {
        case FREQUENCY_SCALE_LOG10: return std::log10 (std::max (1.0e-6f, f));
        case FREQUENCY_SCALE_NOTE: return std::log2 (std::max (1.0e-6f, f));
        case FREQUENCY_SCALE_MEL: return 2595.0f * std::log10 (1.0f + std::max (0.0f, f) / 700.0f);
        default: return f;
    }
}

float scaleToFrequency (int32_t scaleType, float x) noexcept
{
    switch (scaleType)
    {
        case FREQUENCY_SCALE_LOG10: return std::pow (10.0f, x);
        case FREQUENCY_SCALE_NOTE: return std::exp2 (x);
        case FREQUENCY_SCALE_MEL: return 700.0f * (std::pow (10.0f, x / 2595.0f) - 1.0f);
        default: return x;
    }
}

float frequencyToNormalized (PluginFrequencyRange range, int32_t scaleType, float f) noexcept
{
    const auto s0 = frequencyToScale (scaleType, range.low);
    const auto span = frequencyToScale (scaleType, range.high) - s0;

    if (! std::isfinite (span) || span <= 0.0f)
        return 0.0f;

    const auto t = (frequencyToScale (scaleType, f) - s0) / span;
    if (t > 1.0f)
        return 1.0f;
    if (t < 0.0f)
        return 0.0f;
    return t;
}

float normalizedToFrequency (PluginFrequencyRange range, int32_t scaleType, float t) noexcept
{
    const auto s0 = frequencyToScale (scaleType, range.low);
    const auto span = frequencyToScale (scaleType, range.high) - s0;

    if (! std::isfinite (span) || span <= 0.0f)
        return range.low;

    t = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
    const auto f = scaleToFrequency (scaleType, s0 + span * t);

    if (f > range.high)
        return range.high;
    if (f < range.low)
        return range.low;
    return f;
}
