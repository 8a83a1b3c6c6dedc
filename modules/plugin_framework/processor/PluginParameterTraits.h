#pragma once

#include <juce_core/juce_core.h>

class PluginParams;
class PluginAudioProcessor;

/** A number of the parameter-traits file: a finite value as a JSON number, NaN as the text
    "nan", plus and minus infinity as "inf" and "-inf", so that the file stays valid JSON. */
juce::var toTraitsJsonNumber (double value);

/** Writes the parameter-traits file: one line of JSON (then CR LF, UTF-8 without a byte-order
    mark) describing every parameter of the three tables as the host sees it, with each one's
    latency flags and its value in params.

    params is the store the processor's host parameters were registered from. An empty path
    means "<state id>-param-traits.json" in the current working folder; a relative path is
    resolved against that folder, and a missing parent folder is created. A file is replaced
    only once all of it is written; a FIFO or device is written as it is (PluginOutputFile).

    Progress and failure lines go to the JUCE logger. When message is given it receives the
    outcome as one line: where the file was written, or why it was not. Returns true only when
    the file was written. Message thread. */
bool dumpParameterTraits (PluginParams& params, PluginAudioProcessor& processor, const juce::String& path,
                          juce::String* message = nullptr);
