#include "dsp/PluginFft.h"

#include "KorvoTestTime.h"
#include "KorvoThreads.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    constexpr double PI = 3.14159265358979323846;

    std::vector<float> magnitudesOf (std::vector<float> samples, int size, int windowType, double beta = 6.0)
    {
        PluginFft fft;
        EXPECT_TRUE (fft.setup (beta, size, windowType));
        samples.resize ((size_t) fft.getPaddedSize());
        fft.computeMagnitudes (samples.data());
        samples.resize ((size_t) fft.getBinCount());
        return samples;
    }

    // Values of running sums and spectra near the sums' floor of 1e-6, where the floor decides,
    // with every spread-th one wide (up to 2) instead.
    std::vector<float> valuesNearTheFloor (std::mt19937& rng, size_t count, size_t spread)
    {
        std::uniform_real_distribution<float> nearFloor (-3.0e-6f, 3.0e-6f), wide (-2.0f, 2.0f);
        std::vector<float> v (count);
        for (size_t i = 0; i < count; ++i)
            v[i] = i % spread == 0 ? wide (rng) : nearFloor (rng);
        return v;
    }

    std::vector<float> sineOnBin (int size, int bin, double amplitude, double phase = 0.3)
    {
        std::vector<float> x ((size_t) size);
        for (int n = 0; n < size; ++n)
            x[(size_t) n] = (float) (amplitude * std::sin (2.0 * PI * bin * n / size + phase));
        return x;
    }

    // Reference: direct DFT of x weighted by w, scaled 1/S at DC and Nyquist and 2/S elsewhere.
    std::vector<double> directMagnitudes (const std::vector<float>& x, const std::vector<double>& w)
    {
        const auto n = x.size();
        double s = 0.0;
        for (auto v : w)
            s += v;

        std::vector<double> out (n / 2 + 1);
        for (size_t k = 0; k <= n / 2; ++k)
        {
            std::complex<double> acc;
            for (size_t i = 0; i < n; ++i)
                acc += (double) x[i] * w[i] * std::polar (1.0, -2.0 * PI * (double) (k * i % n) / (double) n);
            out[k] = std::abs (acc) * ((k == 0 || k == n / 2) ? 1.0 : 2.0) / s;
        }
        return out;
    }
} // namespace

TEST (PluginFft, SineOnABinReadsItsAmplitudeWithEveryWindow)
{
    const char* names[] = { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
    const struct { int size, bin; } cases[] = { { 128, 16 }, { 1024, 100 }, { 8192, 1000 }, { 65536, 3001 } };

    for (int windowType = 0; windowType <= 4; ++windowType)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << names[windowType] << ", size " << c.size << ", bin " << c.bin);
            const auto m = magnitudesOf (sineOnBin (c.size, c.bin, 1.0), c.size, windowType);
            ASSERT_EQ (m.size(), (size_t) (c.size / 2 + 1));
            EXPECT_NEAR (m[(size_t) c.bin], 1.0f, 1.0e-3f);
        }
}

TEST (PluginFft, ConstantReadsItsValueAtDcWithEveryWindow)
{
    for (int windowType = 0; windowType <= 4; ++windowType)
        for (int size : { 128, 4096 })
        {
            SCOPED_TRACE (testing::Message() << "window " << windowType << ", size " << size);
            const auto m = magnitudesOf (std::vector<float> ((size_t) size, 1.0f), size, windowType);
            EXPECT_NEAR (m[0], 1.0f, 1.0e-3f);
        }
}

TEST (PluginFft, MatchesADirectDftIncludingNyquist)
{
    const int size = 256;
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t) size);
    for (auto& v : x)
        v = dist (rng);
    for (int n = 0; n < size; ++n)
        x[(size_t) n] += (n % 2 == 0 ? 0.5f : -0.5f);   // a strong Nyquist component

    std::vector<double> rect ((size_t) size, 1.0), hann ((size_t) size);
    for (int i = 0; i < size; ++i)
        hann[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * PI * i / (size - 1));

    const struct { int windowType; const std::vector<double>& w; } cases[] = { { 0, rect }, { 1, hann } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "window " << c.windowType);
        const auto expected = directMagnitudes (x, c.w);
        const auto m = magnitudesOf (x, size, c.windowType);
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR (m[k], expected[k], 1.0e-5) << "bin " << k;
    }
}

TEST (PluginFft, WindowsAreSymmetricAndNormalisedAsDocumented)
{
    const int size = 1024;
    PluginFft fft;

    ASSERT_TRUE (fft.setup (6.0, size, PluginFft::WINDOW_RECT));
    EXPECT_EQ (fft.getWindow(), nullptr);
    EXPECT_EQ (fft.getWindowSum(), (double) size);

    for (int windowType : { 1, 2, 3 })
    {
        ASSERT_TRUE (fft.setup (6.0, size, windowType));
        ASSERT_NE (fft.getWindow(), nullptr);
        EXPECT_NEAR (fft.getWindowSum(), size, 1.0e-6) << "window " << windowType;
        EXPECT_NEAR (fft.getWindow()[10], fft.getWindow()[size - 11], 1.0e-15) << "window " << windowType;
    }

    // Kaiser is not normalised: 1 at the centre, 1 / I0 (beta) at both ends; I0 (6) = 67.2344069764780.
    ASSERT_TRUE (fft.setup (6.0, size, PluginFft::WINDOW_KAISER));
    const auto* w = fft.getWindow();
    EXPECT_NEAR (w[0], 1.0 / 67.2344069764780, 1.0e-7);
    EXPECT_NEAR (w[size - 1], 1.0 / 67.2344069764780, 1.0e-7);
    EXPECT_NEAR (w[size / 2], 1.0, 1.0e-5);
}

