#include "library/LoudnessLibrary.h"

#include "library/LoudnessLibraryFactoryData.h"
#include "library/LoudnessPresetEntry.h"

#include "io/PluginJsonWriter.h"
#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"
#include "io/PluginXmlEscape.h"
#include "settings/PluginSettingsFile.h"
#include "util/PluginDigest.h"
#include "util/PluginLateRelease.h"
#include "util/PluginSharedWork.h"
#include "util/PluginUtilities.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
    /** The most threads that help a thread which waits for a start's lists read them. */
    constexpr unsigned MAX_LIST_HELPERS = 4;

    /** Part of the names file's digest: a new number whenever the names of a stored list come
        to be made otherwise (the merge with the factory list) or the file's form changes, so
        that files of other versions are passed over. */
    constexpr uint64_t PRESET_NAMES_VERSION = 1;

    std::mutex& listsParseHookLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::function<void()>& listsParseHook()
    {
        static std::function<void()> hook;
        return hook;
    }

    /** The digest of a long text, taken in parts of 2 MB on threads of their own (a user's
        1,000 presets are 18 MB, some 3 ms on one thread): the digests of the parts, in order,
        digested. */
    PluginDigest::Value digestInParts (const char* data, size_t size)
    {
        constexpr size_t PART_BYTES = (size_t) 2 << 20;
        const auto count = std::max<size_t> (1, (size + PART_BYTES - 1) / PART_BYTES);
        std::vector<PluginDigest::Value> digests (count);
        const auto digestPart = [&] (size_t part)
        {
            const auto begin = part * PART_BYTES;
            digests[part] = PluginDigest::of (data + begin, std::min (PART_BYTES, size - begin));
        };
        {
            PluginWorkerGroup group;
            for (size_t part = 1; part < count; ++part)
                if (! group.start ([&digestPart, part] { digestPart (part); }))
                    digestPart (part);
            if (size > 0)
                digestPart (0);
        }
        return PluginDigest::of (digests.data(), digests.size() * sizeof (PluginDigest::Value));
    }

    /** The names file's digest of a stored preset list, from its text as the settings file
        holds it (encoded) and the factory list it is merged with. */
    juce::String presetNamesDigest (const char* encoded, size_t size, const juce::String& factoryText)
    {
        PluginDigest digest;
        digest.append (&PRESET_NAMES_VERSION, sizeof (PRESET_NAMES_VERSION));
        // With its end, so that no factory text runs into the stored list's digest.
        const auto* factory = factoryText.toRawUTF8();
        digest.append (factory, std::strlen (factory) + 1);
        const auto stored = digestInParts (encoded, size);
        digest.append (&stored, sizeof (stored));
        return juce::String::toHexString ((juce::int64) digest.finish().folded()).paddedLeft ('0', 16);
    }

    /** The names of a preset list's entries, as the host's programs are named. */
    juce::StringArray presetNamesOf (const juce::var& presetList)
    {
        juce::StringArray names;
        if (const auto* entries = presetList["presets"].getArray())
        {
            names.ensureStorageAllocated (entries->size());
            for (const auto& entry : *entries)
                names.add (entry.getProperty ("name", {}).toString());
        }
        return names;
    }

    /** The preset a start found current, for the input it matched (a digest of the parameters
        and what else the match reads). */
    struct KeptMatch
    {
        juce::String input;
        int index = -1;
        bool operator== (const KeptMatch& other) const { return input == other.input && index == other.index; }
    };

    /** Writes the names file, with the permissions of the settings file beside it: the names of
        the list made from the stored list of that digest, and the match a start made against it.
        A cache: a failure is only logged. */
    void writePresetNames (const juce::File& file, const juce::File& settingsFile, const juce::String& digest,
                           const juce::StringArray& names, const std::optional<KeptMatch>& match = std::nullopt)
    {
        auto* object = new juce::DynamicObject();
        const juce::var value (object);
        object->setProperty ("digest", digest);
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (names.size());
        for (const auto& name : names)
            list.add (name);
        object->setProperty ("names", list);
        if (match.has_value())
        {
            auto* matched = new juce::DynamicObject();
            matched->setProperty ("input", match->input);
            matched->setProperty ("index", match->index);
            object->setProperty ("match", juce::var (matched));
        }

        // Not the permissions of the file it replaces: one this program cannot read would never
        // serve again.
        PluginOutputFile output (file, PluginOutputFile::SpecialFiles::REFUSE);
        output.takePermissionsOf (settingsFile);
        const auto text = PluginJsonWriter::toString (value, false);
        output.write (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
        if (const auto problem = output.commit(); problem.isNotEmpty())
            juce::Logger::writeToLog ("The preset names could not be kept in " + file.getFullPathName() + " (" + problem + ")");
    }

    juce::String withCrLf (const char* text)
    {
        // One pass: JUCE's replace copies the whole text once per line ending.
        juce::MemoryOutputStream out;
        for (const auto* c = text; *c != 0; ++c)
        {
            if (*c == '\r' && c[1] == '\n')
                continue;
            if (*c == '\n')
                out.writeByte ('\r');
            out.writeByte (*c);
        }
        return out.toUTF8();
    }

    /** Parses JSON through the checked road; void for an empty or unreadable text. A long list
        is read in parts: with share, by this thread alone unless others wait for share's work. */
    bool parseJson (const juce::String& text, juce::var& result, PluginSharedWork* share = nullptr)
    {
        result = juce::var();
        auto parts = PluginUntrustedInput::jsonParts();
        if (share != nullptr)
        {
            parts.threads = 1;
            parts.share = share;
        }
        return text.containsNonWhitespaceChars() && PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, result, parts).isEmpty();
    }

    bool isObject (const juce::var& value) noexcept { return LoudnessPresetEntry::isObject (value); }

    /** A new object with the properties of value (if it is one) and key set to list. */
    juce::var withList (const juce::var& value, const juce::String& key, const juce::var& list)
    {
        auto* object = value.getDynamicObject() != nullptr ? new juce::DynamicObject (*value.getDynamicObject())
                                                           : new juce::DynamicObject();
        object->setProperty (key, list);
        return juce::var (object);
    }

    juce::String readFactoryDefaultName (const juce::String& presetsText)
    {
        juce::var parsed;

        if (! parseJson (presetsText, parsed) || ! parsed.isObject())
            return {};

        const auto& name = parsed.getProperty ("factoryDefaultPreset", {});
        return name.isString() ? name.toString() : juce::String();
    }

    /** Three versions of a list merged entry by entry: what this instance last read from or
        wrote to the settings (base), what it holds now (mine) and what the settings hold now
        (theirs). An entry is known by its text, numbered by occurrence so that equal entries
        stay apart (user entries may share a name): an edited entry is the old one removed and
        the new one added. */
    class ListMerge
    {
    public:
        /** sameEntries: entries in a new form, each with the entry it stands for. */
        explicit ListMerge (const std::map<const juce::DynamicObject*, std::pair<juce::var, juce::var>>& sameEntriesToUse)
            : sameEntries (sameEntriesToUse)
        {
        }

        juce::Array<juce::var> run (const juce::Array<juce::var>& base, const juce::Array<juce::var>& mine,
                                    const juce::Array<juce::var>& theirs)
        {
            const auto baseIds = idsOf (base), mineIds = idsOf (mine), theirIds = idsOf (theirs);
            const std::set<Id> inBase (baseIds.begin(), baseIds.end());
            const std::set<Id> inMine (mineIds.begin(), mineIds.end());
            const std::set<Id> inTheirs (theirIds.begin(), theirIds.end());

            // An entry removed on either side stays removed, one added on either side stays.
            const auto survives = [&] (const Id& id)
            {
                const bool held = inMine.count (id) != 0, theirsHold = inTheirs.count (id) != 0;
                return (held && theirsHold) || ((held || theirsHold) && inBase.count (id) == 0);
            };

            // The order is that of the side that reordered the entries both had (this one's,
            // when both did); the entries only the other side has follow the entry they follow
            // there.
            const bool mineLeads = reordered (baseIds, inMine, mineIds, inBase);
            const auto& leadIds = mineLeads ? mineIds : theirIds;
            const auto& leadEntries = mineLeads ? mine : theirs;
            const auto& inLead = mineLeads ? inMine : inTheirs;
            const auto& otherIds = mineLeads ? theirIds : mineIds;
            const auto& otherEntries = mineLeads ? theirs : mine;

            // An entry both hold is taken in this side's form (a legacy entry it brought into the
            // current form).
            std::map<Id, int> mineAt;
            for (size_t i = 0; i < mineIds.size(); ++i)
                mineAt.emplace (mineIds[i], (int) i);
            const auto entryOf = [&] (const Id& id, const juce::var& entry)
            {
                const auto found = mineAt.find (id);
                return found != mineAt.end() ? mine[found->second] : entry;
            };

            std::vector<Id> order;
            juce::Array<juce::var> merged;
            for (size_t i = 0; i < leadIds.size(); ++i)
                if (survives (leadIds[i]))
                {
                    order.push_back (leadIds[i]);
                    merged.add (entryOf (leadIds[i], leadEntries[(int) i]));
                }

            for (size_t i = 0; i < otherIds.size(); ++i)
            {
                if (inLead.count (otherIds[i]) != 0 || ! survives (otherIds[i]))
                    continue;

                size_t at = 0;
                for (auto before = i; before-- > 0;)
                    if (const auto found = std::find (order.begin(), order.end(), otherIds[before]); found != order.end())
                    {
                        at = (size_t) (found - order.begin()) + 1;
                        break;
                    }
                order.insert (order.begin() + (std::ptrdiff_t) at, otherIds[i]);
                merged.insert ((int) at, entryOf (otherIds[i], otherEntries[(int) i]));
            }
            return merged;
        }

    private:
        /** The number of the entry's text, and its occurrence among equal entries. */
        using Id = std::pair<int, int>;

        std::vector<Id> idsOf (const juce::Array<juce::var>& entries)
        {
            std::map<int, int> occurrences;
            std::vector<Id> ids;
            ids.reserve ((size_t) entries.size());
            for (const auto& entry : entries)
            {
                const auto text = numberOf (entry);
                ids.emplace_back (text, occurrences[text]++);
            }
            return ids;
        }

        /** Equal texts get equal numbers. Entries are shared objects, never changed in place:
            one object is written once. */
        int numberOf (const juce::var& entry)
        {
            const auto* object = entry.getDynamicObject();
            if (object != nullptr)
            {
                if (const auto found = objectNumbers.find (object); found != objectNumbers.end())
                    return found->second;
                if (const auto same = sameEntries.find (object); same != sameEntries.end())
                    return objectNumbers[object] = numberOf (same->second.second);
            }

            texts.push_back (entry.isVoid() ? juce::String() : PluginJsonWriter::toString (entry, true));
            const auto* utf8 = texts.back().toRawUTF8();
            const auto number = numbers.emplace (std::string_view (utf8, std::strlen (utf8)), (int) numbers.size()).first->second;
            if (object != nullptr)
                objectNumbers.emplace (object, number);
            return number;
        }

        /** Whether the entries that both a and b hold are in another order in b than in a. */
        static bool reordered (const std::vector<Id>& a, const std::set<Id>& inB, const std::vector<Id>& b, const std::set<Id>& inA)
        {
            auto first = a.begin(), second = b.begin();
            for (;;)
            {
                while (first != a.end() && inB.count (*first) == 0)
                    ++first;
                while (second != b.end() && inA.count (*second) == 0)
                    ++second;
                if (first == a.end() || second == b.end())
                    return false;
                if (*first++ != *second++)
                    return true;
            }
        }

        const std::map<const juce::DynamicObject*, std::pair<juce::var, juce::var>>& sameEntries;
        std::deque<juce::String> texts;   // the texts the numbers' keys point into
        std::unordered_map<std::string_view, int> numbers;
        std::map<const juce::DynamicObject*, int> objectNumbers;
    };

    bool isUserEntry (const juce::var& entry)
    {
        // Named once: naming a member by its text looks it up in the identifier pool, under the
        // lock that a GUI being built takes for each colour and property it sets.
        static const juce::Identifier user ("user");
        return varToBool (entry.getProperty (user, false));
    }

    /** The text a value is stored as; expectedBytes as PluginJsonWriter takes it. */
    juce::String storedText (const juce::var& value, size_t expectedBytes = 0)
    {
        return value.isVoid() ? juce::String() : PluginJsonWriter::toString (value, false, expectedBytes);
    }

    /** Whether two texts are the same, byte for byte (juce::String's comparison decodes every
        character, and the texts of the lists run to megabytes). */
    bool sameText (const juce::String& a, const juce::String& b)
    {
        return a.getCharPointer() == b.getCharPointer() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    }

    /** Stores a text that differs from the one the settings hold. setValue compares the two
        character by character first (megabytes for the lists, and they part near their ends
        when an entry is added or renamed): through an empty text both comparisons end at the
        first character. Under the settings' lock, so that no reader sees the empty text. */
    void replaceText (juce::PropertySet& settings, const juce::String& key, const juce::String& text)
    {
        const juce::ScopedLock held (settings.getLock());
        settings.setValue (key, juce::String());
        settings.setValue (key, text);
    }

    /** Why a stored text does not read; empty for one that reads or holds nothing. */
    juce::String unreadableReason (const juce::String& text)
    {
        if (text.trim().isEmpty())
            return {};
        return PluginUntrustedInput::checkJson (text, PluginUntrustedInput::JSON_VALUE);
    }

    juce::String storedUnreadable (const juce::String& key, const juce::String& reason)
    {
        return "the stored " + key.quoted() + " value cannot be read (" + reason
               + "), and it is kept as it is until it reads again";
    }

    /** Puts the values a settings file's first read left encoded into it, before they are read
        or merged; other property sets hold every value already. */
    void settleStoredValues (juce::PropertySet* settings)
    {
        if (auto* settingsFile = dynamic_cast<PluginSettingsFile*> (settings))
            settingsFile->settle();
    }
} // namespace

