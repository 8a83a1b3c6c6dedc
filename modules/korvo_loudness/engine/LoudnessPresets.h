#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class Loudness;

/** What the preset applier and the theme applier share: the list they read from the engine's
    library ("presets" or "themes"), the entry that matches the parameters now, and the name of
    the entry applied last.

    Threads: hosts load programs, ask for them and save state on threads of their own, the
    editor on the message thread. The state is atomic or guarded by a small lock of its own;
    one applier's loads run one at a time. */
class LoudnessPresetsBase
{
public:
    virtual ~LoudnessPresetsBase();

    LoudnessPresetsBase (const LoudnessPresetsBase&) = delete;
    LoudnessPresetsBase& operator= (const LoudnessPresetsBase&) = delete;

    /** The number of entries of the list. */
    int count() const;
    /** The first entry whose "name" equals name exactly; void when none does. */
    juce::var findByName (const juce::String& name) const;
    /** The entries of the list. */
    juce::Array<juce::var> getEntries() const;

    /** The parameter index a key of an entry names (kind 0 int, 1 float, 2 bool), or -1:
        digits-only keys are legacy indexes, valid only in version 1; any other key equals a
        parameter id byte for byte. */
    int32_t resolveParameterKey (int32_t version, const juce::String& key, int32_t kind) const;

    /** The index of the entry that matched the parameters when last asked, 0 when none did. */
    int32_t getCurrentIndex() const noexcept { return currentIndex.load(); }
    /** Whether an entry matched when last asked (index 0 is also "Full Reset"). */
    bool isCurrentMatch() const noexcept { return currentMatched.load(); }
    /** Matches now when a match waits for the list (updateCurrentIndexOnceListed), waiting for
        the list; for what must give the current entry right (a state saved). Host threads and
        the message thread, never the audio thread. */
    void matchIfPending();
    /** The match that waits for the list, once it is in: at once when the applier is free (the
        message thread never waits), else left to the load that holds it. True when one waited.
        Message thread. */
    bool matchArrivedList();
    /** Without waiting: a start's match that waits for its list is taken from the names a start
        before kept with the same stored list (LoudnessLibrary::getKeptMatch), when that start
        matched the same input, until the list is in and the match runs against it. True when
        the current entry can be given now: no match waits, or a kept one gave it. Host threads
        and the message thread. */
    bool matchFromKept();
    /** Drops a match that waits for the list: a restored state's program, or the match of its
        values, takes its place. Host threads and the message thread. */
    void dropPendingMatch();

    /** Sets the current index as a restored state holds it. */
    void restoreCurrentIndex (int32_t index, bool matched) noexcept
    {
        currentIndex.store (juce::jmax (0, index));
        currentMatched.store (matched);
    }
    /** The "name" of the entry applied last. */
    juce::String getLastName() const;
    void setLastName (const juce::String& name);

protected:
    /** themeList: the "themes" list, else the "presets" list. */
    LoudnessPresetsBase (Loudness* owner, bool themeList);

    /** Fills currentIndex from the entries that match the parameters now (the presets with the
        load filters of the user options, the themes by their colours): the last one named like
        the entry applied last, else the only one; Full Reset never matches. Returns the index
        plus 1, or 0 for none (a combo box item id). applyMutex held. */
    int32_t findCurrentIndex();
    /** findCurrentIndex under applyMutex when it is free; else the last result, at once. */
    int32_t findCurrentIndexIfIdle();

    /** A legacy entry in the current form, put in its place in the library; the entry itself
        otherwise. */
    juce::var upgradeIfLegacy (const juce::var& entry);

    Loudness* owner;
    const bool themeList;
    std::atomic<int32_t> currentIndex { 0 };
    std::atomic<bool> currentMatched { false };
    std::atomic<bool> lastForcesRanges { false };
    /** A match waits for the list being read (updateCurrentIndexOnceListed), also while a
        kept match stands for it (matchFromKept); cleared by every match against the list. */
    std::atomic<bool> matchPending { false };
    /** Held across a load; recursive, as "Full Reset" applies the default within its load. */
    std::recursive_mutex applyMutex;

private:
    /** The list's entries with the parameter each key names, resolved for one match. */
    struct MatchList;