TEST (PluginFft, SettingUpAgainGivesWhatAFreshTransformGives)
{
    // One object set up again and again (used in between), against a fresh object per setup:
    // the same window, window sum and magnitudes, bit for bit, whatever changed or stayed.
    struct Setup
    {
        int size, windowType;
        double beta;
    };
    const Setup sequence[] = {
        { 1024, PluginFft::WINDOW_HANN, 6.0 },     { 1024, PluginFft::WINDOW_HANN, 6.0 },
        { 1024, PluginFft::WINDOW_HANN, 9.0 },     { 1024, PluginFft::WINDOW_KAISER, 9.0 },
        { 1024, PluginFft::WINDOW_KAISER, 4.0 },   { 1024, PluginFft::WINDOW_KAISER, 4.0 },
        { 1024, PluginFft::WINDOW_RECT, 4.0 },     { 1024, PluginFft::WINDOW_BLACKMAN, 4.0 },
        { 8192, PluginFft::WINDOW_BLACKMAN, 4.0 }, { 8192, PluginFft::WINDOW_HAMMING, 4.0 },
        { 3000, PluginFft::WINDOW_HAMMING, 4.0 },  { 8192, PluginFft::WINDOW_HAMMING, 4.0 },
    };

    PluginFft reused;
    for (const auto& c : sequence)
    {
        const auto label = std::to_string (c.size) + " window " + std::to_string (c.windowType) + " beta " + std::to_string (c.beta);
        PluginFft fresh;
        const auto ok = fresh.setup (c.beta, c.size, c.windowType);
        ASSERT_EQ (reused.setup (c.beta, c.size, c.windowType), ok) << label;
        ASSERT_EQ (reused.getBinCount(), fresh.getBinCount()) << label;
        if (! ok)
            continue;

        EXPECT_EQ (reused.getKaiserBeta(), c.beta) << label;
        EXPECT_EQ (reused.getWindowSum(), fresh.getWindowSum()) << label;
        ASSERT_EQ (reused.getWindow() == nullptr, fresh.getWindow() == nullptr) << label;
        if (fresh.getWindow() != nullptr)
        {
            EXPECT_EQ (std::memcmp (reused.getWindow(), fresh.getWindow(), (size_t) c.size * sizeof (double)), 0) << label;
        }

        // A block in two pieces, then the whole block in place, as the engine runs them.
        auto x = sineOnBin (c.size, 37, 0.5);
        x[5] += 0.25f;
        std::vector<float> fromReused ((size_t) reused.getBinCount()), fromFresh ((size_t) fresh.getBinCount());
        const auto half = c.size / 2;
        reused.computeMagnitudes (x.data(), half, x.data() + half, fromReused.data());
        fresh.computeMagnitudes (x.data(), half, x.data() + half, fromFresh.data());
        EXPECT_EQ (fromReused, fromFresh) << label;

        x.resize ((size_t) reused.getPaddedSize());
        auto y = x;
        reused.computeMagnitudes (x.data());
        fresh.computeMagnitudes (y.data());
        EXPECT_EQ (x, y) << label;
    }
}

TEST (PluginFft, WindowCoefficientsFollowTheirClosedForms)
{
    // Symmetric windows (denominator N - 1); the cosine sums are scaled to sum to N, Kaiser is
    // left as it is: I0 (beta sqrt (1 - r^2)) / I0 (beta), I0 from its power series.
    const auto besselI0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 200; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };

    const struct { int windowType; double beta, a0, a1, a2; } cases[] = {
        { PluginFft::WINDOW_HANN, 6.0, 0.5, 0.5, 0.0 },
        { PluginFft::WINDOW_HAMMING, 6.0, 0.54, 0.46, 0.0 },
        { PluginFft::WINDOW_BLACKMAN, 6.0, 0.42, 0.5, 0.08 },
        { PluginFft::WINDOW_KAISER, 6.0, 0, 0, 0 },
        { PluginFft::WINDOW_KAISER, 2.5, 0, 0, 0 },
        { PluginFft::WINDOW_KAISER, 12.0, 0, 0, 0 } };

    for (const int size : { 16, 1024 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "window " << c.windowType << ", beta " << c.beta << ", size " << size);
            std::vector<double> expected ((size_t) size);
            for (int i = 0; i < size; ++i)
            {
                const double x = 2.0 * PI * i / (size - 1);
                const double r = (i - (size - 1) * 0.5) / ((size - 1) * 0.5);
                expected[(size_t) i] = c.windowType == PluginFft::WINDOW_KAISER
                                         ? besselI0 (c.beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (c.beta)
                                         : c.a0 - c.a1 * std::cos (x) + c.a2 * std::cos (2.0 * x);
            }

            if (c.windowType != PluginFft::WINDOW_KAISER)
            {
                double sum = 0.0;
                for (auto v : expected)
                    sum += v;
                for (auto& v : expected)
                    v *= size / sum;
            }

            PluginFft fft;
            ASSERT_TRUE (fft.setup (c.beta, size, c.windowType));
            ASSERT_NE (fft.getWindow(), nullptr);
            EXPECT_EQ (fft.getKaiserBeta(), c.beta);

            double sum = 0.0;
            for (int i = 0; i < size; ++i)
            {
                ASSERT_NEAR (fft.getWindow()[i], expected[(size_t) i], 1.0e-7) << "coefficient " << i;
                sum += expected[(size_t) i];
            }
            EXPECT_NEAR (fft.getWindowSum(), sum, 1.0e-6 * size);
        }
}