//==============================================================================
/** When the parse of a load's lists begins: once a reader wants them (or no names file holds
    their names), otherwise a while after the load (delayMs): a start that finds everything it
    needs in the names file (a host's programs, the current preset) and ends soon (a host
    scanning its plug-ins, a run that saves a state file) never pays for the parse. Never, for a
    library that ends first. */
class LoudnessLibrary::ParseStart
{
public:
    /** How long after its load a parse nobody wanted begins. */
    static std::atomic<std::chrono::milliseconds::rep>& delayMs()
    {
        static std::atomic<std::chrono::milliseconds::rep> ms { 1500 };
        return ms;
    }

    /** Begins the parse now, unless it was called off. */
    void want()
    {
        {
            const std::lock_guard lock (mutex);
            if (state == State::waiting)
                state = State::wanted;
        }
        changed.notify_all();
    }

    /** The parse does not begin, unless it has. */
    void callOff()
    {
        {
            const std::lock_guard lock (mutex);
            if (state == State::waiting)
                state = State::calledOff;
        }
        changed.notify_all();
    }

    /** On the lists' thread: false when the parse was called off. */
    bool await()
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, std::chrono::milliseconds (delayMs().load()), [this] { return state != State::waiting; });
        if (state == State::waiting)
            state = State::wanted;
        return state == State::wanted;
    }

