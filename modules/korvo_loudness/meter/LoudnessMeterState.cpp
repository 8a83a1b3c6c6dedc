/*
 * Turns interleaved float blocks into loudness, peak and range readings for one meter state.
 * create checks limits, counts and allocates everything up front, and sets default channel codes;
 * destroy releases the state. addFrames feeds a block in 100 ms steps: filterStep weights the
 * frames into a ring of doubles, and each completed step files a 400 ms gating-block energy and,
 * once 3 s are covered, a short-term energy into either histograms or bounded lists.
 * gatedLoudness, windowLoudness and runningLoudness read those stores or the ring; the optional
 * running windows keep ready-made sums in place of rescanning it.
 */
#include "meter/LoudnessMeterState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double relativeGateFactor = 0.1;   // -10 LU
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    // Multiplies a channel's squared sum in computeBlockEnergy: codes 4, 5 and 9 to 12 weigh 1.41,
    // code 6 weighs 2.0 and every other code 1.0.
    double channelWeight (int32_t code) noexcept
    {
        switch (code)
        {
            case 4: case 5: case 9: case 10: case 11: case 12: return 1.41;
            case 6: return 2.0;
            default: return 1.0;
        }
    }

    // Oversampling factor for the true peak: 44100 Hz gives 4, 96000 Hz gives 2, and 192000 Hz or
    // more gives 0, which switches the true-peak path in filterStep off.
    int interpolationFactorFor (uint32_t sampleRate) noexcept
    {
        if (sampleRate < 96000)
            return 4;
        if (sampleRate < 192000)
            return 2;
        return 0;
    }

    double loudnessOf (double energy) noexcept
    {
        // Example: energy 1.0 gives -0.691 and energy 0.1 gives -10.691; zero or negative energy
        // reads -infinity instead of a log error.
        return energy > 0.0 ? 10.0 * std::log10 (energy) - 0.691 : minusInfinity;
    }

    /** Appends an energy to a list, replacing the oldest once the list is at its maximum. */
    bool fileInList (LoudnessMeterState::BlockList& list, double energy)
    {
        // A list with no room keeps nothing and still reports success.
        if (list.maximum == 0)
            return true;

        if (list.entries.size() < list.maximum)
        {
            try
            {
                list.entries.push_back (energy);
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }

            return true;
        }

        // Ring mode: with maximum 3, the fourth and later energies overwrite slots 0, 1, 2, 0 and
        // so on, so the list always holds the newest maximum entries.
        list.entries[list.oldest] = energy;
        list.oldest = (list.oldest + 1) % list.maximum;
        return true;
    }

    void setUpInterpolator (LoudnessMeterState::Interpolator& interpolator, int factor, uint32_t channels,
                            uint64_t chunkCapacity)
    {
        using Interpolator = LoudnessMeterState::Interpolator;
        constexpr int taps = LoudnessMeterState::INTERPOLATOR_TAPS;

        interpolator.factor = factor;
        // delay is taps divided by factor, rounded up, so every tap gets a row in the polyphase
        // table.
        interpolator.delay = (taps + factor - 1) / factor;
        // Rows are MAX_FACTOR wide whatever the factor; with factor 2 the two unused lanes stay
        // zero and only add zero outputs to the peak search.
        interpolator.coefficients.assign ((size_t) interpolator.delay * Interpolator::MAX_FACTOR, 0.0f);

        for (int k = 0; k < taps; ++k)
        {
            // m centres the tap index, so the sinc peak sits in the middle of the Hann window.
            const auto m = (double) (k - (taps - 1) / 2);
            const auto x = m * pi / factor;
            const auto sinc = std::abs (m) <= 1.0e-6 ? 1.0 : std::sin (x) / x;
            const auto window = 0.5 * (1.0 - std::cos (2.0 * pi * k / (taps - 1)));
            const auto c = sinc * window;

            // Tap k lands in row k / factor at phase k % factor; taps below 1e-6 stay zero.
            if (std::abs (c) > 1.0e-6)
                interpolator.coefficients[(size_t) (k / factor) * Interpolator::MAX_FACTOR + (size_t) (k % factor)] = (float) c;
        }

        // Each channel's history keeps delay - 1 older inputs in front of room for one chunk of up
        // to 4 × samplesPer100ms frames.
        interpolator.historyStride = (size_t) interpolator.delay - 1 + (size_t) chunkCapacity;
        interpolator.history.assign (interpolator.historyStride * channels, 0.0f);
    }

    /** Oversamples one channel's chunk (already in its history after the delay - 1 older
        inputs) and returns the largest |output|. The four phases are one 4-lane vector. */
    float interpolatedPeak (const LoudnessMeterState::Interpolator& interpolator, const float* history, size_t frames) noexcept
    {
        using Interpolator = LoudnessMeterState::Interpolator;
        static_assert (Interpolator::MAX_FACTOR == 4);
        const auto delay = (size_t) interpolator.delay;
        const auto* coefficients = interpolator.coefficients.data();

#if defined(__GNUC__)
        typedef float Lanes __attribute__ ((vector_size (16)));
        Lanes peak = {};
        const auto keep = [&peak] (Lanes sum)
        {
            const Lanes magnitude = sum < 0 ? -sum : sum;
            peak = magnitude > peak ? magnitude : peak;
        };

        // Four outputs at a time: independent sums instead of one long chain of additions.
        size_t i = 0;

        for (; i + 4 <= frames; i += 4)
        {
            Lanes sum0 = {}, sum1 = {}, sum2 = {}, sum3 = {};
            // Output i ends at input i + delay - 1, so the first output already reaches back over
            // the delay - 1 kept inputs.
            const auto* newest = history + i + delay - 1;

            for (size_t j = 0; j < delay; ++j)
            {
                Lanes c;
                __builtin_memcpy (&c, coefficients + j * 4, sizeof (c));
                const auto* x = newest - (ptrdiff_t) j;
                // The scalar input is spread over all four lanes, so one multiply gives the four
                // phases of the same output.
                sum0 += c * x[0];
                sum1 += c * x[1];
                sum2 += c * x[2];
                sum3 += c * x[3];
            }

            keep (sum0);
            keep (sum1);
            keep (sum2);
            keep (sum3);
        }

        // Outputs left over when frames is not a multiple of four.
        for (; i < frames; ++i)
        {
            Lanes sum = {};
            const auto* newest = history + i + delay - 1;

            for (size_t j = 0; j < delay; ++j)
            {
                Lanes c;
                __builtin_memcpy (&c, coefficients + j * 4, sizeof (c));
                sum += c * newest[-(ptrdiff_t) j];
            }

            keep (sum);
        }

        return std::max (std::max (peak[0], peak[1]), std::max (peak[2], peak[3]));
#else
        // Same result without vector extensions: four phase sums per output, then the largest
        // magnitude per phase.
        float peak[4] = {};

        for (size_t i = 0; i < frames; ++i)
        {
            float sum[4] = {};
            const auto* newest = history + i + delay - 1;

            for (size_t j = 0; j < delay; ++j)
                for (int p = 0; p < 4; ++p)
                    sum[p] += coefficients[j * 4 + (size_t) p] * newest[-(ptrdiff_t) j];

            for (int p = 0; p < 4; ++p)
                peak[p] = std::max (peak[p], std::abs (sum[p]));
        }

        return std::max (std::max (peak[0], peak[1]), std::max (peak[2], peak[3]));
#endif
    }

    /** Weights, filters, peaks and running windows for frames written at audioIndex. */
    void filterStep (LoudnessMeterState& state, const float* samples, size_t frames, double scale) noexcept
    {
        auto& in = state.internal;
        const auto channels = (size_t) state.channels;
        // The unweighted path and the peaks divide by scale here; the weighted path hands scale to
        // the filter.
        const auto inverseScale = 1.0 / scale;
        // Callers never pass more frames than neededFrames, so the write stays inside the ring and
        // needs no wrap.
        auto* audio = in.audio.data() + in.audioIndex;

        // Samples that are not finite count as silence everywhere, so that one bad sample
        // cannot hold a peak at infinity or poison a filter or a sum for the state's life.
        const auto clean = [inverseScale] (float sample)
        {
            const auto x = (double) sample * inverseScale;
            return std::isfinite (x) ? x : 0.0;
        };

        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_SAMPLE_PEAK))
        {
            for (size_t c = 0; c < channels; ++c)
            {
                // Starts from the peak already seen in this addFrames call, so the value grows
                // across the call's steps.
                double peak = in.prevSamplePeak[c];

                for (size_t i = 0; i < frames; ++i)
                    peak = std::max (peak, std::abs (clean (samples[i * channels + c])));

                in.prevSamplePeak[c] = peak;
            }
        }

        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_TRUE_PEAK) && in.interpolator.factor > 0)
        {
            auto& interpolator = in.interpolator;
            const auto kept = (size_t) interpolator.delay - 1;

            for (size_t c = 0; c < channels; ++c)
            {
                auto* history = interpolator.history.data() + c * interpolator.historyStride;

                // New inputs go after the kept ones, so the first outputs of this chunk see the
                // tail of the previous chunk.
                for (size_t i = 0; i < frames; ++i)
                    history[kept + i] = (float) clean (samples[i * channels + c]);

                const auto peak = (double) interpolatedPeak (interpolator, history, frames);
                in.prevTruePeak[c] = std::max (in.prevTruePeak[c], peak);
                // The last delay - 1 inputs move to the front for the next chunk.
                std::copy (history + frames, history + frames + kept, history);
            }
        }

        if (state.unweighted != 0)
        {
            for (size_t i = 0; i < frames * channels; ++i)
                audio[i] = clean (samples[i]);
        }
        else if (state.activeFilter >= 0 && state.activeFilter < LoudnessWeightingFilter::KIND_COUNT
                 && ! in.filters[state.activeFilter].isEmpty())
        {
            in.filters[state.activeFilter].process (samples, audio, (int64_t) frames, scale);
        }
        else
        {
            // A weighting that could not be designed at this rate measures nothing; the
            // readings report it (canMeasureLoudness).
            std::fill (audio, audio + frames * channels, 0.0);
        }

        if (! in.hasRunningWindows)
            return;

        // At most four windows: momentary, short-term, gating and range, each only when its mode
        // bit is set.
        PluginRunningStatistics* windows[4];
        int windowCount = 0;

        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_M))   windows[windowCount++] = &in.momentary;
        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_S))   windows[windowCount++] = &in.shortTerm;
        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_I))   windows[windowCount++] = &in.gating;
        if (LoudnessMeterState::includes (state.mode, LOUDNESS_METER_MODE_LRA)) windows[windowCount++] = &in.range;

        for (size_t c = 0; c < channels; ++c)
        {
            // Unused channels get no squares, which matches computeBlockEnergy skipping them.
            if (in.channelMap[c] == LoudnessMeterState::CHANNEL_UNUSED)
                continue;

            for (int w = 0; w < windowCount; ++w)
                windows[w]->pushSquaresUnchecked (audio + c, channels, frames, (int) c);
        }
    }

    int fileShortTermBlock (LoudnessMeterState& state)
    {
        auto& in = state.internal;
        // A short-term block is 30 steps of 100 ms, that is 3 s.
        const auto frames = 30 * in.samplesPer100ms;
        double energy = 0.0;
        LoudnessMeterState::computeBlockEnergy (&state, frames, &energy, in.hasRunningWindows ? &in.range : nullptr);

        // Written as a negated test so that a NaN energy is dropped along with energies below the
        // lowest histogram edge.
        if (! (energy >= LoudnessMeterState::tables().boundaries[0]))
            return LOUDNESS_METER_SUCCESS;

        if (in.useHistogram)
        {
            ++in.shortTermHistogram[(size_t) LoudnessMeterState::binOf (energy)];
            return LOUDNESS_METER_SUCCESS;
        }

        return fileInList (in.shortTermList, energy) ? LOUDNESS_METER_SUCCESS : LOUDNESS_METER_ERROR_NO_MEMORY;
    }
} // namespace

