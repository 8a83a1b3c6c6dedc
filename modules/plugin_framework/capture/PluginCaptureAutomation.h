#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

/** The timed script of a capture run: parameter moves and special actions over seconds of input
    audio, read from command-line arguments of the forms
        --<parameter id>=<value>[,<start>[,<end>]]
        --<special name>=<value>[,<start>[,<end>]]  or  --special:<index>=<value>[,<start>[,<end>]]
    Times are seconds, or h:m:s, from 0 on, the end not before the start. A text between quotes
    (single or double) stays one token, its commas included, so a text bubble may hold commas.
    A value must be a number the parameter or special takes, written whole: an argument with
    anything else is refused with a line that names it, rather than read as some other value. */
namespace PluginCaptureAutomation
{
    /** Range kinds. */
    enum Kind : int32_t
    {
        KIND_FLOAT = 0,
        KIND_INT = 1,
        KIND_BOOL = 2,
        KIND_SPECIAL = 3,
        KIND_DONE = 4   // a special already carried out
    };

    /** The specials, by index. */
    enum Special : int32_t
    {
        SPECIAL_LOOP = 0,
        SPECIAL_ZOOM,
        SPECIAL_LOAD,
        SPECIAL_OPTIMIZE,
        SPECIAL_EXPORT,
        SPECIAL_START_PLAYBACK,
        SPECIAL_TERMINATE,
        SPECIAL_TEXT_BUBBLE,
        SPECIAL_SAMPLE_RATE,
        SPECIAL_AUTO_PAN_ZOOM,
        SPECIAL_REFERENCE,
        SPECIAL_CAPTURE_VIEW,
        SPECIAL_COUNT
    };

    /** "loop", "zoom", "load", "optimize", "export", "startPlayback", "terminate", "textBubble",
        "sampleRate", "autoPanZoom", "reference", "captureView"; empty for other indexes. */
    const char* specialName (int32_t index) noexcept;

    /** The numbers an argument's value may be: from minimum to maximum, whole ones only when
        whole. By default any number a float holds. */
    struct ValueLimits
    {
        double minimum = -std::numeric_limits<float>::max();
        double maximum = std::numeric_limits<float>::max();
        bool whole = false;
    };

    /** The values of a special that takes a number ("loop" a count, "sampleRate" a rate in Hz,
        "zoom" and "autoPanZoom" 0 or 1, "startPlayback" a sample or -1; the others any number). */
    ValueLimits specialLimits (int32_t index) noexcept;

    /** "a whole number from 0 to 9", "0 or 1", "a number": what the limits take, for a refusal. */
    juce::String describeLimits (const ValueLimits& limits);

    struct Range
    {
        int32_t kind = KIND_FLOAT;
        int32_t index = 0;
        float start = 0.0f;
        float end = 0.0f;
        /** The value when the move began; minus infinity until the range is first applied. */
        float startValue = -std::numeric_limits<float>::infinity();
        float value = 0.0f;
        /** The text of "textBubble" and "captureView", else empty. */
        std::string text;
    };
}

/** Seconds of a time text: "h:m:s" (exactly three parts) or plain seconds, each part a number
    and nothing else; NaN for any other text ("1:30", "12s", an empty text). */
float parseCaptureTime (const juce::String& text);

/** The ranges of a capture run and the parameters they may move.

    Message thread (the capture run's). */
class PluginCaptureParameters
{
public:
    using Range = PluginCaptureAutomation::Range;
    using Predicate = std::function<bool (int32_t kind, int32_t index)>;
    using Name = std::function<juce::String (int32_t kind, int32_t index)>;
    using Count = std::function<int32_t (int32_t kind)>;
    using UnknownArgument = std::function<void (const juce::String& argument)>;
    using Limits = std::function<PluginCaptureAutomation::ValueLimits (int32_t kind, int32_t index)>;
    using Getter = std::function<float (int32_t kind, int32_t index)>;
    using Setter = std::function<void (int32_t kind, int32_t index, float value)>;
    /** Carries out a special range at a time; false stops the automation. */
    using SpecialHandler = std::function<bool (Range& range, float time)>;

    /** Collects the automatable (kind, index) pairs (floats, then ints, then bools, ascending),
        then reads each argument in order: a range for every pair whose "--<name>=" begins it,
        else a special range; an argument that names neither goes to the unknown handler. The
        values of a parameter must lie within its limits when they are given. Does nothing
        unless predicate, name and count are all given. */
    void addAutomationParameters (const juce::StringArray& arguments, const Predicate& predicate, const Name& name,
                                  const Count& count, const UnknownArgument& unknown = nullptr, const Limits& limits = nullptr);

    /** Adds the argument as a range of (kind, index); false (nothing added) without a value, and
        when its value or times are refused (getRefusals tells why). */
    bool addRange (const juce::String& argument, int32_t kind, int32_t index);
    /** Adds the argument as a special range when it names one and its value and times are
        taken; false otherwise. */
    bool addSpecialRange (const juce::String& argument);

    /** The arguments refused so far, one line each, naming the option: "Invalid value for
        --fftWindowSize: -5 (a whole number from 0 to 9)". */
    const juce::StringArray& getRefusals() const noexcept { return refusals; }

    /** Applies every range that has started by time t, in the order added: parameter ranges move
        from their value at the start to the target along a smoothstep; specials go to the
        handler when enabled and their value is finite. A handler answering false stops at once
        (false, nothing removed). Then ranges that ended before t are removed; true. */
    bool processAutomation (float time, bool specialsEnabled, const Getter& getter, const Setter& setter,
                            const SpecialHandler& special);

    /** Reads a parameter through the getter into the cache of its kind. */
    void storeCurrentValue (int32_t kind, int32_t index, const Getter& getter);
    /** The cached value (int as its value, bool as 1 or 0); 0 for a pair never cached. */
    float getCachedValue (int32_t kind, int32_t index) const noexcept;

    std::vector<Range>& getRanges() noexcept { return ranges; }
    const std::vector<Range>& getRanges() const noexcept { return ranges; }
    const std::vector<std::pair<int32_t, int32_t>>& getAutomatable() const noexcept { return automatable; }

private:
    /** The special an argument names, or -1. */
    static int32_t specialIndexOf (const juce::String& argument);

    std::vector<Range> ranges;
    std::vector<std::pair<int32_t, int32_t>> automatable;
    Limits limits;
    juce::StringArray refusals;
    std::vector<float> floatCache;
    std::vector<int32_t> intCache;
    std::vector<bool> boolCache;
};
