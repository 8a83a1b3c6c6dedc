/*
 * Measures loudness and peak levels per channel and across all channels at once, built on
 * LoudnessMeterState objects. configure creates a weighted and an unweighted state for each
 * channel's record and for the linked record, assigns weighting codes from the channel types,
 * sizes the scratch buffers and sets the mask of enabled window types. process is called per
 * channel and block. It measures that channel's per-channel types straight away and copies its
 * samples into an interleaved buffer; the call for the last channel measures the linked types over
 * all channels. Each measure feeds the states, may be stopped by the gate, keeps a restart counter
 * and delivers into a record, which getMeasurement reads back.
 */
#include "meter/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
    // Minus infinity marks "no value": record fields start at it, and deliver leaves it out of
    // sums and maxima.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Mode bits switched per block: integrated, sample peak and true peak.
    constexpr int32_t integratedBit = 4;
    constexpr int32_t samplePeakBit = 16;
    constexpr int32_t truePeakBit = 32;

    // Modes passed to LoudnessMeterState::create; collectRange adds the bit 8 to either mode.
    constexpr int32_t weightedMode (bool collectRange) { return collectRange ? 123 : 115; }
    constexpr int32_t unweightedMode (bool collectRange) { return collectRange ? 75 : 67; }

    // Bits are indexed by LoudnessWindowType, as in the 1u << type tests in configure and
    // getMeasurement.
    constexpr uint32_t perChannelBits = 0x41fu;   // types 0 to 4 and 10
    constexpr uint32_t linkedBits = 0x9e0u;       // types 5 to 9 and 11

    /** The weighting code of a channel type; h is the first top-front code of the set in use. */
    int32_t codeOf (juce::AudioChannelSet::ChannelType type, int32_t h)
    {
        using T = juce::AudioChannelSet;

        // Every channel type without a weighting code of its own (ambisonics, discrete channels
        // and the rest) gives 0.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wswitch-enum")
        switch (type)
        {
            case T::left:              return 1;
            case T::right:             return 2;
            case T::centre:            return 3;
            // LFE returns 0, the same code as types with no weighting code of their own.
            case T::LFE:               return 0;
            case T::leftSurround:      return 4;
            case T::rightSurround:     return 5;
            case T::leftCentre:        return 7;
            case T::rightCentre:       return 8;
            case T::centreSurround:    return 15;
            case T::leftSurroundSide:  return 11;
            case T::rightSurroundSide: return 12;
            case T::topMiddle:         return 28;
            // Top-front and top-rear codes shift with h, so one type can get two different codes
            // depending on the surround channels present.
            case T::topFrontLeft:      return h;
            case T::topFrontCentre:    return 16;
            case T::topFrontRight:     return h + 1;
            case T::topRearLeft:       return h + 6;
            case T::topRearCentre:     return 27;
            case T::topRearRight:      return h + 7;
            case T::leftSurroundRear:  return 13;
            case T::rightSurroundRear: return 14;
            case T::wideLeft:          return 9;
            case T::wideRight:         return 10;
            case T::topSideLeft:       return 21;
            case T::topSideRight:      return 22;
            case T::bottomFrontLeft:   return 30;
            case T::bottomFrontCentre: return 29;
            case T::bottomFrontRight:  return 31;
            default:                   return 0;
        }
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }

    float toFloat (double value) noexcept
    {
        // A NaN from a failed computation becomes minus infinity, so deliver treats it as no
        // value; infinities pass through unchanged.
        return std::isnan (value) ? minusInfinity : (float) value;
    }

    float decibelsOf (double amplitude) noexcept
    {
        // Amplitude to decibels, e.g. 1.0 gives 0 dB and 0.5 about -6.02 dB; zero or a negative
        // amplitude gives minus infinity.
        return amplitude > 0.0 ? (float) (20.0 * std::log10 (amplitude)) : minusInfinity;
    }

    /** Restarts a state's running windows over the block just added, so that a restarted
        measure covers that block only, whether it is shorter or longer than the maximum
        block size. */
    void restartOverBlock (LoudnessMeterState* state, int32_t frames)
    {
        auto& in = state->internal;

        // Without running windows there is nothing to restart; loudnessThrough then reads the
        // buffered samples instead.
        if (! in.hasRunningWindows)
            return;

        in.gating.resum (frames);
        in.range.resum (frames);
        in.momentary.resum (frames);
        in.shortTerm.resum (frames);
    }

    /** Loudness of the newest frames: from a running window's sums when the state has them,
        else from the buffered samples. -infinity on an error. */
    double loudnessThrough (LoudnessMeterState* state, int64_t frames, const PluginRunningStatistics& running)
    {
        // Zero or negative counts are rejected here, before the cast to uint64_t would turn them
        // into huge frame counts.
        if (frames < 1)
            return minusInfinity;

        double value = minusInfinity;

        if (! state->internal.hasRunningWindows)
        {
            if (LoudnessMeterState::windowLoudness (state, (uint64_t) frames, &value) != LOUDNESS_METER_SUCCESS)
                return minusInfinity;

            return value;
        }

        // If fewer frames have arrived than asked for, the window cannot be filled, so there is no
        // value.
        if (state->internal.audioFrames < (uint64_t) frames)
            return minusInfinity;

        double energy = 0.0;
        if (LoudnessMeterState::computeBlockEnergy (state, (uint64_t) frames, &energy, &running) != LOUDNESS_METER_SUCCESS)
            return minusInfinity;

        // Energy to loudness with the -0.691 offset, e.g. an energy of 0.1 gives -10.691.
        return energy > 0.0 ? 10.0 * std::log10 (energy) - 0.691 : minusInfinity;
    }

    double windowValue (LoudnessMeterState* state, int64_t frames)
    {
        // Unlike loudnessThrough, this reads only the buffered samples; the gate and RMS use it.
        double value = minusInfinity;

        if (frames < 1 || LoudnessMeterState::windowLoudness (state, (uint64_t) frames, &value) != LOUDNESS_METER_SUCCESS)
            return minusInfinity;

        return value;
    }
} // namespace

