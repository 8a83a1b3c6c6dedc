// Cost of reading and saving the global settings file as it grows with the user's presets:
// settings files holding 100, 1,000 and 10,000 user presets of every parameter (as the preset
// manager's Save writes them: 100 distinct presets, repeated) beside the factory lists, read and
// saved by the settings file's own reader and writer, each beside the bare read of the same
// file's bytes in the same process.
//
// The program refuses a settings file above 24 MB (about 1,300 such presets), and the library
// never stores a list that would make one: the file of 10,000 presets (180 MB) is one the
// program would refuse to read and never writes. It is made here with the library's own texts
// and read with the reader's limit raised, to show that the reader and the writer themselves
// grow with the file's size only.
//
// Counters (times are the thread's CPU time, so that a loaded machine's waits do not count):
//   fileMB       the size of the settings file
//   xBareRead    the CPU time of one read or save over that of the bare read of the file's bytes
//   wallMs       (saves) the wall time of one save, which includes the file system's sync of
//                the new file before it replaces the old one: waiting for the disk, not work
// BM_SettingsReadByJuce is JUCE's own properties file reading the files of 100 and 200 presets,
// for the record: its cost grows with the square of the size.

#include "editor/LoudnessPresetManager.h"
#include "library/LoudnessGlobals.h"
#include "library/LoudnessLibrary.h"
#include "params/PluginParams.h"
#include "io/PluginUntrustedInput.h"
#include "settings/PluginSettingsFile.h"
#include "util/PluginDigest.h"

#include "KorvoTestHome.h"

#include <juce_data_structures/juce_data_structures.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

#include <malloc.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    const juce::File& folder()
    {
        static const KorvoTestHome home;
        return home.getFolder();
    }

    /** A settings file of the library's values with the given number of user presets. */
    juce::File settingsWithPresets (int count)
    {
        static std::map<int, juce::File> made;
        if (const auto found = made.find (count); found != made.end())
            return found->second;

        static const auto distinct = []
        {
            PluginParams params;
            params.resetParams (true, true, 1);
            juce::Array<juce::var> entries;
            for (int i = 0; i < 100; ++i)
            {
                params.setFloat (0, 0.37f * (float) i, 1);
                juce::var entry (new juce::DynamicObject());
                entry.getDynamicObject()->setProperty ("name", "User preset " + juce::String (i));
                entry.getDynamicObject()->setProperty ("user", true);
                LoudnessPresetManager::writeCurrentParameters (entry, params, false);
                entries.add (entry);
            }
            return entries;
        }();

        LoudnessLibrary library;
        library.load (nullptr);

        // The other values as the library stores them (its lists as they come from the factory).
        PluginSettingsFile settings (folder().getChildFile ("presets" + juce::String (count) + ".settings"));
        settings.setValue ("scaleFactor", "100%");
        library.save (&settings);

        // The user's presets as the library stores them. Its save refuses a list that would make
        // the file larger than the reader takes: the text is made here as it makes it.
        auto entries = library.getPresetEntries();
        for (int i = 0; i < count; ++i)
            entries.add (distinct[i % distinct.size()]);
        library.setPresets (entries);
        settings.setValue ("presets", juce::JSON::toString (library.getPresets(), false, 15));

        // Written as the settings file's save writes it; its save refuses a file past the
        // reader's limit (the file of 10,000 presets), which is made all the same.
        const auto text = PluginSettingsFile::write (settings.getAllProperties());
        if (! settings.getFile().replaceWithData (text.data(), text.size()))
            std::abort();
        return made[count] = settings.getFile();
    }

    /** The settings file's reading (PluginSettingsFile::reload) with the size limit raised. */
    bool readSettings (const juce::File& file, juce::StringPairArray& values)
    {
        auto limits = PluginUntrustedInput::SETTINGS_FILE;
        limits.maxBytes = std::max (limits.maxBytes, (size_t) file.getSize() + 1);
        juce::MemoryBlock bytes;
        return PluginUntrustedInput::readFile (file, limits, bytes).isEmpty()
               && PluginUntrustedInput::parseProperties (bytes.getData(), bytes.getSize(), limits, values).isEmpty();
    }

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    void readBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }

    /** The median CPU time of reading the file's bytes into memory. */
    double bareReadSeconds (const juce::File& file)
    {
        std::vector<double> times;
        for (int i = 0; i < 9; ++i)
        {
            const auto start = threadCpuSeconds();
            readBytes (file);
            times.push_back (threadCpuSeconds() - start);
        }
        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    template <typename Step>
    void measure (benchmark::State& state, const juce::File& file, Step&& step, bool reportWallTime = false)
    {
        const auto bare = bareReadSeconds (file);
        double cpu = 0.0, wall = 0.0;
        for (auto _ : state)
        {
            const auto startCpu = threadCpuSeconds();
            const auto start = Clock::now();
            step();
            wall += secondsSince (start);
            cpu += threadCpuSeconds() - startCpu;
        }
        const auto iterations = (double) state.iterations();
        state.counters["fileMB"] = (double) file.getSize() / (1024.0 * 1024.0);
        state.counters["xBareRead"] = cpu / iterations / std::max (bare, 1.0e-9);
        if (reportWallTime)
            state.counters["wallMs"] = 1000.0 * wall / iterations;
        state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());

        if (file.getSize() > (juce::int64) PluginUntrustedInput::SETTINGS_FILE.maxBytes)
            state.SetLabel ("past the reader's 24 MB limit: the program refuses it (measured with the limit raised)");
    }
} // namespace

