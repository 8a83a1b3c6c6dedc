#include "vst3/TessalyGainReductionReport.h"

#include "params/PluginAudioParameterState.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/funknown.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/** The COM object a host holds. It lives as long as anyone holds it; once the processor is gone
    it reads 0 dB. */
class TessalyGainReductionReport::Interface final : public Presonus::IGainReductionInfo
{
public:
    explicit Interface (const TessalyGainReductionReport& ownerIn) : owner (&ownerIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (interfaceId, Presonus::IGainReductionInfo_iid)
            || Steinberg::FUnknownPrivate::iidEqual (interfaceId, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = static_cast<Presonus::IGainReductionInfo*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return (Steinberg::uint32) left;
    }

    double PLUGIN_API getGainReductionValueInDb() override
    {
        const auto* report = owner.load();
        return report != nullptr ? report->getGainReductionValueInDb() : 0.0;
    }

    /** The processor is going away. A host that reads after that is wrong, but gets 0 dB. */
    void detach() noexcept { owner = nullptr; }

private:
    std::atomic<const TessalyGainReductionReport*> owner;
    std::atomic<int> references { 1 };
};

TessalyGainReductionReport::TessalyGainReductionReport (juce::AudioProcessor& processorIn)
    : processor (processorIn)
{
}

TessalyGainReductionReport::~TessalyGainReductionReport()
{
    if (interface != nullptr)
    {
        interface->detach();
        interface->release();
    }
}

const juce::AudioProcessorParameter* TessalyGainReductionReport::findMeterParameter() const
{
    // The last one wins, as the edit controller meets them while it lists the parameters.
    const juce::AudioProcessorParameter* found = nullptr;
    for (auto* parameter : processor.getParameters())
        if (PluginAudioParameterState::isMeterCategory (parameter->getCategory()))
            found = parameter;
    return found;
}

double TessalyGainReductionReport::gainReductionDbFor (float normalisedValue) noexcept
{
    return juce::jmin (((double) normalisedValue - 0.5) * 35.0, 0.0);
}

double TessalyGainReductionReport::getGainReductionValueInDb() const
{
    // The parameter list is complete once the processor is constructed; hosts ask later.
    std::call_once (meterFound, [this] { meterParameter = findMeterParameter(); });
    return meterParameter != nullptr ? gainReductionDbFor (meterParameter->getValue()) : 0.0;
}

TessalyGainReductionReport::Interface& TessalyGainReductionReport::getInterface()
{
    std::call_once (interfaceMade, [this] { interface = new Interface (*this); });
    return *interface;
}

int32_t TessalyGainReductionReport::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    if (! Steinberg::FUnknownPrivate::iidEqual (iid, Presonus::IGainReductionInfo_iid))
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    auto& answer = getInterface();
    answer.addRef();
    *obj = static_cast<Presonus::IGainReductionInfo*> (&answer);
    return Steinberg::kResultOk;
}
