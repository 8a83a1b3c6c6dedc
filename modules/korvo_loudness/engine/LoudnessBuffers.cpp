#include "engine/LoudnessBuffers.h"

#include "dsp/PluginRunningExtremum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Blocks of float pass through; blocks of double are converted into the scratch.
    inline const float* asFloat (const float* samples, std::vector<float>&, int) noexcept { return samples; }

    inline const float* asFloat (const double* samples, std::vector<float>& scratch, int count) noexcept
    {
        if (samples == nullptr || (int) scratch.size() < count)
            return nullptr;
        for (int i = 0; i < count; ++i)
            scratch[(size_t) i] = (float) samples[i];
        return scratch.data();
    }

    template <typename SampleType>
    float peakDbOf (const SampleType* samples, int count) noexcept
    {
        // Eight running maxima the compiler can keep in one vector register; a maximum does not
        // depend on the order it is taken in, and a NaN is passed over as before.
        constexpr int lanes = 8;
        float peaks[lanes] = {};
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            for (int j = 0; j < lanes; ++j)
                peaks[j] = std::max (peaks[j], (float) std::abs (samples[i + j]));
        for (; i < count; ++i)
            peaks[0] = std::max (peaks[0], (float) std::abs (samples[i]));

        float peak = 0.0f;
        for (const auto p : peaks)
            peak = std::max (peak, p);
        return peak > 0.0f ? std::max (20.0f * std::log10 (peak), minusInfinity) : minusInfinity;
    }
} // namespace

template <typename SampleType>
struct LoudnessBuffers::Queues
{
    SampleQueue<SampleType>* input;
    SampleQueue<SampleType>* sidechain;
    SampleQueue<SampleType>* output;
};

template <>
LoudnessBuffers::Queues<float> LoudnessBuffers::queuesFor<float>() noexcept
{
    return { inputQueue.get(), sidechainQueue.get(), outputQueue.get() };
}

template <>
LoudnessBuffers::Queues<double> LoudnessBuffers::queuesFor<double>() noexcept
{
    return { inputQueueDouble.get(), sidechainQueueDouble.get(), outputQueueDouble.get() };
}

LoudnessBuffers::LoudnessBuffers() = default;
LoudnessBuffers::~LoudnessBuffers() = default;

LoudnessBuffers::LatencyFigures LoudnessBuffers::latencyFor (int64_t budget, int32_t blockSize) noexcept
{
    const int64_t b = std::max<int32_t> (blockSize, 1);

    if (budget <= 0)
        return { 0, (int32_t) b };

    // Whole blocks covering the budget, plus the block being collected; saturated to int32.
    const auto largest = (int64_t) std::numeric_limits<int32_t>::max() / b * b;
    const auto u = std::min (budget, largest);
    const auto rounded = std::min ((u + b - 1) - (u + b - 1) % b + b, largest);
    return { (int32_t) rounded, (int32_t) rounded };
}

void LoudnessBuffers::configure (int inChannelCount, int outChannelCount, int32_t blockSize,
                                 int64_t budgetSamples, int hostMaxBlockSize)
{
    const auto b = std::max<int32_t> (blockSize, 1);
    const auto figures = latencyFor (budgetSamples, b);

    latency = figures.latency;
    outputDelay = figures.outputDelay;
    extraLatency = 0;
    queuedSamples = 0;
    inChannels = std::max (inChannelCount, 0);
    outChannels = std::max (outChannelCount, 0);

    const auto x = std::max (hostMaxBlockSize > 0 ? hostMaxBlockSize : b, 1);
    hostBlockCapacity = x;
    const auto inputCapacity = std::max (b, latency) + x;
    const auto sidechainCapacity = b + x;
    const auto outputCapacity = outputDelay + x + b;

    auto rebuild = [&] (auto& input, auto& sidechain, auto& output)
    {
        using Queue = typename std::decay_t<decltype (input)>::element_type;
        input = std::make_unique<Queue>();
        sidechain = std::make_unique<Queue>();
        output = std::make_unique<Queue>();
        input->resize (inChannels, b, inputCapacity);
        sidechain->resize (inChannels, b, sidechainCapacity);
        output->resize (outChannels, b, outputCapacity);
    };

    rebuild (inputQueue, sidechainQueue, outputQueue);
    rebuild (inputQueueDouble, sidechainQueueDouble, outputQueueDouble);
    restart();

    sourceScratch.assign ((size_t) b, 0.0f);
    outputScratch.assign ((size_t) b, 0.0f);
}

void LoudnessBuffers::restart() noexcept
{
    queuedSamples = 0;

    auto prime = [this] (auto& input, auto& sidechain, auto& output)
    {
        if (input == nullptr)
            return;

        input->clear();
        sidechain->clear();
        output->clear();

        for (int c = 0; c < output->getNumChannels(); ++c)
            output->append (c, nullptr, outputDelay, 1, -1);
    };

    prime (inputQueue, sidechainQueue, outputQueue);
    prime (inputQueueDouble, sidechainQueueDouble, outputQueueDouble);
}

