// What the user's presets cost a start, under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/LoudnessPresetStartBench
//
// Each benchmark starts once with the factory settings (the settings file as a start writes it
// when the user has no presets of their own) and once with this many presets of the user's own
// added to that file, in turns, so that both see the same load, and reports the ratio. The
// presets are as the preset manager's Save writes them (every parameter), each with a range, a
// look and a switch of its own, so that no two are alike and none is the state a start has.
//
// BM_StartWithPresets: a start in this process, as the standalone program and a plug-in
// instance make it: the processor (its engine reads the settings file, merges the preset lists,
// applies the default and finds the current preset), then its editor (the preset and theme
// combo boxes, the preset browser); and the exit: the editor and the processor destroyed, the
// engine saving the settings as it goes. A user's many presets are parsed on a thread of their
// own while the start goes on, and matched and shown when they arrive: the start is measured in
// wall time (what the user waits for), and the lists' arrival besides. Milliseconds, medians
// over the iterations:
//   factoryMs, presetsMs          the start: processor and editor made (wall time)
//   factoryCpuMs, presetsCpuMs    the same in the main thread's CPU time
//   presetsListedMs               from the start until the lists are in, wanted as the
//                                 editor is made (wall time; the combo boxes fill and the
//                                 current preset shows then)
//   factoryExitMs, presetsExitMs  the exit: editor and processor destroyed, settings saved (wall)
//   xFactory                      presetsMs over factoryMs: what the presets cost a start
//   xFactoryCpu                   the same in the main thread's CPU time
//   xFactoryWithExit              the same with the exit counted on both sides (wall)
//
// BM_HostStartWithPresets: the same start as a plug-in instance makes it in a host. JUCE's VST3
// wrapper asks the new processor for its number of programs and the current one before anything
// else (the program parameter it shows the host): the names come from the names file a start
// before kept (as every start after the first finds it), and the current program follows when
// the list is in.
//
// BM_HostStartWithChangedPresets: that start with the names file gone, as the first start finds
// it after the presets were changed by something that keeps no names (a hand edit, an older
// version; a save of this program keeps them): the host's questions wait for the list.
//
// BM_ProgramStartAndSave: the standalone program started with --savePreset (it makes its
// window, processor and editor, writes the state file and quits), medians of the wall time and
// of the program's CPU time (all its threads), and their ratios xFactory (wall) and
// xFactoryCpu. KORVO_BENCH_BASELINE_PROGRAM=<another build's program> runs that program too, in
// the same turns and in homes of its own, with its figures as baseline*.
//
// fileMB: the size of the settings file with the presets.

