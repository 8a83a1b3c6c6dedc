// The live analysis against the cost of its own FFTs, and the audio thread while a history first
// fills. Stereo (or 8 channels), 48 kHz, host blocks of 512 samples, default parameters unless a
// case says otherwise.
//
// BM_AnalysisAgainstBareFft: each iteration runs one block step and releases every queued window
// into the history (windowing, transforms, magnitudes, sums, expiry, peaks). Beside it, in the
// same iteration, bare single-precision FFTW transforms of the same size run once for every
// transform the release ran, on a ready input. Not every frame (a window whose spectrum reaches
// the history) needs a transform: a silent one (a switched-off sidechain) needs none, and the
// output row's takes the source row's spectrum while the output passes the input unchanged (an
// output gain of 0 dB, the default). The double-precision reference runs after the timed loop.
// Counters:
//   perBareFloatFft  the headline: analysis time / time of the bare transforms of the transforms
//                    the release ran, planned as the engine plans them: what the analysis costs
//                    beyond its own transforms (the median over chunks of 64 transforms, robust to
//                    a noisy neighbour; perBareFloatFftOfTotals is the same as the ratio of the
//                    whole run's totals)
//   perBareFloatFftOfFrames  analysis time / time of bare transforms of every frame the analysis
//                    handled, the shared and silent ones included: at the defaults (the sidechain
//                    off, the output unscaled) a third of the headline, as three frames take one
//                    transform
//   perBareFft       analysis time / time of bare double-precision transforms of every frame,
//                    planned by estimate: what the engine ran before, when it transformed them all
//   stepPerBareFloatFft  the block step's part of perBareFloatFft (queues, delayed output,
//                    windows into the rings), timed on its own after the loop: at small sizes it
//                    weighs most, as a hop of 1440 samples brings few, short transforms per block
//   xRealTime        seconds of audio analysed per second of work
//   framesPerSecond, transformsPerSecond  frames handled and transforms run per second of audio
// Set KORVO_BENCH_FFT_PLANS to a file to compare builds with the same transform algorithm (see
// usePinnedPlans).
// After the run a table repeats the headline per case beside the per-frame figure and the step's
// share, as medians over the repetitions (--benchmark_repetitions), with the machine's load
// average before and after: the machine may be shared, and its load moves every figure.
//
// BM_AudioThreadWhileHistoryFills: a fresh engine streams until its history has filled once (and
// a little more), releasing frames after every block as the render thread would. Only the block
// step is timed and counted. The level falls 20 dB over the stream, as in a fade-out: no block is
// then louder than the ones before it, so the output-peak tracker keeps (nearly) every block of
// the history and writes its ring, the one buffer of the step as long as the history, from end to
// end. (A level that repeats keeps the tracker at a few entries, and a ring left untouched by the
// preparation would go unnoticed.) The short histories are the baseline of the long ones with the
// same transform and channels. Counters:
//   worstBlockMs, p99BlockMs   the step's worst and 99th-percentile time per host block
//   minorFaults                page faults the audio thread took inside the step (memory it
//                              touched first, or memory the system took back meanwhile)
//   faultsPerBlock, worstBlockFaults  the same per host block, on average and at most
//   majorFaults                faults that had to read from disk (swapped-out memory)
//   budgetMs                   the real time one host block allows
//   prepareMs                  the preparation on the message thread (planning, memory)
#include "engine/Loudness.h"
#include "dsp/PluginFft.h"