static void BM_SettingsBareRead (benchmark::State& state)
{
    const auto file = settingsWithPresets ((int) state.range (0));
    measure (state, file, [&] { readBytes (file); });
}
BENCHMARK (BM_SettingsBareRead)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

static void BM_SettingsRead (benchmark::State& state)
{
    const auto file = settingsWithPresets ((int) state.range (0));
    measure (state, file, [&]
    {
        juce::StringPairArray values (false);
        if (! readSettings (file, values))
            state.SkipWithError ("the settings file does not read");
        benchmark::DoNotOptimize (values.size());
    });
}
BENCHMARK (BM_SettingsRead)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

static void BM_SettingsSave (benchmark::State& state)
{
    const auto file = settingsWithPresets ((int) state.range (0));
    PluginSettingsFile settings (file);
    juce::StringPairArray values (false);
    readSettings (file, values);
    settings.getAllProperties() = values;
    // Past the reader's limit the save refuses to write (the file would not read back): the
    // writer's own work is measured, the text made and written.
    const auto pastLimit = file.getSize() > (juce::int64) PluginUntrustedInput::SETTINGS_FILE.maxBytes;
    const auto copy = file.getSiblingFile ("written.settings");
    measure (state, file, [&]
    {
        if (pastLimit)
        {
            const auto text = PluginSettingsFile::write (values);
            if (! copy.replaceWithData (text.data(), text.size()))
                state.SkipWithError ("the settings file's text was not written");
        }
        else if (! settings.save())
        {
            state.SkipWithError ("the settings file was not saved");
        }
    }, true);
    if (pastLimit)
        state.SetLabel ("past the reader's 24 MB limit: the program never writes it (its writer's text, written without a sync)");
}
BENCHMARK (BM_SettingsSave)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

// The program's own settings file, replaced by one holding this many presets.
static juce::File installSettingsWithPresets (int presets)
{
    const auto settingsFile = PluginGlobals::getSettingsFile();
    settingsFile.getParentDirectory().createDirectory();
    settingsWithPresets (presets).copyFileTo (settingsFile);
    return settingsFile;
}

// The whole of a read as the program makes it (each instance at its start, and each store):
// the settings file read, and the library's lists parsed and merged with the factory's.
static void BM_SettingsReadByLibrary (benchmark::State& state)
{
    const auto settingsFile = installSettingsWithPresets ((int) state.range (0));

    LoudnessGlobals globals (nullptr);
    globals.openSettings();

    measure (state, settingsFile, [&]
    {
        globals.reload();
        if (globals.getSettingsProblem().isNotEmpty())
            state.SkipWithError ("the settings were not read");
    });
}
BENCHMARK (BM_SettingsReadByLibrary)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// The same read by an instance that has not read the file before (a new plug-in instance, a
// start): the lists are parsed, where a later read of the same stored text reuses them.
static void BM_SettingsFirstReadByLibrary (benchmark::State& state)
{
    const auto settingsFile = installSettingsWithPresets ((int) state.range (0));

    measure (state, settingsFile, [&]
    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        if (globals.getSettingsProblem().isNotEmpty())
            state.SkipWithError ("the settings were not read");
    });
}
BENCHMARK (BM_SettingsFirstReadByLibrary)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// The list of 1,000 presets (11.6 MB of JSON) checked and parsed as the lists' thread does it.
// Wall time, without the list's destruction.
static void BM_PresetListParse (benchmark::State& state)
{
    PluginSettingsFile settings (settingsWithPresets (1000));
    if (settings.reload().isNotEmpty())
        return state.SkipWithError ("the settings were not read");
    const auto text = settings.getValue ("presets");

    for (auto _ : state)
    {
        juce::var value;
        if (PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, value).isNotEmpty())
            return state.SkipWithError ("the list does not read");
        benchmark::DoNotOptimize (value);
        // The list's end is not the parse's.
        state.PauseTiming();
        value = juce::var();
        state.ResumeTiming();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) std::strlen (text.toRawUTF8()));
}
BENCHMARK (BM_PresetListParse)->UseRealTime()->Unit (benchmark::kMillisecond);

