#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/** Three versions of a list of entries (presets, themes) merged entry by entry, as a save of the
    shared settings merges them: what this instance last read from or wrote to the settings
    (base), what it holds now (mine) and what the settings hold now (theirs).

    An entry removed on either side stays removed, one added on either side is kept, and the
    order is that of the side that reordered the entries both hold (this instance's, when both
    did), with the other side's new entries after the entry they follow there. An entry is known
    by its text, numbered by occurrence so that equal entries stay apart (user entries may share
    a name): an edited entry is the old one removed and the new one added. An entry both sides
    hold is taken in this instance's form. */
class LoudnessListMerge
{
public:
    /** Entries in a new form (an applied legacy entry), each with the entry it stands for. */
    using SameEntries = std::map<const juce::DynamicObject*, std::pair<juce::var, juce::var>>;

    explicit LoudnessListMerge (const SameEntries& sameEntries);

    juce::Array<juce::var> run (const juce::Array<juce::var>& base, const juce::Array<juce::var>& mine,
                                const juce::Array<juce::var>& theirs);

private:
    /** The number of the entry's text, and its occurrence among equal entries. */
    using Id = std::pair<int, int>;

    std::vector<Id> idsOf (const juce::Array<juce::var>& entries);
    /** Equal texts get equal numbers. */
    int numberOf (const juce::var& entry);
    /** Whether the entries that both a and b hold are in another order in b than in a. */
    static bool reordered (const std::vector<Id>& a, const std::set<Id>& inB, const std::vector<Id>& b, const std::set<Id>& inA);

    const SameEntries& sameEntries;
    std::deque<juce::String> texts;   // the texts the numbers' keys point into
    std::unordered_map<std::string_view, int> numbers;
    std::map<const juce::DynamicObject*, int> objectNumbers;
};
