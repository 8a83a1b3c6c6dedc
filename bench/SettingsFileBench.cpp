// Cost of reading and saving the global settings file as it grows with the user's presets:
// settings files holding 100, 1,000 and 10,000 user presets of every parameter (as the preset
// manager's Save writes them: 100 distinct presets, repeated), read and saved by the settings
// file's own reader and writer, each beside the bare read of the same file's bytes in the same
// process.
//
// The program refuses settings files above 24 MB (about 1,000 such presets): the reads here run
// the same reader with that limit raised, so that the larger files show how the cost grows.
//
// Counters:
//   fileMB       the size of the settings file
//   xBareRead    the time of one read or save over the time of the bare read of the file's bytes
// BM_SettingsReadByJuce is JUCE's own properties file reading the files of 100 and 200 presets,
// for the record: its cost grows with the square of the size.

#include "editor/LoudnessPresetManager.h"
#include "library/LoudnessLibrary.h"
#include "params/PluginParams.h"
#include "io/PluginUntrustedInput.h"
#include "settings/PluginSettingsFile.h"

#include "KorvoTestHome.h"

#include <juce_data_structures/juce_data_structures.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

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
        auto entries = library.getPresetEntries();
        for (int i = 0; i < count; ++i)
            entries.add (distinct[i % distinct.size()]);
        library.setPresets (entries);

        const auto file = folder().getChildFile ("presets" + juce::String (count) + ".settings");
        PluginSettingsFile settings (file);
        settings.setValue ("scaleFactor", "100%");
        library.save (&settings);
        settings.save();
        return made[count] = file;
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

    /** The median time of reading the file's bytes into memory. */
    double bareReadSeconds (const juce::File& file)
    {
        std::vector<double> times;
        for (int i = 0; i < 9; ++i)
        {
            const auto start = Clock::now();
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            benchmark::DoNotOptimize (bytes.getData());
            times.push_back (secondsSince (start));
        }
        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    template <typename Step>
    void measure (benchmark::State& state, const juce::File& file, Step&& step)
    {
        const auto bare = bareReadSeconds (file);
        double total = 0.0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            step();
            total += secondsSince (start);
        }
        state.counters["fileMB"] = (double) file.getSize() / (1024.0 * 1024.0);
        state.counters["xBareRead"] = total / (double) state.iterations() / std::max (bare, 1.0e-9);
        state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    }
} // namespace

static void BM_SettingsBareRead (benchmark::State& state)
{
    const auto file = settingsWithPresets ((int) state.range (0));
    measure (state, file, [&]
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    });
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
    measure (state, file, [&]
    {
        if (! settings.save())
            state.SkipWithError ("the settings file was not saved");
    });
}
BENCHMARK (BM_SettingsSave)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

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

BENCHMARK_MAIN();