template <typename SampleType>
int LoudnessBuffers::process (int inChannelCount, int outChannelCount,
                              const juce::AudioBuffer<SampleType>& input, const juce::AudioBuffer<SampleType>& sidechain,
                              juce::AudioBuffer<SampleType>& output, const StepSettings& settings) noexcept
{
    const auto queues = queuesFor<SampleType>();
    const auto hop = getHop();
    const auto n = std::min (input.getNumSamples(), output.getNumSamples());
    const auto ins = std::min ({ inChannelCount, inChannels, queues.input != nullptr ? queues.input->getNumChannels() : 0 });
    const auto outs = std::min ({ outChannelCount, outChannels, output.getNumChannels(),
                                  queues.output != nullptr ? queues.output->getNumChannels() : 0 });
    const auto common = std::max (std::min (ins, outs), 0);

    auto clearFrom = [&output] (int first)
    {
        for (int c = std::max (first, 0); c < output.getNumChannels(); ++c)
            output.clear (c, 0, output.getNumSamples());
    };

    if (queues.input == nullptr || hop <= 0 || n < 0)
    {
        clearFrom (0);
        return 0;
    }

    // 1. Queue the block. The same buffer may be input and output: read everything first.
    const auto inputGain = (SampleType) settings.inputGain;
    const auto sidechainUsable = sidechain.getNumSamples() >= n;

    for (int c = 0; c < ins; ++c)
    {
        const auto* in = c < input.getNumChannels() ? input.getReadPointer (c) : nullptr;
        const auto* side = sidechainUsable && c < sidechain.getNumChannels() ? sidechain.getReadPointer (c) : nullptr;
        queues.input->append (c, in, n, inputGain, settings.position);
        queues.sidechain->append (c, side, n, inputGain, settings.position);
    }

    queuedSamples.store (queues.input->getNumWaiting (0), std::memory_order_relaxed);

    // 2. Analysis blocks: every hop samples of sidechain, one output block once the input
    //    queue holds the lookahead. The block length is the prepared hop throughout, whatever
    //    the parameters say now: a changed block size takes effect at the next preparation.
    auto* analysis = settings.analysis;
    const auto outputThreshold = latency > 0 ? latency : hop;
    const auto outputGain = (SampleType) settings.outputGain;
    const auto* flags = settings.channelFlags;
    bool clocksReset = false;
    int blocks = 0;

    while (ins > 0 && queues.sidechain->getNumWaiting (0) >= hop)
    {
        bool jumped = false;
        for (int c = 0; c < ins; ++c)
            jumped = queues.sidechain->startsNewSegment (c, hop) || jumped;

        if (analysis != nullptr)
        {
            if (jumped && ! clocksReset)
            {
                analysis->positionJumped();
                clocksReset = true;
            }

            for (int c = 0; c < ins; ++c)
            {
                const float* side = nullptr;
                if (settings.sidechainOn && queues.sidechain->getNumWaiting (c) >= hop)
                    side = asFloat (queues.sidechain->getReadPointer (c), sourceScratch, hop);
                analysis->targetBlock (c, side, hop);
            }
        }

        for (int c = 0; c < ins; ++c)
            queues.sidechain->consume (c, hop);

        if (queues.input->getNumWaiting (0) >= outputThreshold)
        {
            for (int c = 0; c < common; ++c)
            {
                const auto* src = queues.input->getNumWaiting (c) >= hop ? queues.input->getReadPointer (c) : nullptr;
                auto* dest = queues.output->appendForWriting (c, hop);

                if (dest == nullptr)
                    continue;

                const auto channelFlags = flags != nullptr && c < (int) flags->size() ? (*flags)[(size_t) c]
                                                                                      : LoudnessChannelArrangements::ChannelFlags { true, true };
                if (! channelFlags.second || src == nullptr)
                    std::fill (dest, dest + hop, SampleType (0));
                else if (channelFlags.first && outputGain != SampleType (1))
                    juce::FloatVectorOperations::multiply (dest, src, outputGain, hop);
                else   // inactive, or a gain of exactly 1: the samples as they are
                    std::copy (src, src + hop, dest);

                if (analysis != nullptr)
                {
                    const auto* sourceBlock = asFloat (src, sourceScratch, hop);
                    const auto* outputBlock = asFloat ((const SampleType*) dest, outputScratch, hop);
                    analysis->outputBlock (c, sourceBlock, outputBlock, hop);
                }

                if (settings.peakTracker != nullptr)
                    settings.peakTracker->pushMax (peakDbOf (dest, hop), c);
            }

            for (int c = 0; c < ins; ++c)
                queues.input->consume (c, hop);

            if (analysis != nullptr)
                analysis->outputBlockDone (ins);
        }

        ++blocks;
    }

    // 3. Deliver n samples of the delayed output.
    const auto need = n > 0 ? n : hop;
    const auto delivering = queues.output->getNumChannels() > 0 && queues.output->getNumWaiting (0) >= need;
    auto newest = minusInfinity;
    auto oldest = minusInfinity;

    for (int c = 0; c < common; ++c)
    {
        if (delivering && queues.output->getNumWaiting (c) >= need)
        {
            if (n > 0)
            {
                output.copyFrom (c, 0, queues.output->getReadPointer (c), n);
                queues.output->consume (c, n);
            }

            if (settings.peakTracker != nullptr)
            {
                newest = std::max (newest, settings.peakTracker->getNewest (c));
                oldest = std::max (oldest, settings.peakTracker->getWindowExtreme (c));
            }
        }
        else
        {
            output.clear (c, 0, output.getNumSamples());
        }
    }

    // Output channels without an input channel carry nothing of their own.
    clearFrom (common);

    if (settings.peakTracker != nullptr || ! delivering)
    {
        if (settings.outputPeakDb != nullptr)
            settings.outputPeakDb->store (newest);
        if (settings.outputHoldDb != nullptr)
            settings.outputHoldDb->store (oldest);
    }

    return blocks;
}

template int LoudnessBuffers::process<float> (int, int, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&,
                                              juce::AudioBuffer<float>&, const StepSettings&) noexcept;
template int LoudnessBuffers::process<double> (int, int, const juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&,
                                               juce::AudioBuffer<double>&, const StepSettings&) noexcept;
