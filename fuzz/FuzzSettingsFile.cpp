// The global settings file: every instance opens it while it is built, and saves it; an instance
// that has read the program's own settings also merges its change with the input when another
// process has saved that in their place. A change whose store is reported done is in the file.
// A new instance applies the stored default and finds its current preset and theme; a host
// loads the last program and the last theme.
#include "KorvoFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "io/PluginUntrustedInput.h"
#include "library/LoudnessGlobals.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginSettingsFile.h"

namespace
{
    juce::MemoryBlock ownSettings;
    /** Made once: a processor for each input would take most of the run. */
    LoudnessAudioProcessor* processor = nullptr;

    juce::var userEntry (const juce::String& name)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", name);
        entry->setProperty ("user", true);
        return juce::var (entry);
    }

    void addPreset (LoudnessGlobals& globals, const juce::String& name)
    {
        auto entries = globals.library.getPresetEntries();
        entries.add (userEntry (name));
        globals.library.setPresets (entries);
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        addPreset (globals, "Known");
        if (! globals.storeAndRefresh() || ! PluginGlobals::getSettingsFile().loadFileAsData (ownSettings))
        {
            std::fprintf (stderr, "settings_file: the program's own settings could not be stored\n");
            std::abort();
        }
    }

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        PluginGlobals::getSettingsFile().copyFileTo (folder.getChildFile ("global.settings"));

        // Values that hold XML a reader might follow: processing instructions, entities (and
        // one cut off at the end), a document type, deep nesting; as attributes and as XML
        // held inside a value.
        juce::String deep;
        for (int i = 0; i < 30000; ++i)
            deep << "&lt;a&gt;";
        const juce::String values[] = {
            "&lt;?xml version=&quot;1.0&quot;?&gt;&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;",
            "&lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;f;&amp;f;&amp;f;&quot;&gt;&lt;!ENTITY f &quot;xx&quot;&gt;]&gt;&lt;a&gt;&amp;e;&lt;/a&gt;",
            deep,
            "&lt;a&gt;&amp;",
            "&lt;a b=&quot;&amp;#233;&quot;&gt;&lt;![CDATA[x]]&gt;&lt;/a&gt;",
        };
        for (int i = 0; i < (int) std::size (values); ++i)
        {
            const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"presets\" val=\""
                              + values[i] + "\"/>\r\n  <VALUE name=\"audioSetup\">\r\n    <a x=\"&amp;#x41;\"><b>t&amp;amp;<![CDATA[c]]></b></a>\r\n"
                              "  </VALUE>\r\n</PROPERTIES>\r\n";
            KorvoFuzz::writeSeed (folder, "xml-value-" + juce::String (i) + ".settings", text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        std::exit (0);
    }

    processor = new LoudnessAudioProcessor ("KorvoTessaly");
    return 0;
}

KORVO_FUZZ_TARGET
{
    static const auto file = PluginGlobals::getSettingsFile();
    file.getParentDirectory().createDirectory();

    {
        // An instance read the program's own settings; another process then saved the input.
        file.replaceWithData (ownSettings.getData(), ownSettings.getSize());
        LoudnessGlobals instance (nullptr);
        instance.openSettings();
        file.replaceWithData (data, size);

        // Its own preset goes, two equal ones come, two entries swap places.
        auto entries = instance.library.getPresetEntries();
        for (int i = entries.size(); --i >= 0;)
            if (entries[i].getProperty ("name", {}).toString() == "Known")
                entries.remove (i);
        if (entries.size() >= 2)
            entries.swap (entries.size() - 1, entries.size() - 2);
        entries.add (userEntry ("Mine"));
        entries.add (userEntry ("Mine"));
        instance.library.setPresets (entries);
        instance.setExportPattern ("%filename%-merged");

        if (instance.storeAndRefresh())
        {
            LoudnessGlobals next (nullptr);
            next.openSettings();
            auto mine = 0;
            for (const auto& entry : next.library.getPresetEntries())
                mine += entry.getProperty ("name", {}).toString() == "Mine" ? 1 : 0;
            if (mine < 2 || next.exportPattern != "%filename%-merged")
            {
                std::fprintf (stderr, "settings_file: a change reported stored is not in the file (%s)\n",
                              next.getSettingsProblem().toRawUTF8());
                std::abort();
            }
        }
    }

    // The input as a start reads it.
    file.replaceWithData (data, size);

    {
        // A start that leaves values for later (here from a few bytes on) reads the file as a
        // read of it whole does: it reads, with the same values, or it does not.
        PluginSettingsFile whole (file), later (file);
        const auto wholeProblem = whole.reload();
        later.deferLargeValues ({ "presets", "themes" }, 8);
        auto laterProblem = later.reload();
        if (laterProblem.isEmpty())
            laterProblem = later.settle();
        if (laterProblem.isEmpty() != wholeProblem.isEmpty()
            || (laterProblem.isEmpty() && later.getAllProperties() != whole.getAllProperties()))
        {
            std::fprintf (stderr, "settings_file: values left for later read otherwise (%s / %s)\n",
                          laterProblem.toRawUTF8(), wholeProblem.toRawUTF8());
            std::abort();
        }
    }

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    globals.reload();
    globals.save();

    {
        // What a new instance applies and a host loads from the stored values.
        auto& engine = processor->getLoudness();
        engine.reload();
        engine.getPresetApplier().applyDefault();
        engine.getPresetApplier().updateCurrentIndex();
        engine.getThemeApplier().updateCurrentIndex();
        processor->setCurrentProgram (processor->getNumPrograms() - 1);
        const auto themes = engine.library.getThemeEntries();
        if (! themes.isEmpty())
            engine.getThemeApplier().apply (false, themes.getLast());
    }
    return 0;
}