TEST (PluginFft, TransformsOfOneSizeAndWindowShareItBitForBitAsEachBuiltItsOwn)
{
    // Each window as a transform built it for itself: JUCE's tables (normalised) or the Kaiser
    // formula, summed from the first coefficient on.
    const auto ownWindow = [] (int size, int windowType, double beta)
    {
        std::vector<double> w ((size_t) size);
        if (windowType == PluginFft::WINDOW_KAISER)
        {
            const double centre = (size - 1) * 0.5;
            const double norm = 1.0 / juce::dsp::SpecialFunctions::besselI0 (beta);
            for (int i = 0; i < size; ++i)
            {
                const double r = (i - centre) / centre;
                w[(size_t) i] = juce::dsp::SpecialFunctions::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) * norm;
            }
        }
        else
        {
            using Windowing = juce::dsp::WindowingFunction<double>;
            const auto method = windowType == PluginFft::WINDOW_HANN      ? Windowing::hann
                              : windowType == PluginFft::WINDOW_HAMMING   ? Windowing::hamming
                                                                          : Windowing::blackman;
            Windowing::fillWindowingTables (w.data(), (size_t) size, method, true);
        }
        return w;
    };

    // Set up one after another and all alive at once; "shares" names the earlier setup whose
    // window it must share (-1: a window of its own). Beta shapes the Kaiser window alone.
    const struct { int size, windowType; double beta; int shares; } setups[] = {
        { 1024, PluginFft::WINDOW_HANN, 6.0, -1 },     { 1024, PluginFft::WINDOW_HANN, 6.0, 0 },
        { 1024, PluginFft::WINDOW_HANN, 9.0, 0 },      { 1024, PluginFft::WINDOW_HAMMING, 6.0, -1 },
        { 1024, PluginFft::WINDOW_BLACKMAN, 6.0, -1 }, { 1024, PluginFft::WINDOW_KAISER, 6.0, -1 },
        { 1024, PluginFft::WINDOW_KAISER, 9.0, -1 },   { 1024, PluginFft::WINDOW_KAISER, 6.0, 5 },
        { 2048, PluginFft::WINDOW_HANN, 6.0, -1 },     { 2048, PluginFft::WINDOW_KAISER, 9.0, -1 },
        { 1024, PluginFft::WINDOW_KAISER, 9.0, 6 },    { 2048, PluginFft::WINDOW_HANN, 1.0, 8 },
    };

    std::vector<std::unique_ptr<PluginFft>> transforms;
    std::vector<size_t> windowOf;   // the first setup of each one's window
    for (size_t i = 0; i < std::size (setups); ++i)
    {
        const auto& c = setups[i];
        SCOPED_TRACE (testing::Message() << "setup " << i << ": size " << c.size << ", window " << c.windowType << ", beta " << c.beta);
        auto& fft = *transforms.emplace_back (std::make_unique<PluginFft>());
        ASSERT_TRUE (fft.setup (c.beta, c.size, c.windowType));

        const auto expected = ownWindow (c.size, c.windowType, c.beta);
        ASSERT_NE (fft.getWindow(), nullptr);
        ASSERT_EQ (std::memcmp (fft.getWindow(), expected.data(), expected.size() * sizeof (double)), 0);
        double sum = 0.0;
        for (int k = 0; k < c.size; ++k)
        {
            sum += expected[(size_t) k];
            ASSERT_EQ (fft.getFloatWindow()[k], (float) expected[(size_t) k]) << "coefficient " << k;
        }
        EXPECT_EQ (fft.getWindowSum(), sum);

        windowOf.push_back (c.shares >= 0 ? windowOf[(size_t) c.shares] : i);
        for (size_t j = 0; j < i; ++j)
            EXPECT_EQ (fft.getWindow() == transforms[j]->getWindow(), windowOf[i] == windowOf[j]) << "with setup " << j;
    }

    // A shared window outlives the transform that built it, and one built again is the same.
    const auto* first = transforms[1]->getWindow();
    transforms[0].reset();
    EXPECT_EQ (transforms[1]->getWindow(), first);
    transforms.clear();
    PluginFft again;
    ASSERT_TRUE (again.setup (6.0, 1024, PluginFft::WINDOW_HANN));
    const auto expected = ownWindow (1024, PluginFft::WINDOW_HANN, 6.0);
    EXPECT_EQ (std::memcmp (again.getWindow(), expected.data(), expected.size() * sizeof (double)), 0);
}

TEST (PluginFft, BadSizesLeaveItReleased)
{
    PluginFft fft;
    EXPECT_EQ (fft.getKaiserBeta(), 6.0);
    EXPECT_EQ (fft.getBinCount(), 0);

    for (int size : { 0, -128, 1000, PluginFft::MAX_SIZE * 2 })
    {
        EXPECT_FALSE (fft.setup (6.0, size, 1)) << size;
        EXPECT_EQ (fft.getBinCount(), 0);
    }

    float io[4] = { 1, 2, 3, 4 };
    fft.computeMagnitudes (io);   // no transform: untouched
    EXPECT_EQ (io[3], 4.0f);
}

