#pragma once

#include "visualization/LoudnessDisplayRangeTracker.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

/** The label font of the visualization and the sizes derived from it (component pixels). */
struct LoudnessLabelMetrics
{
    juce::Font font { 13.0f };
    float fontHeight = 13.0f;
    float lineHeight6 = 19.0f;      // line height + 6 (L6)
    float labelWidth = 0.0f;        // width of " - -140.00 " (W)
    float twoLines = 38.0f;         // 2 x L6
    float gridLabelWidth = 0.0f;    // width of " -140.00 ", for the grid step

    /** The metrics of a font: line height its height (or (ascent + descent) x scale when that is
        not positive). */
    static LoudnessLabelMetrics forFont (const juce::Font& font);
};

/** One axis strip of the plot: the plot rectangle it labels, the strip, the panel it belongs to
    (1 for the whole plot), whether it runs along the bottom (else along the right edge) and
    whether it carries levels (else frequencies). Component coordinates. */
struct LoudnessAxisRecord
{
    juce::Rectangle<float> plot, strip;
    int32_t panelType = 1;
    bool horizontal = true;
    bool levelAxis = false;
};

/** A tick of an axis: its value (dB or Hz), its position along the strip (0..1) and whether it
    carries a label. */
struct LoudnessAxisTick
{
    float value = 0.0f;
    float position = 0.0f;
    bool labelled = false;
};

/** Axis geometry, ticks, labels and text boxes of the visualization's 2-D layer. */
namespace LoudnessAxes
{
    /** The grid steps tried, in dB. */
    constexpr float GRID_STEPS[] = { 0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f, 60.0f };

    /** The number of labels that fit along the level-axis records: floor (strip length / label
        size) of each, at least 1, the smallest over them; 0 when there is no level-axis record. */
    int labelsThatFit (const std::vector<LoudnessAxisRecord>& records, const LoudnessLabelMetrics& metrics);
    /** The first grid step for which the range holds no more steps than labels fit; 60 when none
        does; -infinity when no label fits (no level axis). */
    float chooseGridStep (const LoudnessDisplayRange& range, int labelsFit) noexcept;

    /** Ticks of a level axis over a range (already padded and snapped): every multiple of the
        step, positions outside -0.0001..1.0001 dropped; none for a step that is not finite and
        positive or a span that is not. Every tick is labelled. */
    void levelTicks (const LoudnessDisplayRange& range, float step, std::vector<LoudnessAxisTick>& ticks);
    /** Ticks of the frequency axis from 10 Hz to upperHz on a scale (0 linear, 1 log, 2 note,
        3 mel), positions on that scale. */
    void frequencyTicks (int32_t scaleType, float upperHz, std::vector<LoudnessAxisTick>& ticks);

    /** The label text of a tick. */
    juce::String formatLabel (bool levelAxis, bool horizontal, int32_t scaleType, float value);

    //==============================================================================
    /** Anchor modes of text boxes. */
    enum Anchor : int
    {
        ANCHOR_BELOW = 2,        // centred under the anchor (ticks and labels of a bottom strip)
        ANCHOR_LEFT = 6,         // ending at the anchor, centred on it (labels of a right strip)
        ANCHOR_STATUS = 8,       // status texts from the area's centre leftwards
        ANCHOR_ABOVE = 10        // centred above the anchor (hover readouts)
    };

    /** The box of a text of `lines` lines whose widest line is textWidth, placed by an anchor
        mode; with keepInside moved (and shrunk if need be) into the area; whole pixels. */
    juce::Rectangle<float> placeTextBox (float textWidth, int lines, float fontHeight, juce::Point<float> anchor, int mode,
                                         bool background, juce::Rectangle<float> area, bool keepInside);

    /** The box drawTextBox would draw the text in. */
    juce::Rectangle<float> textBoxBounds (const juce::String& text, juce::Point<float> anchor, int mode, bool background,
                                          bool keepInside, bool multiLine, const juce::Font& font, juce::Rectangle<float> area);

    /** Draws a text box: the lines (split at line breaks when multiLine) in the font and colour;
        with background a rounded panel of the fill colour outlined in the text colour.
        Returns the box. */
    juce::Rectangle<float> drawTextBox (juce::Graphics& g, const juce::String& text, juce::Point<float> anchor, int mode,
                                        bool background, bool keepInside, bool multiLine, const juce::Font& font,
                                        juce::Colour textColour, juce::Colour fillColour, juce::Rectangle<float> area);

    //==============================================================================
    /** The 32-bit hash of the static layer's inputs: FNV-1a of each value's bytes (low byte
        first; a float equal to zero counts as 0) folded into a seed. */
    class StateHash
    {
    public:
        void add (uint32_t value) noexcept;
        void add (int32_t value) noexcept { add ((uint32_t) value); }
        void add (float value) noexcept;
        void add (bool flag) noexcept;
        void add (juce::Rectangle<float> r) noexcept;
        uint32_t get() const noexcept { return seed; }

    private:
        void fold (const uint8_t* bytes, int count) noexcept;
        uint32_t seed = 0;
    };
}
