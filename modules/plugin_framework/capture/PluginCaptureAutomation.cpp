/*
 * Turns capture command-line arguments into timed ranges and applies them. addAutomationParameters
 * lists the automatable (kind, index) pairs, resets the value caches and sends each argument to
 * addRange, addSpecialRange or the unknown handler. addRange splits the argument with tokensOf,
 * checks the value with readNumber against the limits and the times with parseCaptureTime, then
 * stores a Range or a refusal line. processAutomation then applies the started ranges at a given
 * time and drops the ended ones. storeCurrentValue and getCachedValue keep values read through a
 * getter for later lookup.
 */
#include "capture/PluginCaptureAutomation.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
/** Tokens at "=" and ","; a text between quotes (single or double, closed by the same kind)
    stays one token, quotes included. Empty tokens count. */
juce::StringArray tokensOf (const juce::String& argument)
{
    juce::StringArray tokens;
    juce::String token;
    // Holds the opening quote while inside a quoted text, and 0 outside it; while it is set, "="
    // and "," are kept as text.
    juce::juce_wchar quote = 0;

    for (auto p = argument.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            token += c;
            // Only the same kind closes, so a single quote inside double quotes is plain text.
            if (c == quote)
                quote = 0;
        }
        else if (c == '\'' || c == '"')
        {
            token += c;
            quote = c;
        }
        else if (c == '=' || c == ',')
        {
            tokens.add (token);
            token.clear();
        }
        else
        {
            token += c;
        }
    }

    // The last token is added even when empty: "--gain=0.5,1,2" gives "--gain", "0.5", "1", "2",
    // and "--gain=" gives "--gain" and "".
    tokens.add (token);
    return tokens;
}

/** The text without one leading and one trailing quote character. */
std::string unquotedText (juce::String text)
{
    // Each end is stripped on its own, so the kinds need not match: "'abc" gives "abc", and a lone
    // quote gives an empty text.
    if (text.startsWithChar ('\'') || text.startsWithChar ('"'))
        text = text.substring (1);
    if (text.endsWithChar ('\'') || text.endsWithChar ('"'))
        text = text.dropLastCharacters (1);
    return text.toStdString();
}

bool isTextSpecial (int32_t index) noexcept
{
    return index == PluginCaptureAutomation::SPECIAL_TEXT_BUBBLE || index == PluginCaptureAutomation::SPECIAL_CAPTURE_VIEW;
}

/** A decimal number and nothing else (blanks around it aside): digits with an optional sign,
    point and exponent. Read so, a typing error can never pass for another value. */
bool readNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto digits = [&p]
    {
        int count = 0;
        // Advances the shared pointer past the run of decimal digits and returns how many there
        // were.
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };

    if (*p == '+' || *p == '-')
        ++p;
    auto mantissa = digits();
    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }
    // At least one digit before or after the point is needed: ".5" and "5." pass, while "." and
    // "-" fail.
    if (mantissa == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent needs digits, so "1e" and "1e+" are refused.
        if (digits() == 0)
            return false;
    }
    // Anything left, as in "12s" or "0x10", refuses the whole text; blanks were trimmed
    // beforehand.
    if (! p.isEmpty())
        return false;

    // The text is converted only after it has matched the grammar, and a result that is not finite
    // is refused.
    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

std::string numberText (double value)
{
    std::ostringstream text;
    // The classic locale makes the point always "." and leaves out digit grouping, whatever the
    // global locale is.
    text.imbue (std::locale::classic());
    text << value;
    return text.str();
}
} // namespace

const char* PluginCaptureAutomation::specialName (int32_t index) noexcept
{
    static const char* const names[SPECIAL_COUNT] = { "loop", "zoom", "load", "optimize", "export", "startPlayback",
                                                      "terminate", "textBubble", "sampleRate", "autoPanZoom",
                                                      "reference", "captureView" };
    // An index out of range gives an empty text and never reads past the array.
    return index >= 0 && index < SPECIAL_COUNT ? names[index] : "";
}