#include "KorvoEditorBench.h"
#include "editor/LoudnessPresetManager.h"
#include "library/LoudnessGlobals.h"
#include "library/LoudnessLibrary.h"
#include "params/PluginParamTables.h"
#include "params/PluginParams.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginSettingsFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace
{
    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    [[noreturn]] void fail (const juce::String& what)
    {
        std::fprintf (stderr, "%s\n", what.toRawUTF8());
        std::exit (1);
    }

    /** A copy of a settings file (none: an empty one) with count presets of the user's own after
        those it holds. */
    void writeWithPresets (const juce::File& factory, const juce::File& target, int count)
    {
        target.getParentDirectory().createDirectory();
        target.deleteFile();
        if (factory.existsAsFile())
            factory.copyFileTo (target);
        if (count == 0)
            return;

        PluginSettingsFile settings (target);
        if (const auto problem = settings.reload(); problem.isNotEmpty())
            fail ("the factory settings do not read: " + problem);
        LoudnessLibrary library;
        library.load (&settings);

        auto entries = library.getPresetEntries();
        PluginParams params;
        for (int i = 0; i < count; ++i)
        {
            params.resetParams (true, true, 1);
            params.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -60.0f - 0.1f * (float) i, 1);
            params.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 1.0f + 0.01f * (float) (i % 100), 1);
            params.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, i % 2 == 0, 1);
            juce::var entry (new juce::DynamicObject());
            entry.getDynamicObject()->setProperty ("name", "User preset " + juce::String (i + 1));
            entry.getDynamicObject()->setProperty ("user", true);
            LoudnessPresetManager::writeCurrentParameters (entry, params, false);
            entries.add (entry);
        }
        library.setPresets (entries);

        if (const auto problem = library.save (&settings); problem.isNotEmpty() || ! settings.save())
            fail ("the settings with " + juce::String (count) + " presets were not written: " + problem);
    }

    /** Puts a copy of a settings file in place, or removes the one there when there is none. */
    void putInPlace (const juce::File& settings, const juce::File& target)
    {
        target.getParentDirectory().createDirectory();
        if (settings.existsAsFile())
            settings.copyFileTo (target);
        else
            target.deleteFile();
    }

    //==============================================================================
    struct StartTimes
    {
        double startMs = 0.0, startCpuMs = 0.0, listedMs = 0.0, exitMs = 0.0;
    };

    double msSince (std::chrono::steady_clock::time_point begin)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
    }

    /** One start and exit in this process, with that settings file in the program's place;
        asHost: with the questions a host's VST3 wrapper asks the processor as soon as it is
        made (the number of programs, the current one). */
    StartTimes startOnce (const juce::File& settings, bool asHost = false, bool namesKept = true)
    {
        putInPlace (settings, PluginGlobals::getSettingsFile());
        if (! namesKept)
            PluginGlobals::getSettingsFile().getSiblingFile (LoudnessGlobals::PRESET_NAMES_FILE_NAME).deleteFile();

        StartTimes times;
        auto begin = std::chrono::steady_clock::now();
        const auto cpuBegin = korvoThreadCpuMs();
        auto processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
        if (asHost)
        {
            benchmark::DoNotOptimize (processor->getNumPrograms());
            benchmark::DoNotOptimize (processor->getCurrentProgram());
        }
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        times.startMs = msSince (begin);
        times.startCpuMs = korvoThreadCpuMs() - cpuBegin;
        benchmark::DoNotOptimize (editor.get());

        // The lists' arrival, as the message loop tells the editor of it. With the names kept,
        // the list is parsed once the editor's choices are on screen: wanted here, as the
        // editor's first refresh on screen does (the editor stays off screen, as for the
        // factory start).
        auto& library = processor->getLoudness().library;
        library.wantLists();
        while (! library.listsReady())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        times.listedMs = msSince (begin);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        begin = std::chrono::steady_clock::now();
        editor.reset();
        processor.reset();
        times.exitMs = msSince (begin);
        return times;
    }

    /** The settings files of this process's starts: as a start with none writes it, and with
        count presets added. */
    juce::File inProcessSettings (int count)
    {
        static std::map<int, juce::File> made;
        if (const auto found = made.find (count); found != made.end())
            return found->second;

        // The factory settings: what a start without settings leaves (a start that changes
        // nothing may leave none).
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto factory = folder.getChildFile ("factory.settings");
        if (made.empty())
        {
            startOnce (juce::File());
            putInPlace (PluginGlobals::getSettingsFile(), factory);
        }
        const auto file = folder.getChildFile ("presets-" + juce::String (count) + ".settings");
        writeWithPresets (factory, file, count);
        return made[count] = file;
    }
} // namespace

