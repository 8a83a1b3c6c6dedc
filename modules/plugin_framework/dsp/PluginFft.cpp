#include "dsp/PluginFft.h"

#include "dsp/PluginVectorClones.h"
#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"
#include "util/PluginSignalCleanup.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

    // The plan every transform of a size executes: the best made so far. A measured plan takes
    // the estimated one's place as soon as it is made, in transforms set up before as well: the
    // two agree to rounding. Plans are never destroyed, so a transform may hold either.
    std::array<std::atomic<fftwf_plan>, 21> servingPlans {};

    std::atomic<fftwf_plan>& servingPlanOf (int32_t size) noexcept
    {
        return servingPlans[(size_t) __builtin_ctz ((unsigned int) size) % servingPlans.size()];
    }

    // The plans made so far, and the sizes being measured in the background. Plans are never
    // destroyed: objects on other threads may be executing them at any time, and there are at
    // most two per power-of-two size. Looking a plan up takes only the list's own lock, so that
    // a setup never waits for a measuring that holds the planner lock. Lock order: the planner
    // lock, then the list's.
    struct PlanList
    {
        std::mutex lock;
        std::vector<SharedPlan> plans;
        std::vector<int32_t> measuring;   // queued or running

        // A measured plan also serves where an estimated one is asked for; while a size is being
        // measured, its estimated plan serves where a measured one is asked for.
        fftwf_plan find (int32_t size, int32_t rigor)
        {
            const std::lock_guard<std::mutex> guard (lock);
            fftwf_plan estimated = nullptr;
            for (const auto& shared : plans)
            {
                if (shared.size != size)
                    continue;
                if (shared.rigor <= rigor)
                    return shared.plan;
                estimated = shared.plan;
            }
            const auto pending = std::find (measuring.begin(), measuring.end(), size) != measuring.end();
            return pending ? estimated : nullptr;
        }

        bool add (int32_t size, int32_t rigor, fftwf_plan plan)
        {
            const std::lock_guard<std::mutex> guard (lock);
            try
            {
                plans.push_back ({ size, rigor, plan });
                auto& serving = servingPlanOf (size);
                if (rigor == PluginFft::PLAN_MEASURE || serving.load (std::memory_order_relaxed) == nullptr)
                    serving.store (plan, std::memory_order_release);
                return true;
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
        }
    };

    PlanList& planList()
    {
        static PlanList list;
        return list;
    }

    // FFTW's wisdom (what its planner has learnt) as text, and back. Under the planner lock.
    std::string exportWisdom()
    {
        std::string text;
        if (auto* exported = fftwf_export_wisdom_to_string())
        {
            text = exported;
            std::free (exported);
        }
        return text;
    }

    bool importWisdom (const std::string& text)
    {
        return ! text.empty() && fftwf_import_wisdom_from_string (text.c_str()) != 0;
    }

    // The file measured plans are kept in; empty for none. Guarded by the planner lock.
    std::string& wisdomPath()
    {
        static std::string path;
        return path;
    }

    // Writes the wisdom to its file through a temporary one, so that a failed write never leaves
    // a damaged file behind; anything but a regular file there is left alone. The file is only a
    // cache: failing to write it costs a measuring later.
    void saveWisdom()
    {
        const auto& path = wisdomPath();
        if (path.empty())
            return;

        // The settings folder may be a self-test run's, which a signal that ends the run removes
        // meanwhile: the file is not written then, nor its folder made again.
        const PluginSignalCleanup::Writing writing;
        if (! writing.isAllowed())
            return;

        const juce::File file (juce::String::fromUTF8 (path.c_str()));
        if (! file.getParentDirectory().createDirectory())
            return;

        const auto wisdom = exportWisdom();
        (void) PluginOutputFile::writeFile (file, wisdom.data(), wisdom.size(), PluginOutputFile::SpecialFiles::REFUSE);
    }

    // Seconds a run of transforms of plan takes, on arrays ready for it.
    double secondsOf (fftwf_plan plan, float* in, float* out, int32_t transforms)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < transforms; ++i)
            fftwf_execute_dft_r2c (plan, in, reinterpret_cast<fftwf_complex*> (out));
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // A measured plan of size points. FFTW measures each candidate algorithm once, and on a busy
    // machine its pick is now and then half again slower than the best (at 2048 points: 1.2 µs
    // against 1.85 µs). A size is therefore measured up to three times, each time from the wisdom
    // held before it, and the plans found are timed against each other in turns; the fastest is
    // kept, with its wisdom, so that later plans of the size (here or from the saved file) find it
    // without measuring. Under the planner lock.
    fftwf_plan measuredPlan (int32_t size, float* in, float* out)
    {
        auto* complexOut = reinterpret_cast<fftwf_complex*> (out);

        // Known already (measured earlier in this process, or read from the saved wisdom).
        if (auto* known = fftwf_plan_dft_r2c_1d (size, in, complexOut, FFTW_MEASURE | FFTW_WISDOM_ONLY))
            return known;

        static constexpr int maxCandidates = 3;
        static constexpr double planningBudgetSeconds = 1.5;   // no further candidate after this

        struct Candidate
        {
            fftwf_plan plan;
            std::string wisdom;
        };

        std::vector<Candidate> candidates;
        candidates.reserve (maxCandidates);
        const auto before = exportWisdom();
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < maxCandidates; ++i)
        {
            if (i > 0)
            {
                // Forgetting the last measuring makes the planner measure again.
                fftwf_forget_wisdom();
                importWisdom (before);
            }

            auto* plan = fftwf_plan_dft_r2c_1d (size, in, complexOut, FFTW_MEASURE);
            if (plan == nullptr)
                break;
            candidates.push_back ({ plan, exportWisdom() });

            if (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() > planningBudgetSeconds)
                break;
        }

        if (candidates.empty())
            return nullptr;

        size_t best = 0;
        if (candidates.size() > 1)
        {
            // Measuring leaves arbitrary values in the input: give it ordinary ones. Each candidate's best
            // time over rounds taken in turns, so that a burst of load spoils every one alike.
            for (int32_t i = 0; i < size; ++i)
                in[i] = std::sin (0.37f * (float) i) * 0.5f;

            const auto transforms = std::max<int32_t> (2, (1 << 18) / size);
            std::vector<double> fastest (candidates.size(), std::numeric_limits<double>::max());
            for (int round = 0; round < 15; ++round)
                for (size_t c = 0; c < candidates.size(); ++c)
                    fastest[c] = std::min (fastest[c], secondsOf (candidates[c].plan, in, out, transforms));

            best = (size_t) (std::min_element (fastest.begin(), fastest.end()) - fastest.begin());
        }

        for (size_t c = 0; c < candidates.size(); ++c)
            if (c != best)
                fftwf_destroy_plan (candidates[c].plan);

        // The wisdom of the kept plan, so that asking for this size again gives it.
        if (best + 1 != candidates.size())
        {
            fftwf_forget_wisdom();
            importWisdom (candidates[best].wisdom);
        }

        saveWisdom();
        return candidates[best].plan;
    }

    // A new plan of size points, under the planner lock: measured or estimated. Measuring
    // overwrites the arrays it plans on: it gets its own.
    fftwf_plan makePlan (int32_t size, int32_t rigor)
    {
        PluginAlignedArray<float> in, out;
        if (! in.allocate ((size_t) size) || ! out.allocate ((size_t) size + 2))
            return nullptr;
        return rigor == PluginFft::PLAN_MEASURE
                   ? measuredPlan (size, in.data(), out.data())
                   : fftwf_plan_dft_r2c_1d (size, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_ESTIMATE);
    }

    // The shared plan of an out-of-place real transform of size points, made now if needed.
    // Executed later on other arrays with the same 64-byte alignment as the ones planned on.
    fftwf_plan sharedPlanFor (int32_t size, int32_t rigor)
    {
        auto& list = planList();
        if (auto* known = list.find (size, rigor))
            return known;

        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        // Made meanwhile by another thread, or its measuring has begun.
        if (auto* known = list.find (size, rigor))
            return known;

        auto* plan = makePlan (size, rigor);
        if (plan == nullptr)
            return nullptr;
        if (! list.add (size, rigor, plan))
        {
            fftwf_destroy_plan (plan);
            return nullptr;
        }
        return plan;
    }

    fftwf_plan sharedPlanFor (int32_t size)
    {
        return sharedPlanFor (size, planRigor.load (std::memory_order_relaxed));
    }

    // Measures sizes on a thread of its own, one after the other, so that the first run of a
    // size on a machine need not wait for it; the thread ends when no size is left (a new one
    // starts for the next), and the process waits at its end for a measuring under way, so that
    // its plan reaches the wisdom file.
    class BackgroundMeasuring
    {
    public:
        ~BackgroundMeasuring()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            if (thread.joinable())
                thread.join();
        }

        /** False when the size is known or queued already, or the thread cannot start. */
        bool queue (int32_t size)
        {
            // The count and the list change together: the thread, which takes the same locks in
            // the same order, sees a size only once it is counted.
            const std::lock_guard<std::mutex> guard (lock);
            auto& list = planList();
            {
                const std::lock_guard<std::mutex> listGuard (list.lock);
                for (const auto& shared : list.plans)
                    if (shared.size == size && shared.rigor == PluginFft::PLAN_MEASURE)
                        return false;
                if (std::find (list.measuring.begin(), list.measuring.end(), size) != list.measuring.end())
                    return false;
                list.measuring.push_back (size);
            }
            ++queued;

            if (! running)
            {
                try
                {
                    // The last thread has ended, or is about to: joined before its successor.
                    if (thread.joinable())
                        thread.join();
                    thread = std::thread ([this] { run(); });
                    running = true;
                }
                catch (const std::system_error&)
                {
                    const std::lock_guard<std::mutex> listGuard (list.lock);
                    list.measuring.erase (std::remove (list.measuring.begin(), list.measuring.end(), size), list.measuring.end());
                    --queued;
                    return false;
                }
            }
            return true;
        }

        /** Waits until every queued size is measured. */
        void waitUntilDone()
        {
            std::unique_lock<std::mutex> guard (lock);
            done.wait (guard, [this] { return queued == 0 || stopping; });
        }

    private:
        void run()
        {
            // Before the first measuring holds the planner, every usual size gets its estimated
            // plan, so that no setup needs the planner while a measuring runs. Made here rather
            // than by the caller: in a fresh process the ten plans take 20-30 ms.
            for (int32_t n = 128; n <= 65536; n *= 2)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    if (stopping)
                        break;
                }
                sharedPlanFor (n, PluginFft::PLAN_ESTIMATE);
            }

            for (;;)
            {
                int32_t size = 0;
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    auto& list = planList();
                    const std::lock_guard<std::mutex> listGuard (list.lock);
                    // Nothing left (or the process ends): the thread ends rather than wait, so
                    // that none of it is left running once a plug-in's instances are gone.
                    if (stopping || list.measuring.empty())
                    {
                        queued = 0;
                        running = false;
                        done.notify_all();
                        return;
                    }
                    size = list.measuring.front();
                }

                {
                    const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
                    if (auto* plan = makePlan (size, PluginFft::PLAN_MEASURE); plan != nullptr && ! planList().add (size, PluginFft::PLAN_MEASURE, plan))
                        fftwf_destroy_plan (plan);
                }
                finished (size);
            }
        }

        // The size leaves the queue: from now on a setup of it finds the measured plan, or, when
        // measuring failed, measures when it asks for one.
        void finished (int32_t size)
        {
            auto& list = planList();
            {
                const std::lock_guard<std::mutex> listGuard (list.lock);
                list.measuring.erase (std::remove (list.measuring.begin(), list.measuring.end(), size), list.measuring.end());
            }
            const std::lock_guard<std::mutex> guard (lock);
            queued = std::max (0, queued - 1);
            if (queued == 0)
                done.notify_all();
        }

        std::mutex lock;
        std::condition_variable done;
        std::thread thread;
        int queued = 0;
        bool running = false;   // a thread is at work on the sizes, or about to start
        bool stopping = false;
    };

    BackgroundMeasuring& backgroundMeasuring()
    {
        // Made after the plan list (which it uses), so it ends before it.
        planList();
        static BackgroundMeasuring measuring;
        return measuring;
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

    // A sum's value below the floor decayed (never below 0), any other kept. Branch-free, so that
    // loops of it vectorise.
    inline float withFloor (float v, float floor, float decay) noexcept
    {
        const float decayed = v * decay;
        const float kept = decayed < 0.0f ? 0.0f : decayed;
        return v < floor ? kept : v;
    }

    // One bin of a running sum's step: the spectrum's value added, the leaving one removed.
    inline float sumStep (float sum, float added, float removed, float floor, float decay) noexcept
    {
        return withFloor ((sum + added) - removed, floor, decay);
    }

    const float floorOfSums = std::pow (10.0f, -6.0f);
    const float decayBelowFloor = std::pow (10.0f, -0.05f);

    // Scaled magnitudes of count interleaved complex values (re, im): the magnitude loop of every
    // transform that stores its spectrum.
    inline void storeMagnitudes (const float* __restrict z, float* __restrict out, int32_t count, float scale) noexcept
    {
        for (int32_t k = 0; k < count; ++k)
        {
            const float re = z[2 * k], im = z[2 * k + 1];
            out[k] = std::sqrt (re * re + im * im) * scale;
        }
    }

    PLUGIN_VECTOR_CLONES
    void storeMagnitudesCloned (const float* z, float* out, int32_t count, float scale) noexcept
    {
        storeMagnitudes (z, out, count, scale);
    }

    // The whole step after the silence check, in one clone: the block (firstCount samples at
    // first, the rest at second) windowed by w (when given) into buffer, the transform into work,
    // then the scaled magnitudes into io. A block in one piece without a window is transformed
    // where it lies. The input may be io itself. With a sum, io holds the spectrum leaving the
    // sum, and each magnitude enters the sum and replaces it there in the same pass, and the same
    // in secondRecord and secondSum when given; with adding, each magnitude is added to io.
    PLUGIN_VECTOR_CLONES
    void windowTransformAndMagnitudes (fftwf_plan plan, const float* first, int32_t firstCount, const float* second,
                                       const float* __restrict w, float* __restrict buffer, float* __restrict work,
                                       float* io, float* __restrict sum, float* __restrict secondRecord,
                                       float* __restrict secondSum, bool adding, int32_t n, int32_t bins, float a,
                                       float b) noexcept
    {
        const float* input = first;
        if (w != nullptr)
        {
            for (int32_t i = 0; i < firstCount; ++i)
                buffer[i] = first[i] * w[i];
            for (int32_t i = firstCount; i < n; ++i)
                buffer[i] = second[i - firstCount] * w[i];
            input = buffer;
        }
        else if (firstCount < n)
        {
            std::copy (first, first + firstCount, buffer);
            std::copy (second, second + (n - firstCount), buffer + firstCount);
            input = buffer;
        }

        fftwf_execute_dft_r2c (plan, const_cast<float*> (input), reinterpret_cast<fftwf_complex*> (work));

        // Interleaved complex bins: re(k) at 2k, im(k) at 2k + 1; DC and Nyquist are real.
        const auto dc = std::abs (work[0]) * a;
        const auto nyquist = std::abs (work[2 * (bins - 1)]) * a;

        // Every pass below runs over bins 0 to n / 2 - 1, which start on the arrays' 64-byte
        // boundaries and are a whole number of vectors: begun at bin 1, every vector access
        // straddled two cache lines and a scalar tail followed. DC, scaled as every other bin by
        // the loop, is put right after it from what its bin held before; the bins do not depend
        // on each other, so each gets exactly the operations it got on its own.
        const auto m = bins - 1;
        const auto* __restrict z = work;

        if (sum != nullptr && secondSum != nullptr)
        {
            // Both steps in one pass: the second sum's leaving record and the sum itself stream in
            // beside the first's instead of in a pass of their own over the stored magnitudes.
            const float dcRecord = io[0], dcSum = sum[0], dcSecondRecord = secondRecord[0], dcSecondSum = secondSum[0];
            auto* __restrict record = io;
            auto* __restrict s = sum;
            auto* __restrict record2 = secondRecord;
            auto* __restrict s2 = secondSum;
            for (int32_t k = 0; k < m; ++k)
            {
                const float re = z[2 * k], im = z[2 * k + 1];
                const float v = std::sqrt (re * re + im * im) * b;
                s[k] = sumStep (s[k], v, record[k], floorOfSums, decayBelowFloor);
                record[k] = v;
                s2[k] = sumStep (s2[k], v, record2[k], floorOfSums, decayBelowFloor);
                record2[k] = v;
            }
            sum[0] = sumStep (dcSum, dc, dcRecord, floorOfSums, decayBelowFloor);
            io[0] = dc;
            secondSum[0] = sumStep (dcSecondSum, dc, dcSecondRecord, floorOfSums, decayBelowFloor);
            secondRecord[0] = dc;
            sum[m] = sumStep (sum[m], nyquist, io[m], floorOfSums, decayBelowFloor);
            io[m] = nyquist;
            secondSum[m] = sumStep (secondSum[m], nyquist, secondRecord[m], floorOfSums, decayBelowFloor);
            secondRecord[m] = nyquist;
            return;
        }

        if (sum != nullptr)
        {
            const float dcRecord = io[0], dcSum = sum[0];
            auto* __restrict record = io;
            auto* __restrict s = sum;
            for (int32_t k = 0; k < m; ++k)
            {
                const float re = z[2 * k], im = z[2 * k + 1];
                const float v = std::sqrt (re * re + im * im) * b;
                s[k] = sumStep (s[k], v, record[k], floorOfSums, decayBelowFloor);
                record[k] = v;
            }
            sum[0] = sumStep (dcSum, dc, dcRecord, floorOfSums, decayBelowFloor);
            io[0] = dc;
            sum[m] = sumStep (sum[m], nyquist, io[m], floorOfSums, decayBelowFloor);
            io[m] = nyquist;
            return;
        }

        if (adding)
        {
            const float dcCollected = io[0];
            auto* __restrict collector = io;
            for (int32_t k = 0; k < m; ++k)
            {
                const float re = z[2 * k], im = z[2 * k + 1];
                collector[k] += std::sqrt (re * re + im * im) * b;
            }
            io[0] = dcCollected + dc;
            io[m] += nyquist;
            return;
        }

        storeMagnitudes (work, io, m, b);
        io[0] = dc;
        io[m] = nyquist;
    }

    // sum -= frame, then values below floor decay (never below 0); one pass, no branches.
    PLUGIN_VECTOR_CLONES
    void subtractWithFloor (float* __restrict sum, const float* __restrict frame, int32_t n, float floor, float decay) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
            sum[i] = withFloor (sum[i] - frame[i], floor, decay);
    }

    // sum += added, then the same as subtractWithFloor with removed: one pass over the sum where
    // the two-pass form reads and writes it twice, with the same roundings in the same order.
    PLUGIN_VECTOR_CLONES
    void addThenSubtractWithFloor (float* __restrict sum, const float* __restrict added, const float* __restrict removed,
                                   int32_t n, float floor, float decay) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
            sum[i] = sumStep (sum[i], added[i], removed[i], floor, decay);
    }

    // The step of a sum whose record is replaced: spectrum enters, the record leaves and takes its
    // place.
    PLUGIN_VECTOR_CLONES
    void replaceInSum (float* __restrict sum, float* __restrict record, const float* __restrict spectrum, int32_t n,
                       float floor, float decay) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const float m = spectrum[i];
            sum[i] = sumStep (sum[i], m, record[i], floor, decay);
            record[i] = m;
        }
    }

    // The step of a sum whose new spectrum is zeros: the leaving one in record is removed and
    // replaced by zeros, as the step with a record of zeros added would.
    PLUGIN_VECTOR_CLONES
    void zerosReplacing (float* __restrict sum, float* __restrict record, int32_t n, float floor, float decay) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
        {
            sum[i] = sumStep (sum[i], 0.0f, record[i], floor, decay);
            record[i] = 0.0f;
        }
    }

    // The step of a sum that nothing enters and zeros leave: sum - 0 is the sum itself, so only the
    // floor acts. True when the step changed no value (a zero keeps its sign, a NaN its bits):
    // the same step would then change none again. Residue below the floor decays to 0, or to
    // the smallest denormal, which the decay rounds back to itself.
    PLUGIN_VECTOR_CLONES
    bool settleWithFloor (float* __restrict sum, int32_t n, float floor, float decay) noexcept
    {
        int32_t moving = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            const float before = sum[i];
            const float v = withFloor (before, floor, decay);
            sum[i] = v;
            moving |= (int32_t) (v != before && before == before);
        }
        return moving == 0;
    }

    // Spectra of zeros added to a collector: only a -0 in it changes (to +0), as an add does.
    void addZeros (float* collector, int32_t n) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
            collector[i] += 0.0f;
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

