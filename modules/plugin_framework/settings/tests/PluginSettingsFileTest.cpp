#include "settings/PluginSettingsFile.h"

#include "io/PluginUntrustedInput.h"

#include "KorvoSpecialFiles.h"
#include "KorvoTestHome.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;

    juce::PropertiesFile::Options xmlOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    /** Keys and values of every kind JUCE's writer escapes: multi-line JSON as the library
        writes it, quotes, markup characters, tabs and control characters, text beyond ASCII,
        empty values, and keys long enough to break the line. */
    Pairs sampleValues()
    {
        return {
            { "scaleFactor", "125%" },
            { "presets", "{\r\n  \"presets\": [\r\n    {\r\n      \"name\": \"Deep \\\"Bass\\\"\",\r\n      \"gainDb\": -3.5\r\n    }\r\n  ]\r\n}" },
            { "exportDirectory", "/home/user/Musik/Mischungen \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5" },
            { "markup", "a < b && c > d; it's 'quoted' \\ {x} [y] ~|*%$#@!?" },
            { "controls", juce::String ("tab\there, bell\x01, lone\rreturn, lone\nfeed") },
            { "empty", "" },
            { "aKeyLongEnoughThatJuceBreaksTheLineBeforeTheValueAttribute", "1" },
            { "aKeyJustShortOfTheLengthWhereJuceBreaksTheLine_xxxxx", "2" },
            { "aKeyJustLongEnoughForJuceToBreakTheLineAtTheValue_xxx", "3" },
        };
    }

    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** The values as JUCE's own properties file reads them. */
    juce::StringPairArray readByJuce (const juce::File& file)
    {
        juce::PropertiesFile settings (file, xmlOptions());
        return settings.getAllProperties();
    }

    juce::StringPairArray readByUs (const juce::File& file)
    {
        PluginSettingsFile settings (file);
        EXPECT_EQ (settings.reload(), juce::String());
        return settings.getAllProperties();
    }
} // namespace

TEST (PluginSettingsFile, WritesWhatJuceWritesByteForByteAndReadsItBack)
{
    for (const auto& values : { sampleValues(), Pairs {} })
    {
        SCOPED_TRACE (values.size());
        const juce::TemporaryFile ours (".settings"), juces (".settings");

        PluginSettingsFile settings (ours.getFile());
        juce::PropertiesFile reference (juces.getFile(), xmlOptions());
        for (const auto& [key, value] : values)
        {
            settings.setValue (key, value);
            reference.setValue (key, value);
        }

        ASSERT_TRUE (settings.save());
        ASSERT_TRUE (reference.save());
        EXPECT_EQ (contentOf (ours.getFile()).toString(), contentOf (juces.getFile()).toString());
        const auto text = contentOf (ours.getFile()).toString();
        EXPECT_EQ (text.contains ("_xxx\"\r\n         val=\"3\"") && text.contains ("_xxxxx\" val=\"2\""), ! values.empty());

        const auto readBack = readByUs (juces.getFile());
        ASSERT_EQ (readBack.size(), (int) values.size());
        for (const auto& [key, value] : values)
            EXPECT_EQ (readBack[key], value) << key;
    }
}