PluginCaptureAutomation::ValueLimits PluginCaptureAutomation::specialLimits (int32_t index) noexcept
{
    switch (index)
    {
        // The third field is whole, so these specials take integers only; the default case returns
        // any number a float holds.
        case SPECIAL_LOOP:           return { 0.0, 1.0e6, true };
        case SPECIAL_ZOOM:
        case SPECIAL_AUTO_PAN_ZOOM:  return { 0.0, 1.0, true };
        case SPECIAL_START_PLAYBACK: return { -1.0, 1.0e15, true };
        // The rates audio files may have.
        case SPECIAL_SAMPLE_RATE:    return { 8000.0, 768000.0, false };
        default:                     return {};
    }
}

juce::String PluginCaptureAutomation::describeLimits (const ValueLimits& limits)
{
    if (limits.whole && limits.minimum == 0.0 && limits.maximum == 1.0)
        return "0 or 1";

    const juce::String kind (limits.whole ? "a whole number" : "a number");
    // The default limits span the whole float range, so only the kind is named.
    if (limits.minimum <= -std::numeric_limits<float>::max() && limits.maximum >= std::numeric_limits<float>::max())
        return kind;
    // For example, loop's limits {0, 1e6, whole} read "a whole number from 0 to 1e+06", because
    // the stream prints 1e6 in its default six-digit form.
    return kind + " from " + numberText (limits.minimum) + " to " + numberText (limits.maximum);
}

float parseCaptureTime (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", {});
    // Exactly one or three parts; "1:30" has two parts and gives NaN.
    if (parts.size() != 1 && parts.size() != 3)
        return std::numeric_limits<float>::quiet_NaN();

    double seconds = 0.0;
    for (const auto& part : parts)
    {
        double value = 0.0;
        if (! readNumber (part, value))
            return std::numeric_limits<float>::quiet_NaN();
        // Each earlier part is worth 60 of the next: "1:02:03.5" gives ((1 × 60) + 2) × 60 + 3.5 =
        // 3723.5. A negative part is refused later by addRange's start and end checks.
        seconds = seconds * 60.0 + value;
    }
    return (float) seconds;
}

//==============================================================================
void PluginCaptureParameters::addAutomationParameters (const juce::StringArray& arguments, const Predicate& predicate,
                                                       const Name& name, const Count& count, const UnknownArgument& unknown,
                                                       const Limits& parameterLimits)
{
    // Without all three callbacks, nothing changes, not even the limits or the caches.
    if (! predicate || ! name || ! count)
        return;

    limits = parameterLimits;

    // Float, int and bool in that order, so automatable is sorted by kind and then by index.
    for (int32_t kind = PluginCaptureAutomation::KIND_FLOAT; kind <= PluginCaptureAutomation::KIND_BOOL; ++kind)
    {
        // A negative count counts as zero, and each cache is reset to n zeros, so earlier cached
        // values are lost.
        const auto n = std::max (0, count (kind));
        if (kind == PluginCaptureAutomation::KIND_FLOAT)
            floatCache.assign ((size_t) n, 0.0f);
        else if (kind == PluginCaptureAutomation::KIND_INT)
            intCache.assign ((size_t) n, 0);
        else
            boolCache.assign ((size_t) n, false);

        for (int32_t index = 0; index < n; ++index)
            if (predicate (kind, index))
                automatable.emplace_back (kind, index);
    }

    // The option texts once, not once per argument.
    juce::StringArray prefixes;
    // prefixes runs parallel to automatable, index for index.
    for (const auto& [kind, index] : automatable)
        prefixes.add ("--" + name (kind, index) + "=");

    for (const auto& argument : arguments)
    {
        auto named = false;
        // There is no break, so when several pairs share a name, the argument becomes one range
        // for each of them.
        for (size_t i = 0; i < automatable.size(); ++i)
            if (argument.startsWith (prefixes[(int) i]))
            {
                addRange (argument, automatable[i].first, automatable[i].second);
                named = true;
            }

        // Specials are tried only when no parameter name matched, so a parameter with a special's
        // name wins.
        if (! named && specialIndexOf (argument) >= 0)
        {
            addSpecialRange (argument);
            named = true;
        }

        // named stays true even when addRange refused the value, so a refused argument shows up in
        // refusals, not in the unknown handler.
        if (! named && unknown)
            unknown (argument);
    }
}

