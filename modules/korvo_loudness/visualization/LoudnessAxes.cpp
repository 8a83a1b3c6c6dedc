/*
 * Builds the parts of the 2-D axis layer: how many level labels fit in the strips, which dB grid
 * step that count allows, the tick values and positions of the level and frequency axes, the label
 * text, and the placement and drawing of rounded text boxes. labelsThatFit feeds chooseGridStep,
 * whose step feeds levelTicks. frequencyTicks maps each frequency through frequencyToNormalized on
 * the chosen scale. textBoxBounds and drawTextBox share textBoxLines and placeTextBox, so a box
 * measured beforehand matches the one drawn. StateHash folds the layer's inputs into 32 bits, and
 * the order of its adds changes the result.
 */
#include "visualization/LoudnessAxes.h"

#include "dsp/PluginFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float lowerHz = 10.0f;

// The common mel formula; hzOfMel is its inverse, so hzOfMel (melOf (f)) gives back f up to float
// rounding.
float melOf (float f) { return 2595.0f * std::log10 (1.0f + f / 700.0f); }
float hzOfMel (float m) { return 700.0f * (std::pow (10.0f, m / 2595.0f) - 1.0f); }

// Formats one value through snprintf into a 64-byte buffer, which truncates any longer output.
juce::String printed (const char* format, double value)
{
    char text[64] = {};
    std::snprintf (text, sizeof (text), format, value);
    return text;
}

juce::String printed (const char* format, int value)
{
    char text[64] = {};
    std::snprintf (text, sizeof (text), format, value);
    return text;
}
} // namespace

LoudnessLabelMetrics LoudnessLabelMetrics::forFont (const juce::Font& font)
{
    LoudnessLabelMetrics metrics;
    metrics.font = font;
    // A font height that is not positive, or is NaN (which fails the > test), is replaced by
    // ascent plus descent times the horizontal scale.
    auto height = font.getHeight();
    if (! (height > 0.0f))
        height = (font.getAscent() + font.getDescent()) * font.getHorizontalScale();
    metrics.fontHeight = height;
    metrics.lineHeight6 = height + 6.0f;
    // Label widths are measured on the widest expected level text; labelWidth includes the " - "
    // tick prefix of right-strip labels, and gridLabelWidth is the bare bottom-strip label.
    metrics.labelWidth = font.getStringWidthFloat (" - -140.00 ");
    metrics.twoLines = 2.0f * metrics.lineHeight6;
    metrics.gridLabelWidth = font.getStringWidthFloat (" -140.00 ");
    return metrics;
}

//==============================================================================
int LoudnessAxes::labelsThatFit (const std::vector<LoudnessAxisRecord>& records, const LoudnessLabelMetrics& metrics)
{
    int fit = 0;
    for (const auto& record : records)
    {
        // Frequency records don't limit the level grid.
        if (! record.levelAxis)
            continue;
        const auto length = record.horizontal ? record.strip.getWidth() : record.strip.getHeight();
        // A bottom strip needs 1.5 label widths (plus 6 px) per label, and a right strip needs one
        // line height. Example: a width of 300 with gridLabelWidth 44 gives 1.5 × 50 = 75 per
        // label, so floor (300 / 75) = 4 labels.
        const auto labelSize = record.horizontal ? 1.5f * (metrics.gridLabelWidth + 6.0f) : metrics.lineHeight6;
        const auto here = labelSize > 0.0f ? std::max (1, (int) std::floor (length / labelSize)) : 1;
        // The first level record sets fit and later ones can only lower it, so the tightest strip
        // decides.
        fit = fit == 0 ? here : std::min (fit, here);
    }
    return fit;
}

float LoudnessAxes::chooseGridStep (const LoudnessDisplayRange& range, int labelsFit) noexcept
{
    // -infinity marks the absence of a level axis; levelTicks rejects it as not finite.
    if (labelsFit <= 0)
        return -std::numeric_limits<float>::infinity();
    const auto span = range.upper - range.lower;
    // GRID_STEPS runs from fine to coarse, so the finest step whose count over the span fits wins.
    // Example: for a 60 dB span with 5 labels, 60 / 6 = 10 is too many and 60 / 12 = 5 fits, so
    // the step is 12 dB.
    for (const auto step : GRID_STEPS)
        if (span / step <= (float) labelsFit)
            return step;
    // A span too wide even for the coarsest step gets the last entry.
    return GRID_STEPS[std::size (GRID_STEPS) - 1];
}