// The digest of the settings file of 1,000 presets (18 MB) on one thread, as a start takes it of
// the stored list (to tell whether the preset names kept beside the settings are that list's)
// and the settings file of its bytes, beside a bare pass over the same bytes (memchr for a byte
// that is not there): xBarePass.
static void BM_PresetListDigest (benchmark::State& state)
{
    const auto bytes = settingsWithPresets (1000).loadFileAsString();
    const auto* data = bytes.toRawUTF8();
    const auto size = std::strlen (data);

    std::vector<double> bare, digest;
    for (auto _ : state)
    {
        auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (std::memchr (data, 1, size));
        bare.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count());
        begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (PluginDigest::of (data, size).first);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
        digest.push_back (ms);
        state.SetIterationTime (ms * 1.0e-3);
    }
    std::sort (bare.begin(), bare.end());
    std::sort (digest.begin(), digest.end());
    state.counters["bareMs"] = bare[bare.size() / 2];
    state.counters["digestMs"] = digest[digest.size() / 2];
    state.counters["xBarePass"] = digest[digest.size() / 2] / std::max (bare[bare.size() / 2], 1.0e-6);
    state.counters["fileMB"] = (double) size / (1024.0 * 1024.0);
}
BENCHMARK (BM_PresetListDigest)->UseManualTime()->Unit (benchmark::kMillisecond);

// The whole of a save as the program makes it when the user has changed the preset list: the
// file's lock taken, the settings re-read from disk, the library's merge with them, its checks
// that the new list reads back and fits the file, the writing and the file system's sync.
static void BM_SettingsSaveByLibrary (benchmark::State& state)
{
    const auto settingsFile = installSettingsWithPresets ((int) state.range (0));

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    int saves = 0;

    measure (state, settingsFile, [&]
    {
        auto entries = globals.library.getPresetEntries();
        auto* renamed = new juce::DynamicObject (*entries.getLast().getDynamicObject());
        renamed->setProperty ("name", "Renamed " + juce::String (++saves));
        entries.set (entries.size() - 1, juce::var (renamed));
        globals.library.setPresets (entries);

        if (! globals.save())
            state.SkipWithError ("the settings were not saved");
    }, true);
}
BENCHMARK (BM_SettingsSaveByLibrary)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// The save of an instance that changed nothing, as every instance makes it when it closes: the
// settings are neither read nor written (the file may have been changed by another instance
// meanwhile; this one has nothing to add to it).
static void BM_SettingsSaveUnchanged (benchmark::State& state)
{
    const auto settingsFile = installSettingsWithPresets ((int) state.range (0));

    // The file as the program leaves it: with the option keys the benchmark's file lacks.
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    if (! globals.save())
        state.SkipWithError ("the settings were not saved");
    const auto modified = settingsFile.getLastModificationTime();

    measure (state, settingsFile, [&]
    {
        if (! globals.save())
            state.SkipWithError ("the settings were not saved");
    }, true);

    if (settingsFile.getLastModificationTime() != modified)
        state.SkipWithError ("the unchanged settings were written");
}
BENCHMARK (BM_SettingsSaveUnchanged)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

static void BM_SettingsReadByJuce (benchmark::State& state)
{
    const auto file = settingsWithPresets ((int) state.range (0));
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    measure (state, file, [&]
    {
        juce::PropertiesFile settings (file, options);
        benchmark::DoNotOptimize (settings.getAllProperties().size());
    });
}
BENCHMARK (BM_SettingsReadByJuce)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->Iterations (2);

int main (int argc, char** argv)
{
    // Every block from the heap, and kept there once freed: glibc hands blocks above 32 MB
    // (those of the file of 10,000 presets) to the system when they are freed, so that each
    // step of that file would pay the page faults of fresh memory (tens of microseconds a page
    // on a virtual machine) where the smaller files reuse their memory. The figures are then of
    // the reading and writing themselves at every size.
    mallopt (M_MMAP_MAX, 0);
    mallopt (M_TRIM_THRESHOLD, std::numeric_limits<int>::max());

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