//==============================================================================
struct LoudnessMeter::Bits
{
    // Window type of each algorithm, indexed by the LOUDNESS_ALGORITHM constants, so measure can
    // test the mask bit that algorithm stands for in this record.
    int bit[LOUDNESS_ALGORITHM_COUNT];
    // True only for the linked record; it decides whether that record feeds the range.
    bool linked;
};

void LoudnessMeterRecord::clearValues()
{
    for (int k = 0; k < MEASURES; ++k)
    {
        current[k] = minusInfinity;
        sum[k] = minusInfinity;
        maximum[k] = minusInfinity;
        count[k] = 0;
        gated[k] = minusInfinity;
        restartFlags[k] = false;
        counters[k] = 0;
        // Window use restarts at one frame, the smallest value measure writes.
        windowsInUse[k] = 1;
    }

    // Drops the integrated cache, so the next integrated value is computed from the state again.
    cachedState = nullptr;
    cachedValue = 0;
    cachedBlocks = 0;
    cacheValid = false;
}

void LoudnessMeterRecord::deliver (int k, float value) noexcept
{
    // current takes every value, non-finite included, so a block without a value reads as minus
    // infinity. Sum, maximum and count take finite values only: -20, -inf, -10 give sum -30, count
    // 2 and mean -15.
    current[k] = value;

    if (! std::isfinite (value))
        return;

    // The first finite value replaces the minus-infinity start instead of being added to it.
    sum[k] = std::isfinite (sum[k]) ? sum[k] + value : value;
    maximum[k] = std::isfinite (maximum[k]) ? std::max (maximum[k], value) : value;
    count[k] += 1.0f;
}