std::string PluginFft::useWisdomFile (const std::string& path)
{
    const std::lock_guard<std::mutex> planner (getPlannerLock());
    wisdomPath() = path;

    const juce::File file (juce::String::fromUTF8 (path.c_str()));
    if (path.empty() || ! file.existsAsFile())
        return {};

    // Wisdom is a few kilobytes of printable ASCII; anything else is not ours.
    static constexpr PluginUntrustedInput::Limits limits { 1 << 20, 0, 0 };
    juce::MemoryBlock data;
    if (const auto error = PluginUntrustedInput::readFile (file, limits, data); error.isNotEmpty())
        return "The saved FFT plans were not read: " + error.toStdString() + ".";

    const std::string text (static_cast<const char*> (data.getData()), data.getSize());
    const auto printable = std::all_of (text.begin(), text.end(), [] (char c)
    {
        return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\r' || c == '\t';
    });

    // A failed import leaves the planner's wisdom as it was.
    if (! printable || ! importWisdom (text))
        return "The saved FFT plans were not read: they are damaged or from another version of FFTW.";
    return {};
}

bool PluginFft::preparePlan (int32_t size)
{
    if (! isPowerOfTwo (size) || size < MIN_SIZE || size > MAX_SIZE)
        return false;
    return sharedPlanFor (size) != nullptr;
}

