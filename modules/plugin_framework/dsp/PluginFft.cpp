#include "dsp/PluginFft.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <fftw3.h>

namespace
{
    bool isPowerOfTwo (int32_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }
} // namespace

std::mutex& PluginFft::getPlannerLock() noexcept
{
    static std::mutex lock;
    return lock;
}

PluginFft::~PluginFft()
{
    release();
}

void PluginFft::release()
{
    if (plan != nullptr)
    {
        const std::lock_guard<std::mutex> planner (getPlannerLock());
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
        plan = nullptr;
    }

    window.reset();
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

    // Out of place: the real input in buffer, the bins + 1 complex outputs in work.
    if (! buffer.allocate ((size_t) padded) || ! work.allocate ((size_t) padded + 32))
    {
        release();
        return false;
    }

    {
        const std::lock_guard<std::mutex> planner (getPlannerLock());
        plan = fftw_plan_dft_r2c_1d (newSize, buffer.data(), reinterpret_cast<fftw_complex*> (work.data()),
                                     FFTW_ESTIMATE);
    }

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
    windowSum = (double) size;

    if (size <= 0 || windowType <= WINDOW_RECT || windowType > WINDOW_KAISER)
        return;

    // A failed allocation leaves no window: the transform then runs unwindowed with S = N.
    if (! window.allocate ((size_t) size))
        return;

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
        sum += w[i];
    windowSum = sum;
}

void PluginFft::computeMagnitudes (float* io) noexcept
{
    if (plan == nullptr || io == nullptr)
        return;

    // Restrict-qualified so that both loops vectorise.
    double* __restrict in = buffer.data();
    const float* __restrict src = io;
    if (const double* __restrict w = window.data())
        for (int32_t i = 0; i < size; ++i)
            in[i] = (double) src[i] * w[i];
    else
        for (int32_t i = 0; i < size; ++i)
            in[i] = (double) src[i];

    fftw_execute (static_cast<fftw_plan> (plan));

    float a = 1.0f, b = 1.0f;
    if (windowSum > 1.0e-9)
    {
        a = 1.0f / (float) windowSum;
        b = 2.0f * a;
    }

    // Interleaved complex bins: re(k) at 2k, im(k) at 2k + 1; DC and Nyquist are real.
    const double* __restrict out = work.data();
    float* __restrict dst = io;
    dst[0] = (float) std::abs (out[0]) * a;
    for (int32_t k = 1; k < binCount - 1; ++k)
    {
        const double re = out[2 * k], im = out[2 * k + 1];
        dst[k] = (float) std::sqrt (re * re + im * im) * b;
    }
    io[binCount - 1] = (float) std::abs (out[2 * (binCount - 1)]) * a;
}

//==============================================================================
void subtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* frame) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || frame == nullptr || bins <= 0)
        return;

    juce::FloatVectorOperations::subtract (sum, frame, bins);

    const float floor = std::pow (10.0f, -6.0f);
    const float decay = std::pow (10.0f, -0.05f);

    for (int32_t i = 0; i < bins; ++i)
    {
        if (sum[i] < floor)
        {
            const auto v = sum[i] * decay;
            sum[i] = v < 0.0f ? 0.0f : v;
        }
    }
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
