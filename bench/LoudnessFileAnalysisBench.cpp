// Whole-file analysis end to end, beside Debian's sox and ffmpeg on the same files in the same run.
//
// Generated stereo 48 kHz 16-bit WAV files of 1, 10 and 30 minutes. Each run is a process of its
// own, timed from its start to its end, with its peak memory (the largest resident set):
// - "product cold": LoudnessFileAnalysisChild (beside this program) in test mode, which builds the
//   product's processor and loads the file through it (read, analysis with every worker, spectrum
//   complete), in a fresh home without saved FFT plans, so that the transform size is measured as
//   on a first run. It is a program of its own, linked as the product is (without this harness's
//   libraries), so that its start costs what the product's does;
// - "product warm": the same in a home that holds the plans of an earlier run;
// - "sox": `sox <file> -n spectrogram` at DFT 1024 (its largest power of two), the yardstick of
//   both transform sizes;
// - "ffmpeg": `ffmpeg -i <file> -lavfi showspectrumpic` at the same transform size.
// sox and ffmpeg are skipped with a message when they are not installed.
//
// MP3: the 30-minute file encoded by lame (192 kbit/s, once, kept in the bench's folder), loaded
// by the product ("product-mp3", warm: its MP3 decoded in ranges on every core) beside the same
// load decoding the MP3 in order on one thread ("product-mp3-order", the road MP3 files took
// before), and beside sox: `sox <mp3> -n spectrogram` and sox's bare decode `sox <mp3> -n`. sox
// needs its MP3 format (libsox-fmt-mp3); KORVO_SOX names another sox program to run.
//
// The product's wall time runs from its process's start to the complete spectrum ("exit s" is the
// process's whole life); sox's and ffmpeg's to their end. The product's runs also report the start
// (from the spawn to main: the dynamic loader and static initialisation, "start s"), the load alone
// (the drop: from loadAudioFiles until the spectrum is complete, "load s") and its two phases
// (samples read and spectrum analysed). "xRealTime" is seconds of audio per second of wall time.
// The table at the end gives the medians of the repetitions and the product's ratios to sox and
// ffmpeg.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int channels = 2;
    constexpr int repetitions = 3;

    struct Size
    {
        int fft;
        int index;   // the FFT window size parameter: 128 << index
    };
    constexpr Size sizes[] = { { 1024, 3 }, { 8192, 6 } };
    constexpr int minutesOfFiles[] = { 1, 10, 30 };

    /** A 16-bit stereo WAV of noise and tones, written as raw bytes (quick even for 30 minutes). */
    bool writeTestWav (const juce::File& file, int minutes)
    {
        const auto frames = (uint32_t) sampleRate * 60u * (uint32_t) minutes;
        const auto dataBytes = frames * (uint32_t) channels * 2u;
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;
        out.setPosition (0);
        out.truncate();

        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        uint32_t random = 12345;
        std::vector<int16_t> chunk;
        chunk.reserve (1 << 16);
        double phase[channels] = {};
        const double step[channels] = { 6.283185307179586 * 440.0 / sampleRate, 6.283185307179586 * 3111.0 / sampleRate };
        for (uint32_t i = 0; i < frames; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                random = random * 1664525u + 1013904223u;
                const auto noise = (double) (int32_t) random / 2147483648.0;
                phase[c] += step[c];
                chunk.push_back ((int16_t) (8000.0 * std::sin (phase[c]) + 3000.0 * noise));
            }
            if (chunk.size() == chunk.capacity() || i + 1 == frames)
            {
                if (! out.write (chunk.data(), chunk.size() * sizeof (int16_t)))
                    return false;
                chunk.clear();
            }
        }
        out.flush();
        return out.getStatus().wasOk();
    }

    struct RunResult
    {
        bool ok = false;
        std::chrono::steady_clock::time_point start;
        double wallSeconds = 0.0;
        double peakMegabytes = 0.0;
    };

    /** Runs a program to its end with the given HOME (none: this process's), its output to
        /dev/null; the wall time and peak resident memory of that process. */
    RunResult runProcess (const std::vector<std::string>& command, const std::string& home = {})
    {
        std::vector<char*> argv;
        for (const auto& part : command)
            argv.push_back (const_cast<char*> (part.c_str()));
        argv.push_back (nullptr);

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (home.empty() || (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0))
                environment.emplace_back (*e);
        if (! home.empty())
            environment.push_back ("HOME=" + home);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        RunResult result;
        const auto start = result.start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
            return result;

        int status = 0;
        rusage usage {};
        if (wait4 (pid, &status, 0, &usage) != pid)
            return result;
        result.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        result.peakMegabytes = (double) usage.ru_maxrss / 1024.0;
        result.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        return result;
    }

    bool isInstalled (const char* program)
    {
        return runProcess ({ "sh", "-c", std::string ("command -v ") + program }).ok;
    }

    /** The product's own timings of its last run, written by the child: the load and its two
        phases, when the spectrum was complete (steady clock, seconds), and before the load,
        building the processor and the host's prepare (setting the transform size, prepareToPlay). */
    struct ProductTimes
    {
        double loadSeconds = 0.0, readSeconds = 0.0, analysisSeconds = 0.0, completeAt = 0.0, buildSeconds = 0.0, prepareSeconds = 0.0,
               buildFaults = 0.0, prepareFaults = 0.0, mainAt = 0.0;
    };

    double steadySeconds (std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration<double> (t.time_since_epoch()).count();
    }

    ProductTimes readTimes (const juce::File& file)
    {
        ProductTimes times;
        const auto parts = juce::StringArray::fromTokens (file.loadFileAsString(), false);
        if (parts.size() >= 9)
            times = { parts[0].getDoubleValue(), parts[1].getDoubleValue(), parts[2].getDoubleValue(), parts[3].getDoubleValue(),
                      parts[4].getDoubleValue(), parts[5].getDoubleValue(), parts[6].getDoubleValue(), parts[7].getDoubleValue(),
                      parts[8].getDoubleValue() };
        return times;
    }

    struct Figures
    {
        std::vector<double> wall, peak, exit, start, load, read, analysis, build, prepare;
    };
    std::map<std::string, Figures> figures;   // by "<tool> <minutes> <fft>"

    std::string key (const std::string& tool, int minutes, int fft)
    {
        return tool + " " + std::to_string (minutes) + " " + std::to_string (fft);
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    juce::File folder;
    std::string child;

    juce::File wavFor (int minutes) { return folder.getChildFile ("stereo-48k-16bit-" + juce::String (minutes) + "min.wav"); }

    /** For the product, the time is the time to the complete spectrum ("process start to
        spectrum complete"); its process may run on a little after that (to save a plan being
        measured, and to free its memory), which "exit s" shows. For sox and ffmpeg the result is
        complete when they end. */
    void report (benchmark::State& state, const std::string& name, int minutes, const RunResult& run, const ProductTimes* times)
    {
        if (! run.ok)
        {
            state.SkipWithError ("the run failed");
            return;
        }
        const auto seconds = times != nullptr ? times->completeAt - steadySeconds (run.start) : run.wallSeconds;
        state.SetIterationTime (seconds);
        auto& f = figures[name];
        f.wall.push_back (seconds);
        f.peak.push_back (run.peakMegabytes);
        f.exit.push_back (run.wallSeconds);
        state.counters["xRealTime"] = 60.0 * minutes / seconds;
        state.counters["peakMB"] = run.peakMegabytes;
        if (times != nullptr)
        {
            f.start.push_back (times->mainAt - steadySeconds (run.start));
            f.load.push_back (times->loadSeconds);
            f.read.push_back (times->readSeconds);
            f.analysis.push_back (times->analysisSeconds);
            f.build.push_back (times->buildSeconds);
            f.prepare.push_back (times->prepareSeconds);
            state.counters["exit s"] = run.wallSeconds;
            state.counters["start s"] = times->mainAt - steadySeconds (run.start);
            state.counters["load s"] = times->loadSeconds;
            state.counters["read s"] = times->readSeconds;
            state.counters["analysis s"] = times->analysisSeconds;
            state.counters["build s"] = times->buildSeconds;
            state.counters["prepare s"] = times->prepareSeconds;
            state.counters["build faults"] = times->buildFaults;
            state.counters["prepare faults"] = times->prepareFaults;
        }
    }

    juce::File mp3For (int minutes) { return folder.getChildFile ("stereo-48k-192k-" + juce::String (minutes) + "min.mp3"); }

    std::string sox = "sox";

    void runProduct (benchmark::State& state, int minutes, Size size, bool warm, const char* tool = nullptr, bool mp3InOrder = false)
    {
        const auto name = key (tool != nullptr ? tool : warm ? "product-warm" : "product-cold", minutes, size.fft);
        const auto timesFile = folder.getChildFile ("times.txt");
        std::vector<std::string> command { child, (tool != nullptr ? mp3For (minutes) : wavFor (minutes)).getFullPathName().toStdString(),
                                           std::to_string (size.index), timesFile.getFullPathName().toStdString(), "--test" };
        if (mp3InOrder)
            command.push_back ("--mp3-in-order");

        // Warm runs share a home that an unmeasured run has filled with the saved plans.
        const auto warmHome = folder.getChildFile ("home-warm-" + juce::String (size.fft));
        if (warm && ! warmHome.isDirectory())
        {
            warmHome.createDirectory();
            runProcess (command, warmHome.getFullPathName().toStdString());
        }

        for (auto _ : state)
        {
            const auto home = warm ? warmHome : folder.getChildFile ("home-cold");
            if (! warm)
            {
                home.deleteRecursively();
                home.createDirectory();
            }
            const auto run = runProcess (command, home.getFullPathName().toStdString());
            const auto times = readTimes (timesFile);
            report (state, name, minutes, run, &times);
        }
    }

    void runSox (benchmark::State& state, int minutes)
    {
        // sox's DFT size is 2 x (Y size - 1), at most 2398: it runs at DFT 1024, the yardstick of
        // both transform sizes.
        const std::vector<std::string> command { sox, wavFor (minutes).getFullPathName().toStdString(), "-n", "spectrogram", "-y",
                                                 "513", "-o", folder.getChildFile ("sox.png").getFullPathName().toStdString() };
        for (auto _ : state)
            report (state, key ("sox", minutes, 1024), minutes, runProcess (command), nullptr);
    }

    /** sox on the MP3: its spectrogram as above, or its bare decode. */
    void runSoxMp3 (benchmark::State& state, int minutes, bool spectrogram)
    {
        std::vector<std::string> command { sox, mp3For (minutes).getFullPathName().toStdString(), "-n" };
        if (spectrogram)
            for (const auto* part : { "spectrogram", "-y", "513", "-o" })
                command.push_back (part);
        if (spectrogram)
            command.push_back (folder.getChildFile ("sox.png").getFullPathName().toStdString());
        for (auto _ : state)
            report (state, key (spectrogram ? "sox-mp3" : "sox-mp3-decode", minutes, 1024), minutes, runProcess (command), nullptr);
    }

    void runFfmpeg (benchmark::State& state, int minutes, Size size)
    {
        // showspectrumpic's transform spans twice the picture's height (vertical orientation).
        const std::vector<std::string> command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                                 wavFor (minutes).getFullPathName().toStdString(), "-lavfi",
                                                 "showspectrumpic=s=800x" + std::to_string (size.fft / 2) + ":legend=0",
                                                 folder.getChildFile ("ffmpeg.png").getFullPathName().toStdString() };
        for (auto _ : state)
            report (state, key ("ffmpeg", minutes, size.fft), minutes, runProcess (command), nullptr);
    }

} // namespace