static void startWithPresets (benchmark::State& state, bool asHost, bool namesKept = true)
{
    const auto factory = inProcessSettings (0);
    const auto presets = inProcessSettings ((int) state.range (0));

    // Once each before measuring: the first start of a process makes what every later one reuses.
    startOnce (factory, asHost);
    startOnce (presets, asHost, namesKept);

    std::vector<double> factoryStart, factoryCpu, factoryExit, presetsStart, presetsCpu, presetsListed, presetsExit,
        ratio, ratioCpu, ratioWithExit;
    for (auto _ : state)
    {
        const auto a = startOnce (factory, asHost);
        const auto b = startOnce (presets, asHost, namesKept);
        factoryStart.push_back (a.startMs);
        factoryCpu.push_back (a.startCpuMs);
        factoryExit.push_back (a.exitMs);
        presetsStart.push_back (b.startMs);
        presetsCpu.push_back (b.startCpuMs);
        presetsListed.push_back (b.listedMs);
        presetsExit.push_back (b.exitMs);
        ratio.push_back (b.startMs / std::max (a.startMs, 1.0e-6));
        ratioCpu.push_back (b.startCpuMs / std::max (a.startCpuMs, 1.0e-6));
        ratioWithExit.push_back ((b.startMs + b.exitMs) / std::max (a.startMs + a.exitMs, 1.0e-6));
        state.SetIterationTime ((b.startMs + b.exitMs) * 1.0e-3);
    }

    state.counters["factoryMs"] = median (factoryStart);
    state.counters["factoryCpuMs"] = median (factoryCpu);
    state.counters["factoryExitMs"] = median (factoryExit);
    state.counters["presetsMs"] = median (presetsStart);
    state.counters["presetsCpuMs"] = median (presetsCpu);
    state.counters["presetsListedMs"] = median (presetsListed);
    state.counters["presetsExitMs"] = median (presetsExit);
    state.counters["xFactory"] = median (ratio);
    state.counters["xFactoryCpu"] = median (ratioCpu);
    state.counters["xFactoryWithExit"] = median (ratioWithExit);
    state.counters["fileMB"] = (double) presets.getSize() / (1024.0 * 1024.0);
}

static void BM_StartWithPresets (benchmark::State& state) { startWithPresets (state, false); }
BENCHMARK (BM_StartWithPresets)->Arg (100)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

static void BM_HostStartWithPresets (benchmark::State& state) { startWithPresets (state, true); }
BENCHMARK (BM_HostStartWithPresets)->Arg (100)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

static void BM_HostStartWithChangedPresets (benchmark::State& state) { startWithPresets (state, true, false); }
BENCHMARK (BM_HostStartWithChangedPresets)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

//==============================================================================
#ifdef KORVO_STANDALONE_PROGRAM
namespace
{
    struct ProgramRun
    {
        double wallMs = -1.0, cpuMs = -1.0;
    };

    double childrenCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec * 1.0e-3; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    }

    /** One start-and-save run of the program with home as its home folder. */
    ProgramRun runProgram (const juce::String& program, const juce::File& home)
    {
        const auto ownHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const juce::ScopeGuard restoreHome { [ownHome] { setenv ("HOME", ownHome.toRawUTF8(), 1); } };

        const auto cpuBefore = childrenCpuMs();
        const auto start = std::chrono::steady_clock::now();
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { program, "--savePreset=" + home.getChildFile ("state.preset").getFullPathName() }, 0))
            return {};
        child.waitForProcessToFinish (-1);
        ProgramRun run;
        run.wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        run.cpuMs = childrenCpuMs() - cpuBefore;
        return child.getExitCode() == 0 ? run : ProgramRun {};
    }

    /** Where the program keeps its settings under a home folder: its product's folder in the
        user's configuration folder, named as the program is. */
    juce::File programSettingsIn (const juce::File& home)
    {
        const auto product = juce::File (KORVO_STANDALONE_PROGRAM).getFileName();
        return home.getChildFile (".config").getChildFile (product).getChildFile (product + ".global.settings");
    }
} // namespace