void LoudnessAxes::levelTicks (const LoudnessDisplayRange& range, float step, std::vector<LoudnessAxisTick>& ticks)
{
    ticks.clear();
    const auto span = range.upper - range.lower;
    // A range that is empty, reversed or infinite, or a step that isn't positive, gives no ticks.
    if (! std::isfinite (step) || ! (step > 0.0f) || ! std::isfinite (span) || ! (span > 0.0f))
        return;

    // Multiples of the step from just below lower to just above upper; ends outside the range are
    // filtered by position. Example: for -7.5..2.5 with step 2, k runs from -4 to 2; -8 maps to
    // -0.05 and is dropped, -6 maps to 0.15, and 2 maps to 0.95.
    const auto first = (int64_t) std::floor (range.lower / step);
    const auto last = (int64_t) std::ceil (range.upper / step);
    // At most 1000 ticks, however fine the step is against the span.
    for (auto k = first; k <= last && ticks.size() < 1000; ++k)
    {
        const auto value = (float) k * step;
        const auto position = (value - range.lower) / span;
        // The small tolerance keeps ticks that sit exactly on an end despite float rounding.
        if (position >= -0.0001f && position <= 1.0001f)
            ticks.push_back ({ value, position, true });
    }
}

void LoudnessAxes::frequencyTicks (int32_t scaleType, float upperHz, std::vector<LoudnessAxisTick>& ticks)
{
    ticks.clear();
    // The upper end is at least 10 Hz, so span.high is never below span.low.
    const PluginFrequencyRange span { lowerHz, std::max (lowerHz, upperHz) };
    const auto add = [&] (float f, bool labelled)
    {
        // Ticks outside 10 Hz..upper are dropped here, so each scale's loop may run past the ends.
        if (f >= span.low && f <= span.high)
            ticks.push_back ({ f, frequencyToNormalized (span, scaleType, f), labelled });
    };

    switch (scaleType)
    {
        case FREQUENCY_SCALE_LOG10:
            // Decades 10, 100, 1000 and so on up to the upper end, with ticks at 1 to 9 times
            // each. Only the decade itself (j == 1) is labelled, and 10 Hz is skipped by the >
            // test.
            for (int decade = 1; std::pow (10.0f, (float) decade) <= span.high; ++decade)
                for (int j = 1; j <= 9; ++j)
                {
                    const auto f = (float) j * std::pow (10.0f, (float) decade);
                    if (f > lowerHz)
                        add (f, j == 1);
                }
            break;

        case FREQUENCY_SCALE_NOTE:
        {
            // MIDI note numbers by the standard mapping of 440 Hz to note 69, covering notes from
            // 10 Hz up to the upper end.
            const auto first = (int) std::ceil (12.0 * std::log2 (lowerHz / 440.0) + 69.0);
            const auto last = (int) std::floor (12.0 * std::log2 (span.high / 440.0) + 69.0);
            // Only multiples of 12, the C notes, get a tick, and each is labelled.
            for (int m = first; m <= last; ++m)
                if (m % 12 == 0)
                    add ((float) (440.0 * std::pow (2.0, (m - 69) / 12.0)), true);
            break;
        }

        case FREQUENCY_SCALE_MEL:
        {
            // Ticks every 250 mel between the mel values of the ends; every second one (even k,
            // 500 mel apart) is labelled.
            const auto first = (int) std::ceil (melOf (lowerHz) / 250.0f);
            const auto last = (int) std::floor (melOf (span.high) / 250.0f);
            for (int k = first; k <= last; ++k)
                add (hzOfMel (250.0f * (float) k), k % 2 == 0);
            break;
        }

        default:
            // Linear: every kilohertz, labelled every 5 kHz.
            for (int k = 1; (float) k * 1000.0f <= span.high; ++k)
                add ((float) k * 1000.0f, k % 5 == 0);
            break;
    }
}