    mutable std::mutex nameLock;
    juce::String lastName;
};

/** The appliers: LoudnessPresets<0> applies preset entries, LoudnessPresets<1> theme entries,
    both to the parameters of their engine, of which they are bases. */
template <int N>
class LoudnessPresets;

/** The preset applier: applies entries of the "presets" list with their load filters, the
    coupling of targetSPL and trueGainV3, the scaled look-ahead and the reserved "Full Reset",
    and finds the entry that matches the parameters. */
template <>
class LoudnessPresets<0> : public LoudnessPresetsBase
{
public:
    explicit LoudnessPresets (Loudness* owner);

    /** The preset-load sequence of a host program change, the editor and the browser: the reset
        the user asked for, the theme named by "themeNameHint" (colours only) while preset
        visuals are loaded, the entry with its load filters, the current index and a full
        refresh. A void entry only refreshes. */
    void load (const juce::var& entry);
    /** load of the first entry of that name; false when the list has none. */
    bool loadByName (const juce::String& name);

    /** With resetOnPresetLoad on, resets every parameter that the load filters do not keep
        (with "forceLoadPresetRanges", the range parameters too). Nothing for a void entry or
        "Full Reset". */
    void resetBeforeLoad (const juce::var& entry);

    /** Applies the entry's parameters: first-pass (latency) parameters first, both passes twice;
        a legacy entry is upgraded in the library first. "Full Reset" resets all parameters and
        applies the user's default. A void entry changes nothing. */
    void apply (const juce::var& entry, bool applyLoadFilters);

    /** Applies the user's stored default without load filters; without one, the last name
        becomes the factory default name. A default named "Full Reset" is applied as the
        parameter set it holds, never as a reset. */
    void applyDefault();

    /** Recomputes currentIndex; returns it plus 1, or 0 when nothing matches. */
    int32_t updateCurrentIndex();
    /** updateCurrentIndex, unless a load holds the applier or the list is still being read: then,
        without waiting, the index as last found (the load finds it again as it ends, and asks
        for a full refresh; so does the list's arrival). For the editor, which never waits on a
        host thread's loads. */
    int32_t updateCurrentIndexIfIdle();
    /** updateCurrentIndex when the list is in; otherwise the match waits for it (matchIfPending,
        matchArrivedList) and the index stays as it is meanwhile. A start's match. */
    void updateCurrentIndexOnceListed();

    bool getLastForcesRanges() const noexcept { return lastForcesRanges.load(); }
    void setLastForcesRanges (bool forces) noexcept { lastForcesRanges.store (forces); }

private:
    void applyEntry (const juce::var& entry, bool applyLoadFilters, bool asDefault);
};

/** The theme applier: applies entries of the "themes" list, and finds the theme whose colours
    the parameters hold. A theme is never a reset, whatever its name. */
template <>
class LoudnessPresets<1> : public LoudnessPresetsBase
{
public:
    explicit LoudnessPresets (Loudness* owner);

    /** Applies the entry: only its twelve colour floats when coloursOnly (what every caller
        asks), else all its parameters, without load filters. A void entry changes nothing. */
    void apply (bool coloursOnly, const juce::var& entry);

    /** Recomputes currentIndex from the colour floats; returns it plus 1, or 0 for none. */
    int32_t updateCurrentIndex();
    /** updateCurrentIndex, unless an apply or a preset load holds the applier: then, without
        waiting, the index as last found. */
    int32_t updateCurrentIndexIfIdle();
};

using LoudnessPresetApplier = LoudnessPresets<0>;
using LoudnessThemeApplier = LoudnessPresets<1>;