//==============================================================================
LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::configure (double newSampleRate, int32_t channels, LoudnessWindowType type, int32_t maxBlockFrames,
                               bool gainCorrection, std::optional<juce::AudioChannelSet> layout,
                               const std::vector<juce::AudioChannelSet::ChannelType>* newChannelTypes)
{
    // Every earlier record, state and measurement is discarded, so configure must come before
    // process and starts the measurements afresh.
    records.clear();
    linked = LoudnessMeterRecord();
    zeros.clear();
    interleaved.clear();
    scratchFrames = 0;
    resetFlag = true;

    gainCorrectionFlag = gainCorrection;
    activeFilter = 0;
    filterDirty = true;
    integratedMode = 0;
    sampleRate = newSampleRate;
    // Window lengths in frames, truncated; at 48 kHz: RMS 14400, momentary 19200, short-term
    // 144000.
    rmsWindow = (int32_t) (newSampleRate * 0.3);
    momentaryWindow = (int32_t) (newSampleRate * 0.4);
    shortTermWindow = (int32_t) (newSampleRate * 3.0);
    channelLayout = std::move (layout);

    if (newChannelTypes != nullptr)
        channelTypes = *newChannelTypes;
    else
        channelTypes.reset();

    // Negative counts become zero; with no channels there are no records and the linked states
    // stay null.
    channels = std::max<int32_t> (channels, 0);
    maxBlockFrames = std::max<int32_t> (maxBlockFrames, 0);

    // A rate the states cannot take leaves every state null.
    const auto rate = newSampleRate >= LoudnessMeterState::MIN_SAMPLE_RATE && newSampleRate <= LoudnessMeterState::MAX_SAMPLE_RATE
                          ? (uint32_t) newSampleRate : 0u;

    records.resize ((size_t) channels);

    for (auto& record : records)
    {
        // Each per-channel record's states measure exactly one channel.
        record.weighted.reset (LoudnessMeterState::create (1, rate, weightedMode (collectRange), (uint32_t) maxBlockFrames));
        record.unweighted.reset (LoudnessMeterState::create (1, rate, unweightedMode (collectRange), (uint32_t) maxBlockFrames));

        // Unweighted states give every channel CHANNEL_LEFT whatever the layout; applyChannelCodes
        // changes only the weighted states.
        if (record.unweighted != nullptr)
        {
            LoudnessMeterState::setChannel (record.unweighted.get(), 0, LoudnessMeterState::CHANNEL_LEFT);
            record.unweighted->unweighted = 1;
        }

        // Counters start full, so the first blocks are measured over whole windows; markReset sets
        // them to 0 to start shortened windows.
        std::fill (std::begin (record.counters), std::end (record.counters), shortTermWindow);
    }

    if (channels > 0)
    {
        linked.weighted.reset (LoudnessMeterState::create ((uint32_t) channels, rate, weightedMode (collectRange), (uint32_t) maxBlockFrames));
        linked.unweighted.reset (LoudnessMeterState::create ((uint32_t) channels, rate, unweightedMode (collectRange), (uint32_t) maxBlockFrames));

        if (linked.unweighted != nullptr)
        {
            for (int32_t c = 0; c < channels; ++c)
                LoudnessMeterState::setChannel (linked.unweighted.get(), (uint32_t) c, LoudnessMeterState::CHANNEL_LEFT);

            linked.unweighted->unweighted = 1;
        }
    }

    std::fill (std::begin (linked.counters), std::end (linked.counters), shortTermWindow);
    // Runs after the states exist, because it writes channel codes into them.
    applyChannelCodes (channels);

    // AUTO enables all twelve window types, a valid single type only its own bit (type 5 gives
    // 32), and any other value none, which leaves process measuring nothing.
    mask = type == LOUDNESS_WINDOW_AUTO ? 4095u : (type >= 0 && type < LOUDNESS_WINDOW_AUTO ? 1u << type : 0u);
    // Runs after the states exist, so the running windows get their lengths now.
    updateWindows();

    // Sized even without a maximum block size; longer blocks grow them (see process).
    ensureScratch (maxBlockFrames > 0 ? maxBlockFrames : DEFAULT_BLOCK_FRAMES);
}

void LoudnessMeter::applyChannelCodes (int32_t channels)
{
    using T = juce::AudioChannelSet;
    juce::Array<T::ChannelType> types;

    // Explicit channel types take precedence over the layout; with neither, no channel is typed.
    if (channelTypes.has_value())
        for (auto t : *channelTypes)
            types.add (t);
    else if (channelLayout.has_value())
        types = channelLayout->getChannelTypes();

    const auto has = [&types] (T::ChannelType t) { return types.contains (t); };
    // h is 19 when both surround-side and both surround-rear channels exist, or when the
    // leftSurround/rightSurround pair is incomplete, and 17 otherwise. With h = 17, topFrontLeft,
    // topFrontRight, topRearLeft and topRearRight get 17, 18, 23 and 24; with 19 they get 19, 20,
    // 25 and 26.
    const auto h = (has (T::leftSurroundSide) && has (T::rightSurroundSide) && has (T::leftSurroundRear) && has (T::rightSurroundRear))
                           || ! (has (T::leftSurround) && has (T::rightSurround))
                       ? 19 : 17;

    for (int32_t c = 0; c < channels; ++c)
    {
        const auto typed = c < types.size();
        const auto code = typed ? codeOf (types[c], h) : 0;
        auto& record = records[(size_t) c];

        // With exactly two channels, each channel's own state is set to dual mono whatever its
        // type. Otherwise only typed channels get a code, and channels past the type list keep the
        // code the state gave them.
        if (record.weighted != nullptr)
        {
            // Each channel of a stereo pair measured alone reads like the pair: dual mono.
            if (channels == 2)
                LoudnessMeterState::setChannel (record.weighted.get(), 0, LoudnessMeterState::CHANNEL_DUAL_MONO);
            else if (typed)
                LoudnessMeterState::setChannel (record.weighted.get(), 0, code);
        }

        // The linked state takes each typed channel's code at that channel's index.
        if (linked.weighted != nullptr && typed)
            LoudnessMeterState::setChannel (linked.weighted.get(), (uint32_t) c, code);
    }
}