bool PluginFft::preparePlanWithoutWaiting (int32_t size)
{
    if (! isPowerOfTwo (size) || size < MIN_SIZE || size > MAX_SIZE)
        return false;
    if (getPlanRigor() == PLAN_ESTIMATE)
        return sharedPlanFor (size) != nullptr;

    auto& list = planList();
    if (list.find (size, PLAN_MEASURE) != nullptr)
        return true;

    // Measuring holds the planner for a second or so: a size is never made to wait for
    // another's.
    const auto withPlannerIfFree = [] (auto&& use)
    {
        std::unique_lock<std::mutex> planner (getPlannerLock(), std::try_to_lock);
        return planner.owns_lock() && use();
    };

    // Plans the saved wisdom knows cost nothing to make: those are made at once.
    if (withPlannerIfFree ([&]
        {
            PluginAlignedArray<float> in, out;
            if (! in.allocate ((size_t) size) || ! out.allocate ((size_t) size + 2))
                return false;
            auto* known = fftwf_plan_dft_r2c_1d (size, in.data(), reinterpret_cast<fftwf_complex*> (out.data()),
                                                 FFTW_MEASURE | FFTW_WISDOM_ONLY);
            if (known != nullptr && ! list.add (size, PLAN_MEASURE, known))
                fftwf_destroy_plan (known);
            return known != nullptr;
        }))
        return true;

    // Otherwise the estimated plan serves until the thread has measured the size (the thread
    // makes the other usual sizes' estimated plans before it measures).
    if (sharedPlanFor (size, PLAN_ESTIMATE) == nullptr)
        return false;
    backgroundMeasuring().queue (size);
    return true;
}