//==============================================================================
const LoudnessMeterState::Tables& LoudnessMeterState::tables()
{
    // Initialised once, thread-safely, by the first caller.
    static const Tables shared = []
    {
        // boundaries[i] is the energy at loudness -70 + i / 10 and energies[i] the energy at the
        // bin's middle, -69.95 + i / 10, following the inverse of loudnessOf.
        Tables t {};

        for (int i = 0; i < HISTOGRAM_BINS; ++i)
            t.energies[i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + 0.691) / 10.0);

        for (int i = 0; i <= HISTOGRAM_BINS; ++i)
            t.boundaries[i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + 0.691) / 10.0);

        return t;
    }();

    return shared;
}

// Binary search for the bin whose lower edge is at or below energy: lo keeps b[lo] <= energy and
// hi keeps b[hi] > energy. Energies above the top edge fall in the last bin, and those below b[0]
// fall in bin 0, so callers test b[0] first.
int LoudnessMeterState::binOf (double energy) noexcept
{
    const auto& b = tables().boundaries;
    int lo = 0, hi = HISTOGRAM_BINS;

    while (hi - lo != 1)
    {
        const auto mid = (lo + hi) / 2;

        if (energy >= b[mid])
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

LoudnessMeterState* LoudnessMeterState::create (uint32_t channels, uint32_t sampleRate, int32_t mode, uint32_t maxBlockFrames)
{
    // Rejects channel counts and rates outside the limits before anything is sized from them.
    if (channels < 1 || channels > MAX_CHANNELS || sampleRate < MIN_SAMPLE_RATE || sampleRate > MAX_SAMPLE_RATE)
        return nullptr;

    // Every state must measure the momentary loudness, since the ring and the first block are
    // sized from it.
    if (! includes (mode, LOUDNESS_METER_MODE_M))
        return nullptr;

    // Rounded to the nearest frame: 44100 Hz gives 4410 and 22050 Hz gives 2205.
    const uint64_t samplesPer100ms = ((uint64_t) sampleRate + 5) / 10;
    const uint32_t windowMs = includes (mode, LOUDNESS_METER_MODE_S) ? 3000 : 400;
    uint64_t audioFrames = (uint64_t) sampleRate * windowMs / 1000;
    // Rounded up to whole 100 ms steps, so audioIndex lands exactly on the end of the ring.
    // Example at 48000 Hz with S mode: 144000 frames, which is 30 steps of 4800.
    audioFrames = (audioFrames + samplesPer100ms - 1) / samplesPer100ms * samplesPer100ms;
    // The first gating block covers 400 ms: at the lowest rates the rounded window would be
    // shorter and the block would be written past its end.
    audioFrames = std::max (audioFrames, 4 * samplesPer100ms);

    const auto factor = interpolationFactorFor (sampleRate);
    const auto chunkCapacity = 4 * samplesPer100ms;

    // Everything the state will own, counted before anything is allocated.
    uint64_t bytes = audioFrames * channels * sizeof (double);
    if (maxBlockFrames != 0)
        bytes += (4 + 30 + 4 + 30) * samplesPer100ms * channels * sizeof (double);
    if (factor > 0)
        bytes += (chunkCapacity + INTERPOLATOR_TAPS) * channels * sizeof (float);

    // A state larger than MAX_STATE_BYTES is refused before anything is allocated.
    if (bytes > MAX_STATE_BYTES)
        return nullptr;

    LoudnessMeterState* state = nullptr;

    try
    {
        state = new LoudnessMeterState();
        state->mode = mode;
        state->channels = channels;
        state->sampleRate = sampleRate;

        auto& in = state->internal;
        in.channelMap.assign (channels, CHANNEL_UNUSED);

        // Default channel codes: four channels get 1, 2, 4, 5 and five get 1 to 5; other counts
        // take up to six codes from the list in order. Channels past six stay unused until
        // setChannel gives them a code.
        if (channels == 4)
        {
            const int32_t codes[] = { 1, 2, 4, 5 };
            std::copy (std::begin (codes), std::end (codes), in.channelMap.begin());
        }
        else if (channels == 5)
        {
            const int32_t codes[] = { 1, 2, 3, 4, 5 };
            std::copy (std::begin (codes), std::end (codes), in.channelMap.begin());
        }
        else
        {
            const int32_t codes[] = { 1, 2, 3, 0, 4, 5 };
            std::copy (std::begin (codes), std::begin (codes) + std::min<size_t> (channels, 6), in.channelMap.begin());
        }

        in.samplePeak.assign (channels, 0.0);
        in.prevSamplePeak.assign (channels, 0.0);
        in.truePeak.assign (channels, 0.0);
        in.prevTruePeak.assign (channels, 0.0);
        in.useHistogram = (mode & LOUDNESS_METER_MODE_HISTOGRAM) != 0;
        in.samplesPer100ms = samplesPer100ms;
        in.windowMs = windowMs;
        in.audioFrames = audioFrames;
        in.audio.assign ((size_t) (audioFrames * channels), 0.0);

        if (maxBlockFrames != 0)
        {
            in.gating.configure ((int) (4 * samplesPer100ms), (int) channels);
            in.range.configure ((int) (30 * samplesPer100ms), (int) channels);
            in.momentary.configure ((int) (4 * samplesPer100ms), (int) channels);
            in.shortTerm.configure ((int) (30 * samplesPer100ms), (int) channels);
            in.hasRunningWindows = true;
            in.maxBlockFrames = maxBlockFrames;
        }

        // A kind that cannot be designed at this rate stays empty and measures silence.
        for (int kind = 0; kind < LoudnessWeightingFilter::KIND_COUNT; ++kind)
            in.filters[kind].configure ((int) channels, kind, (double) sampleRate);

        if (in.useHistogram)
        {
            in.blockHistogram.assign (HISTOGRAM_BINS, 0u);
            in.shortTermHistogram.assign (HISTOGRAM_BINS, 0u);
        }

        // The block list keeps one 100 ms energy per 100 of history and the short-term list one 3
        // s energy per 3000.
        in.blockList.maximum = (size_t) (in.history / 100);
        in.shortTermList.maximum = (size_t) (in.history / 3000);

        if (factor > 0)
            setUpInterpolator (in.interpolator, factor, channels, chunkCapacity);

        // The first gating block needs 400 ms of audio; addFrames then moves in 100 ms steps.
        in.neededFrames = 4 * samplesPer100ms;
        in.audioIndex = 0;
        // Builds the shared tables now, so the first block does not pay for the pow calls.
        tables();
        return state;
    }
    catch (const std::bad_alloc&)
    {
        // Releases a partly built state; the caller gets null as for invalid arguments.
        delete state;
        return nullptr;
    }
}

void LoudnessMeterState::destroy (LoudnessMeterState* state)
{
    delete state;
}

int LoudnessMeterState::setChannel (LoudnessMeterState* state, uint32_t index, int32_t code)
{
    if (state == nullptr || index >= state->channels)
        return LOUDNESS_METER_ERROR_INVALID_CHANNEL;

    // Dual mono is accepted only for channel 0 of a one-channel state.
    if (code == CHANNEL_DUAL_MONO && (state->channels != 1 || index != 0))
    {
        std::fputs ("EBUR128_DUAL_MONO only works with mono files!\n", stderr);
        return LOUDNESS_METER_ERROR_INVALID_CHANNEL;
    }

    state->internal.channelMap[index] = code;
    return LOUDNESS_METER_SUCCESS;
}

int LoudnessMeterState::addFrames (LoudnessMeterState* state, const float* samples, double scale, size_t frames)
{
    // A null state or samples, or a zero or non-finite scale, is ignored and still reports
    // success.
    if (state == nullptr || samples == nullptr || scale == 0.0 || ! std::isfinite (scale))
        return LOUDNESS_METER_SUCCESS;

    auto& in = state->internal;
    const auto channels = (size_t) state->channels;
    // The prev peaks collect only this call's samples; samplePeak and truePeak hold the maximum
    // over all calls.
    std::fill (in.prevSamplePeak.begin(), in.prevSamplePeak.end(), 0.0);
    std::fill (in.prevTruePeak.begin(), in.prevTruePeak.end(), 0.0);

    int result = LOUDNESS_METER_SUCCESS;

    while (frames > 0)
    {
        // Too few frames to finish the step: they are filtered and counted, and the step finishes
        // in a later call.
        if (frames < in.neededFrames)
        {
            filterStep (*state, samples, frames, scale);
            in.audioIndex += frames * channels;

            if (includes (state->mode, LOUDNESS_METER_MODE_LRA))
                in.shortTermFrameCounter += frames;

            in.neededFrames -= frames;
            break;
        }

        const auto step = (size_t) in.neededFrames;
        filterStep (*state, samples, step, scale);
        in.audioIndex += step * channels;
        samples += step * channels;
        frames -= step;

        // Each finished step files the energy of the newest 400 ms, so gating blocks overlap by
        // 300 ms.
        if (includes (state->mode, LOUDNESS_METER_MODE_I))
            if (computeBlockEnergy (state, 4 * in.samplesPer100ms, nullptr, in.hasRunningWindows ? &in.gating : nullptr) != LOUDNESS_METER_SUCCESS)
                result = LOUDNESS_METER_ERROR_NO_MEMORY;

        if (includes (state->mode, LOUDNESS_METER_MODE_LRA))
        {
            in.shortTermFrameCounter += step;

            // Short-term blocks need a ring of at least 3 s, which only S mode gives. After the
            // first one, the counter drops back by one step, so later blocks are filed every 100
            // ms.
            if (in.shortTermFrameCounter == 30 * in.samplesPer100ms && in.audioFrames >= 30 * in.samplesPer100ms)
            {
                if (fileShortTermBlock (*state) != LOUDNESS_METER_SUCCESS)
                    result = LOUDNESS_METER_ERROR_NO_MEMORY;

                in.shortTermFrameCounter = 29 * in.samplesPer100ms;
            }
        }

        in.neededFrames = in.samplesPer100ms;

        // Steps are whole multiples of samplesPer100ms, as is the ring length, so the index
        // reaches the end exactly and restarts at 0.
        if (in.audioIndex >= in.audioFrames * channels)
            in.audioIndex = 0;

        // On a failed filing the remaining frames of the block are dropped.
        if (result != LOUDNESS_METER_SUCCESS)
            break;
    }

    for (size_t c = 0; c < channels; ++c)
    {
        in.samplePeak[c] = std::max (in.samplePeak[c], in.prevSamplePeak[c]);
        in.truePeak[c] = std::max (in.truePeak[c], in.prevTruePeak[c]);
    }

    // Peaks are still merged; a weighting that cannot be built is reported only when nothing else
    // failed.
    if (result == LOUDNESS_METER_SUCCESS && ! canMeasureLoudness (state))
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    return result;
}

bool LoudnessMeterState::canMeasureLoudness (const LoudnessMeterState* state) noexcept
{
    if (state == nullptr)
        return false;

    // Loudness can be measured when the state is unweighted or the active filter kind is in range
    // and could be designed.
    return state->unweighted != 0
        || (state->activeFilter >= 0 && state->activeFilter < LoudnessWeightingFilter::KIND_COUNT
            && ! state->internal.filters[state->activeFilter].isEmpty());
}

int LoudnessMeterState::computeBlockEnergy (LoudnessMeterState* state, uint64_t frames, double* out,
                                            const PluginRunningStatistics* running)
{
    // The measurability check applies only when an energy is asked for; filing with out null goes
    // ahead even without a filter.
    if (state == nullptr || frames == 0 || (out != nullptr && ! canMeasureLoudness (state)))
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    auto& in = state->internal;
    const auto channels = (size_t) state->channels;
    double sum = 0.0;

    for (size_t c = 0; c < channels; ++c)
    {
        const auto code = in.channelMap[c];

        if (code == CHANNEL_UNUSED)
            continue;

        double channelSum = 0.0;

        if (running != nullptr)
        {
            // The running window already holds the squared sum, so the ring is not scanned.
            channelSum = running->channels[c].windowSum;
        }
        else
        {
            // The newest frames end just before audioIndex and may wrap to the array's end.
            const auto* audio = in.audio.data();
            const auto newestFrame = in.audioIndex / channels;
            const auto fromStart = std::min<uint64_t> (frames, newestFrame);
            // Example: ring of 10 frames, newest frame index 3 and 4 frames asked: frames 0 to 2
            // come from the start and frame 9 from the end.
            const auto fromEnd = std::min<uint64_t> (frames - fromStart, in.audioFrames);

            for (uint64_t i = newestFrame - fromStart; i < newestFrame; ++i)
            {
                const auto y = audio[i * channels + c];
                channelSum += y * y;
            }

            for (uint64_t i = in.audioFrames - fromEnd; i < in.audioFrames; ++i)
            {
                const auto y = audio[i * channels + c];
                channelSum += y * y;
            }
        }

        sum += channelSum * channelWeight (code);
    }

    const auto energy = sum / (double) frames;

    if (out != nullptr)
    {
        *out = energy;
        return LOUDNESS_METER_SUCCESS;
    }

    // Blocks below the lowest histogram edge are not stored, but filedBlocks still counts them.
    if (energy >= tables().boundaries[0])
    {
        if (in.useHistogram)
            ++in.blockHistogram[(size_t) binOf (energy)];
        else if (! fileInList (in.blockList, energy))
            return LOUDNESS_METER_ERROR_NO_MEMORY;
    }

    ++in.filedBlocks;
    return LOUDNESS_METER_SUCCESS;
}

int LoudnessMeterState::gatedLoudness (const LoudnessMeterState* state, double* out)
{
    if (state == nullptr || ! includes (state->mode, LOUDNESS_METER_MODE_I) || ! canMeasureLoudness (state))
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    const auto& in = state->internal;
    const auto& t = tables();
    double sum = 0.0, count = 0.0;

    if (in.useHistogram)
    {
        for (int i = 0; i < HISTOGRAM_BINS; ++i)
        {
            sum += in.blockHistogram[(size_t) i] * t.energies[i];
            count += in.blockHistogram[(size_t) i];
        }
    }
    else
    {
        for (const auto energy : in.blockList.entries)
            sum += energy;

        count = (double) in.blockList.entries.size();
    }

    // No stored blocks: the result is -infinity, still with success.
    if (count == 0.0)
    {
        *out = minusInfinity;
        return LOUDNESS_METER_SUCCESS;
    }

    // The relative gate is the mean stored energy times relativeGateFactor.
    const auto relative = sum / count * relativeGateFactor;
    double gatedSum = 0.0, gatedCount = 0.0;

    if (in.useHistogram)
    {
        int start = 0;

        if (relative >= t.boundaries[0])
        {
            // The bin containing the gate is left out when the gate lies above the bin's middle
            // energy; blocks are read at bin middles.
            start = binOf (relative);

            if (relative > t.energies[start])
                ++start;
        }

        for (int i = start; i < HISTOGRAM_BINS; ++i)
        {
            gatedSum += in.blockHistogram[(size_t) i] * t.energies[i];
            gatedCount += in.blockHistogram[(size_t) i];
        }
    }
    else
    {
        for (const auto energy : in.blockList.entries)
        {
            if (energy >= relative)
            {
                gatedSum += energy;
                gatedCount += 1.0;
            }
        }
    }

    *out = gatedCount == 0.0 ? minusInfinity : loudnessOf (gatedSum / gatedCount);
    return LOUDNESS_METER_SUCCESS;
}

int LoudnessMeterState::windowLoudness (LoudnessMeterState* state, uint64_t frames, double* out)
{
    if (state == nullptr || frames == 0)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    const auto& in = state->internal;

    // Example at 48000 Hz with windowMs 400: 19200 frames are accepted, while 19201 exceed the
    // window and are refused.
    if ((double) in.windowMs < (double) frames * 1000.0 / state->sampleRate || in.audioFrames < frames)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    double energy = 0.0;
    if (const auto error = computeBlockEnergy (state, frames, &energy, nullptr); error != LOUDNESS_METER_SUCCESS)
        return error;

    *out = loudnessOf (energy);
    return LOUDNESS_METER_SUCCESS;
}

int LoudnessMeterState::runningLoudness (LoudnessMeterState* state, double* out, int64_t frames)
{
    if (state == nullptr)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    auto& in = state->internal;

    // A negative length asks for the default 400 ms.
    if (frames < 0)
        frames = (int64_t) (4 * in.samplesPer100ms);

    if (frames == 0)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    if (in.audioFrames < (uint64_t) frames)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    // A length change re-sizes the window (the owner normally does this off the audio thread).
    if (in.hasRunningWindows && in.momentary.windowSize != frames)
        in.momentary.setWindowSize ((int) frames);

    // Without running windows the ring is scanned as in windowLoudness.
    if (! in.hasRunningWindows)
        return windowLoudness (state, (uint64_t) frames, out);

    if ((double) in.windowMs < (double) frames * 1000.0 / state->sampleRate)
        return LOUDNESS_METER_ERROR_INVALID_MODE;

    double energy = 0.0;
    if (const auto error = computeBlockEnergy (state, (uint64_t) frames, &energy, &in.momentary); error != LOUDNESS_METER_SUCCESS)
        return error;

    *out = loudnessOf (energy);
    return LOUDNESS_METER_SUCCESS;
}

void LoudnessMeterState::restartRunningWindows (LoudnessMeterState* state)
{
    if (state == nullptr || ! state->internal.hasRunningWindows)
        return;

    auto& in = state->internal;
    // Each window recomputes its sum with maxBlockFrames.
    const auto n = (int) in.maxBlockFrames;
    in.gating.resum (n);
    in.range.resum (n);
    in.momentary.resum (n);
    in.shortTerm.resum (n);
}