void LoudnessMeter::updateWindows()
{
    // Peak trackers use the longer of the RMS and short-term windows, and at least one frame, e.g.
    // 144000 at 48 kHz.
    const auto window = std::max ({ rmsWindow, shortTermWindow, 1 });

    const auto update = [this, window] (LoudnessMeterRecord& record)
    {
        record.trackers[LOUDNESS_ALGORITHM_TRUE_PEAK].setWindow (window);
        record.trackers[LOUDNESS_ALGORITHM_PEAK].setWindow (window);

        // Running windows take their new lengths here, so that process never re-sizes them.
        if (auto* state = record.weighted.get(); state != nullptr && state->internal.hasRunningWindows)
        {
            // The max with 1 avoids a zero-length window when the rate truncates to 0 frames, e.g.
            // a momentary window below 2.5 Hz.
            state->internal.momentary.setWindowSize (std::max (momentaryWindow, 1));
            state->internal.shortTerm.setWindowSize (std::max (shortTermWindow, 1));
        }
    };

    for (auto& record : records)
        update (record);

    update (linked);
}

void LoudnessMeter::markReset() noexcept
{
    // Every measure restarts at the next block: with a zero counter, measure restarts the running
    // windows over that block.
    const auto restart = [] (LoudnessMeterRecord& record)
    {
        std::fill (std::begin (record.restartFlags), std::end (record.restartFlags), true);
        std::fill (std::begin (record.counters), std::end (record.counters), 0);
    };

    for (auto& record : records)
        restart (record);

    restart (linked);
}

// The kind is stored and applied at the next process whether or not it is usable. The result
// reports an invalid mode if any weighted state has no filter of that kind, and a null state
// counts as usable.
int LoudnessMeter::setActiveFilter (int32_t kind) noexcept
{
    activeFilter = kind;
    filterDirty = true;

    const auto usable = [kind] (const LoudnessMeterRecord& record)
    {
        const auto* state = record.weighted.get();
        return state == nullptr || (kind >= 0 && kind < LoudnessWeightingFilter::KIND_COUNT
                                    && ! state->internal.filters[kind].isEmpty());
    };

    const auto allUsable = usable (linked) && std::all_of (records.begin(), records.end(), usable);
    return allUsable ? LOUDNESS_METER_SUCCESS : LOUDNESS_METER_ERROR_INVALID_MODE;
}

bool LoudnessMeter::ensureScratch (int32_t frames)
{
    // Only grows: a request within the current capacity changes nothing.
    if (frames <= scratchFrames)
        return true;

    try
    {
        zeros.assign ((size_t) frames, 0.0f);
        // One slot per frame and channel, e.g. 512 frames × 2 channels = 1024 floats.
        interleaved.assign ((size_t) frames * records.size(), 0.0f);
        scratchFrames = frames;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // After a failed allocation the capacity is zero, so process tries again on the next block
        // rather than writing into buffers that are too short.
        zeros.clear();
        interleaved.clear();
        scratchFrames = 0;
        return false;
    }
}