void PluginFft::waitForPlansBeingMeasured()
{
    backgroundMeasuring().waitUntilDone();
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
    builtWindowType = -1;
    buffer.reset();
    work.reset();
    size = 0;
    paddedSize = 0;
    binCount = 0;
    windowSum = 0.0;
}

bool PluginFft::setup (double beta, int32_t newSize, int32_t windowType)
{
    // A history rebuilt with unchanged settings sets every transform up again: the arrays of the
    // same size stay (fresh ones would cost their pages again), cleared as fresh ones would be,
    // and the window stays when its type and shape are the same.
    if (newSize == size && size > 0 && ! buffer.empty() && ! work.empty())
    {
        plan = sharedPlanFor (newSize);   // a measured plan may have replaced the estimated one
        if (plan == nullptr)
        {
            release();
            kaiserBeta = beta;
            return false;
        }

        std::fill (buffer.data(), buffer.data() + buffer.size(), 0.0f);
        std::fill (work.data(), work.data() + work.size(), 0.0f);
        const auto sameWindow = windowType == builtWindowType && (windowType != WINDOW_KAISER || beta == kaiserBeta);
        kaiserBeta = beta;
        if (! sameWindow)
            createWindow (windowType);
        return true;
    }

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
    windowSum = (double) size;
    builtWindowType = windowType;

    if (size <= 0 || windowType <= WINDOW_RECT || windowType > WINDOW_KAISER)
        return;

    // A failed allocation leaves no window: the transform then runs unwindowed with S = N.
    window = sharedWindowFor (size, windowType, kaiserBeta);
    if (window == nullptr)
    {
        builtWindowType = -1;   // tried again at the next setup
        return;
    }
    windowSum = window->sum;
}