juce::String LoudnessAxes::formatLabel (bool levelAxis, bool horizontal, int32_t scaleType, float value)
{
    // Bottom-strip labels are the bare number. Right-strip labels get a " - " prefix and a width
    // of 7 so the column aligns; for example, -12.5 becomes " -12.50 " or " -  -12.50 ".
    if (levelAxis)
        return printed (horizontal ? " %1.02f " : " - %7.02f ", (double) value);

    if (scaleType == FREQUENCY_SCALE_NOTE)
    {
        // The nearest MIDI note; midi / 12 - 1 is the octave in the numbering where note 60 reads
        // C4. Only C ticks come from the note scale, so the letter is fixed.
        const auto midi = (int) std::lround (12.0 * std::log2 ((double) value / 440.0) + 69.0);
        return printed (horizontal ? " C%d " : " - C%-2d     ", midi / 12 - 1);
    }

    // Below 1000 Hz the label is in Hz, otherwise in kHz with no decimals; for example, 5000 reads
    // " 5 kHz ".
    if (value < 1000.0f)
        return printed (horizontal ? " %2.0f Hz " : " - %2.0f Hz  ", (double) value);
    return printed (horizontal ? " %2.0f kHz " : " - %2.0f kHz  ", (double) value / 1000.0);
}

//==============================================================================
juce::Rectangle<float> LoudnessAxes::placeTextBox (float textWidth, int lines, float fontHeight, juce::Point<float> anchor,
                                                   int mode, bool background, juce::Rectangle<float> area, bool keepInside)
{
    // Fewer than one line counts as one.
    lines = std::max (1, lines);
    auto w = textWidth + 6.0f;
    // Each line adds its font height, with 2 px between lines and 6 px of padding. Two 13 px lines
    // give 2 + 26 + 6 = 34, and a background adds 4 px of width and 3 px of height, so text 40 px
    // wide gives a 50 × 37 box.
    auto h = (float) (lines - 1) * 2.0f + (float) lines * fontHeight + 6.0f;
    if (background)
    {
        w += 4.0f;
        h += 3.0f;
    }

    // Left and top edges (component coordinates, y downward).
    float left = anchor.x, top = anchor.y;
    // The anchor modes set the top-left corner; an unknown mode uses the anchor itself.
    // ANCHOR_STATUS shifts left by half the area width plus half the box, and down by 1.5 box
    // heights.
    switch (mode)
    {
        case ANCHOR_BELOW: left = anchor.x - w / 2.0f; top = anchor.y; break;
        case ANCHOR_LEFT: left = anchor.x - w; top = anchor.y - h / 2.0f; break;
        case ANCHOR_STATUS: left = anchor.x - (area.getWidth() + w) / 2.0f; top = anchor.y + 1.5f * h; break;
        case ANCHOR_ABOVE: left = anchor.x - w / 2.0f; top = anchor.y - 10.0f - h; break;
        default: break;
    }

    // Rounded to whole pixels before the area check, so constrainedWithin only moves a box that is
    // already whole.
    juce::Rectangle<float> box (std::round (left), std::round (top), std::round (w), std::round (h));
    if (keepInside && ! area.isEmpty())
    {
        // The box is shrunk first so that one larger than the area still fits once
        // constrainedWithin moves it; an empty area skips both steps.
        box.setSize (std::min (box.getWidth(), area.getWidth()), std::min (box.getHeight(), area.getHeight()));
        box = box.constrainedWithin (area);
    }
    return box;
}

namespace
{
/** The lines of a text box (trailing empty lines dropped when split) and the widest one's width. */
juce::StringArray textBoxLines (const juce::String& text, bool multiLine, const juce::Font& font, float& widest)
{
    juce::StringArray lines;
    if (multiLine)
    {
        lines.addLines (text);
        // Trailing empty lines don't count toward the height. A text of nothing but line breaks
        // leaves no lines, and callers then return an empty rectangle.
        while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1);
    }
    else
    {
        // The whole text is one line, even if it holds line breaks.
        lines.add (text);
    }

    widest = 0.0f;
    for (const auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));
    return lines;
}
} // namespace