void LoudnessMeter::process (int32_t channel, const float* samples, int32_t frames)
{
    // The linked types use the samples gathered in interleaved, which the last channel's call
    // measures. They are right only when every other channel of the block has come first with the
    // same frame count.
    if (frames <= 0 || channel < 0 || channel >= (int32_t) records.size())
        return;

    // A filter chosen by setActiveFilter reaches the states only here, at the start of the next
    // processed block.
    if (filterDirty)
    {
        for (auto& record : records)
            if (record.weighted != nullptr)
                record.weighted->activeFilter = activeFilter;

        if (linked.weighted != nullptr)
            linked.weighted->activeFilter = activeFilter;

        filterDirty = false;
    }

    // A block longer than the scratch capacity grows it (allocating) rather than being
    // written past its end; if that fails the block is not measured.
    if (frames > scratchFrames && ! ensureScratch (frames))
        return;

    // Null samples are measured as silence from zeros, which ensureScratch has made at least
    // frames long.
    const auto* input = samples != nullptr ? samples : zeros.data();
    auto& record = records[(size_t) channel];
    // Reset per call, so lastError reports only this call's state errors.
    lastError = LOUDNESS_METER_SUCCESS;
    // Types not measured in this block read minus infinity instead of a stale value.
    std::fill (std::begin (record.current), std::end (record.current), minusInfinity);

    if ((mask & perChannelBits) != 0)
        measure (record, Bits { { 0, 1, 2, 3, 4, 10 }, false }, input, frames, 1);

    if ((mask & linkedBits) == 0)
        return;

    const auto channels = records.size();

    // The channel's samples go into every channels-th slot, starting at its index: with two
    // channels, frame 3 of channel 1 goes to index 7.
    for (int32_t i = 0; i < frames; ++i)
        interleaved[(size_t) i * channels + (size_t) channel] = input[i];

    if (channel == (int32_t) channels - 1)
    {
        std::fill (std::begin (linked.current), std::end (linked.current), minusInfinity);
        measure (linked, Bits { { 5, 6, 7, 8, 9, 11 }, true }, interleaved.data(), frames, (int32_t) channels);
    }
}

// Stores the gate value and returns true when the block must not be measured. Mode 0 stops on any
// non-finite value and restarts each time. Mode 1 stops below gateThreshold or on NaN and restarts
// only on the first stop of a run. Any other mode stops nothing and leaves the flags alone.
bool LoudnessMeter::gateStops (LoudnessMeterRecord& record, int k, float value) noexcept
{
    record.gated[k] = value;

    if (gateMode == 0)
    {
        if (! std::isfinite (value))
        {
            record.restartFlags[k] = true;
            record.counters[k] = 0;
            return true;
        }
    }
    else if (gateMode == 1)
    {
        if (value < gateThreshold || std::isnan (value))
        {
            if (! record.restartFlags[k])
            {
                record.restartFlags[k] = true;
                record.counters[k] = 0;
            }

            return true;
        }
    }
    else
    {
        return false;
    }

    // The first block passing after a stop restarts the measure over that block.
    if (record.restartFlags[k])
    {
        record.restartFlags[k] = false;
        record.counters[k] = 0;
    }

    return false;
}