std::shared_ptr<const PluginFft::Window> PluginFft::sharedWindowFor (int32_t size, int32_t windowType, double beta)
{
    // The windows live transforms hold. The history's rows and the offline pass's pieces set up
    // many transforms of one size and window: each would compute and back its own copy.
    struct Entry
    {
        int32_t size, windowType;
        double beta;
        std::weak_ptr<const Window> window;
    };
    struct Windows
    {
        std::mutex lock;
        std::vector<Entry> entries;
    };
    // Never destroyed: a transform may be set up or released while the process ends.
    static auto& windows = *new Windows();
    auto& lock = windows.lock;
    auto& entries = windows.entries;

    // Beta shapes only the Kaiser window.
    if (windowType != WINDOW_KAISER)
        beta = 0.0;
    const auto matches = [&] (const Entry& e) { return e.size == size && e.windowType == windowType && e.beta == beta; };
    const auto find = [&]() -> std::shared_ptr<const Window>
    {
        for (const auto& e : entries)
            if (matches (e))
                if (auto held = e.window.lock())
                    return held;
        return nullptr;
    };

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (auto held = find())
            return held;
    }

    // Built outside the lock: a transform of another size does not wait for it.
    auto built = std::make_shared<Window>();
    if (! built->coefficients.allocate ((size_t) size) || ! built->singlePrecision.allocate ((size_t) size))
        return nullptr;

    auto* w = built->coefficients.data();
    if (windowType == WINDOW_KAISER)
    {
        const double centre = (size - 1) * 0.5;
        const double norm = 1.0 / juce::dsp::SpecialFunctions::besselI0 (beta);

        for (int32_t i = 0; i < size; ++i)
        {
            const double r = centre > 0.0 ? (i - centre) / centre : 0.0;
            w[i] = juce::dsp::SpecialFunctions::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) * norm;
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
        built->singlePrecision[(size_t) i] = (float) w[i];
    }
    built->sum = sum;

    const std::lock_guard<std::mutex> guard (lock);
    if (auto held = find())
        return held;   // another thread built the same meanwhile: one copy is kept
    try
    {
        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.window.expired(); }), entries.end());
        entries.push_back ({ size, windowType, beta, built });
    }
    catch (const std::bad_alloc&)
    {
        // Not shared then, but the window is whole.
    }
    return built;
}