juce::Rectangle<float> LoudnessAxes::textBoxBounds (const juce::String& text, juce::Point<float> anchor, int mode, bool background,
                                                    bool keepInside, bool multiLine, const juce::Font& font, juce::Rectangle<float> area)
{
    float widest = 0.0f;
    const auto lines = textBoxLines (text, multiLine, font, widest);
    if (lines.isEmpty())
        return {};
    // Uses the same line list, font height and placement as drawTextBox, so these bounds match the
    // drawn box.
    return placeTextBox (widest, lines.size(), font.getHeight(), anchor, mode, background, area, keepInside);
}

juce::Rectangle<float> LoudnessAxes::drawTextBox (juce::Graphics& g, const juce::String& text, juce::Point<float> anchor, int mode,
                                                  bool background, bool keepInside, bool multiLine, const juce::Font& font,
                                                  juce::Colour textColour, juce::Colour fillColour, juce::Rectangle<float> area)
{
    float widest = 0.0f;
    const auto lines = textBoxLines (text, multiLine, font, widest);
    if (lines.isEmpty())
        return {};

    const auto lineHeight = font.getHeight();
    const auto box = placeTextBox (widest, lines.size(), lineHeight, anchor, mode, background, area, keepInside);

    if (background)
    {
        // The panel is filled first, then outlined half a pixel inside so the 1 px stroke stays
        // within the box, and the text is drawn on top.
        g.setColour (fillColour.withMultipliedAlpha (0.95f));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (textColour);
        g.drawRoundedRectangle (box.reduced (0.5f), 8.0f, 1.0f);
    }

    // The lines, centred in the box: the padding is shared out evenly on both sides.
    g.setFont (font);
    g.setColour (textColour);
    // Matches placeTextBox's text height (lines plus 2 px gaps), so the leftover padding splits
    // evenly. Example: a 37 px box holding 28 px of text starts the text 4.5 px down.
    const auto blockHeight = (float) lines.size() * lineHeight + (float) (lines.size() - 1) * 2.0f;
    auto y = box.getY() + (box.getHeight() - blockHeight) / 2.0f;
    const auto x = box.getX() + (box.getWidth() - widest) / 2.0f;
    for (const auto& line : lines)
    {
        // Every line starts at the same x, left-aligned in a column as wide as the widest line.
        g.drawText (line, juce::Rectangle<float> (x, y, widest + 1.0f, lineHeight), juce::Justification::topLeft, false);
        y += lineHeight + 2.0f;
    }
    return box;
}

//==============================================================================
void LoudnessAxes::StateHash::fold (const uint8_t* bytes, int count) noexcept
{
    // FNV-1a over this value's bytes alone, starting again from the same basis each time.
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < count; ++i)
    {
        h ^= bytes[i];
        h *= 16777619u;
    }
    // The per-value hash is mixed into the running seed along with shifted copies of the seed, so
    // the same values in another order give another hash.
    seed ^= h + 0x7F4A7C15u + (seed << 6) + (seed >> 2);
}

void LoudnessAxes::StateHash::add (uint32_t value) noexcept
{
    // Low byte first, so the hash doesn't depend on the machine's byte order.
    const uint8_t bytes[4] = { (uint8_t) value, (uint8_t) (value >> 8), (uint8_t) (value >> 16), (uint8_t) (value >> 24) };
    fold (bytes, 4);
}

void LoudnessAxes::StateHash::add (float value) noexcept
{
    uint32_t bits = 0;
    // +0 and -0 both compare equal to zero and hash as 0, while NaN differs from zero and hashes
    // by its bits.
    if (value != 0.0f)
        std::memcpy (&bits, &value, sizeof (bits));
    add (bits);
}

void LoudnessAxes::StateHash::add (bool flag) noexcept
{
    const uint8_t byte = flag ? 1 : 0;
    fold (&byte, 1);
}

void LoudnessAxes::StateHash::add (juce::Rectangle<float> r) noexcept
{
    // Four floats, in x, y, width, height order.
    add (r.getX());
    add (r.getY());
    add (r.getWidth());
    add (r.getHeight());
}