TEST (PluginSettingsFile, ReadsWhatJuceReadsFromFilesItWroteOrHandsEdited)
{
    const char* header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    const struct { std::string text; int keys; } files[] = {
        // A value JUCE's writer kept as XML inside its element (the window's audio set-up).
        { std::string (header) + "<PROPERTIES>\r\n  <VALUE name=\"audioSetup\">\r\n    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"a &amp; &quot;b&quot; &#233;\">\r\n"
            "      <MIDIINPUT name=\"x\"/>\r\n    </DEVICESETUP>\r\n  </VALUE>\r\n  <VALUE name=\"plain\" val=\"1\"/>\r\n</PROPERTIES>\r\n", 2 },
        // Hand edits: a byte-order mark, comments, single quotes, blanks, references, other
        // elements, text, a key repeated with the same value, a value without a name.
        { "\xEF\xBB\xBF<!-- mine --><PROPERTIES version='2'>\n <!-- note -->\n <VALUE  name = 'a'  val = 'x&#x41;&#66;&apos;y' />\n"
            " <OTHER name=\"b\" val=\"ignored\"><VALUE name=\"c\" val=\"nested\"/></OTHER>\n stray text\n"
            " <VALUE name=\"a\" val=\"xAB&apos;y\"/>\n <VALUE val=\"no name\"/>\n <VALUE name=\"d\"/>\n <value name=\"e\" val=\"lower case\"/>\n</PROPERTIES>\n<!-- end -->\n", 3 },
        // Values held as XML with text, CDATA, comments and line ends inside.
        { "<PROPERTIES><VALUE name=\"t\"> <!--c--> <a x=\"1\">one\r\ntwo &lt;3<![CDATA[<raw> & \r]]><b/> </a></VALUE>"
            "<VALUE name=\"u\">  just text &amp; more\r</VALUE><VALUE name=\"v\"><![CDATA[only cdata]]><c/></VALUE>"
            "<VALUE name=\"w\"><e></e></VALUE><VALUE name=\"x\" val=\"kept\">  </VALUE></PROPERTIES>", 5 },
        { "<properties><VALUE name=\"f\" val=\"1\"/></properties>", 1 },
        { "<PROPERTIES/>", 0 },
    };

    for (const auto& [text, keys] : files)
    {
        SCOPED_TRACE (text);
        const juce::TemporaryFile temp (".settings");
        ASSERT_TRUE (temp.getFile().replaceWithData (text.data(), text.size()));

        const auto ours = readByUs (temp.getFile()), juces = readByJuce (temp.getFile());
        EXPECT_EQ (juces.size(), keys);
        EXPECT_EQ (ours.getAllKeys(), juces.getAllKeys());
        for (const auto& key : juces.getAllKeys())
            EXPECT_EQ (ours[key], juces[key]) << key;
    }
}

TEST (PluginSettingsFile, ValuesHoldingXmlStayTextThatOlderVersionsReadAlike)
{
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";

    const juce::String values[] = {
        "<a b=\"1\"><c/></a>",
        "<?xml version=\"1.0\"?><?x y?><a/>",
        "<!DOCTYPE a [<!ENTITY e \"&#x26;e;&#x26;e;\">]><a>&e;</a>",
        juce::String (deep),
        "<a>&",
    };

    const juce::TemporaryFile temp (".settings");
    PluginSettingsFile settings (temp.getFile());
    for (int i = 0; i < (int) std::size (values); ++i)
        settings.setValue ("v" + juce::String (i), values[i]);
    ASSERT_TRUE (settings.save());

    EXPECT_FALSE (temp.getFile().loadFileAsString().contains ("<a"));
    const auto ours = readByUs (temp.getFile()), juces = readByJuce (temp.getFile());
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        EXPECT_EQ (ours["v" + juce::String (i)], values[i]) << i;
        EXPECT_EQ (juces["v" + juce::String (i)], values[i]) << i;
    }
}