void PluginFft::computeMagnitudes (float* io) noexcept
{
    transform (io, size, nullptr, io, Delivery::store, nullptr);
}

void PluginFft::computeMagnitudes (const float* older, int32_t olderCount, const float* newer, float* out) noexcept
{
    transform (older, olderCount, newer, out, Delivery::store, nullptr);
}

void PluginFft::computeMagnitudesReplacing (const float* older, int32_t olderCount, const float* newer, float* record,
                                            float* sum) noexcept
{
    if (sum != nullptr)
        transform (older, olderCount, newer, record, Delivery::replaceInSum, sum);
}

void PluginFft::computeMagnitudesReplacingTwice (const float* older, int32_t olderCount, const float* newer, float* record,
                                                 float* sum, float* secondRecord, float* secondSum) noexcept
{
    if (sum == nullptr)
        return;
    if (secondRecord == nullptr || secondSum == nullptr)
        return computeMagnitudesReplacing (older, olderCount, newer, record, sum);
    transform (older, olderCount, newer, record, Delivery::replaceInSum, sum, secondRecord, secondSum);
}

void PluginFft::computeMagnitudesAdding (const float* older, int32_t olderCount, const float* newer, float* collector) noexcept
{
    transform (older, olderCount, newer, collector, Delivery::add, nullptr);
}