static void BM_ProgramStartAndSave (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("program-" + juce::String (count));
    const auto factoryHome = folder.getChildFile ("factory");
    factoryHome.createDirectory();

    // The factory settings as the program leaves them in a home of its own (a start that
    // changes nothing may leave none), then the same with the presets.
    if (runProgram (KORVO_STANDALONE_PROGRAM, factoryHome).wallMs < 0.0)
        return state.SkipWithError ("the program's start-and-save run failed");
    if (factoryHome.getChildFile (".config").findChildFiles (juce::File::findFiles, true, "*.global.settings").size()
        > (programSettingsIn (factoryHome).existsAsFile() ? 1 : 0))
        return state.SkipWithError ("the program keeps its settings elsewhere");
    const auto factoryCopy = folder.getChildFile ("factory.settings"), presetsCopy = folder.getChildFile ("presets.settings");
    putInPlace (programSettingsIn (factoryHome), factoryCopy);
    writeWithPresets (factoryCopy, presetsCopy, count);

    const auto baseline = juce::SystemStats::getEnvironmentVariable ("KORVO_BENCH_BASELINE_PROGRAM", {});
    std::vector<juce::String> programs { KORVO_STANDALONE_PROGRAM };
    if (baseline.isNotEmpty())
        programs.push_back (baseline);

    // Each program in homes of its own: another build's names file may be of another digest,
    // and two programs taking turns in one home would each find the other's stale.
    const auto homesOf = [&] (size_t p)
    {
        const auto programFolder = p == 0 ? folder : folder.getChildFile ("baseline");
        return std::make_pair (programFolder.getChildFile ("factory"), programFolder.getChildFile ("presets"));
    };

    // Per program: wall and CPU of the factory and the presets runs, and their ratios.
    struct Figures
    {
        std::vector<double> factoryWall, factoryCpu, presetsWall, presetsCpu, ratioWall, ratioCpu;
    };
    std::vector<Figures> figures (programs.size());

    for (auto _ : state)
    {
        for (size_t p = 0; p < programs.size(); ++p)
        {
            // Each run finds the settings as they were: an exit may have saved them.
            const auto [factoryHomeOfProgram, presetsHomeOfProgram] = homesOf (p);
            putInPlace (factoryCopy, programSettingsIn (factoryHomeOfProgram));
            putInPlace (presetsCopy, programSettingsIn (presetsHomeOfProgram));
            const auto a = runProgram (programs[p], factoryHomeOfProgram);
            const auto b = runProgram (programs[p], presetsHomeOfProgram);
            if (a.wallMs < 0.0 || b.wallMs < 0.0)
                return state.SkipWithError ("a start-and-save run failed");

            auto& f = figures[p];
            f.factoryWall.push_back (a.wallMs);
            f.factoryCpu.push_back (a.cpuMs);
            f.presetsWall.push_back (b.wallMs);
            f.presetsCpu.push_back (b.cpuMs);
            f.ratioWall.push_back (b.wallMs / std::max (a.wallMs, 1.0e-6));
            f.ratioCpu.push_back (b.cpuMs / std::max (a.cpuMs, 1.0e-6));
            if (p == 0)
                state.SetIterationTime (b.wallMs * 1.0e-3);
        }
    }

    for (size_t p = 0; p < programs.size(); ++p)
    {
        const juce::String prefix = p == 0 ? "" : "baseline_";
        const auto& f = figures[p];
        state.counters[(prefix + "factoryMs").toStdString()] = median (f.factoryWall);
        state.counters[(prefix + "factoryCpuMs").toStdString()] = median (f.factoryCpu);
        state.counters[(prefix + "presetsMs").toStdString()] = median (f.presetsWall);
        state.counters[(prefix + "presetsCpuMs").toStdString()] = median (f.presetsCpu);
        state.counters[(prefix + "xFactory").toStdString()] = median (f.ratioWall);
        state.counters[(prefix + "xFactoryCpu").toStdString()] = median (f.ratioCpu);
    }
    state.counters["fileMB"] = (double) presetsCopy.getSize() / (1024.0 * 1024.0);
    state.counters["load_average"] = juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue();
}
BENCHMARK (BM_ProgramStartAndSave)->Arg (100)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (9);
#endif

int main (int argc, char** argv)
{
    // Every block from the heap, and kept there once freed: glibc maps large blocks (the
    // settings file's bytes and texts) on their own and hands them, and the heap's free top, back
    // to the system when they are freed, so that each start in this process would pay the page
    // faults of fresh memory, which a virtual machine prices by its load. BM_StartWithPresets then measures the start's own work;
    // BM_ProgramStartAndSave, a new process each time, pays for its fresh memory as a start does.
    mallopt (M_MMAP_MAX, 0);
    mallopt (M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    return korvoEditorBenchmarkMain (argc, argv);
}