#include "KorvoTestHome.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
    constexpr int hostBlock = 512;
    constexpr double sampleRate = 48000.0;

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // Page faults of this thread so far: minor (no disk read) and major.
    std::pair<long, long> faultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return { usage.ru_minflt, usage.ru_majflt };
    }

    int fftSizeIndex (int size)
    {
        int index = 0;
        while ((128 << index) < size)
            ++index;
        return index;
    }

    struct Rig
    {
        Rig (int fftSize, int channelCount, bool sidechain, float historyMinutes = 0.0f)
            : channels (channelCount), input (channelCount, hostBlock), buffer (channelCount, hostBlock)
        {
            engine.setEditorOpen (true);
            engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftSizeIndex (fftSize), 1);
            engine.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, sidechain, 1);
            if (historyMinutes > 0.0f)
            {
                engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, 1);
                engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, historyMinutes, 1);
            }
            const auto start = Clock::now();
            engine.prepareToPlay (hostBlock, channels, channels, sampleRate);
            prepareSeconds = secondsSince (start);

            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < hostBlock; ++s)
                    input.setSample (c, s, 0.5f * std::sin (0.01f * (float) s * (float) (c + 1)) + 0.01f * (float) ((s * 7919 + c) % 13));
        }

        // The host's part: the next block in the buffer, at gain.
        void fillBuffer (float gain = 1.0f)
        {
            buffer.makeCopyOf (input, true);
            if (gain != 1.0f)
                buffer.applyGain (gain);
        }

        void step()
        {
            engine.processBlock (channels, channels, buffer, buffer, buffer, position);
            position += hostBlock;
        }

        // Releases every queued frame into the history, as the render thread does.
        void release()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
        }

        // Transforms the history's release has run so far, and the frames it handled.
        std::pair<int64_t, int64_t> counts()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return { engine.getHistory().getTransformCount(), engine.getHistory().getFrameCount() };
        }

        juce::ScopedJuceInitialiser_GUI juce;
        KorvoTestHome home;   // the engine opens and saves the global settings
        Loudness engine;
        const int channels;
        juce::AudioBuffer<float> input, buffer;
        int64_t position = 0;
        double prepareSeconds = 0.0;
    };

    // A bare out-of-place real transform on a ready input: in single precision and measured, as
    // the engine plans its own now, or in double precision and estimated, as the engine planned
    // them before (the reference of the figures this benchmark was written to improve).
    template <typename Sample>
    struct BareFft
    {
        using Fftw = std::conditional_t<std::is_same_v<Sample, float>, fftwf_plan, fftw_plan>;

        explicit BareFft (int n)
        {
            const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
            if constexpr (std::is_same_v<Sample, float>)
            {
                // The very plan the engine measured (from the planner's memory of this process),
                // so that both sides run the same algorithm: measuring again picks a different one
                // from run to run.
                in = fftwf_alloc_real ((size_t) n);
                out = fftwf_alloc_real ((size_t) n + 2);
                plan = fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (out), FFTW_MEASURE | FFTW_WISDOM_ONLY);
                sameAsEngine = plan != nullptr;
                if (plan == nullptr)
                    plan = fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (out), FFTW_MEASURE);
            }
            else
            {
                in = fftw_alloc_real ((size_t) n);
                out = fftw_alloc_real ((size_t) n + 2);
                plan = fftw_plan_dft_r2c_1d (n, in, reinterpret_cast<fftw_complex*> (out), FFTW_ESTIMATE);
            }
            for (int i = 0; i < n; ++i)
                in[i] = std::sin ((Sample) 0.37 * (Sample) i) * (Sample) 0.5;
        }

        ~BareFft()
        {
            const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
            if constexpr (std::is_same_v<Sample, float>)
            {
                fftwf_destroy_plan (plan);
                fftwf_free (in);
                fftwf_free (out);
            }
            else
            {
                fftw_destroy_plan (plan);
                fftw_free (in);
                fftw_free (out);
            }
        }

        // Seconds for times transforms.
        double run (int times)
        {
            const auto start = Clock::now();
            for (int i = 0; i < times; ++i)
            {
                if constexpr (std::is_same_v<Sample, float>)
                    fftwf_execute (plan);
                else
                    fftw_execute (plan);
                benchmark::DoNotOptimize (out);
            }
            return secondsSince (start);
        }

        Sample* in = nullptr;
        Sample* out = nullptr;
        Fftw plan = nullptr;
        bool sameAsEngine = false;
    };

    // KORVO_BENCH_FFT_PLANS=file: the measured plans are read from file, and a size measured
    // anew is written to it, so that runs of different builds transform with the same algorithm.
    // Which algorithm a measuring picks varies from run to run (and with the layout of a build),
    // and the ratios vary with it. Called before each case's planning: the engine points the
    // planner at its own file when it starts.
    std::string usePinnedPlans()
    {
        const auto* path = std::getenv ("KORVO_BENCH_FFT_PLANS");
        return path != nullptr && *path != 0 ? PluginFft::useWisdomFile (path) : std::string();
    }

    // Analysis and bare times summed over chunks of at least 64 transforms, and the median of
    // the chunks' ratios.
    // Against the bare transforms of the transforms run, and of every frame (the bare time
    // scaled by frames per transform).
    struct Chunks
    {
        void add (double analysis, double bare, int transforms, int frames)
        {
            analysisSeconds += analysis;
            bareSeconds += bare;
            count += transforms;
            frameCount += frames;
            if (count >= 64)
            {
                ratios.push_back (analysisSeconds / std::max (bareSeconds, 1.0e-12));
                frameRatios.push_back (analysisSeconds / std::max (bareSeconds * frameCount / count, 1.0e-12));
                analysisSeconds = bareSeconds = 0.0;
                count = frameCount = 0;
            }
        }

        // The median ratio; the ratio of the totals when too few chunks were run.
        static double median (std::vector<double>& of, double totalRatio)
        {
            if (of.size() < 5)
                return totalRatio;
            const auto middle = of.begin() + (std::ptrdiff_t) (of.size() / 2);
            std::nth_element (of.begin(), middle, of.end());
            return *middle;
        }

        std::vector<double> ratios, frameRatios;
        double analysisSeconds = 0.0, bareSeconds = 0.0;
        int count = 0, frameCount = 0;
    };
} // namespace

