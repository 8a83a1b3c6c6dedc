#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

/** The reference signals of ITU-R BS.1770 and EBU Tech 3341 and the integrated loudness a meter
    must read for them. One table for every test that checks loudness readings: the meter's own
    tests and the self-test fixture's, which measures through the engine. */
namespace LoudnessMeterReference
{
constexpr double pi = 3.14159265358979323846;
constexpr double silence = -std::numeric_limits<double>::infinity();
constexpr double rate = 48000.0;

/** A stretch of a stereo 1 kHz sine (the same in both channels) at a level in dBFS (peak), or
    silence for -infinity. */
struct Segment
{
    double seconds;
    double levelDbfs;
};

/** The segments one after another, interleaved stereo, the sine's phase running on. */
inline std::vector<float> stereoTone (const std::vector<Segment>& segments, double frequency = 1000.0, double sampleRate = rate)
{
    std::vector<float> samples;
    size_t n = 0;

    for (const auto& segment : segments)
    {
        const auto amplitude = std::isfinite (segment.levelDbfs) ? std::pow (10.0, segment.levelDbfs / 20.0) : 0.0;
        const auto frames = (size_t) std::llround (segment.seconds * sampleRate);

        for (size_t i = 0; i < frames; ++i, ++n)
        {
            const auto x = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / sampleRate));
            samples.push_back (x);
            samples.push_back (x);
        }
    }

    return samples;
}

/** A signal and the integrated loudness it reads, in LUFS, within toleranceLu. */
struct IntegratedCase
{
    const char* name;
    std::vector<Segment> segments;
    double integratedLufs;
    double toleranceLu;
    double seconds;   // the signal's length
};

/** BS.1770's calibration (a -23 dBFS stereo sine reads -23 LUFS: the K filter's gain at 1 kHz
    is what the -0.691 takes away) and cases 1 to 5 of EBU Tech 3341: steps and quiet passages
    that the absolute and relative gates must leave out. */
inline const std::vector<IntegratedCase>& integratedCases()
{
    static const std::vector<IntegratedCase> cases {
        { "BS.1770 calibration", { { 5.0, -23.0 } }, -23.0, 0.1, 5.0 },
        { "Tech 3341 case 1", { { 20.0, -23.0 } }, -23.0, 0.1, 20.0 },
        { "Tech 3341 case 2", { { 20.0, -33.0 } }, -33.0, 0.1, 20.0 },
        { "Tech 3341 case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, 0.1, 80.0 },
        { "Tech 3341 case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0, 0.1, 100.0 },
        { "Tech 3341 case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0, 0.1, 60.1 } };
    return cases;
}
} // namespace LoudnessMeterReference