TEST (PluginFft, SetupsOnSeveralThreadsAtOnce)
{
    // The transform library's planner keeps global state: concurrent setups must not corrupt it.
    std::vector<std::thread> threads;
    std::atomic<int> wrong { 0 };

    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([t, &wrong]
        {
            for (int i = 0; i < 150; ++i)
            {
                const int size = 128 << ((t + i) % 6);
                PluginFft fft;
                const auto ok = fft.setup (6.0, size, (t + i) % 5);
                std::vector<float> io ((size_t) fft.getPaddedSize(), 1.0f);
                fft.computeMagnitudes (io.data());
                if (! ok || std::abs (io[0] - 1.0f) > 1.0e-3f)
                    ++wrong;
            }
        });

    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (wrong.load(), 0);
}

TEST (PluginFft, SubtractWithFloorDecaysResidueAndNeverGoesNegative)
{
    PluginFft fft;
    ASSERT_TRUE (fft.setup (6.0, 8, 0));   // 5 bins

    float sum[5] = { 3.0e-6f, 1.1e-6f, 1.0f, 0.5f, 2.0e-6f };
    const float frame[5] = { 1.0e-6f, 1.0e-6f, 2.0f, 0.25f, 0.0f };
    subtractSpectrumWithFloor (fft, sum, frame);

    EXPECT_FLOAT_EQ (sum[0], 2.0e-6f);
    EXPECT_NEAR (sum[1], 1.0e-7f * 0.8912509f, 1.0e-12f);
    EXPECT_EQ (sum[2], 0.0f);
    EXPECT_FLOAT_EQ (sum[3], 0.25f);
    EXPECT_FLOAT_EQ (sum[4], 2.0e-6f);
}

TEST (PluginFft, SubtractWithFloorMatchesItsTwoPassFormBitForBit)
{
    // The plain form: a vector subtract, then the floor applied value by value.
    PluginFft fft;
    ASSERT_TRUE (fft.setup (6.0, 4096, 0));
    const auto bins = (size_t) fft.getBinCount();

    std::mt19937 rng (7);
    auto sum = valuesNearTheFloor (rng, bins, 3);
    auto frame = valuesNearTheFloor (rng, bins, 5);
    sum[1] = 1.0e-6f;
    frame[1] = 0.0f;   // exactly at the floor: stays
    sum[2] = -0.0f;
    frame[2] = 0.0f;

    auto expected = sum;
    juce::FloatVectorOperations::subtract (expected.data(), frame.data(), (int) bins);
    const float floor = std::pow (10.0f, -6.0f), decay = std::pow (10.0f, -0.05f);
    for (auto& v : expected)
        if (v < floor)
        {
            const auto d = v * decay;
            v = d < 0.0f ? 0.0f : d;
        }

    subtractSpectrumWithFloor (fft, sum.data(), frame.data());
    ASSERT_EQ (std::memcmp (sum.data(), expected.data(), bins * sizeof (float)), 0);
}

TEST (PluginFft, SettlingASumIsSubtractingZerosBitForBitAndSaysWhenItIsDone)
{
    // A sum that silence enters and leaves (a switched-off sidechain) steps without reading a frame
    // of zeros. Step after step it must stay what subtracting zeros gives, and report itself settled
    // only when a further step would change nothing (the history then skips the steps), at the
    // latest one step after that is so. Residue decays to the smallest denormal, which stays.
    PluginFft fft;
    ASSERT_TRUE (fft.setup (6.0, 64, 0));   // 33 bins
    const auto bins = (size_t) fft.getBinCount();

    std::mt19937 rng (11);
    const auto start = valuesNearTheFloor (rng, bins, 4);
    const float special[] = { 0.0f, -0.0f, 1.0e-6f, 1.0e-40f, -1.0e-40f, std::numeric_limits<float>::infinity(),
                              -2.0f, std::numeric_limits<float>::quiet_NaN() };
    for (const bool withResidue : { true, false })
    {
        SCOPED_TRACE (testing::Message() << "residue " << withResidue);
        auto sum = start;
        std::copy (std::begin (special), std::end (special), sum.begin());
        if (! withResidue)
            for (auto& v : sum)
                v = std::abs (v) < 1.0e-6f ? 0.0f : std::abs (v);

        auto expected = sum;
        const std::vector<float> zeros (bins, 0.0f);
        bool settled = false;
        int steps = 0, fixedAt = -1;
        for (; steps < 1000 && ! settled; ++steps)
        {
            subtractSpectrumWithFloor (fft, expected.data(), zeros.data());
            settled = settleSpectrumSum (fft, sum.data());
            ASSERT_EQ (std::memcmp (sum.data(), expected.data(), bins * sizeof (float)), 0) << "step " << steps;

            auto next = expected;
            subtractSpectrumWithFloor (fft, next.data(), zeros.data());
            const auto fixed = std::memcmp (next.data(), expected.data(), bins * sizeof (float)) == 0;
            ASSERT_TRUE (fixed || ! settled) << "settled too early at step " << steps;
            if (fixed && fixedAt < 0)
                fixedAt = steps;
            ASSERT_TRUE (fixedAt < 0 || steps <= fixedAt + 1) << "not settled one step after step " << fixedAt;
        }
        EXPECT_TRUE (settled);
        EXPECT_EQ (steps > 2, withResidue) << "a sum of zeros and values above the floor settles at once";
    }
    EXPECT_FALSE (settleSpectrumSum (fft, nullptr));
}

