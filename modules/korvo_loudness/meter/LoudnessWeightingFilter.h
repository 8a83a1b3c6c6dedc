#pragma once

#include <cstdint>
#include <vector>

/** A frequency weighting for loudness measurement: a cascade of second-order sections with one
    independent state per channel, filtering interleaved float input into interleaved doubles.

    The five kinds are the values of the IIRContourType choice:
    - K_WEIGHTING: the K filter of ITU-R BS.1770 (its published 48 kHz coefficients, and the same
      analogue prototype re-designed at other rates). Not normalised: about +0.69 dB at 1 kHz,
      which the loudness formula's -0.691 LU cancels.
    - ECMA_418: the outer- and middle-ear weighting, fixed tables per nominal rate.
    - ITU_R_468: the noise weighting, designed from a per-rate pole table.
    - A_WEIGHTING, C_WEIGHTING: IEC 61672 poles, matched to the z-plane.
    All but K are 0 dB at 1 kHz.

    configure allocates; process never allocates and never locks. */
class LoudnessWeightingFilter
{
public:
    enum Kind : int32_t
    {
        K_WEIGHTING = 0,
        ECMA_418 = 1,
        ITU_R_468 = 2,
        A_WEIGHTING = 3,
        C_WEIGHTING = 4,
        KIND_COUNT = 5
    };

    /** One direct-form II section; a0 is 1. */
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };

    /** Designs the kind for channels at rate (Hz) and zeroes the states.
        Channels below 1, a rate of 0 or less or an unknown kind clear the filter and return false.
        A design that cannot be made (a rate too low for the weighting's reference frequencies,
        or no memory) returns false and leaves the previous filter as it was. */
    bool configure (int channels, int kind, double rate);

    /** Forgets the design: no sections, no channels, rate 0. */
    void clear() noexcept;

    /** Zeroes every channel's state, keeping the design. */
    void reset() noexcept;

    /** Filters frames of interleaved input, each divided by scale, into interleaved output.
        Samples that are not finite enter the filter as 0, so they never reach its state.
        Does nothing when the filter is empty, a pointer is null or scale is 0. Never allocates. */
    void process (const float* input, double* output, int64_t frames, double scale) noexcept;

    bool isEmpty() const noexcept { return channels == 0; }
    int getKind() const noexcept { return kind; }
    int getChannels() const noexcept { return channels; }
    double getRate() const noexcept { return rate; }
    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** |H(e^(j omega))| of one section; 0 when the denominator's magnitude is below 1e-12. */
    static double biquadMagnitude (const Section& section, double omega) noexcept;

    /** The nominal rate row (0 to 7 for 22050, 32000, 44100, 48000, 88200, 96000, 176400 and
        192000 Hz) nearest to rate; a tie goes to the lower rate. */
    static int nearestRateIndex (double rate) noexcept;

    static constexpr int NOMINAL_RATE_COUNT = 8;
    static const double NOMINAL_RATES[NOMINAL_RATE_COUNT];

private:
    int kind = K_WEIGHTING;
    int channels = 0;
    double rate = 0;
    std::vector<Section> sections;
    /** Two doubles (w1, w2) per section and channel, channel-major. */
    std::vector<double> state;
};
