/*
 * Merges three versions of an entry list (base, mine, theirs) into one. Each entry becomes an Id:
 * the number of its JSON text, plus its occurrence among equal texts. Sets of these Ids decide
 * which entries survive. reordered picks whose order leads, and the other side's surviving new
 * entries are slotted in after the entry they follow there. numberOf caches numbers per object and
 * per text across all three lists, so equal entries get equal Ids in every list.
 */
#include "library/LoudnessListMerge.h"

#include "io/PluginJsonWriter.h"

#include <algorithm>
#include <cstring>

LoudnessListMerge::LoudnessListMerge (const SameEntries& sameEntriesToUse)
    : sameEntries (sameEntriesToUse)
{
}

juce::Array<juce::var> LoudnessListMerge::run (const juce::Array<juce::var>& base, const juce::Array<juce::var>& mine,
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
        // Kept when both sides hold it, or when either holds it and base did not; e.g. an Id in
        // base and mine but not theirs was removed by theirs, so it is dropped.
        return (held && theirsHold) || ((held || theirsHold) && inBase.count (id) == 0);
    };

    // The order is that of the side that reordered the entries both had (this one's, when both
    // did); the entries only the other side has follow the entry they follow there.
    const bool mineLeads = reordered (baseIds, inMine, mineIds, inBase);
    // When mine kept the common order, theirs leads, also when neither side reordered.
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
        // Whichever side is walked, an Id mine holds is taken in mine's form.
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
        // Entries the lead holds are already placed; only the other side's surviving new entries
        // are inserted here.
        if (inLead.count (otherIds[i]) != 0 || ! survives (otherIds[i]))
            continue;

        size_t at = 0;
        // Walks back to the nearest earlier entry of this side already in order and inserts after
        // it, or at the front when there is none; e.g. other [a, n] with order [b, a] puts n at
        // index 2.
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

std::vector<LoudnessListMerge::Id> LoudnessListMerge::idsOf (const juce::Array<juce::var>& entries)
{
    std::map<int, int> occurrences;
    std::vector<Id> ids;
    ids.reserve ((size_t) entries.size());
    for (const auto& entry : entries)
    {
        const auto text = numberOf (entry);
        // Equal texts get (n, 0), (n, 1) and so on, so duplicates stay apart.
        ids.emplace_back (text, occurrences[text]++);
    }
    return ids;
}

int LoudnessListMerge::numberOf (const juce::var& entry)
{
    // Entries are shared objects, never changed in place: one object is written once.
    const auto* object = entry.getDynamicObject();
    if (object != nullptr)
    {
        if (const auto found = objectNumbers.find (object); found != objectNumbers.end())
            return found->second;
        // An entry in the new form takes the number of the second entry of its pair, so it matches
        // that entry in the other lists.
        if (const auto same = sameEntries.find (object); same != sameEntries.end())
            return objectNumbers[object] = numberOf (same->second.second);
    }

    texts.push_back (entry.isVoid() ? juce::String() : PluginJsonWriter::toString (entry, true));
    const auto* utf8 = texts.back().toRawUTF8();
    // A text already numbered keeps its first number; the keys view texts held in the deque, whose
    // push_back leaves earlier elements where they are.
    const auto number = numbers.emplace (std::string_view (utf8, std::strlen (utf8)), (int) numbers.size()).first->second;
    if (object != nullptr)
        objectNumbers.emplace (object, number);
    return number;
}

bool LoudnessListMerge::reordered (const std::vector<Id>& a, const std::set<Id>& inB, const std::vector<Id>& b, const std::set<Id>& inA)
{
    auto first = a.begin(), second = b.begin();
    for (;;)
    {
        // Entries only one side holds are skipped; the first differing common entry means a
        // reorder, e.g. a = [x, y, z] and b = [y, x] compare x with y and give true.
        while (first != a.end() && inB.count (*first) == 0)
            ++first;
        while (second != b.end() && inA.count (*second) == 0)
            ++second;
        // Running out of either list with no difference counts as the same order.
        if (first == a.end() || second == b.end())
            return false;
        if (*first++ != *second++)
            return true;
    }
}