int main (int argc, char** argv)
{
    child = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("LoudnessFileAnalysisChild")
                .getFullPathName()
                .toStdString();
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvo-file-analysis-bench");
    folder.createDirectory();
    for (const auto minutes : minutesOfFiles)
    {
        const auto file = wavFor (minutes);
        if (file.getSize() != 44 + (juce::int64) sampleRate * 60 * minutes * channels * 2 && ! writeTestWav (file, minutes))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    if (const auto* other = std::getenv ("KORVO_SOX"); other != nullptr && *other != 0)
        sox = other;
    const auto haveSox = isInstalled (sox.c_str());
    constexpr int mp3Minutes = 30;
    auto haveMp3 = mp3For (mp3Minutes).existsAsFile();
    if (! haveMp3 && isInstalled ("lame"))
    {
        const auto partial = mp3For (mp3Minutes).getSiblingFile ("partial.mp3");
        haveMp3 = runProcess ({ "lame", "--quiet", "-b", "192", wavFor (mp3Minutes).getFullPathName().toStdString(),
                                partial.getFullPathName().toStdString() }).ok
               && partial.moveFileTo (mp3For (mp3Minutes));
    }
    if (! haveMp3)
        std::printf ("lame is not installed: the MP3 runs are skipped (apt-get install lame)\n");
    const auto soxReadsMp3 = haveSox && haveMp3 && runProcess ({ sox, mp3For (mp3Minutes).getFullPathName().toStdString(), "-n", "trim", "0", "0.1" }).ok;
    const auto haveFfmpeg = isInstalled ("ffmpeg");
    if (! haveSox)
        std::printf ("sox is not installed: its runs are skipped (apt-get install sox)\n");
    if (! haveFfmpeg)
        std::printf ("ffmpeg is not installed: its runs are skipped (apt-get install ffmpeg)\n");

    const auto add = [] (const std::string& name, auto body)
    {
        benchmark::RegisterBenchmark (name.c_str(), body)
            ->Unit (benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations (1)
            ->Repetitions (repetitions)
            ->ReportAggregatesOnly (false);
    };

    for (const auto minutes : minutesOfFiles)
        for (const auto size : sizes)
        {
            const auto suffix = "/" + std::to_string (minutes) + "min/fft" + std::to_string (size.fft);
            add ("ProductCold" + suffix, [=] (benchmark::State& s) { runProduct (s, minutes, size, false); });
            add ("ProductWarm" + suffix, [=] (benchmark::State& s) { runProduct (s, minutes, size, true); });
            if (haveSox && size.fft == sizes[0].fft)
                add ("Sox/" + std::to_string (minutes) + "min/dft1024", [=] (benchmark::State& s) { runSox (s, minutes); });
            if (haveFfmpeg)
                add ("Ffmpeg" + suffix, [=] (benchmark::State& s) { runFfmpeg (s, minutes, size); });
        }

    if (haveMp3)
    {
        const auto suffix = "/" + std::to_string (mp3Minutes) + "min/fft" + std::to_string (sizes[0].fft);
        add ("ProductMp3" + suffix, [=] (benchmark::State& s) { runProduct (s, mp3Minutes, sizes[0], true, "product-mp3"); });
        add ("ProductMp3InOrder" + suffix, [=] (benchmark::State& s) { runProduct (s, mp3Minutes, sizes[0], true, "product-mp3-order", true); });
        if (soxReadsMp3)
        {
            add ("SoxMp3/" + std::to_string (mp3Minutes) + "min/dft1024", [=] (benchmark::State& s) { runSoxMp3 (s, mp3Minutes, true); });
            add ("SoxMp3Decode/" + std::to_string (mp3Minutes) + "min", [=] (benchmark::State& s) { runSoxMp3 (s, mp3Minutes, false); });
        }
        else if (haveSox)
            std::printf ("sox reads no MP3 files: its MP3 runs are skipped (apt-get install libsox-fmt-mp3)\n");
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The table: medians of the repetitions, audio seconds per wall second, and the ratios.
    std::printf ("\n%-5s %-5s %-13s %9s %10s %8s %7s %7s %7s %7s %9s %7s %9s\n", "min", "fft", "run", "wall s", "audio s/s", "peak MB",
                 "exit s", "start s", "load s", "read s", "analyse s", "build s", "prepare s");
    for (const auto minutes : minutesOfFiles)
        for (const auto size : sizes)
        {
            std::map<std::string, double> rate;
            for (const auto* tool : { "product-cold", "product-warm", "sox", "ffmpeg" })
            {
                const auto it = figures.find (key (tool, minutes, std::strcmp (tool, "sox") == 0 ? 1024 : size.fft));
                if (it == figures.end() || it->second.wall.empty())
                    continue;
                const auto& f = it->second;
                const auto wall = median (f.wall);
                rate[tool] = 60.0 * minutes / wall;
                std::printf ("%-5d %-5d %-13s %9.3f %10.0f %8.0f %7.3f", minutes, size.fft, tool, wall, rate[tool], median (f.peak),
                             median (f.exit));
                if (! f.load.empty())
                    std::printf (" %7.3f %7.3f %7.3f %9.3f %7.3f %9.3f", median (f.start), median (f.load), median (f.read),
                                 median (f.analysis), median (f.build), median (f.prepare));
                std::printf ("\n");
            }
            for (const auto* base : { "sox", "ffmpeg" })
                if (rate.count (base) != 0)
                    std::printf ("%-5d %-5d ratio to %-6s cold %.2f  warm %.2f\n", minutes, size.fft, base,
                                 rate["product-cold"] / rate[base], rate["product-warm"] / rate[base]);
        }

    // The MP3 file: the product decoding in ranges and in order, against sox.
    std::map<std::string, double> mp3Rate;
    for (const auto* tool : { "product-mp3", "product-mp3-order", "sox-mp3", "sox-mp3-decode" })
    {
        const auto it = figures.find (key (tool, mp3Minutes, 1024));
        if (it == figures.end() || it->second.wall.empty())
            continue;
        const auto& f = it->second;
        mp3Rate[tool] = 60.0 * mp3Minutes / median (f.wall);
        std::printf ("%-5d %-5d %-17s %9.3f %10.0f %8.0f %7.3f", mp3Minutes, 1024, tool, median (f.wall), mp3Rate[tool], median (f.peak),
                     median (f.exit));
        if (! f.load.empty())
            std::printf (" %7.3f %7.3f %7.3f %9.3f", median (f.start), median (f.load), median (f.read), median (f.analysis));
        std::printf ("\n");
    }
    for (const auto* base : { "product-mp3-order", "sox-mp3", "sox-mp3-decode" })
        if (mp3Rate.count (base) != 0 && mp3Rate.count ("product-mp3") != 0)
            std::printf ("%-5d MP3 in ranges: %.2f x the audio seconds per wall second of %s\n", mp3Minutes, mp3Rate["product-mp3"] / mp3Rate[base], base);
    return 0;
}