void PluginFft::transform (const float* older, int32_t olderCount, const float* newer, float* out, Delivery delivery,
                           float* sum, float* secondRecord, float* secondSum) noexcept
{
    // A block whose older piece is empty lies whole in its newer one.
    olderCount = std::clamp (olderCount, 0, size);
    if (olderCount == 0)
    {
        older = newer;
        olderCount = size;
    }
    const auto newerCount = size - olderCount;

    if (plan == nullptr || older == nullptr || out == nullptr || (newerCount > 0 && newer == nullptr))
        return;

    // Digital silence (a switched-off sidechain, a muted channel): the transform of zeros is
    // zeros. A block that its magnitudes overwrite in place already holds them.
    if (isSilent (older, olderCount) && isSilent (newer, newerCount))
    {
        if (delivery == Delivery::replaceInSum)
        {
            zerosReplacing (sum, out, binCount, floorOfSums, decayBelowFloor);
            if (secondSum != nullptr)
                zerosReplacing (secondSum, secondRecord, binCount, floorOfSums, decayBelowFloor);
        }
        else if (delivery == Delivery::add)
            addZeros (out, binCount);
        else if (out != older)
            std::fill (out, out + binCount, 0.0f);
        return;
    }

    // Without a window to apply, a block in one piece is transformed where it lies, when its
    // alignment is the one the plan was made for; otherwise through the buffer.
    const auto* w = getFloatWindow();
    if (w == nullptr && newerCount == 0 && fftwf_alignment_of (const_cast<float*> (older)) != 0)
    {
        std::copy (older, older + size, buffer.data());
        older = buffer.data();
    }

    float a = 1.0f, b = 1.0f;
    if (windowSum > 1.0e-9)
    {
        a = 1.0f / (float) windowSum;
        b = 2.0f * a;
    }

    // The size's best plan: a measured one made since the setup serves from now on.
    auto* current = servingPlanOf (size).load (std::memory_order_acquire);
    windowTransformAndMagnitudes (current != nullptr ? current : static_cast<fftwf_plan> (plan), older, olderCount, newer, w,
                                  buffer.data(), work.data(),
                                  out, delivery == Delivery::replaceInSum ? sum : nullptr,
                                  delivery == Delivery::replaceInSum ? secondRecord : nullptr,
                                  delivery == Delivery::replaceInSum ? secondSum : nullptr, delivery == Delivery::add,
                                  size, binCount, a, b);
}