TEST (PluginFft, AddThenSubtractMatchesAnAddAndTheSubtractBitForBit)
{
    PluginFft fft;
    ASSERT_TRUE (fft.setup (6.0, 4096, 0));
    const auto bins = (size_t) fft.getBinCount();

    std::mt19937 rng (11);
    const auto start = valuesNearTheFloor (rng, bins, 3);
    const auto added = valuesNearTheFloor (rng, bins, 4);
    const auto removed = valuesNearTheFloor (rng, bins, 5);

    for (const auto& [withAdded, withRemoved] : { std::pair { true, true }, { true, false }, { false, true }, { false, false } })
    {
        SCOPED_TRACE (testing::Message() << "added " << withAdded << ", removed " << withRemoved);
        auto expected = start;
        if (withAdded)
            juce::FloatVectorOperations::add (expected.data(), added.data(), (int) bins);
        if (withRemoved)
            subtractSpectrumWithFloor (fft, expected.data(), removed.data());

        auto sum = start;
        addThenSubtractSpectrumWithFloor (fft, sum.data(), withAdded ? added.data() : nullptr, withRemoved ? removed.data() : nullptr);
        ASSERT_EQ (std::memcmp (sum.data(), expected.data(), bins * sizeof (float)), 0);
    }

    // A record replaced in the sum: the same step, and the record takes the added spectrum.
    auto expected = start;
    addThenSubtractSpectrumWithFloor (fft, expected.data(), added.data(), removed.data());
    auto sum = start;
    auto record = removed;
    replaceSpectrumInSum (fft, sum.data(), record.data(), added.data());
    EXPECT_EQ (std::memcmp (sum.data(), expected.data(), bins * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (record.data(), added.data(), bins * sizeof (float)), 0);
}

TEST (PluginFft, MagnitudesDeliveredIntoASumOrACollectorMatchTheirTwoPassFormsBitForBit)
{
    // The history's short paths: a window's magnitudes written over the record leaving a running
    // sum while the sum steps (in one sum, or in two at once), or added to a decimation cycle's
    // collector. Sum, record and
    // collector must be exactly what the magnitudes into a fresh record followed by the sum's
    // step, or by an add, give. The leaving record holds the new magnitudes plus values near the
    // sums' floor, so that the step lands on both sides of it; the collector holds a -0 and
    // magnitudes of another block.
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    // Two points: the only bins are DC and Nyquist, both of which the passes treat apart.
    for (const int size : { 2, 128, 4096 })
        for (const int type : { (int) PluginFft::WINDOW_RECT, (int) PluginFft::WINDOW_HANN, (int) PluginFft::WINDOW_KAISER })
            for (const bool silent : { false, true })
                for (const int split : { 0, size / 3 })
                {
                    SCOPED_TRACE (testing::Message() << "size " << size << ", window " << type << ", silent " << silent
                                                     << ", split " << split);
                    PluginFft fft;
                    ASSERT_TRUE (fft.setup (6.0, size, type));
                    const auto bins = (size_t) fft.getBinCount();

                    std::vector<float> block ((size_t) size, 0.0f);
                    if (! silent)
                        for (auto& x : block)
                            x = dist (rng);
                    const auto* older = block.data();
                    const auto* newer = block.data() + split;

                    std::vector<float> fresh (bins, -1.0f);
                    fft.computeMagnitudes (older, split, newer, fresh.data());

                    // Replacing the leaving record in a running sum.
                    const auto start = valuesNearTheFloor (rng, bins, 7);
                    auto leaving = valuesNearTheFloor (rng, bins, 5);
                    for (size_t k = 0; k < bins; ++k)
                        leaving[k] += fresh[k];

                    auto expectedSum = start;
                    addThenSubtractSpectrumWithFloor (fft, expectedSum.data(), fresh.data(), leaving.data());

                    auto sum = start;
                    auto record = leaving;
                    fft.computeMagnitudesReplacing (older, split, newer, record.data(), sum.data());
                    ASSERT_EQ (std::memcmp (record.data(), fresh.data(), bins * sizeof (float)), 0);
                    ASSERT_EQ (std::memcmp (sum.data(), expectedSum.data(), bins * sizeof (float)), 0);

                    // The same step in two sums at once, each with a leaving record of its own:
                    // the second exactly as if the first's new record replaced its own afterwards.
                    const auto secondStart = valuesNearTheFloor (rng, bins, 3);
                    auto secondLeaving = valuesNearTheFloor (rng, bins, 4);
                    for (size_t k = 0; k < bins; k += 2)
                        secondLeaving[k] += fresh[k];
                    auto expectedSecondSum = secondStart;
                    auto expectedSecondRecord = secondLeaving;
                    replaceSpectrumInSum (fft, expectedSecondSum.data(), expectedSecondRecord.data(), fresh.data());

                    sum = start;
                    record = leaving;
                    auto secondSum = secondStart;
                    auto secondRecord = secondLeaving;
                    fft.computeMagnitudesReplacingTwice (older, split, newer, record.data(), sum.data(), secondRecord.data(),
                                                         secondSum.data());
                    ASSERT_EQ (std::memcmp (record.data(), fresh.data(), bins * sizeof (float)), 0);
                    ASSERT_EQ (std::memcmp (sum.data(), expectedSum.data(), bins * sizeof (float)), 0);
                    ASSERT_EQ (std::memcmp (secondRecord.data(), expectedSecondRecord.data(), bins * sizeof (float)), 0);
                    ASSERT_EQ (std::memcmp (secondSum.data(), expectedSecondSum.data(), bins * sizeof (float)), 0);

                    // Added to a collector.
                    std::vector<float> collector (bins);
                    for (auto& x : collector)
                        x = std::abs (dist (rng));
                    collector[1] = -0.0f;
                    auto expectedCollector = collector;
                    juce::FloatVectorOperations::add (expectedCollector.data(), fresh.data(), (int) bins);

                    fft.computeMagnitudesAdding (older, split, newer, collector.data());
                    ASSERT_EQ (std::memcmp (collector.data(), expectedCollector.data(), bins * sizeof (float)), 0);
                }
}

TEST (PluginFft, ScaledMagnitudesOfInterleavedBinsAreTheScalarOnesBitForBit)
{
    // The vectorised loop a bare transform's timing uses must compute exactly the scalar formula,
    // also in the tail a vector does not fill, for tiny, huge and zero parts.
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (const int count : { 1, 17, 1025 })
    {
        std::vector<float> z (2 * (size_t) count);
        for (size_t i = 0; i < z.size(); ++i)
            z[i] = dist (rng) * (i % 5 == 0 ? 1.0e-20f : i % 7 == 0 ? 1.0e18f : 1.0f);
        z[0] = 0.0f;

        const auto scale = 2.0f / 4096.0f;
        std::vector<float> out ((size_t) count + 1, -1.0f);
        computeScaledMagnitudes (z.data(), count, scale, out.data());
        for (int k = 0; k < count; ++k)
        {
            const float re = z[2 * (size_t) k], im = z[2 * (size_t) k + 1];
            const float squares = re * re + im * im;
            ASSERT_EQ (out[(size_t) k], std::sqrt (squares) * scale) << "count " << count << ", bin " << k;
        }
        EXPECT_EQ (out.back(), -1.0f) << "nothing written past count";
    }
}

TEST (PluginFft, ABlockInTwoPiecesGivesTheSameMagnitudesAsInOne)
{
    // The history reads windows from a ring, in two pieces around its end; wherever the block
    // lies and wherever it is split, the magnitudes must be exactly those of the block in one.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const int size : { 128, 4096 })
        for (int type = PluginFft::WINDOW_RECT; type <= PluginFft::WINDOW_KAISER; ++type)
            for (const size_t offset : { (size_t) 0, (size_t) 1 })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << ", window " << type << ", offset " << offset);
                PluginFft fft;
                ASSERT_TRUE (fft.setup (6.0, size, type));
                EXPECT_EQ (fft.getFloatWindow() == nullptr, type == PluginFft::WINDOW_RECT);

                // Aligned storage, used from its start or one float in.
                PluginAlignedArray<float> plain;
                ASSERT_TRUE (plain.allocate ((size_t) fft.getPaddedSize() + 1));
                for (int i = 0; i < size; ++i)
                    plain[offset + (size_t) i] = dist (rng);

                std::vector<std::vector<float>> results;
                for (const int split : { 0, 1, size / 3, size - 1, size })
                {
                    std::vector<float> older (plain.data() + offset, plain.data() + offset + split);
                    std::vector<float> newer (plain.data() + offset + split, plain.data() + offset + size);
                    std::vector<float> out ((size_t) fft.getBinCount(), -1.0f);
                    fft.computeMagnitudes (older.data(), split, newer.data(), out.data());
                    results.push_back (out);
                }

                fft.computeMagnitudes (plain.data() + offset);
                const std::vector<float> inOne (plain.data() + offset, plain.data() + offset + fft.getBinCount());
                for (const auto& result : results)
                    ASSERT_EQ (result, inOne);
            }
}