void LoudnessMeter::measure (LoudnessMeterRecord& record, const Bits& bits, const float* samples, int32_t frames,
                             int32_t stateChannels)
{
    auto* weighted = record.weighted.get();
    auto* unweighted = record.unweighted.get();

    if (weighted == nullptr || unweighted == nullptr)
        return;

    // Tests the mask bit of the window type that algorithm stands for in this record.
    const auto on = [this, &bits] (int k) { return (mask & (1u << bits.bit[k])) != 0; };
    const bool momentary = on (LOUDNESS_ALGORITHM_MOMENTARY);
    const bool shortTerm = on (LOUDNESS_ALGORITHM_SHORT_TERM);
    const bool rms = on (LOUDNESS_ALGORITHM_RMS);
    const bool truePeak = on (LOUDNESS_ALGORITHM_TRUE_PEAK);
    const bool peak = on (LOUDNESS_ALGORITHM_PEAK);
    const bool integrated = on (LOUDNESS_ALGORITHM_INTEGRATED);
    // Both peak types read the sample peak, since the true peak value also takes the sample peak
    // into account.
    const bool samplePeak = peak || truePeak;

    const auto advance = [&record, frames, this] (int k)
    {
        // The counter grows by each block but is capped at the short-term window, e.g. 144000 at
        // 48 kHz, so it cannot overflow.
        record.counters[k] = (int32_t) std::min<int64_t> (shortTermWindow, (int64_t) record.counters[k] + frames);
    };

    // The linked record feeds the range when collectRange is set; a per-channel record does so
    // only when no linked type is enabled.
    const auto feedsRange = bits.linked ? collectRange : collectRange && (mask & linkedBits) == 0;

    if (momentary || shortTerm || truePeak || peak || integrated || feedsRange)
    {
        // The integrated and peak bits are set for this block from what is enabled. Afterwards the
        // two peak bits return to their saved values, while the integrated bit keeps this block's
        // setting.
        const auto saved = weighted->mode;
        auto mode = saved & ~(integratedBit | samplePeakBit | truePeakBit);
        mode |= (integrated ? integratedBit : 0) | (truePeak ? truePeakBit : 0) | (samplePeak ? samplePeakBit : 0);
        weighted->mode = mode;
        // An error is kept in lastError, and the remaining measures still run.
        if (const auto error = LoudnessMeterState::addFrames (weighted, samples, 1.0, (size_t) frames); error != LOUDNESS_METER_SUCCESS)
            lastError = error;
        weighted->mode = (mode & ~(samplePeakBit | truePeakBit)) | (saved & (samplePeakBit | truePeakBit));
    }

    const bool integratedRms = integratedMode == 1 && integrated;

    // Unweighted levels get rmsOffset added: +0.691 cancels the loudness offset, and for a linked
    // pair 10·log10(2) ≈ 3.01 dB more comes off, turning the channel sum into a mean.
    if (rms || integratedRms)
    {
        unweighted->mode = integratedRms ? (unweighted->mode | integratedBit) : (unweighted->mode & ~integratedBit);
        if (const auto error = LoudnessMeterState::addFrames (unweighted, samples, 1.0, (size_t) frames); error != LOUDNESS_METER_SUCCESS)
            lastError = error;
    }

    // The linked RMS level is the mean over the channels.
    const auto rmsOffset = 0.691 - (bits.linked ? 10.0 * std::log10 ((double) stateChannels) : 0.0);

    if (momentary)
    {
        constexpr int k = LOUDNESS_ALGORITHM_MOMENTARY;

        // A stopped block delivers nothing and does not advance the counter, so current stays at
        // minus infinity.
        if (! (gateEnabled && gateStops (record, k, toFloat (windowValue (weighted, frames)))))
        {
            const auto n = (int64_t) record.counters[k] + frames;
            double value = minusInfinity;

            // Once the frames since the restart cover the window, the running momentary value is
            // used. Before that, e.g. a 512-frame first block against 19200, the window is
            // shortened to the frames seen.
            if (n >= momentaryWindow)
            {
                if (LoudnessMeterState::runningLoudness (weighted, &value, momentaryWindow) != LOUDNESS_METER_SUCCESS)
                    value = minusInfinity;
            }
            else
            {
                // On the first block after a restart, the running sums start over from that block.
                if (record.counters[k] == 0)
                    restartOverBlock (weighted, frames);

                value = loudnessThrough (weighted, n, weighted->internal.momentary);
            }

            record.deliver (k, toFloat (value));
            advance (k);
        }
    }

    if (shortTerm)
    {
        constexpr int k = LOUDNESS_ALGORITHM_SHORT_TERM;

        if (! (gateEnabled && gateStops (record, k, toFloat (windowValue (weighted, frames)))))
        {
            const auto n = (int64_t) record.counters[k] + frames;
            // Records the frames the value actually covers, from 1 up to the short-term window.
            record.windowsInUse[k] = (int32_t) std::max<int64_t> (1, std::min<int64_t> (shortTermWindow, n));

            // n equal to frames means the counter was 0, i.e. this is the first block after a
            // restart and it is shorter than the window.
            if (n < shortTermWindow && n == frames)
                restartOverBlock (weighted, frames);

            const auto value = loudnessThrough (weighted, std::min<int64_t> (n, shortTermWindow), weighted->internal.shortTerm);
            record.deliver (k, toFloat (value));
            advance (k);
        }
    }

    if (integrated)
    {
        constexpr int k = LOUDNESS_ALGORITHM_INTEGRATED;
        // With integratedMode 1 the integrated value comes from the unweighted state, which
        // measure fed above.
        auto* state = integratedMode == 1 ? unweighted : weighted;

        if (! (gateEnabled && gateStops (record, k, toFloat (windowValue (state, frames)))))
        {
            // On the first block after a restart that is shorter than the short-term window, the
            // peak trackers' maxima start over too.
            if ((int64_t) record.counters[k] + frames < shortTermWindow && record.counters[k] == 0)
            {
                record.trackers[LOUDNESS_ALGORITHM_TRUE_PEAK].runningMax = minusInfinity;
                record.trackers[LOUDNESS_ALGORITHM_PEAK].runningMax = minusInfinity;
                restartOverBlock (state, frames);
            }

            float value = minusInfinity;

            // Gating is computed again only when the state has filed a new block since the cached
            // value.
            if (record.cacheValid && record.cachedState == state && record.cachedBlocks == state->internal.filedBlocks)
            {
                value = record.cachedValue;
            }
            else
            {
                double gated = 0.0;

                if (LoudnessMeterState::gatedLoudness (state, &gated) == LOUDNESS_METER_SUCCESS && std::isfinite (gated))
                {
                    // An integratedMode other than 0 or 1 leaves minus infinity, as does a failed
                    // or non-finite gated result.
                    if (integratedMode == 0)
                        value = (float) gated;
                    else if (integratedMode == 1)
                        value = (float) (gated + rmsOffset);
                }

                record.cachedState = state;
                record.cachedBlocks = state->internal.filedBlocks;
                record.cachedValue = value;
                record.cacheValid = true;
            }

            record.deliver (k, value);
            advance (k);
        }
    }

    if (rms)
    {
        constexpr int k = LOUDNESS_ALGORITHM_RMS;
        // The gate reads this block's RMS level, offset the same way as the delivered value.
        const auto gateValue = toFloat (windowValue (unweighted, frames) + rmsOffset);

        if (! (gateEnabled && gateStops (record, k, gateValue)))
        {
            // Unlike momentary, the RMS window is capped here, so before a full window the level
            // covers only the frames since the restart.
            const auto n = std::min<int64_t> (rmsWindow, (int64_t) record.counters[k] + frames);
            record.windowsInUse[k] = (int32_t) std::max<int64_t> (1, n);

            if (record.counters[k] == 0)
                restartOverBlock (unweighted, frames);

            record.deliver (k, toFloat (windowValue (unweighted, n) + rmsOffset));
            advance (k);
        }
    }

    // Both peaks are read from the weighted state's peaks for its last block; measure fed it
    // whenever either peak type is on.
    const auto& in = weighted->internal;

    if (truePeak)
    {
        constexpr int k = LOUDNESS_ALGORITHM_TRUE_PEAK;
        double largest = 0.0;

        // The largest true or sample peak over the channels, e.g. 0.5 and 0.8 give 0.8, about
        // -1.94 dB.
        for (int32_t c = 0; c < stateChannels; ++c)
            largest = std::max ({ largest, in.prevTruePeak[(size_t) c], in.prevSamplePeak[(size_t) c] });

        const auto value = decibelsOf (largest);
        record.trackers[k].push (value, frames);
        record.deliver (k, value);
    }

    if (peak)
    {
        constexpr int k = LOUDNESS_ALGORITHM_PEAK;
        double largest = 0.0;

        for (int32_t c = 0; c < stateChannels; ++c)
            largest = std::max (largest, in.prevSamplePeak[(size_t) c]);

        const auto value = decibelsOf (largest);
        record.trackers[k].push (value, frames);
        record.deliver (k, value);
    }
}

// The window type selects a channel's record or the linked one; for linked types the channel is
// ignored. accumulated returns the maximum for peaks and the mean of finite values for the rest.
float LoudnessMeter::getMeasurement (int32_t channel, LoudnessWindowType type, bool accumulated) const
{
    if (type < 0 || type >= LOUDNESS_WINDOW_AUTO)
        return minusInfinity;

    const auto perChannel = ((1u << type) & perChannelBits) != 0;

    if (perChannel && (channel < 0 || channel >= (int32_t) records.size()))
        return minusInfinity;

    const auto& record = perChannel ? records[(size_t) channel] : linked;
    const auto k = toLoudnessAlgorithmType (type);

    if (! accumulated)
        return record.current[k];

    if (k == LOUDNESS_ALGORITHM_TRUE_PEAK || k == LOUDNESS_ALGORITHM_PEAK)
        return record.maximum[k];

    // E.g. deliveries -20 and -10 give a mean of -15; with no finite value delivered, the result
    // is minus infinity.
    return record.count[k] > 0 ? record.sum[k] / record.count[k] : minusInfinity;
}
