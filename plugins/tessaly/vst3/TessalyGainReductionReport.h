#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

/** The gain-reduction reading that the VST3 plug-in's edit controller gives hosts that ask for
    one (the PreSonus gain-reduction extension of the VST3 SDK). A processor takes part by
    deriving from this class; JUCE's VST3 wrapper asks it for interfaces it does not know.

    The reading comes from the processor's last host parameter with a meter category (JUCE's
    categories 0x20000 to 0x2FFFF), in registration order: min ((v - 0.5) x 35, 0) dB for its
    normalised value v, so that hosts get what the extension promises, 0 (no reduction) or
    negative. Without such a parameter the reading is 0 dB. Any thread; it reads the
    parameter's value and changes nothing. */
class TessalyGainReductionReport : public juce::VST3ClientExtensions
{
public:
    /** The processor is the object that derives from this class. */
    explicit TessalyGainReductionReport (juce::AudioProcessor& processor);
    ~TessalyGainReductionReport() override;

    /** Answers the gain-reduction interface with a reference the caller releases; any other
        interface is not ours (-1, the SDK's "no interface"). */
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;

    /** The reading in dB. */
    double getGainReductionValueInDb() const;

    /** The reading for a normalised meter value. */
    static double gainReductionDbFor (float normalisedValue) noexcept;

private:
    class Interface;

    const juce::AudioProcessorParameter* findMeterParameter() const;
    Interface& getInterface();

    juce::AudioProcessor& processor;
    mutable std::once_flag meterFound;
    mutable const juce::AudioProcessorParameter* meterParameter = nullptr;
    std::once_flag interfaceMade;
    Interface* interface = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TessalyGainReductionReport)
};