TEST (PluginFft, SilenceNeedsNoTransformButAnythingElseGetsOne)
{
    const int size = 1024;
    PluginFft fft;
    ASSERT_TRUE (fft.setup (6.0, size, PluginFft::WINDOW_RECT));

    // Zeros, and zeros with a negative zero among them: both read +0 at every bin.
    std::vector<float> io ((size_t) fft.getPaddedSize());
    for (const bool negativeZero : { false, true })
    {
        std::fill (io.begin(), io.end(), 0.0f);
        io[3] = negativeZero ? -0.0f : 0.0f;
        fft.computeMagnitudes (io.data());
        for (int k = 0; k < fft.getBinCount(); ++k)
            ASSERT_TRUE (io[(size_t) k] == 0.0f && ! std::signbit (io[(size_t) k])) << "bin " << k;
    }

    // One sample at the very end of silence: an impulse of height A has |X(k)| = A at every
    // bin, so the magnitudes read A / N at DC and Nyquist and 2 A / N between.
    std::fill (io.begin(), io.end(), 0.0f);
    io[size - 1] = 0.5f;
    fft.computeMagnitudes (io.data());
    EXPECT_NEAR (io[0], 0.5f / size, 1.0e-9f);
    EXPECT_NEAR (io[(size_t) size / 2], 0.5f / size, 1.0e-9f);
    for (int k = 1; k < size / 2; ++k)
        ASSERT_NEAR (io[(size_t) k], 1.0f / size, 1.0e-8f) << "bin " << k;
}

TEST (PluginFft, EstimatedAndMeasuredPlansAgree)
{
    EXPECT_FALSE (PluginFft::preparePlan (0));
    EXPECT_FALSE (PluginFft::preparePlan (3000));
    EXPECT_TRUE (PluginFft::preparePlan (2048));

    std::mt19937 rng (99);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (16384);
    for (auto& v : x)
        v = dist (rng);

    // A size no other test plans: the estimated plan comes first, so the measured one is new.
    const auto rigor = PluginFft::getPlanRigor();
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);
    const auto estimated = magnitudesOf (x, 16384, PluginFft::WINDOW_HANN);
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    const auto measured = magnitudesOf (x, 16384, PluginFft::WINDOW_HANN);
    PluginFft::setPlanRigor (rigor);

    for (size_t k = 0; k < measured.size(); ++k)
        ASSERT_NEAR (estimated[k], measured[k], 1.0e-6f) << "bin " << k;
}