private:
    enum class State
    {
        waiting,
        wanted,
        calledOff
    };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::waiting;
};

//==============================================================================
struct LoudnessLibrary::PresetNamesAhead
{
    PresetNamesAhead (const juce::File& fileToUse, const juce::File& settingsFileToUse,
                      std::shared_ptr<const PluginSettingsFile::DeferredValue> storedList, const juce::String& factoryList)
        : file (fileToUse), settingsFile (settingsFileToUse), stored (std::move (storedList)), factoryText (factoryList)
    {
    }

    /** The names the file holds for this stored list; null when it holds none. The digest and
        the file are read at the first call; any thread. */
    std::shared_ptr<const juce::StringArray> read()
    {
        std::call_once (once, [this]
        {
            digest = presetNamesDigest (stored->getEncodedText(), stored->getEncodedBytes(), factoryText);
            // The stored value holds the settings file's bytes (megabytes with many presets):
            // only the digest needed them.
            stored.reset();
            names = readFile();
        });
        return names;
    }

    /** The match the file holds for this stored list and that input, if it holds one: an index
        of the list, or -1 for none. */
    std::optional<int> keptMatch (const juce::String& input)
    {
        const auto listNames = read();
        if (listNames == nullptr || ! heldMatch.has_value() || heldMatch->input != input
            || heldMatch->index < -1 || heldMatch->index >= listNames->size())
            return std::nullopt;
        return heldMatch->index;
    }

    /** Writes the names of the list made from this stored list, unless the file holds them. */
    void keep (const juce::StringArray& listNames)
    {
        const std::lock_guard lock (writeLock);
        arrivedNames = listNames;
        writeIfNew();
    }

    /** Writes the match a start made against the list, with its names once they are known. */
    void keepMatch (const KeptMatch& match)
    {
        const std::lock_guard lock (writeLock);
        startMatch = match;
        writeIfNew();
    }

private:
    /** Writes the names and the match, unless the file holds them; writeLock held. Nothing
        before the names are known: a file without them would be passed over. */
    void writeIfNew()
    {
        if (! arrivedNames.has_value())
            return;
        // The file's match stays until a start makes one of its own: it is of this list too.
        const auto match = startMatch.has_value() ? startMatch : heldMatch;
        const auto held = read();
        const auto fileHoldsIt = written ? match == writtenMatch : (held != nullptr && *held == *arrivedNames && match == heldMatch);
        if (fileHoldsIt)
            return;
        writePresetNames (file, settingsFile, digest, *arrivedNames, match);
        written = true;
        writtenMatch = match;
    }

    std::shared_ptr<const juce::StringArray> readFile()
    {
        // A missing file is the common case (the first start after the list changed): no error.
        // Only a regular file is read: a FIFO or a device there would hold a host's call for its
        // programs (and the library's end) for as long as nothing writes into it.
        if (struct stat status {}; ::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
            return nullptr;
        juce::MemoryBlock bytes;
        juce::var value;
        if (PluginUntrustedInput::readFile (file, PluginUntrustedInput::JSON_VALUE, bytes).isNotEmpty()
            || PluginUntrustedInput::parseJson (bytes.getData(), bytes.getSize(), PluginUntrustedInput::JSON_VALUE, value).isNotEmpty())
            return nullptr;

        const auto* list = value["names"].getArray();
        if (! value["digest"].isString() || value["digest"].toString() != digest || list == nullptr)
            return nullptr;
        if (const auto& match = value["match"]; match["input"].isString() && match["index"].isInt())
            heldMatch = KeptMatch { match["input"].toString(), (int) match["index"] };
        auto result = std::make_shared<juce::StringArray>();
        result->ensureStorageAllocated (list->size());
        for (const auto& name : *list)
        {
            if (! name.isString())
                return nullptr;
            result->add (name.toString());
        }
        return result;
    }

    const juce::File file, settingsFile;
    /** Until the digest is made (read). */
    std::shared_ptr<const PluginSettingsFile::DeferredValue> stored;
    const juce::String factoryText;
    std::once_flag once;
    juce::String digest;
    std::shared_ptr<const juce::StringArray> names;
    /** The match the file holds with the names (read once, with them). */
    std::optional<KeptMatch> heldMatch;

    std::mutex writeLock;
    // writeLock: the names of the list that arrived, the start's match, and what was written.
    std::optional<juce::StringArray> arrivedNames;
    std::optional<KeptMatch> startMatch, writtenMatch;
    bool written = false;
};

//==============================================================================
LoudnessLibrary::LoudnessLibrary()
    : presetsText (withCrLf (LoudnessLibraryFactoryData::presets)),
      themesText (withCrLf (LoudnessLibraryFactoryData::themes)),
      shadersText (withCrLf (LoudnessLibraryFactoryData::shaders)),
      paramsMigrationText (withCrLf (LoudnessLibraryFactoryData::paramsMigration)),
      channelArrangementPresetsText (withCrLf (LoudnessLibraryFactoryData::channelArrangementPresets)),
      channelArrangementDefaultsText (withCrLf (LoudnessLibraryFactoryData::channelArrangementDefaults)),
      factoryDefaultPresetName (readFactoryDefaultName (presetsText)),
      legacyNames (std::make_shared<LoudnessLegacyNames>())
{
}

//==============================================================================
LoudnessLibrary::~LoudnessLibrary()
{
    // The thread parsing lists reads nothing of this library, but it is no thread to leave behind
    // (a plug-in's code may be unloaded once its instances are gone).
    std::shared_ptr<ListsInFlight> inFlight;
    {
        const std::lock_guard lock (valuesLock);
        inFlight = std::move (listsInFlight);
    }
    if (inFlight != nullptr)
    {
        // Lists nobody asked for are not parsed now.
        if (inFlight->start != nullptr)
            inFlight->start->callOff();
        awaitLists (*inFlight);
    }

    // A user's many presets are some 250,000 parsed values, with the texts they were read from:
    // they go on the release thread rather than hold up the instance's end.
    PluginLateRelease::release (std::make_tuple (std::move (presets), std::move (themes), std::move (defaultPreset),
                                                 std::move (listsAsRead), std::move (baselineValues), std::move (syncedTexts),
                                                 std::move (parsedTexts), std::move (renderedValues), std::move (writtenTexts),
                                                 std::move (unconfirmed), std::move (sameEntries)));
}

juce::var LoudnessLibrary::loadMerged (juce::PropertySet* settings, const juce::String& key,
                                       const juce::String& factoryText, bool allowObjectMerge)
{
    return mergeWithFactory (settings != nullptr ? settings->getValue (key) : juce::String(), key, factoryText, allowObjectMerge);
}

juce::var LoudnessLibrary::mergeWithFactory (const juce::String& storedText, const juce::String& key,
                                             const juce::String& factoryText, bool allowObjectMerge, PluginSharedWork* share)
{
    juce::var stored;
    const bool storedOk = parseJson (storedText, stored, share);

    if (factoryText.isEmpty())
        return stored;

    juce::var factory;

    if (! parseJson (factoryText, factory))
        return stored;

    if (! storedOk)
        return factory;

    // Older settings held only the inner array or object: read it as the value under the key.
    if (factory.isObject())
    {
        const auto& inner = factory[key.toRawUTF8()];
        const auto storedInner = isObject (stored) ? stored[key.toRawUTF8()] : juce::var();

        if ((inner.isArray() && stored.isArray()) || (isObject (inner) && isObject (stored) && storedInner.isVoid()))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (key, stored);
            stored = juce::var (wrapper);
        }
    }