TEST (PluginSettingsFile, EmptyOrMissingFilesHoldNothingAndBadFilesChangeNothing)
{
    const juce::TemporaryFile temp (".settings");
    PluginSettingsFile settings (temp.getFile());
    settings.setValue ("kept", "1");

    EXPECT_EQ (settings.reload(), juce::String());   // missing
    ASSERT_TRUE (temp.getFile().create());
    EXPECT_EQ (settings.reload(), juce::String());   // empty
    EXPECT_EQ (settings.getAllProperties().size(), 1);

    const struct { const char* text; const char* reason; } bad[] = {
        { "<SETTINGS><VALUE name=\"kept\" val=\"2\"/></SETTINGS>", "not a settings file" },
        { "<PROPERTIES><VALUE name=\"kept\" val=\"2\"/>", "never closed" },
        { "<PROPERTIES><VALUE name=\"kept\" val=\"&e;\"/></PROPERTIES>", "unknown entity" },
        { " ", "no root element" },
        { "<PROPERTIES><VALUE name=\"kept\" val=\"2\"/><VALUE name=\"kept\" val=\"3\"/></PROPERTIES>", "two different values of \"kept\"" },
    };

    for (const auto& c : bad)
    {
        ASSERT_TRUE (temp.getFile().replaceWithText (c.text));
        EXPECT_TRUE (settings.reload().contains (c.reason)) << c.text;
        EXPECT_EQ (settings.getValue ("kept"), "1");
    }
}

