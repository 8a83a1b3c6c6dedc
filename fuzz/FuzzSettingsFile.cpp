// The global settings file: every instance opens it while it is built, and saves it.
#include "KorvoFuzz.h"

#include <cstdlib>
#include <iterator>

#include "library/LoudnessGlobals.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        {
            LoudnessGlobals globals (nullptr);
            globals.openSettings();
            globals.save();
        }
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
    return 0;
}

KORVO_FUZZ_TARGET
{
    static const auto file = PluginGlobals::getSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    globals.reload();
    globals.save();
    return 0;
}