    if (! isObject (stored) || ! factory.isObject())
        return factory;

    const auto& factoryList = factory[key.toRawUTF8()];
    const auto& storedList = stored[key.toRawUTF8()];

    if (factoryList.isArray() && storedList.isArray())
    {
        juce::Array<juce::var> merged (*factoryList.getArray());
        std::set<juce::String> factoryNames;

        for (const auto& entry : *factoryList.getArray())
            if (const auto name = LoudnessPresetEntry::nameOf (entry); name.isNotEmpty())
                factoryNames.insert (name);

        for (const auto& entry : *storedList.getArray())
            if (factoryNames.count (LoudnessPresetEntry::nameOf (entry)) == 0 && isUserEntry (entry))
                merged.add (entry);

        stored.getDynamicObject()->setProperty (key, merged);
        return stored;
    }

    if (allowObjectMerge && isObject (factoryList) && isObject (storedList))
        return stored;

    return factory;
}

void LoudnessLibrary::readNameList (const juce::var& object, const juce::String& key, juce::StringArray& list)
{
    list.clearQuick();

    if (object.isVoid())
        return;

    if (const auto* array = object[key.toRawUTF8()].getArray())
        for (const auto& element : *array)
            list.add (element.toString());
}

void LoudnessLibrary::setList (juce::var& listValue, const juce::String& key, const juce::var& list)
{
    if (! isObject (listValue))
        listValue = juce::var (new juce::DynamicObject());

    listValue.getDynamicObject()->setProperty (key, list);
}

juce::Array<juce::var> LoudnessLibrary::entriesOf (const juce::var& listValue, const juce::String& key)
{
    if (const auto* array = listValue[key.toRawUTF8()].getArray())
        return *array;

    return {};
}

//==============================================================================
bool LoudnessLibrary::listsReady() const
{
    const std::lock_guard lock (valuesLock);
    return listsInFlight == nullptr || listsInFlight->done->load();
}

bool LoudnessLibrary::takeListsArrival()
{
    if (! arrivalToTell.load() || ! listsReady())
        return false;
    receiveLists();
    return arrivalToTell.exchange (false);
}

void LoudnessLibrary::awaitLists (const ListsInFlight& inFlight)
{
    if (inFlight.start != nullptr)
        inFlight.start->want();
    // Reading parts of them meanwhile (the decoding of the stored texts, then the parse), with
    // a thread per core beside this one and the lists' thread, up to four: a host waits for
    // them before it shows the plug-in (it asks for the programs first). Six threads in all read
    // 1,000 presets no faster than four did.
    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    inFlight.work->helpUntil ([&] { return inFlight.done->load(); }, cores > 2 ? std::min (cores - 2, MAX_LIST_HELPERS) : 0u);
    inFlight.lists.wait();
}

std::shared_ptr<LoudnessLibrary::ListsInFlight> LoudnessLibrary::listsInFlightNow() const
{
    const std::lock_guard lock (valuesLock);
    return listsInFlight;
}

void LoudnessLibrary::receiveLists() const
{
    const auto inFlight = listsInFlightNow();
    if (inFlight == nullptr)
        return;

    // Waited for without a lock: a reader that must not wait (listsReady) still gets its answer.
    awaitLists (*inFlight);
    const auto& lists = inFlight->lists.get();
    {
        // Later loads of the same stored texts reuse the lists.
        const std::lock_guard lock (cacheLock);
        parsedTexts["presets"] = ParsedText { lists.presetsText, presetsText, false, lists.presets };
        parsedTexts["themes"] = ParsedText { lists.themesText, themesText, false, lists.themes };
    }

    {
        const std::lock_guard lock (valuesLock);
        if (listsInFlight != inFlight)
            return;
        presets = lists.presets;
        themes = lists.themes;
        listsAsRead = lists;
        listsInFlight.reset();
    }
    if (inFlight->names != nullptr)
    {
        {
            const std::lock_guard lock (valuesLock);
            lastNamesAhead = inFlight->names;
        }
        keepPresetNames (inFlight->names, lists.presets);
    }
}

void LoudnessLibrary::setListsParseDelayForTesting (std::chrono::milliseconds delay)
{
    ParseStart::delayMs().store (delay.count());
}

void LoudnessLibrary::setListsParseHookForTesting (std::function<void()> hook)
{
    const std::lock_guard lock (listsParseHookLock());
    listsParseHook() = std::move (hook);
}

void LoudnessLibrary::keepPresetNames (const std::shared_ptr<PresetNamesAhead>& ahead, const juce::var& presetList) const
{
    // Not on the thread that received the lists (a host's, or the message thread): the digest
    // of a stored list of megabytes and the file's write take milliseconds. A names file not
    // written is only a later start that waits for its list.
    namesWriter.start ([ahead, presetList] { ahead->keep (presetNamesOf (presetList)); });
}