// A save takes the road of every output: through a link (a dotfiles folder) to the file it
// names, keeping that file's mode; what is no regular file is refused with the reason and stays.
TEST (PluginSettingsFile, ASaveFollowsALinkKeepsTheModeAndRefusesWhatIsNoRegularFile)
{
    KorvoTestHome home;
    const auto& folder = home.getFolder();
    const auto dotfile = folder.getChildFile ("dotfiles/korvo.settings");
    ASSERT_TRUE (dotfile.getParentDirectory().createDirectory());

    const auto modeOf = [] (const juce::File& file)
    {
        struct stat status {};
        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (status.st_mode & 07777) : (mode_t) 0;
    };
    const auto privateFile = [&modeOf] (const juce::File& file)
    {
        EXPECT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES/>\r\n"));
        EXPECT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (modeOf (file), (mode_t) 0600);
    };

    const struct { const char* what; std::function<juce::File()> make; mode_t type; const char* refusal; } cases[] = {
        { "a file of mode 0600", [&] { const auto f = folder.getChildFile ("plain.settings"); privateFile (f); return f; }, S_IFREG, nullptr },
        { "a link to a file of mode 0600", [&]
          {
              privateFile (dotfile);
              const auto link = folder.getChildFile ("linked.settings");
              EXPECT_TRUE (dotfile.createSymbolicLink (link, true));
              return link;
          }, S_IFLNK, nullptr },
        { "a FIFO", [&]
          {
              const auto fifo = folder.getChildFile ("fifo.settings");
              EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
              return fifo;
          }, S_IFIFO, "it is a FIFO, not a regular file" },
        { "a folder", [&] { const auto f = folder.getChildFile ("folder.settings"); EXPECT_TRUE (f.createDirectory()); return f; },
          S_IFDIR, "it is a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = c.make();
        PluginSettingsFile settings (path);
        settings.setValue ("scaleFactor", "120%");
        const auto problem = settings.saveChanges();

        EXPECT_EQ (korvoFileType (path), c.type);
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (problem, "the settings file cannot be written (" + juce::String (c.refusal) + ")");
            continue;
        }
        EXPECT_EQ (problem, juce::String());
        const auto written = c.type == S_IFLNK ? dotfile : path;
        EXPECT_EQ (readByUs (written)["scaleFactor"], "120%");
        EXPECT_EQ (modeOf (written), (mode_t) 0600);
    }
    // Nothing left beside the linked file.
    EXPECT_EQ (dotfile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PluginSettingsFile, SaveIfNeededWritesOnlyAfterAChange)
{
    const juce::TemporaryFile temp (".settings");
    PluginSettingsFile settings (temp.getFile());
    EXPECT_TRUE (settings.saveIfNeeded());
    EXPECT_FALSE (temp.getFile().exists());

    settings.setValue ("a", 1);
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_TRUE (settings.saveIfNeeded());
    EXPECT_FALSE (settings.needsToBeSaved());
    EXPECT_EQ (readByUs (temp.getFile())["a"], "1");

    PluginSettingsFile inMemory { juce::File() };
    inMemory.setValue ("a", 1);
    EXPECT_FALSE (inMemory.save());
}

TEST (PluginSettingsFile, AReloadSeesEveryChangeOfTheFileSinceThisObjectLastReadOrWroteIt)
{
    const juce::TemporaryFile temp (".settings");
    PluginSettingsFile ours (temp.getFile());
    ours.setValue ("a", "1");
    ours.setValue ("b", "x");
    ASSERT_TRUE (ours.save());

    // Another process saves a value of the same length: the file's size is unchanged.
    {
        PluginSettingsFile other (temp.getFile());
        ASSERT_EQ (other.reload(), juce::String());
        other.setValue ("a", "2");
        ASSERT_TRUE (other.save());
    }
    EXPECT_EQ (ours.reload(), juce::String());
    EXPECT_EQ (ours.getValue ("a"), "2");

    // The file as this object last read it, reloaded with nothing changed: the values stay.
    EXPECT_EQ (ours.reload(), juce::String());
    EXPECT_EQ (ours.getValue ("a"), "2");
    EXPECT_EQ (ours.getValue ("b"), "x");

    // A value changed in memory since: the unchanged file's value is set over it, as always.
    ours.setValue ("a", "3");
    EXPECT_EQ (ours.reload(), juce::String());
    EXPECT_EQ (ours.getValue ("a"), "2");

    // Bytes changed within one eight-byte word, the size kept: seen.
    ASSERT_TRUE (ours.save());
    auto text = temp.getFile().loadFileAsString();
    ASSERT_TRUE (text.contains ("val=\"x\""));
    ASSERT_TRUE (temp.getFile().replaceWithText (text.replace ("val=\"x\"", "val=\"y\""), false, false, nullptr));
    EXPECT_EQ (ours.reload(), juce::String());
    EXPECT_EQ (ours.getValue ("b"), "y");
}

TEST (PluginSettingsFile, InterruptedSavesOfTheFileAreRemovedOnceStale)
{
    KorvoTestHome home;
    const auto& folder = home.getFolder();
    const auto file = folder.getChildFile ("Korvo.global.settings");

    const auto make = [&] (const char* name, bool stale)
    {
        const auto made = folder.getChildFile (name);
        EXPECT_TRUE (made.replaceWithText ("<PROPERTIES"));
        const auto written = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (stale ? 5 : 0);
        EXPECT_TRUE (made.setLastModificationTime (written));
        return made;
    };

    // Hidden, as saves name them, or not, as earlier versions did.
    const juce::File removed[] = { make ("Korvo.global_temp1a2b3c4d.settings", true), make ("Korvo.global_temp0.settings", true),
                                   make (".Korvo.global_temp5e6f7a8b.settings", true) };
    const juce::File kept[] = {
        make ("Korvo.global_temp9f8e7d6c.settings", false),   // a save running now
        make (".Korvo.global_temp9f8e7d6d.settings", false),
        make ("Korvo.global_tempnothex.settings", true),
        make ("Korvo.global_temp1a2b.txt", true),
        make ("Other.global_temp1a2b3c4d.settings", true),
        make ("Korvo.global.settings.bak", true),
    };

    PluginSettingsFile::removeInterruptedSaves (file);

    for (const auto& f : removed)
    {
        EXPECT_FALSE (f.exists()) << f.getFileName();
    }
    for (const auto& f : kept)
    {
        EXPECT_TRUE (f.exists()) << f.getFileName();
    }

    // A settings file that is a link is saved beside the file it names, and swept there.
    const auto target = folder.getChildFile ("dotfiles/korvo.settings");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.create());
    const auto link = folder.getChildFile ("Linked.global.settings");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto left = make ("dotfiles/.korvo_temp1a2b3c4d.settings", true);
    PluginSettingsFile::removeInterruptedSaves (link);
    EXPECT_FALSE (left.exists());
}

//==============================================================================
namespace
{
    constexpr size_t DEFERRED_BYTES = 4096;