// Measured plans go to the wisdom file and come back from it without measuring; a file that is
// not wisdom is refused with a reason and left as it is.
TEST (PluginFft, MeasuredPlansAreKeptInTheWisdomFile)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto saved = folder.getFile().getChildFile ("settings").getChildFile ("plans.txt");
    const auto rigor = PluginFft::getPlanRigor();

    EXPECT_EQ (PluginFft::useWisdomFile (saved.getFullPathName().toStdString()), "");   // none yet
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    ASSERT_TRUE (PluginFft::preparePlan (512));
    PluginFft::setPlanRigor (rigor);
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("(fftw-3"));

    // A fresh planner (as in the next run) reads the plan back and needs no measuring for it.
    PluginAlignedArray<float> in, out;
    ASSERT_TRUE (in.allocate (512) && out.allocate (514));
    auto planOnlyFromWisdom = [&]
    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        auto* plan = fftwf_plan_dft_r2c_1d (512, in.data(), reinterpret_cast<fftwf_complex*> (out.data()),
                                            FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
        return plan != nullptr;
    };
    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        fftwf_forget_wisdom();
    }
    EXPECT_FALSE (planOnlyFromWisdom());
    EXPECT_EQ (PluginFft::useWisdomFile (saved.getFullPathName().toStdString()), "");
    EXPECT_TRUE (planOnlyFromWisdom());

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    } faulty[] = {
        { "not wisdom", juce::MemoryBlock ("(fftw-3.3.10 fftwf_wisdom #x0 (nonsense", 39), "damaged" },
        { "binary", juce::MemoryBlock ("\xff\xfe\0(fftw", 8), "damaged" },
        { "too large", juce::MemoryBlock (2 << 20, true), "larger than" },
    };

    for (const auto& c : faulty)
    {
        const auto file = folder.getFile().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto error = PluginFft::useWisdomFile (file.getFullPathName().toStdString());
        EXPECT_NE (error.find (c.reason), std::string::npos) << c.name << ": " << error;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, c.bytes) << c.name;
    }

    // What was read before stays known.
    EXPECT_TRUE (planOnlyFromWisdom());
    PluginFft::useWisdomFile ({});
}

