// Channel-arrangement JSON, as a restored state's "channelArrangementOverride" brings it.
#include "KorvoFuzz.h"

#include <cstdlib>

#include "engine/LoudnessChannelArrangements.h"
#include "io/PluginUntrustedInput.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        const auto text = juce::JSON::toString (arrangementToVar ({ { 1, true, false, true }, { 2, false, true, false } }));
        KorvoFuzz::writeSeed (folder, "override.json", text.toRawUTF8(), text.getNumBytesAsUTF8());
        std::exit (0);
    }
    return 0;
}

KORVO_FUZZ_TARGET
{
    // Attribute text reaches here only as checked UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    juce::var parsed;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    if (PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, parsed).isEmpty())
    {
        LoudnessChannelArrangements arrangements;
        arrangements.setCurrentLayout (juce::AudioChannelSet::create5point1());
        arrangements.setOverrideFromVar (parsed);
        arrangements.setDefaults (parsed);
        (void) arrangements.getDefaultArrangement (6);
        (void) juce::JSON::toString (arrangementToVar (arrangements.getResolved()));
    }
    return 0;
}