    /** JSON text of about the given size, with every kind of character the writer escapes:
        quotes, line ends, markup, text beyond ASCII. */
    juce::String largeJson (const char* name, int entries)
    {
        // A stream: a string appended to grows by what is added, each time a copy.
        juce::MemoryOutputStream text;
        text << "{\r\n  \"" << name << "\": [";
        for (int i = 0; i < entries; ++i)
            text << (i == 0 ? "" : ",") << "\r\n    { \"name\": \"Entry " << i << " <&> \xc3\xa9t\xc3\xa9 \\\"q\\\"\", \"gainDb\": " << juce::String ((i % 7) - 3.5) << " }";
        text << "\r\n  ]\r\n}";
        return text.toUTF8();
    }

    /** Settings with two large values among small ones, in this order. */
    juce::StringPairArray valuesWithLargeOnes()
    {
        juce::StringPairArray values (false);
        values.set ("scaleFactor", "125%");
        values.set ("presets", largeJson ("presets", 200));
        values.set ("exportPattern", "%filename% & \"more\"");
        values.set ("themes", largeJson ("themes", 120));
        values.set ("visual", "{}");
        return values;
    }

    /** A settings file object that leaves large "presets" and "themes" values for later. */
    std::unique_ptr<PluginSettingsFile> deferringReader (const juce::File& file)
    {
        auto settings = std::make_unique<PluginSettingsFile> (file);
        settings->deferLargeValues ({ "presets", "themes" }, DEFERRED_BYTES);
        return settings;
    }
} // namespace

// The values a first read leaves for later arrive as a read at once gives them, in the file's
// order: a save writes the file it read byte for byte.
TEST (PluginSettingsFile, ValuesLeftForLaterArriveAsAReadAtOnceGivesThem)
{
    const juce::TemporaryFile temp (".settings");
    const auto values = valuesWithLargeOnes();
    const auto text = PluginSettingsFile::write (values);
    ASSERT_TRUE (temp.getFile().replaceWithData (text.data(), text.size()));

    PluginSettingsFile atOnce (temp.getFile());
    ASSERT_EQ (atOnce.reload(), juce::String());

    const auto later = deferringReader (temp.getFile());
    ASSERT_EQ (later->reload(), juce::String());
    ASSERT_TRUE (later->hasDeferredValues());
    EXPECT_FALSE (later->getAllProperties().containsKey ("presets"));
    EXPECT_EQ (later->getValue ("exportPattern"), values["exportPattern"]);

    // Decoded on another thread, as the library's lists thread does.
    const auto presets = later->getDeferredValue ("presets");
    ASSERT_NE (presets, nullptr);
    std::thread decoder ([presets] { presets->get(); });
    decoder.join();
    EXPECT_EQ (presets->get().problem, juce::String());
    EXPECT_EQ (presets->get().text, values["presets"]);

    EXPECT_EQ (later->settle(), juce::String());
    EXPECT_FALSE (later->hasDeferredValues());
    EXPECT_EQ (later->getAllProperties().getAllKeys(), atOnce.getAllProperties().getAllKeys());
    EXPECT_EQ (later->getAllProperties().getAllValues(), atOnce.getAllProperties().getAllValues());

    // A change writes every value again, in the order read.
    later->setValue ("scaleFactor", "150%");
    ASSERT_TRUE (later->save());
    auto expected = values;
    expected.set ("scaleFactor", "150%");
    EXPECT_EQ (temp.getFile().loadFileAsString().toStdString(), PluginSettingsFile::write (expected));

    // Only a first read leaves values for later.
    ASSERT_EQ (later->reload(), juce::String());
    EXPECT_FALSE (later->hasDeferredValues());

    // Another process's save between the first read and the values' arrival is seen by the
    // next reload.
    const auto second = deferringReader (temp.getFile());
    ASSERT_EQ (second->reload(), juce::String());
    ASSERT_TRUE (second->hasDeferredValues());
    expected.set ("exportPattern", "saved elsewhere");
    const auto saved = PluginSettingsFile::write (expected);
    ASSERT_TRUE (temp.getFile().replaceWithData (saved.data(), saved.size()));
    EXPECT_EQ (second->settle(), juce::String());
    ASSERT_EQ (second->reload(), juce::String());
    EXPECT_EQ (second->getValue ("exportPattern"), "saved elsewhere");
}