TEST (PluginFftScales, FixedPointsAndClamping)
{
    EXPECT_FLOAT_EQ (frequencyToScale (FREQUENCY_SCALE_LOG10, 0.0f), -6.0f);
    EXPECT_FLOAT_EQ (frequencyToScale (FREQUENCY_SCALE_NOTE, 440.0f), std::log2 (440.0f));
    EXPECT_EQ (frequencyToScale (FREQUENCY_SCALE_MEL, -5.0f), 0.0f);
    EXPECT_NEAR (frequencyToScale (FREQUENCY_SCALE_MEL, 1000.0f), 999.985f, 0.01f);   // 1000 Hz is about 1000 mel
    EXPECT_NEAR (frequencyToScale (FREQUENCY_SCALE_MEL, 700.0f), 2595.0f * 0.30103f, 0.01f);
    EXPECT_EQ (frequencyToScale (7, 123.0f), 123.0f);

    EXPECT_EQ (frequencyToNormalized ({ 100.0f, 100.0f }, 1, 100.0f), 0.0f);
    EXPECT_EQ (normalizedToFrequency ({ 100.0f, 100.0f }, 1, 0.7f), 100.0f);
    EXPECT_EQ (frequencyToNormalized ({ 20.0f, 20000.0f }, 1, 10.0f), 0.0f);
    EXPECT_EQ (frequencyToNormalized ({ 20.0f, 20000.0f }, 1, 30000.0f), 1.0f);
    EXPECT_NEAR (normalizedToFrequency ({ 20.0f, 20000.0f }, 3, 2.0f), 20000.0f, 0.05f);
    EXPECT_NEAR (normalizedToFrequency ({ 20.0f, 20000.0f }, 3, -1.0f), 20.0f, 1.0e-3f);
    EXPECT_EQ (normalizedToFrequency ({ 20.0f, 20000.0f }, 0, 2.0f), 20000.0f);

    // The geometric mean sits half way on both logarithmic scales, the arithmetic one on linear.
    EXPECT_NEAR (frequencyToNormalized ({ 20.0f, 20000.0f }, 1, 632.4555f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (frequencyToNormalized ({ 20.0f, 20000.0f }, 2, 632.4555f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (frequencyToNormalized ({ 20.0f, 20000.0f }, 0, 10010.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (normalizedToFrequency ({ 20.0f, 20000.0f }, 1, 0.5f), 632.4555f, 0.01f);
}

TEST (PluginFftScales, EveryScaleRoundTrips)
{
    for (int scale = 0; scale <= 3; ++scale)
        for (float f : { 20.0f, 440.0f, 1000.0f, 19000.0f })
        {
            SCOPED_TRACE (testing::Message() << "scale " << scale << ", " << f << " Hz");
            EXPECT_NEAR (scaleToFrequency (scale, frequencyToScale (scale, f)), f, f * 1.0e-4f);
            const auto t = frequencyToNormalized ({ 10.0f, 22000.0f }, scale, f);
            EXPECT_NEAR (normalizedToFrequency ({ 10.0f, 22000.0f }, scale, t), f, f * 1.0e-3f);
        }
}

// A size with no measured plan is ready at once, even while a measuring holds the planner; its
// measured plan follows in the background and reaches the wisdom file.
TEST (PluginFft, PlansBeingMeasuredKeepNoSetupWaiting)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto saved = folder.getFile().getChildFile ("plans.txt");
    ASSERT_EQ (PluginFft::useWisdomFile (saved.getFullPathName().toStdString()), "");
    const auto rigor = PluginFft::getPlanRigor();
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    const juce::ScopeGuard restore { [rigor] { PluginFft::setPlanRigor (rigor); } };

    ASSERT_TRUE (PluginFft::preparePlanWithoutWaiting (256));

    std::vector<float> ramp (1024);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i / 1024.0f;
    // Through an estimated plan, so that nothing measures 1024 points before the busy planner.
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);
    const auto expected = magnitudesOf (ramp, 1024, PluginFft::WINDOW_HANN);
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);

    {
        // The planner is busy, as it is for the second or so a measuring takes.
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        auto ready = std::async (std::launch::async, [&]
        {
            return PluginFft::preparePlanWithoutWaiting (1024) ? magnitudesOf (ramp, 1024, PluginFft::WINDOW_HANN) : std::vector<float>();
        });
        ASSERT_EQ (ready.wait_for (std::chrono::seconds (5 * korvoTestTimeScale())), std::future_status::ready) << "the setup waited for the planner";
        const auto magnitudes = ready.get();
        ASSERT_EQ (magnitudes.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR (magnitudes[k], expected[k], 1.0e-6f) << "bin " << k;
    }

    PluginFft::waitForPlansBeingMeasured();
    PluginAlignedArray<float> in, out;
    ASSERT_TRUE (in.allocate (1024) && out.allocate (1026));
    const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
    for (const auto size : { 256, 1024 })
    {
        auto* plan = fftwf_plan_dft_r2c_1d (size, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_MEASURE | FFTW_WISDOM_ONLY);
        EXPECT_NE (plan, nullptr) << size << " points measured";
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
    }
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("(fftw-3"));
}

// No thread is left waiting once no size is left to measure (a host may keep the plug-in's code
// loaded through its own teardown), and a size asked for later is measured all the same.
TEST (PluginFft, TheMeasuringThreadEndsWhenNoSizeIsLeftAndTheNextSizeIsMeasuredToo)
{
    const auto rigor = PluginFft::getPlanRigor();
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    const juce::ScopeGuard restore { [rigor] { PluginFft::setPlanRigor (rigor); } };
    // ThreadSanitizer's runtime starts a thread of its own with the process's first: it is there
    // before the count.
    std::thread ([] {}).join();
    const auto before = korvoThreadIds();

    for (const auto size : { 256, 512 })
    {
        SCOPED_TRACE (testing::Message() << size << " points");
        ASSERT_TRUE (PluginFft::preparePlanWithoutWaiting (size));
        PluginFft::waitForPlansBeingMeasured();
        EXPECT_TRUE (korvoWaitFor ([&] { return korvoThreadsBeyond (before).empty(); }, 5000, KorvoWaitMessages::held))
            << "left running: " << korvoThreadsBeyond (before);

        PluginAlignedArray<float> in, out;
        ASSERT_TRUE (in.allocate ((size_t) size) && out.allocate ((size_t) size + 2));
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        auto* plan = fftwf_plan_dft_r2c_1d (size, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_MEASURE | FFTW_WISDOM_ONLY);
        EXPECT_NE (plan, nullptr) << "not measured";
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
    }
}

// A transform set up while its size is being measured starts at once on the estimated plan, and
// takes the measured plan as soon as it is made, without a setup: from then on it gives what a
// transform set up afterwards gives, bit for bit, and before it differed from that by rounding
// only, so the change cannot be seen.
TEST (PluginFft, TransformsSetUpBeforeTheMeasuringRunTheMeasuredPlanOnceItIsMade)
{
    constexpr int size = 8192;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t) size);
    for (auto& v : x)
        v = dist (rng);

    const auto rigor = PluginFft::getPlanRigor();
    const juce::ScopeGuard restore { [rigor] { PluginFft::setPlanRigor (rigor); } };
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);
    const auto estimated = magnitudesOf (x, size, PluginFft::WINDOW_HANN);
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);

    PluginFft early;
    const auto transform = [&x] (PluginFft& fft)
    {
        auto io = x;
        io.resize ((size_t) fft.getPaddedSize());
        fft.computeMagnitudes (io.data());
        io.resize ((size_t) fft.getBinCount());
        return io;
    };

    std::vector<float> before;
    {
        // The measuring cannot end meanwhile: the planner is busy.
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        auto ready = std::async (std::launch::async, [&]
        {
            return PluginFft::preparePlanWithoutWaiting (size) && early.setup (6.0, size, PluginFft::WINDOW_HANN);
        });
        ASSERT_EQ (ready.wait_for (std::chrono::seconds (5 * korvoTestTimeScale())), std::future_status::ready) << "the setup waited for the planner";
        ASSERT_TRUE (ready.get());
        before = transform (early);
    }
    EXPECT_EQ (before, estimated) << "the early transform runs the estimated plan";

    PluginFft::waitForPlansBeingMeasured();
    const auto after = transform (early);
    const auto fresh = magnitudesOf (x, size, PluginFft::WINDOW_HANN);
    ASSERT_EQ (after.size(), fresh.size());
    EXPECT_EQ (std::memcmp (after.data(), fresh.data(), after.size() * sizeof (float)), 0) << "the early transform runs the measured plan";
    for (size_t k = 0; k < after.size(); ++k)
        ASSERT_NEAR (before[k], after[k], 1.0e-6f) << "bin " << k;
}