//==============================================================================
void computeScaledMagnitudes (const float* interleaved, int32_t count, float scale, float* out) noexcept
{
    if (interleaved != nullptr && out != nullptr && count > 0)
        storeMagnitudesCloned (interleaved, out, count, scale);
}

void subtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* frame) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || frame == nullptr || bins <= 0)
        return;

    subtractWithFloor (sum, frame, bins, floorOfSums, decayBelowFloor);
}

void addThenSubtractSpectrumWithFloor (const PluginFft& fft, float* sum, const float* added, const float* removed) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || bins <= 0)
        return;

    if (added == nullptr)
        return subtractSpectrumWithFloor (fft, sum, removed);

    if (removed == nullptr)
    {
        juce::FloatVectorOperations::add (sum, added, bins);
        return;
    }

    addThenSubtractWithFloor (sum, added, removed, bins, floorOfSums, decayBelowFloor);
}

bool settleSpectrumSum (const PluginFft& fft, float* sum) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || bins <= 0)
        return false;
    return settleWithFloor (sum, bins, floorOfSums, decayBelowFloor);
}

void replaceSpectrumInSum (const PluginFft& fft, float* sum, float* record, const float* spectrum) noexcept
{
    const auto bins = fft.getBinCount();
    if (sum == nullptr || record == nullptr || spectrum == nullptr || bins <= 0)
        return;

    replaceInSum (sum, record, spectrum, bins, floorOfSums, decayBelowFloor);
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
