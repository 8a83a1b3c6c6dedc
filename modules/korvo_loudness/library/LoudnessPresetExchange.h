#pragma once

#include <juce_core/juce_core.h>

/** Preset and theme exchange files ("*.preset", "*.theme"): UTF-8 text without byte-order mark
    holding one JSON array of library entries, written in JUCE's multi-line JSON layout with at
    most 15 decimal places. Both kinds have the same content.

    Both functions return an empty text on success, else a reason for the user. Any thread. */
struct LoudnessPresetExchange
{
    /** What an import of a file that is not a JSON array reports (and writes to the log). */
    static constexpr const char* PARSE_FAILURE = "Failed to parse JSON data";

    /** The file pattern of a library list: 0 presets, 1 themes. */
    static const char* filePattern (int list) noexcept;

    /** Writes the entries as a JSON array. The text goes to a temporary file beside the target,
        which replaces the target only once complete: a failed write leaves the file as it was.
        A FIFO is written only while a program reads from it, a device as it is. */
    static juce::String writeEntries (const juce::Array<juce::var>& entries, const juce::File& file);

    /** Reads the elements of a file's JSON array, in file order, through the checked road for
        outside input (at most 16 MB). A file that cannot be read says so; one that is no JSON
        array gives PARSE_FAILURE. entries is left empty on failure. */
    static juce::String readEntries (const juce::File& file, juce::Array<juce::var>& entries);
};