std::shared_ptr<LoudnessLibrary::PresetNamesAhead> LoudnessLibrary::namesInFlight() const
{
    const auto inFlight = listsInFlightNow();
    if (inFlight == nullptr || inFlight->done->load())
        return nullptr;
    return inFlight->names;
}

std::optional<int> LoudnessLibrary::getKeptMatch (const juce::String& input) const
{
    if (const auto names = namesInFlight())
    {
        if (const auto kept = names->keptMatch (input))
            return kept;
        // The current preset is then found in the list itself, as soon as it is in.
        wantLists();
    }
    return std::nullopt;
}

void LoudnessLibrary::wantLists() const
{
    const auto inFlight = listsInFlightNow();
    if (inFlight != nullptr && inFlight->start != nullptr)
        inFlight->start->want();
}

void LoudnessLibrary::keepMatch (const juce::String& input, int index) const
{
    std::shared_ptr<PresetNamesAhead> ahead;
    {
        const std::lock_guard lock (valuesLock);
        ahead = lastNamesAhead;
    }
    if (ahead != nullptr)
        namesWriter.start ([ahead, match = KeptMatch { input, index }] { ahead->keepMatch (match); });
}

std::shared_ptr<const juce::StringArray> LoudnessLibrary::presetNamesAhead() const
{
    if (const auto names = namesInFlight())
        return names->read();
    return nullptr;
}

int LoudnessLibrary::getPresetCount() const
{
    if (const auto names = presetNamesAhead())
        return names->size();
    const auto lock = lockWithLists();
    const auto* entries = presets["presets"].getArray();
    return entries != nullptr ? entries->size() : 0;
}

juce::String LoudnessLibrary::getPresetName (int index) const
{
    if (const auto names = presetNamesAhead())
        return (*names)[index];
    const auto lock = lockWithLists();
    const auto* entries = presets["presets"].getArray();
    if (entries == nullptr || ! juce::isPositiveAndBelow (index, entries->size()))
        return {};
    return entries->getReference (index).getProperty ("name", {}).toString();
}

void LoudnessLibrary::settleLoad()
{
    receiveLists();
    std::optional<LoadedLists> asRead;
    {
        const std::lock_guard lock (valuesLock);
        asRead = std::move (listsAsRead);
        listsAsRead.reset();
    }
    if (asRead.has_value())
    {
        baselineValues["presets"] = asRead->presets;
        baselineValues["themes"] = asRead->themes;
        if (asRead->presetsSynced.has_value())
            syncedTexts["presets"] = *asRead->presetsSynced;
        if (asRead->themesSynced.has_value())
            syncedTexts["themes"] = *asRead->themesSynced;
    }
}

std::unique_lock<std::mutex> LoudnessLibrary::lockWithLists() const
{
    for (;;)
    {
        receiveLists();
        std::unique_lock lock (valuesLock);
        if (listsInFlight == nullptr)
            return lock;
    }
}

juce::var LoudnessLibrary::getPresets() const
{
    const auto lock = lockWithLists();
    return presets;
}

juce::var LoudnessLibrary::getThemes() const
{
    const auto lock = lockWithLists();
    return themes;
}

juce::var LoudnessLibrary::getDefaultPreset() const
{
    const std::lock_guard lock (valuesLock);
    return defaultPreset;
}

juce::Array<juce::var> LoudnessLibrary::getPresetEntries() const { return entriesOf (getPresets(), "presets"); }
juce::Array<juce::var> LoudnessLibrary::getThemeEntries() const { return entriesOf (getThemes(), "themes"); }

std::shared_ptr<const LoudnessLegacyNames> LoudnessLibrary::getLegacyNames() const
{
    const std::lock_guard lock (valuesLock);
    return legacyNames;
}

void LoudnessLibrary::setPresets (const juce::var& list)
{
    const auto lock = lockWithLists();
    presets = withList (presets, "presets", list);
    touch ("presets");
}

void LoudnessLibrary::setThemes (const juce::var& list)
{
    const auto lock = lockWithLists();
    themes = withList (themes, "themes", list);
    touch ("themes");
}

void LoudnessLibrary::setDefaultEntry (const juce::var& entry)
{
    const std::lock_guard lock (valuesLock);
    defaultPreset = entry;
    touch ("defaultPreset");
}

bool LoudnessLibrary::renamePreset (int index, const juce::String& newName)
{
    const auto lock = lockWithLists();
    auto entries = entriesOf (presets, "presets");
    const auto* entry = juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).getDynamicObject() : nullptr;
    if (entry == nullptr)
        return false;

    auto* renamed = new juce::DynamicObject (*entry);
    renamed->setProperty ("name", newName);
    entries.set (index, juce::var (renamed));
    presets = withList (presets, "presets", entries);
    touch ("presets");
    return true;
}

void LoudnessLibrary::touch (const char* key)
{
    touchedKeys.insert (key);
}

bool LoudnessLibrary::replaceEntry (const juce::var& oldEntry, const juce::var& newEntry)
{
    const auto* object = oldEntry.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto replaceIn = [&] (juce::var& listValue, const char* key)
    {
        auto entries = entriesOf (listValue, key);
        bool found = false;
        for (auto& entry : entries)
            if (entry.getDynamicObject() == object)
            {
                entry = newEntry;
                found = true;
            }
        if (found)
        {
            listValue = withList (listValue, key, entries);
            newForms.insert (key);
        }
        return found;
    };

    const auto lock = lockWithLists();
    auto found = replaceIn (presets, "presets");
    found = replaceIn (themes, "themes") || found;
    if (defaultPreset.getDynamicObject() == object)
    {
        defaultPreset = newEntry;
        newForms.insert ("defaultPreset");
        found = true;
    }

    // The new form stands for the entry it came from, also in a save's merge.
    if (found && newEntry.getDynamicObject() != nullptr)
    {
        const auto known = sameEntries.find (object);
        sameEntries[newEntry.getDynamicObject()] = { newEntry, known != sameEntries.end() ? known->second.second : oldEntry };
    }
    return found;
}

