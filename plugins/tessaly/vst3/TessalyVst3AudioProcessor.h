#pragma once

#include "processor/LoudnessAudioProcessor.h"
#include "vst3/TessalyGainReductionReport.h"

/** The processor the VST3 plug-in creates: the product's processor with the gain-reduction
    reading that VST3 hosts may ask its edit controller for, and the host's component handler,
    through which latency changes reach the host on its UI thread. */
class TessalyVst3AudioProcessor : public LoudnessAudioProcessor,
                                  public TessalyGainReductionReport
{
public:
    explicit TessalyVst3AudioProcessor (const char* stateId)
        : LoudnessAudioProcessor (stateId),
          TessalyGainReductionReport (static_cast<juce::AudioProcessor&> (*this))
    {
    }

    void setIComponentHandler (Steinberg::FUnknown* handler) override { setHostComponentHandler (handler); }
};