int32_t PluginCaptureParameters::specialIndexOf (const juce::String& argument)
{
    // The first special that matches wins, by its name or by its number, as in "--special:7=".
    for (int32_t i = 0; i < PluginCaptureAutomation::SPECIAL_COUNT; ++i)
        if (argument.startsWith ("--" + juce::String (PluginCaptureAutomation::specialName (i)) + "=")
            || argument.startsWith ("--special:" + juce::String (i) + "="))
            return i;
    return -1;
}

bool PluginCaptureParameters::addSpecialRange (const juce::String& argument)
{
    const auto index = specialIndexOf (argument);
    return index >= 0 && addRange (argument, PluginCaptureAutomation::KIND_SPECIAL, index);
}

bool PluginCaptureParameters::addRange (const juce::String& argument, int32_t kind, int32_t index)
{
    const auto tokens = tokensOf (argument);
    // An argument with no "=" or "," is a single token; it is turned down without a refusal line.
    if (tokens.size() < 2)
        return false;

    const auto option = tokens[0];
    // Records the line and returns false, so that each check can end addRange with one return.
    const auto refuse = [this, &option] (const juce::String& what, const juce::String& text, const juce::String& wanted)
    {
        refusals.add ("Invalid " + what + " for " + option + ": " + text + " (" + wanted + ")");
        return false;
    };

    // "=" separates tokens as well, so "--x=1=2" holds three tokens and reads 2 as the start time.
    if (tokens.size() > 4)
        return refuse ("value", argument.fromFirstOccurrenceOf ("=", false, false), "a value, then at most a start and an end time");

    Range range;
    range.kind = kind;
    range.index = index;

    // A text special takes its text without any number check, and its value stays 0.
    if (kind == PluginCaptureAutomation::KIND_SPECIAL && isTextSpecial (index))
    {
        range.text = unquotedText (tokens[1]);
    }
    else
    {
        // A special's own limits apply first, then the caller's Limits callback, and failing both,
        // any float.
        const auto valueLimits = kind == PluginCaptureAutomation::KIND_SPECIAL ? PluginCaptureAutomation::specialLimits (index)
                               : limits                                       ? limits (kind, index)
                                                                              : PluginCaptureAutomation::ValueLimits();
        // Judged as the float the range keeps: a parameter's bounds are floats, so the text of
        // a bound (0.1, or 0.1000000014901161 as the parameter traits print 0.1f) is that bound.
        double value = 0.0;
        // Magnitudes beyond the float range are refused before the cast, so the stored float
        // cannot overflow to infinity.
        const auto read = readNumber (tokens[1], value) && std::abs (value) <= std::numeric_limits<float>::max();
        const auto stored = read ? (double) (float) value : 0.0;
        // The whole-number check uses the value as typed: "2.0" passes and "1.5" is refused.
        if (! read || stored < valueLimits.minimum || stored > valueLimits.maximum || (valueLimits.whole && value != std::floor (value)))
            return refuse ("value", tokens[1], PluginCaptureAutomation::describeLimits (valueLimits));
        range.value = (float) value;
    }

    // Without a start the range begins at 0, and without an end it ends at its start, a step
    // rather than a move.
    range.start = tokens.size() >= 3 ? parseCaptureTime (tokens[2]) : 0.0f;
    range.end = tokens.size() >= 4 ? parseCaptureTime (tokens[3]) : range.start;
    const auto maximumTime = std::numeric_limits<float>::max();
    // The comparisons are negated so that the NaN from an unreadable time is refused too.
    if (! (range.start >= 0.0f && range.start <= maximumTime))
        return refuse ("start time", tokens[2], "seconds from 0 on, or h:m:s");
    if (! (range.end >= 0.0f && range.end <= maximumTime))
        return refuse ("end time", tokens[3], "seconds from 0 on, or h:m:s");
    // For example, "--x=1,5,2" is refused because it would end at 2 seconds after starting at 5.
    if (range.end < range.start)
        return refuse ("end time", tokens[3], "not before the start time " + tokens[2]);

    ranges.push_back (std::move (range));
    return true;
}