// A large value held in a way that could not simply wait makes the first read read the whole
// file at once, with what a read at once gives.
TEST (PluginSettingsFile, LargeValuesThatCannotWaitAreReadAtOnce)
{
    const auto big = largeJson ("presets", 200).replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace ("\r", "&#13;").replace ("\n", "&#10;");
    const auto file = [&] (const juce::String& values) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n" + values + "</PROPERTIES>\r\n"; };
    const char* const cases[] = {
        // the same value twice
        "  <VALUE name=\"presets\" val=\"@\"/>\r\n  <VALUE name=\"presets\" val=\"@\"/>\r\n",
        // a value held as XML as well, which JUCE's reader takes
        "  <VALUE name=\"presets\" val=\"@\"><x a=\"1\"/></VALUE>\r\n",
        // a key not left for later, and a large value of another attribute
        "  <VALUE name=\"other\" val=\"@\"/>\r\n  <VALUE name=\"themes\" other=\"@\" val=\"1\"/>\r\n",
    };

    for (const auto* values : cases)
    {
        SCOPED_TRACE (values);
        const juce::TemporaryFile temp (".settings");
        ASSERT_TRUE (temp.getFile().replaceWithText (file (juce::String (values).replace ("@", big)), false, false, nullptr));

        PluginSettingsFile atOnce (temp.getFile());
        const auto later = deferringReader (temp.getFile());
        EXPECT_EQ (later->reload(), atOnce.reload());
        EXPECT_FALSE (later->hasDeferredValues());
        EXPECT_EQ (later->getAllProperties(), atOnce.getAllProperties());
    }
}

