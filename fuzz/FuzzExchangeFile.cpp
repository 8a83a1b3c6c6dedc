// Preset and theme exchange files: imported into both lists, the new entries applied, the
// settings saved and read again as the next start would. Whatever the file holds, every entry
// the user had before is still there afterwards.
#include "KorvoFuzz.h"

#include <cstdio>
#include <cstdlib>

#include "library/LoudnessPresetExchange.h"
#include "processor/LoudnessAudioProcessor.h"

namespace
{
    // This one processor is reused by every input. It is made in LLVMFuzzerInitialize and never
    // deleted.
    LoudnessAudioProcessor* processor = nullptr;
    // These are the settings file's bytes as stored right after the user's entries were added.
    // Each input first writes them back, so what one input imports never carries into the next.
    juce::MemoryBlock storedSettings;

    // These are the names the check at the end of each input needs to find in the lists and
    // default that a fresh start reads.
    const char* const USER_PRESETS[] = { "My Preset", "My Other Preset" };
    const char* const USER_THEMES[] = { "My Theme" };
    const char* const USER_DEFAULT = "My Default";

    // userEntry ("My Preset", -20.0) gives {"name": "My Preset", "user": true, "parametersFloat":
    // {"targetLUFS": -20.0}}. Each var holds the DynamicObject it wraps.
    juce::var userEntry (const juce::String& name, double value)
    {
        auto* floats = new juce::DynamicObject();
        floats->setProperty ("targetLUFS", value);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", name);
        entry->setProperty ("user", true);
        entry->setProperty ("parametersFloat", juce::var (floats));
        return juce::var (entry);
    }

    // This is the file that storeAndRefresh and save write, and that the target rewrites from
    // storedSettings.
    juce::File settingsFile()
    {
        return processor->getLoudness().settingsFile->getFile();
    }

    // An entry without a "name" gives an empty string, so the result has one name per entry.
    juce::StringArray namesOf (const juce::Array<juce::var>& entries)
    {
        juce::StringArray names;
        for (const auto& entry : entries)
            names.add (entry.getProperty ("name", {}).toString());
        return names;
    }

    // The settings problem text is passed along so the message can tell why the next start's read
    // went wrong.
    [[noreturn]] void lost (const juce::String& what, const juce::String& problem)
    {
        std::fprintf (stderr, "exchange_file: %s is gone after the import (%s)\n", what.toRawUTF8(), problem.toRawUTF8());
        std::abort();
    }

    // Imports the file into one list, then applies at most four of the entries found past the old
    // end of that list. This bounds the cost of a file with many entries.
    void importAndApply (Loudness& engine, LoudnessGlobals::PresetList list, const juce::File& input)
    {
        // The loop below treats entries from this index onward as the imported ones.
        const auto before = list == LoudnessGlobals::PRESET_LIST_THEMES ? engine.library.getThemeEntries().size()
                                                                         : engine.library.getPresetEntries().size();
        // A non-empty string means the import was refused, so there is nothing new to apply.
        if (engine.importEntries (list, input).isNotEmpty())
            return;

        const auto entries = list == LoudnessGlobals::PRESET_LIST_THEMES ? engine.library.getThemeEntries()
                                                                          : engine.library.getPresetEntries();
        // With 5 entries before and 12 after, i runs from 5 to 8.
        for (int i = before; i < juce::jmin (entries.size(), before + 4); ++i)
        {
            // A theme goes through apply of LoudnessPresets<1> with false, and a preset goes
            // through load of LoudnessPresets<0>.
            if (list == LoudnessGlobals::PRESET_LIST_THEMES)
                engine.LoudnessPresets<1>::apply (false, entries[i]);
            else
                engine.LoudnessPresets<0>::load (entries[i]);
        }
    }
} // namespace

// Stores the user's entries once for the whole run. When seeds are requested, it writes them from
// those entries and exits.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();
    processor = new LoudnessAudioProcessor ("KorvoTessaly");
    auto& engine = processor->getLoudness();

    // The user's own entries, stored as the program stores them.
    auto presets = engine.library.getPresetEntries();
    for (auto* name : USER_PRESETS)
        presets.add (userEntry (name, -20.0));
    engine.library.setPresets (presets);
    auto themes = engine.library.getThemeEntries();
    for (auto* name : USER_THEMES)
        themes.add (userEntry (name, -30.0));
    engine.library.setThemes (themes);
    // The default is stored apart from the lists, and the target checks it by its own name.
    engine.library.setDefaultEntry (userEntry (USER_DEFAULT, -23.0));
    // Without the stored bytes no input could be reset to the user's settings, so a failure here
    // ends the run.
    if (! engine.storeAndRefresh() || ! settingsFile().loadFileAsData (storedSettings))
    {
        std::fprintf (stderr, "exchange_file: the user's settings could not be stored\n");
        std::abort();
    }

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        // The seeds go through the program's own exchange writer, so they have the form of real
        // exported files.
        const auto seed = [&folder] (const juce::String& name, const juce::Array<juce::var>& entries)
        {
            LoudnessPresetExchange::writeEntries (entries, folder.getChildFile (name));
        };
        // The last preset entry is "My Other Preset", just added above.
        seed ("user.preset", { engine.library.getPresetEntries().getLast() });
        seed ("factory.preset", engine.library.getPresetEntries());
        seed ("themes.theme", engine.library.getThemeEntries());
        // An entry whose "x" holds 30 nested arrays.
        const juce::String deep = "[{\"name\":\"Deep\",\"user\":true,\"x\":" + juce::String::repeatedString ("[", 30)
                                  + juce::String::repeatedString ("]", 30) + "}]";
        KorvoFuzz::writeSeed (folder, "deep.preset", deep.toRawUTF8(), deep.getNumBytesAsUTF8());
        std::exit (0);
    }
    return 0;
}

// Resets the settings, imports the input as presets and as themes, and saves. It then reads the
// settings as a fresh LoudnessGlobals and aborts if any user entry or the default is gone.
KORVO_FUZZ_TARGET
{
    auto& engine = processor->getLoudness();
    settingsFile().replaceWithData (storedSettings.getData(), storedSettings.getSize());
    engine.reload();

    const auto input = KorvoFuzz::writeInput (data, size, "input.preset");
    importAndApply (engine, LoudnessGlobals::PRESET_LIST_PRESETS, input);
    importAndApply (engine, LoudnessGlobals::PRESET_LIST_THEMES, input);
    engine.save();

    // The next start.
    LoudnessGlobals next (nullptr);
    next.openSettings();
    const auto problem = next.getSettingsProblem();
    const auto presets = namesOf (next.library.getPresetEntries());
    const auto themes = namesOf (next.library.getThemeEntries());

    for (auto* name : USER_PRESETS)
        if (! presets.contains (name))
            lost ("the preset " + juce::String (name).quoted(), problem);
    for (auto* name : USER_THEMES)
        if (! themes.contains (name))
            lost ("the theme " + juce::String (name).quoted(), problem);
    if (next.library.getDefaultPreset().getProperty ("name", {}).toString() != USER_DEFAULT)
        lost ("the default", problem);
    return 0;
}