//==============================================================================
void LoudnessLibrary::load (juce::PropertySet* settings)
{
    // The lists of a load before are done with first: what it read stays the base until now.
    settleLoad();

    auto loadedDefault = loadMergedOnce (settings, "defaultPreset", {}, false);
    shaders = loadMergedOnce (settings, "shaders", shadersText, false);
    paramsMigration = loadMergedOnce (settings, "paramsMigration", paramsMigrationText, false);
    channelArrangementPresets = loadMergedOnce (settings, "channelArrangementPresets", channelArrangementPresetsText, false);
    channelArrangementDefaults = loadMergedOnce (settings, "channelArrangementDefaults", channelArrangementDefaultsText, true);

    // Lists the settings file left encoded at its first read (a start) are checked, decoded
    // and parsed on the lists' thread; without one they go into the settings now.
    auto* settingsFile = dynamic_cast<PluginSettingsFile*> (settings);
    std::shared_ptr<const PluginSettingsFile::DeferredValue> deferredPresets, deferredThemes;
    if (settingsFile != nullptr && settingsFile->hasDeferredValues())
    {
        if (backgroundListBytes > 0)
        {
            deferredPresets = settingsFile->getDeferredValue ("presets");
            deferredThemes = settingsFile->getDeferredValue ("themes");
        }
        if (deferredPresets == nullptr && deferredThemes == nullptr)
            settingsFile->settle();
    }

    // Lists read before are reused; large new ones are parsed on a thread of their own, from
    // the texts read now, while the start goes on.
    const auto storedPresets = settings != nullptr && deferredPresets == nullptr ? settings->getValue ("presets") : juce::String();
    const auto storedThemes = settings != nullptr && deferredThemes == nullptr ? settings->getValue ("themes") : juce::String();
    auto loadedPresets = deferredPresets == nullptr ? findParsed ("presets", storedPresets, presetsText, false) : std::nullopt;
    auto loadedThemes = deferredThemes == nullptr ? findParsed ("themes", storedThemes, themesText, false) : std::nullopt;
    std::shared_ptr<ListsInFlight> inFlight;

    if (! loadedPresets.has_value() || ! loadedThemes.has_value())
    {
        const auto bytesOf = [] (const auto& deferred, const juce::String& stored)
        {
            return deferred != nullptr ? deferred->getEncodedBytes() : std::strlen (stored.toRawUTF8());
        };
        const auto bytes = bytesOf (deferredPresets, storedPresets) + bytesOf (deferredThemes, storedThemes);
        if (backgroundListBytes > 0 && bytes >= backgroundListBytes)
        {
            inFlight = std::make_shared<ListsInFlight>();
            inFlight->work = std::make_shared<PluginSharedWork>();
            if (deferredPresets != nullptr && presetNamesFile != juce::File())
            {
                // Read while the start goes on: a host asks for them as soon as the processor
                // is made.
                inFlight->names = std::make_shared<PresetNamesAhead> (presetNamesFile, presetNamesSettingsFile, deferredPresets, presetsText);
                inFlight->start = std::make_shared<ParseStart>();
                // Without the list's names a host waits for the list: it begins at once.
                namesWriter.start ([names = inFlight->names, start = inFlight->start]
                                   {
                                       if (names->read() == nullptr)
                                           start->want();
                                   });
            }
            try
            {
                // Only values the thread owns: texts share their buffers, a list found before is
                // never changed (lists are replaced), and a deferred value holds the file's bytes.
                inFlight->lists = std::async (std::launch::async,
                                              [done = inFlight->done, work = inFlight->work, start = inFlight->start, storedPresets, storedThemes,
                                               factoryPresets = presetsText, factoryThemes = themesText, knownPresets = loadedPresets,
                                               knownThemes = loadedThemes, deferredPresets, deferredThemes]
                                              {
                                                  // Told also when the parse fails: whoever waits then gets its
                                                  // failure rather than waiting for good.
                                                  const juce::ScopeGuard ended { [&done, &work]
                                                  {
                                                      done->store (true);
                                                      work->wake();
                                                  } };
                                                  if (start != nullptr && ! start->await())
                                                      return LoadedLists {};
                                                  {
                                                      std::function<void()> hook;
                                                      {
                                                          const std::lock_guard lock (listsParseHookLock());
                                                          hook = listsParseHook();
                                                      }
                                                      if (hook)
                                                          hook();
                                                  }
                                                  LoadedLists lists;
                                                  // A value that does not read gives the factory list (the settings
                                                  // then tell why, and keep the file as it is).
                                                  const auto textOf = [&work] (const auto& deferred, const juce::String& stored, std::optional<juce::String>& synced)
                                                  {
                                                      if (deferred == nullptr)
                                                          return stored;
                                                      const auto& result = deferred->get (work.get());
                                                      if (result.problem.isEmpty())
                                                          synced = result.text;
                                                      return result.text;
                                                  };
                                                  lists.presetsText = textOf (deferredPresets, storedPresets, lists.presetsSynced);
                                                  lists.themesText = textOf (deferredThemes, storedThemes, lists.themesSynced);
                                                  lists.presets = knownPresets.has_value() ? *knownPresets : mergeWithFactory (lists.presetsText, "presets", factoryPresets, false, work.get());
                                                  lists.themes = knownThemes.has_value() ? *knownThemes : mergeWithFactory (lists.themesText, "themes", factoryThemes, false, work.get());
                                                  return lists;
                                              }).share();
            }
            catch (const std::system_error&)
            {
                inFlight.reset();   // no thread to be had: parsed here
            }
        }

        if (inFlight == nullptr)
        {
            if (settingsFile != nullptr && (deferredPresets != nullptr || deferredThemes != nullptr))
                settingsFile->settle();
            if (! loadedPresets.has_value())
                loadedPresets = loadMergedOnce (settings, "presets", presetsText, false);
            if (! loadedThemes.has_value())
                loadedThemes = loadMergedOnce (settings, "themes", themesText, false);
        }
    }

    auto names = std::make_shared<LoudnessLegacyNames>();
    const auto lists = paramsMigration["paramsMigration"];
    readNameList (lists, "parametersInt", names->ints);
    readNameList (lists, "parametersFloat", names->floats);
    readNameList (lists, "parametersBool", names->bools);

    rememberSaved ("defaultPreset", loadedDefault, settings);
    rememberSaved ("channelArrangementPresets", channelArrangementPresets, settings);
    rememberSaved ("channelArrangementDefaults", channelArrangementDefaults, settings);
    // The lists' base: what is read now, also when it arrives later (settleLoad); the texts are
    // those read now.
    rememberSaved ("presets", inFlight != nullptr ? juce::var() : *loadedPresets, settings);
    rememberSaved ("themes", inFlight != nullptr ? juce::var() : *loadedThemes, settings);

    const std::lock_guard lock (valuesLock);
    defaultPreset = std::move (loadedDefault);
    lastNamesAhead.reset();
    if (inFlight != nullptr)
    {
        listsInFlight = std::move (inFlight);
        arrivalToTell.store (true);
    }
    else
    {
        presets = std::move (*loadedPresets);
        themes = std::move (*loadedThemes);
    }
    listsAsRead.reset();
    legacyNames = std::move (names);
    touchedKeys.clear();
    newForms.clear();
    sameEntries.clear();
}

