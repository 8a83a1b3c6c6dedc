#pragma once

#include "dsp/PluginPrefault.h"
#include "engine/LoudnessChannelArrangements.h"
#include "params/PluginParameterState.h"
#include "engine/SampleQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PluginRunningExtremum;

/** The engine's sample queues and latency figures, and the queue side of the block step: it
    delays the input by exactly `outputDelay` samples, applies the output gain and the channel
    flags, and hands every analysis block to an Analysis when one is given.

    Guarded by the engine's processing lock. Nothing here allocates between configures while
    host blocks stay within the host block size given to configure. */
class LoudnessBuffers
{
public:
    /** Receives the analysis blocks of one step. Samples are `count` floats, or null for zeros. */
    class Analysis
    {
    public:
        virtual ~Analysis() = default;
        /** The host position did not continue the previous analysis block (once per step). */
        virtual void positionJumped() = 0;
        /** One sidechain block of an input channel (null when the sidechain is off). */
        virtual void targetBlock (int channel, const float* samples, int count) = 0;
        /** The input block behind one output block of a channel, and that output block: the
            source pointer itself when the output passes the input unchanged. */
        virtual void outputBlock (int channel, const float* source, const float* output, int count) = 0;
        /** outputBlock (channel, samples, samples, count) for an output block that passes its
            input unchanged, when the step also needs the block's peak magnitude (0 for none, a
            NaN never the peak): returned here, so that an analysis that copies the samples anyway
            takes it in the same pass. By default outputBlock, then a pass of its own. */
        virtual float unchangedOutputBlock (int channel, const float* samples, int count);
        /** Every channel of one output block has been delivered to outputBlock. */
        virtual void outputBlockDone (int inChannels) = 0;
    };

    /** What a step needs besides the queues. */
    struct StepSettings
    {
        float inputGain = 1.0f;                 // linear, applied to input and sidechain
        float outputGain = 1.0f;                // linear, applied to active channels
        bool sidechainOn = false;
        int64_t position = -1;                  // host position of the block's first sample
        const std::vector<LoudnessChannelArrangements::ChannelFlags>* channelFlags = nullptr;
        Analysis* analysis = nullptr;           // null: the output is still delayed, nothing analysed
        PluginRunningExtremum* peakTracker = nullptr;   // null: the meter readouts keep their values
        PluginRelaxedAtomic<float>* outputPeakDb = nullptr;
        PluginRelaxedAtomic<float>* outputHoldDb = nullptr;
    };

    struct LatencyFigures
    {
        int32_t latency = 0;       // input samples held back before an output block is produced
        int32_t outputDelay = 0;   // zeros primed into the output queue
    };

    /** u = 0: no lookahead, the output lags by one block. u > 0: both figures are u rounded up
        to whole blocks, plus one block. blockSize must be positive. */
    static LatencyFigures latencyFor (int64_t budgetSamples, int32_t blockSize) noexcept;

    LoudnessBuffers();
    ~LoudnessBuffers();

    /** Stores the figures and rebuilds the six queues empty, the output queues primed with
        `outputDelay` zeros. Allocates. */
    void configure (int inChannelCount, int outChannelCount, int32_t blockSize, int64_t budgetSamples,
                    int hostMaxBlockSize);

    /** Starts the delay line again from silence: every queue emptied, the output queues primed
        with `outputDelay` zeros. Keeps the storage: never allocates. */
    void restart() noexcept;

    /** The latency a host must compensate. */
    int32_t getReportedLatency (bool delayCompensation) const noexcept
    {
        return delayCompensation ? outputDelay + extraLatency : 0;
    }

    /** The analysis block length the queues were built for (0 before the first configure). */
    int32_t getHop() const noexcept { return inputQueue != nullptr ? inputQueue->getHop() : 0; }

    /** The queue side of the block step. Input, sidechain and output may be one buffer. Returns
        the number of analysis blocks taken from the sidechain queue. Output channels the step
        does not produce are cleared. */
    template <typename SampleType>
    int process (int inChannelCount, int outChannelCount,
                 const juce::AudioBuffer<SampleType>& input, const juce::AudioBuffer<SampleType>& sidechain,
                 juce::AudioBuffer<SampleType>& output, const StepSettings& settings) noexcept;

    int32_t inChannels = 0;
    int32_t outChannels = 0;
    int32_t latency = 0;
    int32_t outputDelay = 0;
    int32_t extraLatency = 0;
    /** The largest host block the queues have room for without growing. */
    int32_t hostBlockCapacity = 0;
    /** The longest delay (output delay plus a host block and an analysis block) for which an
        output block that passes its input unchanged stays where the input queue keeps it,
        rather than being copied into the output queue; read by configure. A longer delay would
        hold that much more input: such blocks are copied as any other. */
    int32_t longestDelayInPlace = 1 << 16;
    /** Whether the current configuration keeps unchanged output blocks in the input queue. */
    bool delayInPlace = false;
    /** Samples waiting in channel 0 of the input queue after the last append (other threads read it). */
    std::atomic<int32_t> queuedSamples { 0 };

    /** Float copies of double blocks for the analysis windows; the audio thread's memory. */
    using Scratch = std::vector<float, PluginAudioThreadAllocator<float>>;

    std::unique_ptr<SampleQueue<float>> inputQueue, sidechainQueue, outputQueue;
    std::unique_ptr<SampleQueue<double>> inputQueueDouble, sidechainQueueDouble, outputQueueDouble;

private:
    template <typename SampleType> struct Queues;
    template <typename SampleType> Queues<SampleType> queuesFor() noexcept;
    /** Copies the unchanged output blocks a channel's input queue keeps into its output queue,
        before the channel's output stops passing its input unchanged. */
    template <typename SampleType> void settleKept (const Queues<SampleType>& queues, int channel) noexcept;

    Scratch sourceScratch, outputScratch;
};