static void BM_AnalysisAgainstBareFft (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto size = (int) state.range (0);
    const auto channels = (int) state.range (1);
    const auto sidechain = state.range (2) != 0;

    // The measured plan first: a size the engine has no measured plan of yet starts on its
    // estimated one while the measuring runs in the background, and the figures compare the
    // engine's transforms with the same measured plan.
    if (const auto error = usePinnedPlans(); ! error.empty())
    {
        state.SkipWithError (error.c_str());
        return;
    }
    PluginFft::preparePlan (size);
    Rig rig (size, channels, sidechain);
    BareFft<float> bareFloat (size);
    BareFft<double> bareDouble (size);

    // Warm up: the history fills once, so that every spectrum also expires one.
    for (int i = 0; i < 200; ++i)
    {
        rig.fillBuffer();
        rig.step();
        rig.release();
    }

    double analysisSeconds = 0.0, bareFloatSeconds = 0.0, bareDoubleSeconds = 0.0;
    int64_t transformsRun = 0, framesHandled = 0;

    // The ratios are taken over chunks of at least 64 transforms each and reported as their
    // medians: a neighbour's burst on a shared machine then spoils a chunk or two, not the figure.
    Chunks floatChunks;

    for (auto _ : state)
    {
        rig.fillBuffer();
        const auto before = rig.counts();
        const auto start = Clock::now();
        rig.step();
        rig.release();
        const auto analysis = secondsSince (start);
        const auto after = rig.counts();
        const auto transforms = (int) (after.first - before.first);
        const auto frames = (int) (after.second - before.second);

        const auto bareFloatTime = bareFloat.run (transforms);
        floatChunks.add (analysis, bareFloatTime, transforms, frames);
        bareFloatSeconds += bareFloatTime;
        analysisSeconds += analysis;
        transformsRun += transforms;
        framesHandled += frames;
        state.SetIterationTime (analysis);
    }

    // The double-precision reference runs on its own afterwards: run between the analysis steps,
    // its larger tables pushed the engine's data out of the cache and slowed the analysis itself.
    const auto doubleRuns = (int) std::min<int64_t> (framesHandled, 20000);
    if (doubleRuns > 0)
        bareDoubleSeconds = bareDouble.run (doubleRuns) * (double) framesHandled / (double) doubleRuns;

    // The block step's own share, timed on its own afterwards: a clock read between step and
    // release would have added its cost to every analysis above.
    const auto stepRuns = (int) std::min<int64_t> ((int64_t) state.iterations(), 4000);
    double stepSeconds = 0.0;
    for (int i = 0; i < stepRuns; ++i)
    {
        rig.fillBuffer();
        const auto start = Clock::now();
        rig.step();
        stepSeconds += secondsSince (start);
        rig.release();
    }
    if (stepRuns > 0)
        stepSeconds *= (double) state.iterations() / (double) stepRuns;

    const auto audioSeconds = (double) state.iterations() * hostBlock / sampleRate;
    const auto perTransform = analysisSeconds / std::max (bareFloatSeconds, 1.0e-12);
    const auto framesPerTransform = (double) framesHandled / (double) std::max<int64_t> (transformsRun, 1);
    state.counters["xRealTime"] = audioSeconds / std::max (analysisSeconds, 1.0e-12);
    state.counters["perBareFloatFftOfFrames"] = Chunks::median (floatChunks.frameRatios, perTransform / framesPerTransform);
    state.counters["perBareFloatFft"] = Chunks::median (floatChunks.ratios, perTransform);
    state.counters["perBareFloatFftOfTotals"] = perTransform;
    state.counters["perBareFft"] = analysisSeconds / std::max (bareDoubleSeconds, 1.0e-12);
    state.counters["stepPerBareFloatFft"] = stepSeconds / std::max (bareFloatSeconds, 1.0e-12);
    state.counters["framesPerSecond"] = (double) framesHandled / audioSeconds;
    state.counters["transformsPerSecond"] = (double) transformsRun / audioSeconds;
    state.counters["bareIsEnginePlan"] = bareFloat.sameAsEngine ? 1.0 : 0.0;
}