juce::String LoudnessLibrary::save (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    // Values the settings file still holds encoded go in first (the merge reads them).
    settleStoredValues (settings);
    settleLoad();
    juce::var savedDefault, savedPresets, savedThemes;
    std::set<juce::String> touched, upgraded;
    SameEntries same;
    {
        const std::lock_guard lock (valuesLock);
        savedDefault = defaultPreset;
        savedPresets = presets;
        savedThemes = themes;
        touched = touchedKeys;
        upgraded = newForms;
        same = sameEntries;
    }

    struct Pending
    {
        const char* key;
        juce::var value;
        bool changed;   // by this instance since it last read or wrote the value
        bool write;     // changed here, or missing from the settings
    };

    // How a value comes to differ from what this instance last read or wrote: the shared values
    // are replaced only through the setters, which note it; the others are compared.
    enum class Changes { NOTED, COMPARED, NEVER };

    const auto changedHere = [&] (const char* key, const juce::var& value, Changes changes)
    {
        if (changes == Changes::NEVER)
            return false;
        if (touched.count (key) != 0)
            return true;
        // Entries only brought into the current form (applied legacy entries) are stored so
        // while nobody has changed the value since: the form alone is no change to keep.
        if (upgraded.count (key) != 0)
        {
            const auto synced = syncedTexts.find (key);
            return synced != syncedTexts.end() && sameText (synced->second, settings->getValue (key));
        }
        const auto baseline = baselineValues.find (key);
        if (changes == Changes::NOTED || baseline == baselineValues.end())
            return false;
        // Objects are replaced, never changed: the same object has the same text.
        if (value.getDynamicObject() != nullptr && value.getDynamicObject() == baseline->second.getDynamicObject())
            return false;
        return ! sameText (storedTextOf (key, value), storedText (baseline->second));
    };
    const auto pending = [&] (const char* key, const juce::var& value, const juce::String& factoryText,
                              bool allowObjectMerge, bool isList, Changes changes)
    {
        const bool changed = changedHere (key, value, changes);
        // What another instance saved and this one did not change stays as the settings hold it.
        if (! changed && settings->containsKey (key))
            return Pending { key, loadMergedOnce (settings, key, factoryText, allowObjectMerge), false, false };
        return Pending { key, valueToSave (settings, key, value, factoryText, allowObjectMerge, isList, same), changed, true };
    };

    Pending values[] = {
        pending ("defaultPreset", savedDefault, {}, false, false, Changes::NOTED),
        pending ("presets", savedPresets, presetsText, false, true, Changes::NOTED),
        pending ("themes", savedThemes, themesText, false, true, Changes::NOTED),
        pending ("paramsMigration", paramsMigration, paramsMigrationText, false, false, Changes::NEVER),
        pending ("channelArrangementPresets", channelArrangementPresets, channelArrangementPresetsText, false, true, Changes::COMPARED),
        pending ("channelArrangementDefaults", channelArrangementDefaults, channelArrangementDefaultsText, true, false, Changes::COMPARED),
    };

    // Only texts that change what is stored need checking. A stored value that does not read
    // stays as it is: writing over it would lose what the user cannot see now.
    juce::StringPairArray texts (false);
    juce::StringArray checkedKeys;
    juce::String problem;

    for (auto& value : values)
    {
        if (! value.write)
            continue;

        const auto stored = settings->getValue (value.key);
        const auto text = storedTextOf (value.key, value.value);

        if (! sameText (text, stored) && replacedKeys.count (value.key) == 0)
            if (const auto reason = storedUnreadableReason (value.key, stored); reason.isNotEmpty())
            {
                if (value.changed && problem.isEmpty())
                    problem = storedUnreadable (value.key, reason);
                value.write = false;
                continue;
            }

        if (! sameText (text, stored))
            checkedKeys.add (value.key);
        texts.set (value.key, text);
    }

    if (problem.isEmpty())
        problem = storeProblem (*settings, texts, checkedKeys);
    if (problem.isNotEmpty())
        return problem;

    // Until the settings are written, what this instance last read or wrote stays the base of
    // the next save's merge (saveFinished).
    unconfirmed = Unconfirmed { baselineValues, syncedTexts, touched, upgraded, replacedKeys };

    for (const auto& value : values)
    {
        // An unchanged text is left alone: setValue would compare it whole, character by character.
        if (value.write)
            if (const auto text = texts.getValue (value.key, {}); ! settings->containsKey (value.key) || ! sameText (text, settings->getValue (value.key)))
            {
                replaceText (*settings, value.key, text);
                if (std::strcmp (value.key, "presets") == 0)
                    presetsWritten = PresetsWritten { text, value.value };
            }
        rememberSaved (value.key, value.value, settings);
        if (checkedKeys.contains (value.key))
            writtenTexts[value.key] = texts.getValue (value.key, {});
    }

    {
        // A value that a host thread replaced meanwhile (a renamed program, an upgraded entry)
        // stays in use and changed; the next save merges it.
        const std::lock_guard lock (valuesLock);
        const auto keep = [this] (juce::var& value, const juce::var& saved, const Pending& merged)
        {
            if (value.getDynamicObject() != saved.getDynamicObject())
                return;
            value = merged.value;
            touchedKeys.erase (merged.key);
            newForms.erase (merged.key);
        };
        keep (defaultPreset, savedDefault, values[0]);
        keep (presets, savedPresets, values[1]);
        keep (themes, savedThemes, values[2]);
    }
    channelArrangementPresets = values[4].value;
    channelArrangementDefaults = values[5].value;
    replacedKeys.clear();
    return {};
}

void LoudnessLibrary::saveFinished (bool stored)
{
    // A preset list written keeps its names for the next start, as one that arrived does.
    if (auto written = std::exchange (presetsWritten, std::nullopt); written.has_value() && stored && presetNamesFile != juce::File())
        namesWriter.start ([file = presetNamesFile, settingsFile = presetNamesSettingsFile, factory = presetsText, written = std::move (*written)]
        {
            std::string encoded;
            const auto* utf8 = written.text.toRawUTF8();
            appendEscapedXml (encoded, { utf8, std::strlen (utf8) }, true);
            writePresetNames (file, settingsFile, presetNamesDigest (encoded.data(), encoded.size(), factory), presetNamesOf (written.list));
        });

    if (! stored && unconfirmed.has_value())
    {
        // The settings were not written: the next save merges from what the file still holds,
        // and writes what this instance changed.
        baselineValues = std::move (unconfirmed->baselineValues);
        syncedTexts = std::move (unconfirmed->syncedTexts);
        replacedKeys = std::move (unconfirmed->replacedKeys);
        const std::lock_guard lock (valuesLock);
        touchedKeys.insert (unconfirmed->touchedKeys.begin(), unconfirmed->touchedKeys.end());
        newForms.insert (unconfirmed->newForms.begin(), unconfirmed->newForms.end());
    }
    unconfirmed.reset();
}