// A value left for later that does not read makes the file one that does not read, with the
// reason a read at once gives: nothing writes over it, and a reload refuses it while it stays so.
TEST (PluginSettingsFile, AValueLeftForLaterThatDoesNotReadKeepsTheFileAsItIs)
{
    const auto text = PluginSettingsFile::write (valuesWithLargeOnes());
    // In the middle of the large "themes" value.
    const auto at = text.rfind ("Entry 60 ");
    ASSERT_NE (at, std::string::npos);

    const struct { const char* damage; const char* reason; } cases[] = {
        { "&bogus;", "unknown entity" },
        { "<", "'<' inside an attribute value" },
        { "&#0;", "malformed character reference" },
        { "\xff", "not UTF-8" },
        { "\x01", "not UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.damage);
        const juce::TemporaryFile temp (".settings");
        auto damaged = text;
        damaged.insert (at, c.damage);
        ASSERT_TRUE (temp.getFile().replaceWithData (damaged.data(), damaged.size()));

        PluginSettingsFile atOnce (temp.getFile());
        const auto reason = atOnce.reload();
        ASSERT_TRUE (reason.contains (c.reason)) << reason;

        const auto later = deferringReader (temp.getFile());
        ASSERT_EQ (later->reload(), juce::String());
        ASSERT_TRUE (later->hasDeferredValues());
        EXPECT_EQ (later->getDeferredValue ("themes")->get().problem, reason);
        EXPECT_EQ (later->getDeferredValue ("presets")->get().problem, juce::String());

        EXPECT_EQ (later->settle(), reason);
        EXPECT_FALSE (later->getAllProperties().containsKey ("themes"));
        later->setValue ("scaleFactor", "150%");
        EXPECT_FALSE (later->save());
        EXPECT_TRUE (later->saveChanges().contains (reason)) << later->saveChanges();
        EXPECT_EQ (later->reload(), reason);
        EXPECT_EQ (contentOf (temp.getFile()), juce::MemoryBlock (damaged.data(), damaged.size()));
    }
}

// A long value left for later reads as a read of the whole file reads it: the same text and, for
// damage anywhere in it, the same reason, with text that is not UTF-8 reported before any bad
// reference that comes earlier.
TEST (PluginSettingsFile, LongValuesLeftForLaterGiveWhatAReadAtOnceGives)
{
    juce::StringPairArray values (false);
    values.set ("presets", largeJson ("presets", 30000));
    values.set ("scaleFactor", "125%");
    const auto text = PluginSettingsFile::write (values);
    ASSERT_GT (text.size(), (size_t) 3 << 20);
    const auto at = [&text] (const char* entry)
    {
        const auto found = text.find (entry);
        EXPECT_NE (found, std::string::npos);
        return found;
    };
    const auto first = at ("Entry 100 "), middle = at ("Entry 15000 "), last = at ("Entry 29990 ");

    struct Damage
    {
        size_t at;
        const char* bytes;
    };
    const std::vector<std::vector<Damage>> cases = {
        {},
        { { middle, "&bogus;" } },
        { { last, "<" } },
        { { middle, "&#1" } },
        { { first, "&#0;" }, { last, "\xff" } },
        { { middle, "\x01" } },
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (c);
        auto damaged = text;
        for (auto damage = cases[c].rbegin(); damage != cases[c].rend(); ++damage)
            damaged.insert (damage->at, damage->bytes);
        const juce::TemporaryFile temp (".settings");
        ASSERT_TRUE (temp.getFile().replaceWithData (damaged.data(), damaged.size()));

        PluginSettingsFile atOnce (temp.getFile());
        const auto reason = atOnce.reload();
        EXPECT_EQ (reason.isEmpty(), c == 0) << reason;

        const auto later = deferringReader (temp.getFile());
        ASSERT_EQ (later->reload(), juce::String());
        const auto presets = later->getDeferredValue ("presets");
        ASSERT_NE (presets, nullptr);

        const auto& result = presets->get();
        EXPECT_EQ (result.problem, reason);
        EXPECT_TRUE (result.text == atOnce.getValue ("presets"));
    }
}

// Every escape, at every place in the sixteen-byte blocks the reader decodes by and near a
// value's end, reads back as written, read at once and left for later alike.
TEST (PluginSettingsFile, EscapesAnywhereInAValueReadBackAsWritten)
{
    const char* const pieces[] = { "\"", "\r\n", "\"\r\n\"", "\r", "\n", "&", "<>", "\t", "\xc3\xa9", "\xf0\x9f\x8e\xb5", "\x01" };
    const juce::TemporaryFile temp (".settings");

    for (const auto* piece : pieces)
        for (int before = 0; before < 34; ++before)
        {
            juce::StringPairArray values (false);
            for (int after = 0; after < 10; after += 3)
                values.set ("v" + juce::String (after), juce::String::repeatedString ("x", before) + juce::String::fromUTF8 (piece)
                                                            + juce::String::repeatedString ("y", after));
            const auto text = PluginSettingsFile::write (values);
            ASSERT_TRUE (temp.getFile().replaceWithData (text.data(), text.size()));

            PluginSettingsFile atOnce (temp.getFile());
            ASSERT_EQ (atOnce.reload(), juce::String());
            EXPECT_EQ (atOnce.getAllProperties(), values) << before;

            PluginSettingsFile later (temp.getFile());
            later.deferLargeValues ({ "v0", "v3", "v6", "v9" }, 1);
            ASSERT_EQ (later.reload(), juce::String());
            ASSERT_EQ (later.settle(), juce::String());
            EXPECT_EQ (later.getAllProperties(), values) << before;
        }
}