static void BM_AudioThreadWhileHistoryFills (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto size = (int) state.range (0);
    const auto channels = (int) state.range (1);
    const auto historyMinutes = (float) state.range (2) / 60.0f;

    for (auto _ : state)
    {
        Rig rig (size, channels, false, historyMinutes);

        // The first blocks bring the step's code and stack in; after them nothing new should be touched.
        for (int i = 0; i < 8; ++i)
        {
            rig.fillBuffer();
            rig.step();
            rig.release();
        }

        const auto blocks = (int) std::ceil ((double) state.range (2) * 1.1 * sampleRate / hostBlock);
        std::vector<double> times;
        times.reserve ((size_t) blocks);
        long faults = 0, worstBlockFaults = 0, majorFaults = 0;
        double total = 0.0;

        for (int i = 0; i < blocks; ++i)
        {
            rig.fillBuffer (std::pow (0.1f, (float) i / (float) blocks));
            const auto faultsBefore = faultsOfThisThread();
            const auto start = Clock::now();
            rig.step();
            const auto elapsed = secondsSince (start);
            const auto faultsAfter = faultsOfThisThread();
            const auto blockFaults = faultsAfter.first - faultsBefore.first;
            faults += blockFaults;
            worstBlockFaults = std::max (worstBlockFaults, blockFaults);
            majorFaults += faultsAfter.second - faultsBefore.second;
            times.push_back (elapsed);
            total += elapsed;
            rig.release();
        }

        std::sort (times.begin(), times.end());
        state.SetIterationTime (total);
        state.counters["worstBlockMs"] = times.back() * 1000.0;
        state.counters["p99BlockMs"] = times[(size_t) ((double) (times.size() - 1) * 0.99)] * 1000.0;
        state.counters["minorFaults"] = (double) faults;
        state.counters["faultsPerBlock"] = (double) faults / (double) blocks;
        state.counters["worstBlockFaults"] = (double) worstBlockFaults;
        state.counters["majorFaults"] = (double) majorFaults;
        state.counters["budgetMs"] = hostBlock * 1000.0 / sampleRate;
        state.counters["prepareMs"] = rig.prepareSeconds * 1000.0;
    }
}