bool LoudnessLibrary::hasChangesToSave (const juce::PropertySet& settings) const
{
    // A value the settings file still holds encoded is there all the same.
    const auto* settingsFile = dynamic_cast<const PluginSettingsFile*> (&settings);
    for (const auto* key : { "defaultPreset", "presets", "themes", "paramsMigration", "channelArrangementPresets", "channelArrangementDefaults" })
        if (! (settingsFile != nullptr ? settingsFile->holdsKey (key) : settings.containsKey (key)))
            return true;

    const auto same = [this] (const char* key, const juce::var& value)
    {
        const auto baseline = baselineValues.find (key);
        return baseline != baselineValues.end() && (value.getDynamicObject() != nullptr ? value.getDynamicObject() == baseline->second.getDynamicObject()
                                                                                        : value == baseline->second);
    };
    if (! same ("channelArrangementPresets", channelArrangementPresets) || ! same ("channelArrangementDefaults", channelArrangementDefaults))
        return true;

    const std::lock_guard lock (valuesLock);
    return ! touchedKeys.empty() || ! newForms.empty();
}

juce::String LoudnessLibrary::storeProblem (juce::PropertySet& settings, const juce::StringPairArray& texts,
                                            const juce::StringArray& checkedKeys)
{
    // The file exactly as it would be written, every other key as the settings hold it.
    auto all = settings.getAllProperties();
    for (int i = 0; i < texts.size(); ++i)
        all.set (texts.getAllKeys()[i], texts.getAllValues()[i]);
    if (const auto problem = PluginSettingsFile::sizeProblem (PluginSettingsFile::writtenSize (all)); problem.isNotEmpty())
        return problem;

    for (const auto& key : checkedKeys)
    {
        if (const auto text = texts.getValue (key, {}); text.isNotEmpty())
            if (const auto error = PluginUntrustedInput::checkJson (text, PluginUntrustedInput::JSON_VALUE); error.isNotEmpty())
                return "the " + key.quoted() + " value would not read back once stored (" + error + ")";
    }
    return {};
}

juce::String LoudnessLibrary::checkStore (juce::PropertySet& settings, const juce::String& key, const juce::var& value) const
{
    settleStoredValues (&settings);
    const auto stored = settings.getValue (key);
    const auto text = storedTextOf (key, value);

    if (! sameText (text, stored) && replacedKeys.count (key) == 0)
        if (const auto reason = storedUnreadableReason (key, stored); reason.isNotEmpty())
            return storedUnreadable (key, reason);

    juce::StringPairArray texts (false);
    texts.set (key, text);
    return storeProblem (settings, texts, { key });
}

juce::Array<juce::var> LoudnessLibrary::entriesKeptByMerge (const juce::String& key, const juce::Array<juce::var>& entries) const
{
    juce::var factory;
    parseJson (key == "themes" ? themesText : presetsText, factory);

    std::set<juce::String> factoryNames;
    for (const auto& entry : entriesOf (factory, key))
        if (const auto name = LoudnessPresetEntry::nameOf (entry); name.isNotEmpty())
            factoryNames.insert (name);

    juce::Array<juce::var> kept;
    for (const auto& entry : entries)
        if (isObject (entry) && isUserEntry (entry) && factoryNames.count (LoudnessPresetEntry::nameOf (entry)) == 0)
            kept.add (entry);
    return kept;
}

void LoudnessLibrary::replaceStored (const juce::String& key)
{
    replacedKeys.insert (key);
}

juce::var LoudnessLibrary::valueToSave (juce::PropertySet* settings, const juce::String& key, const juce::var& value,
                                        const juce::String& factoryText, bool allowObjectMerge, bool isList,
                                        const SameEntries& same) const
{
    // Nothing to merge with when the settings do not hold the key (yet), and nothing where this
    // instance's value replaces whatever they hold.
    if (! settings->containsKey (key) || replacedKeys.count (key) != 0 || ! isList || ! isObject (value))
        return value;

    // The settings hold what they held when this instance last read or wrote the list: nobody
    // has changed it since (a comparison of texts in place of reading the list).
    if (const auto synced = syncedTexts.find (key); synced != syncedTexts.end() && sameText (synced->second, settings->getValue (key)))
        return value;

    // Both may have changed the list: entry by entry, against what this instance last read or
    // wrote. (Over a stored list that does not read, save stores nothing.)
    const auto current = loadMergedOnce (settings, key, factoryText, allowObjectMerge);
    juce::Array<juce::var> base;
    if (const auto baseline = baselineValues.find (key); baseline != baselineValues.end())
        base = entriesOf (baseline->second, key);

    const auto merged = ListMerge (same).run (base, entriesOf (value, key), entriesOf (current, key));

    // A new object: the value in use may be shared with readers on other threads.
    return withList (value, key, merged);
}

void LoudnessLibrary::saveEntry (juce::PropertySet* settings, const juce::String& key, const juce::var& value)
{
    if (settings == nullptr)
        return;

    settleStoredValues (settings);
    settleLoad();
    settings->setValue (key, storedTextOf (key, value));
    rememberSaved (key, value, settings);
}

void LoudnessLibrary::rememberSaved (const juce::String& key, const juce::var& value, const juce::PropertySet* settings)
{
    baselineValues[key] = value;

    if (settings != nullptr && settings->containsKey (key))
        syncedTexts[key] = settings->getValue (key);
    else
        syncedTexts.erase (key);
}

std::optional<juce::var> LoudnessLibrary::findParsed (const juce::String& key, const juce::String& text,
                                                     const juce::String& factoryText, bool allowObjectMerge) const
{
    const std::lock_guard lock (cacheLock);
    if (const auto found = parsedTexts.find (key); found != parsedTexts.end())
        if (const auto& parsed = found->second; parsed.allowObjectMerge == allowObjectMerge
            && sameText (parsed.factoryText, factoryText) && sameText (parsed.text, text))
            return parsed.value;
    return std::nullopt;
}

juce::var LoudnessLibrary::loadMergedOnce (juce::PropertySet* settings, const juce::String& key,
                                           const juce::String& factoryText, bool allowObjectMerge) const
{
    const auto text = settings != nullptr ? settings->getValue (key) : juce::String();
    if (auto found = findParsed (key, text, factoryText, allowObjectMerge))
        return *found;

    auto value = mergeWithFactory (text, key, factoryText, allowObjectMerge);
    const std::lock_guard lock (cacheLock);
    parsedTexts[key] = ParsedText { text, factoryText, allowObjectMerge, value };
    return value;
}

juce::String LoudnessLibrary::storedTextOf (const juce::String& key, const juce::var& value) const
{
    // Only objects are kept: they are replaced, never changed, so the same object has the same text.
    if (value.getDynamicObject() == nullptr)
        return storedText (value);

    const std::lock_guard lock (cacheLock);
    auto& rendered = renderedValues[key];
    if (rendered.value.getDynamicObject() != value.getDynamicObject())
    {
        // A list changes a little from one save to the next: its last text's size is a good guess.
        const auto lastSize = std::strlen (rendered.text.toRawUTF8());
        rendered = RenderedValue { value, storedText (value, lastSize) };
    }
    return rendered.text;
}

juce::String LoudnessLibrary::storedUnreadableReason (const juce::String& key, const juce::String& stored) const
{
    if (const auto written = writtenTexts.find (key); written != writtenTexts.end() && sameText (written->second, stored))
        return {};
    return unreadableReason (stored);
}
