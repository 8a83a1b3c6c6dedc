#include "engine/LoudnessBuffers.h"

#include "dsp/PluginPeak.h"
#include "dsp/PluginRunningExtremum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define KORVO_BLOCK_STEP_SSE2 1
#else
 #define KORVO_BLOCK_STEP_SSE2 0
#endif

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    float decibelsOfPeak (float peak) noexcept
    {
        return peak > 0.0f ? std::max (20.0f * std::log10 (peak), minusInfinity) : minusInfinity;
    }

    // The block step's own loops over every sample. At our optimisation level the compiler keeps
    // running maxima in memory rather than in registers, so the vector loops are spelled out
    // (SSE2 is baseline x86-64). The scalar loops finish each block, and stand in elsewhere, with
    // the same results: a product, an absolute value, a conversion and a maximum round alike in
    // both, and a NaN never enters a maximum (max (p, NaN) keeps p).
    inline float maxMagnitude (float peak, float x) noexcept { return std::max (peak, std::abs (x)); }
    inline double maxMagnitude (double peak, double x) noexcept { return std::max (peak, std::abs (x)); }

    void toFloat (const double* source, float* dest, int count) noexcept
    {
        int i = 0;
       #if KORVO_BLOCK_STEP_SSE2
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (dest + i, _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (source + i)),
                                                    _mm_cvtpd_ps (_mm_loadu_pd (source + i + 2))));
       #endif
        for (; i < count; ++i)
            dest[i] = (float) source[i];
    }

    /** The largest magnitude of a block of doubles, 0 for none (float blocks take theirs with
        pluginPeakOf, pluginCopyWithPeak or pluginScaleWithPeak). Rounded to float once at the end: rounding keeps the order, so that
        is the largest of the rounded magnitudes. */
    float peakOf (const double* samples, int count) noexcept
    {
        int i = 0;
        double peak = 0.0;
       #if KORVO_BLOCK_STEP_SSE2
        const auto magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        const auto magnitudeAt = [&] (int at) { return _mm_and_pd (_mm_loadu_pd (samples + at), magnitude); };
        // Four named maxima: an array of them would live in memory. max (x, p): a NaN in x keeps p.
        auto p0 = _mm_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;

        for (; i + 8 <= count; i += 8)
        {
            p0 = _mm_max_pd (magnitudeAt (i), p0);
            p1 = _mm_max_pd (magnitudeAt (i + 2), p1);
            p2 = _mm_max_pd (magnitudeAt (i + 4), p2);
            p3 = _mm_max_pd (magnitudeAt (i + 6), p3);
        }

        double lanes[2];
        _mm_storeu_pd (lanes, _mm_max_pd (_mm_max_pd (p0, p1), _mm_max_pd (p2, p3)));
        peak = std::max ({ peak, lanes[0], lanes[1] });
       #endif
        for (; i < count; ++i)
            peak = maxMagnitude (peak, samples[i]);
        return (float) peak;
    }

    /** dest = source times gain (scaled false: the source as it is), float copies of source and
        dest for the analysis, and the peak of dest as peakOf gives it: one pass where apart they
        took four. Not `written`: only the source's float copy and its peak (dest and destFloats
        untouched). Floats need no copies: pluginCopyWithPeak and pluginScaleWithPeak. */
    template <bool scaled, bool written = true>
    float writeWithPeak (const double* source, double* dest, double gain, float* sourceFloats, float* destFloats,
                         int count) noexcept
    {
        int i = 0;
        double peak = 0.0;
       #if KORVO_BLOCK_STEP_SSE2
        const auto g = _mm_set1_pd (gain);
        const auto magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        auto p0 = _mm_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;

        // Four doubles at a time: two vectors each way, one vector of four floats each way.
        const auto step = [&] (__m128d& peakA, __m128d& peakB, int at)
        {
            auto x0 = _mm_loadu_pd (source + at);
            auto x1 = _mm_loadu_pd (source + at + 2);
            _mm_storeu_ps (sourceFloats + at, _mm_movelh_ps (_mm_cvtpd_ps (x0), _mm_cvtpd_ps (x1)));
            if constexpr (scaled)
            {
                x0 = _mm_mul_pd (x0, g);
                x1 = _mm_mul_pd (x1, g);
            }
            if constexpr (written)
            {
                _mm_storeu_pd (dest + at, x0);
                _mm_storeu_pd (dest + at + 2, x1);
                _mm_storeu_ps (destFloats + at, _mm_movelh_ps (_mm_cvtpd_ps (x0), _mm_cvtpd_ps (x1)));
            }
            peakA = _mm_max_pd (_mm_and_pd (x0, magnitude), peakA);
            peakB = _mm_max_pd (_mm_and_pd (x1, magnitude), peakB);
        };

        for (; i + 8 <= count; i += 8)
        {
            step (p0, p1, i);
            step (p2, p3, i + 4);
        }

        double lanes[2];
        _mm_storeu_pd (lanes, _mm_max_pd (_mm_max_pd (p0, p1), _mm_max_pd (p2, p3)));
        peak = std::max ({ peak, lanes[0], lanes[1] });
       #endif
        for (; i < count; ++i)
        {
            sourceFloats[i] = (float) source[i];
            const auto x = scaled ? source[i] * gain : source[i];
            if constexpr (written)
            {
                dest[i] = x;
                destFloats[i] = (float) x;
            }
            peak = maxMagnitude (peak, x);
        }
        return (float) peak;
    }

    // Blocks of float pass through; blocks of double are converted into the scratch.
    inline const float* asFloat (const float* samples, LoudnessBuffers::Scratch&, int) noexcept { return samples; }

    inline const float* asFloat (const double* samples, LoudnessBuffers::Scratch& scratch, int count) noexcept
    {
        if (samples == nullptr || (int) scratch.size() < count)
            return nullptr;
        toFloat (samples, scratch.data(), count);
        return scratch.data();
    }

    struct AnalysedBlock
    {
        const float* source = nullptr;
        const float* output = nullptr;
        float peak = 0.0f;
        /** The analysis has taken the block already (Analysis::unchangedOutputBlock). */
        bool handedOn = false;
    };

    template <typename SampleType>
    void write (const SampleType* source, SampleType* dest, SampleType gain, bool scaled, int count) noexcept
    {
        if (scaled)
            juce::FloatVectorOperations::multiply (dest, source, gain, count);
        else
            std::copy (source, source + count, dest);
    }

    inline float peakOf (const float* samples, int count) noexcept { return pluginPeakOf (samples, count); }

    /** An active output block that passes its source unchanged and is not written anywhere: its
        peak when `peaked`, and when analysed the source as both blocks the analysis takes. An
        analysis that needs the peak as well gets the block here, and takes the peak in the same
        pass as its own copy of the samples. */
    AnalysedBlock unchangedOutputBlock (const float* source, LoudnessBuffers::Analysis* analysis, int channel,
                                        bool peaked, LoudnessBuffers::Scratch&, int count) noexcept
    {
        if (analysis != nullptr && peaked)
            return { nullptr, nullptr, analysis->unchangedOutputBlock (channel, source, count), true };

        const auto peak = peaked ? peakOf (source, count) : 0.0f;
        return analysis != nullptr ? AnalysedBlock { source, source, peak } : AnalysedBlock { nullptr, nullptr, peak };
    }

    AnalysedBlock unchangedOutputBlock (const double* source, LoudnessBuffers::Analysis* analysis, int,
                                        bool peaked, LoudnessBuffers::Scratch& sourceScratch, int count) noexcept
    {
        if (analysis == nullptr || (int) sourceScratch.size() < count)
            return { nullptr, nullptr, peaked ? peakOf (source, count) : 0.0f };

        auto* s = sourceScratch.data();
        return { s, s, writeWithPeak<false, false> (source, nullptr, 1.0, s, nullptr, count) };
    }

    /** One active output block: the output samples, their peak when `peaked`, and when `analysed`
        the blocks the analysis takes (floats as they stand, doubles converted into the scratch).
        An output that is the source unscaled is handed on as the source block itself, so that the
        analysis knows both hold the same samples. */
    AnalysedBlock writeOutputBlock (const float* source, float* dest, float gain, bool scaled, bool analysed,
                                    bool peaked, LoudnessBuffers::Scratch&, LoudnessBuffers::Scratch&, int count) noexcept
    {
        auto peak = 0.0f;
        if (! peaked)
            write (source, dest, gain, scaled, count);
        else
            peak = scaled ? pluginScaleWithPeak (source, dest, gain, count) : pluginCopyWithPeak (source, dest, count);
        return analysed ? AnalysedBlock { source, scaled ? dest : source, peak } : AnalysedBlock { nullptr, nullptr, peak };
    }

    AnalysedBlock writeOutputBlock (const double* source, double* dest, double gain, bool scaled, bool analysed,
                                    bool peaked, LoudnessBuffers::Scratch& sourceScratch, LoudnessBuffers::Scratch& outputScratch,
                                    int count) noexcept
    {
        if (! analysed || (int) sourceScratch.size() < count || (int) outputScratch.size() < count)
        {
            write (source, dest, gain, scaled, count);
            return { nullptr, nullptr, peaked ? peakOf (dest, count) : 0.0f };
        }

        auto* s = sourceScratch.data();
        auto* o = outputScratch.data();
        if (scaled)
            return { s, o, writeWithPeak<true> (source, dest, gain, s, o, count) };
        return { s, s, writeWithPeak<false> (source, dest, gain, s, o, count) };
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

float LoudnessBuffers::Analysis::unchangedOutputBlock (int channel, const float* samples, int count)
{
    outputBlock (channel, samples, samples, count);
    return pluginPeakOf (samples, count);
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

    // Room for a few times what can wait, so that the waiting samples move to the front of a
    // queue only every few blocks. A long look-ahead gets half of what waits as its spare (and at
    // least 64k samples): each sample then moves about twice while it waits, where room for three
    // times a look-ahead of seconds, per channel and in both precisions, would be too much memory.
    auto withSpare = [] (int64_t waiting)
    {
        const auto spare = std::min<int64_t> (3 * waiting, std::max<int64_t> (waiting / 2, int64_t (1) << 16));
        return (int) std::min<int64_t> (waiting + spare, std::numeric_limits<int>::max());
    };
    // An unchanged output block waits in the input queue until delivered: at most the output
    // delay and a host block.
    const auto keptInPlace = (int64_t) outputDelay + x + b;
    delayInPlace = keptInPlace <= longestDelayInPlace;
    const auto inputCapacity = withSpare ((int64_t) std::max (b, latency) + x + (delayInPlace ? keptInPlace : 0));
    const auto sidechainCapacity = withSpare ((int64_t) b + x);
    const auto outputCapacity = withSpare ((int64_t) outputDelay + x + b);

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
void LoudnessBuffers::settleKept (const Queues<SampleType>& queues, int channel) noexcept
{
    const auto kept = queues.input->getNumKept (channel);
    if (kept == 0)
        return;

    // Kept samples only ever follow what the output queue holds: copied behind it, in order.
    if (auto* dest = queues.output->appendForWriting (channel, kept))
    {
        const auto* from = queues.input->getKeptPointer (channel);
        std::copy (from, from + kept, dest);
    }
    queues.input->release (channel, kept);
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

        // Switched off, the sidechain's samples are never read, but its queue still times the
        // analysis blocks. Samples counted while it was off read as zeros once it comes on.
        if (settings.sidechainOn)
            queues.sidechain->append (c, side, n, inputGain, settings.position);
        else
            queues.sidechain->appendCountOnly (c, n, settings.position);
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
                const auto channelFlags = flags != nullptr && c < (int) flags->size() ? (*flags)[(size_t) c]
                                                                                      : LoudnessChannelArrangements::ChannelFlags { true, true };
                // Inactive, or a gain of exactly 1: the samples as they are.
                const auto passed = channelFlags.second && src != nullptr;
                const auto scaled = passed && channelFlags.first && outputGain != SampleType (1);
                const auto inPlace = passed && ! scaled && delayInPlace;
                AnalysedBlock block;

                if (inPlace)
                {
                    block = unchangedOutputBlock (src, analysis, c, settings.peakTracker != nullptr, sourceScratch, hop);
                }
                else
                {
                    settleKept (queues, c);
                    auto* dest = queues.output->appendForWriting (c, hop);

                    if (dest == nullptr)
                    {
                        queues.input->consume (c, hop);
                        continue;
                    }

                    if (! passed)
                    {
                        std::fill (dest, dest + hop, SampleType (0));
                        if (analysis != nullptr)
                            block = { asFloat (src, sourceScratch, hop), asFloat ((const SampleType*) dest, outputScratch, hop), 0.0f };
                    }
                    else
                    {
                        block = writeOutputBlock (src, dest, outputGain, scaled, analysis != nullptr,
                                                  settings.peakTracker != nullptr, sourceScratch, outputScratch, hop);
                    }
                }

                if (analysis != nullptr && ! block.handedOn)
                    analysis->outputBlock (c, block.source, block.output, hop);

                if (settings.peakTracker != nullptr)
                    settings.peakTracker->pushMax (decibelsOfPeak (block.peak), c);

                // An unchanged block stays in the input queue as the output's next samples.
                queues.input->consume (c, hop, inPlace);
            }

            for (int c = common; c < ins; ++c)
            {
                settleKept (queues, c);
                queues.input->consume (c, hop);
            }

            if (analysis != nullptr)
                analysis->outputBlockDone (ins);
        }

        ++blocks;
    }

    // 3. Deliver n samples of the delayed output.
    //    A channel's output is what its output queue holds, then what its input queue keeps.
    const auto need = n > 0 ? n : hop;
    const auto waitingOutput = [&queues] (int c) { return queues.output->getNumWaiting (c) + queues.input->getNumKept (c); };
    const auto delivering = queues.output->getNumChannels() > 0 && waitingOutput (0) >= need;
    auto newest = minusInfinity;
    auto oldest = minusInfinity;

    for (int c = 0; c < common; ++c)
    {
        if (delivering && waitingOutput (c) >= need)
        {
            if (n > 0)
            {
                const auto queued = std::min (n, queues.output->getNumWaiting (c));
                if (queued > 0)
                {
                    output.copyFrom (c, 0, queues.output->getReadPointer (c), queued);
                    queues.output->consume (c, queued);
                }
                if (queued < n)
                {
                    output.copyFrom (c, queued, queues.input->getKeptPointer (c), n - queued);
                    queues.input->release (c, n - queued);
                }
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