bool PluginCaptureParameters::processAutomation (float t, bool specialsEnabled, const Getter& getter, const Setter& setter,
                                                 const SpecialHandler& special)
{
    for (auto& range : ranges)
    {
        // A negated test, so a NaN time skips every range; ranges that have not started yet are
        // kept.
        if (! (t >= range.start))
            continue;

        if (range.kind == PluginCaptureAutomation::KIND_SPECIAL)
        {
            // With specials disabled, a special is skipped but kept. The handler gets the range by
            // reference and may change it; a KIND_DONE range falls in neither branch and simply
            // waits to be removed.
            if (specialsEnabled && std::isfinite (range.value) && special && ! special (range, t))
                return false;
        }
        else if (range.kind >= PluginCaptureAutomation::KIND_FLOAT && range.kind <= PluginCaptureAutomation::KIND_BOOL)
        {
            // On the first application the range takes the parameter's current value as startValue
            // and keeps it on later calls.
            if (range.startValue == -std::numeric_limits<float>::infinity() && getter)
                range.startValue = getter (range.kind, range.index);

            // With start 2, end 4 and t 3, u is 0.5 and m is (3 − 1) × 0.25 = 0.5, halfway there.
            // A zero-length range gets u = 1, the target. Past the end u exceeds 1, so the
            // branches below leave the target.
            const auto u = range.end > range.start ? (t - range.start) / (range.end - range.start) : 1.0f;
            float newValue = range.value;
            if (u <= 0.0f)
                newValue = range.startValue;
            else if (u < 1.0f)
            {
                const auto m = (3.0f - 2.0f * u) * u * u;
                newValue = (1.0f - m) * range.startValue + m * range.value;
            }

            if (setter)
                setter (range.kind, range.index, newValue);
        }
    }

    // A range goes only once t is strictly past its end, so it is applied at its target at least
    // once, even when the first call's time is already past its end.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [t] (const Range& r) { return r.end < t; }), ranges.end());
    return true;
}

void PluginCaptureParameters::storeCurrentValue (int32_t kind, int32_t index, const Getter& getter)
{
    // Nothing is read when there is no getter or the index is negative.
    if (! getter || index < 0)
        return;

    const auto value = getter (kind, index);
    // Indexes beyond a cache are ignored. An int is truncated toward zero, and any nonzero value
    // makes a bool true.
    if (kind == PluginCaptureAutomation::KIND_FLOAT && (size_t) index < floatCache.size())
        floatCache[(size_t) index] = value;
    else if (kind == PluginCaptureAutomation::KIND_INT && (size_t) index < intCache.size())
        intCache[(size_t) index] = (int32_t) value;
    else if (kind == PluginCaptureAutomation::KIND_BOOL && (size_t) index < boolCache.size())
        boolCache[(size_t) index] = value != 0.0f;
}

float PluginCaptureParameters::getCachedValue (int32_t kind, int32_t index) const noexcept
{
    if (index < 0)
        return 0.0f;
    if (kind == PluginCaptureAutomation::KIND_FLOAT && (size_t) index < floatCache.size())
        return floatCache[(size_t) index];
    if (kind == PluginCaptureAutomation::KIND_INT && (size_t) index < intCache.size())
        return (float) intCache[(size_t) index];
    if (kind == PluginCaptureAutomation::KIND_BOOL && (size_t) index < boolCache.size())
        return boolCache[(size_t) index] ? 1.0f : 0.0f;
    return 0.0f;
}