// FFT size, channels, sidechain on.
BENCHMARK (BM_AnalysisAgainstBareFft)
    ->Args ({ 2048, 2, 0 })
    ->Args ({ 8192, 2, 0 })
    ->Args ({ 65536, 2, 0 })
    ->Args ({ 8192, 8, 0 })
    ->Args ({ 2048, 2, 1 })
    ->Args ({ 8192, 2, 1 })
    ->Args ({ 65536, 2, 1 })
    ->Args ({ 8192, 8, 1 })
    ->UseManualTime()
    ->MinTime (2.0);

// FFT size, channels, history length in seconds.
BENCHMARK (BM_AudioThreadWhileHistoryFills)
    ->Args ({ 8192, 2, 30 })
    ->Args ({ 8192, 2, 600 })
    ->Args ({ 65536, 2, 10 })
    ->Args ({ 65536, 8, 10 })
    ->Args ({ 65536, 8, 120 })
    ->UseManualTime()
    ->Iterations (1);

namespace
{
    // The console's report, then the headline table of the analysis cases: per case the medians
    // of the figures over its repetitions (or the median the library reported, when it reports
    // aggregates only).
    class HeadlineReporter : public benchmark::ConsoleReporter
    {
    public:
        // Coloured on a terminal only, as the library's own console report.
        HeadlineReporter()
            : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular), loadBefore (loadAverage())
        {
        }

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                const auto& name = run.run_name;
                if (run.error_occurred || name.function_name != "BM_AnalysisAgainstBareFft")
                    continue;
                const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                if (run.run_type != Run::RT_Iteration && ! isMedian)
                    continue;

                auto found = std::find_if (cases.begin(), cases.end(), [&] (const Case& c) { return c.args == name.args; });
                if (found == cases.end())
                    found = cases.insert (cases.end(), Case { name.args, 0, {} });
                if (isMedian)
                    found->figures.clear();
                found->runs = isMedian ? (size_t) run.repetitions : found->runs + 1;
                for (const auto* counter : { "perBareFloatFft", "perBareFloatFftOfFrames", "stepPerBareFloatFft" })
                    if (const auto value = run.counters.find (counter); value != run.counters.end())
                        found->figures[counter].push_back (value->second.value);
            }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            if (cases.empty())
                return;

            auto& out = GetOutputStream();
            const auto loadAfter = loadAverage();
            out << "\nPer transform actually run (medians; load average before " << loadBefore << ", after " << loadAfter
                << ")\n";
            char line[160];
            std::snprintf (line, sizeof (line), "%-22s %8s %13s %10s %6s\n", "size/channels/sidechain", "runs",
                           "per transform", "per frame", "step");
            out << line;
            for (auto& c : cases)
            {
                std::snprintf (line, sizeof (line), "%-22s %8zu %13.3f %10.3f %6.3f\n", c.args.c_str(), c.runs,
                               median (c.figures["perBareFloatFft"]), median (c.figures["perBareFloatFftOfFrames"]),
                               median (c.figures["stepPerBareFloatFft"]));
                out << line;
            }
        }

    private:
        static double median (std::vector<double> values)
        {
            if (values.empty())
                return std::numeric_limits<double>::quiet_NaN();
            std::sort (values.begin(), values.end());
            const auto middle = values.size() / 2;
            return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
        }

        static std::string loadAverage()
        {
            double load[3] {};
            if (getloadavg (load, 3) != 3)
                return "unknown";
            char text[64];
            std::snprintf (text, sizeof (text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
            return text;
        }

        struct Case
        {
            std::string args;
            size_t runs = 0;
            std::map<std::string, std::vector<double>> figures;
        };

        std::string loadBefore;
        std::vector<Case> cases;   // in the order they ran
    };
} // namespace

int main (int argc, char** argv)
{
    // The headline table closes the console report; another format (json, csv) is the library's own.
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (const std::string argument = argv[i]; argument.rfind ("--benchmark_format=", 0) == 0)
            console = argument == "--benchmark_format=console";

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    if (console)
    {
        HeadlineReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
    }
    else
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
