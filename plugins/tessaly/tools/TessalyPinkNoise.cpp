// Writes the built-in self-test's standard input: five seconds of stereo pink noise at 44.1 kHz,
// each channel with an RMS level of -20 dBFS, as a 24-bit WAV file. The two channels are
// independent noises; the output depends only on this file (fixed seeds, fixed arithmetic).
// Usage: tessaly_pink_noise <output file>     (the build writes <build>/.../test/pink-noise-5s-stereo.wav)

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int seconds = 5;
constexpr int channels = 2;
constexpr double rmsDbfs = -20.0;

/** xorshift64*: small, fast and the same everywhere. */
class Noise
{
public:
    explicit Noise (uint64_t seed) : state (seed) {}

    /** Uniform in [-1, 1). */
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t state;
};

/** Pink noise by summing rows of held white values, row k renewed every 2^k samples (the row
    renewed at sample n is the number of trailing zeros of n), plus a fresh white value: about
    -3 dB per octave down to sampleRate / 2^rows. */
std::vector<double> pinkNoise (uint64_t seed, int length)
{
    constexpr int rows = 16;
    Noise noise (seed);
    std::vector<double> held (rows);
    for (auto& value : held)
        value = noise.next();

    std::vector<double> samples ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        if (n > 0)
        {
            int row = 0;
            for (auto k = (uint32_t) n; (k & 1u) == 0 && row < rows - 1; k >>= 1)
                ++row;
            held[(size_t) row] = noise.next();
        }

        double sum = noise.next();
        for (const auto value : held)
            sum += value;
        samples[(size_t) n] = sum;
    }

    // No offset, and the wanted RMS level.
    double mean = 0;
    for (const auto sample : samples)
        mean += sample;
    mean /= length;

    double power = 0;
    for (auto& sample : samples)
    {
        sample -= mean;
        power += sample * sample;
    }

    const auto gain = std::pow (10.0, rmsDbfs / 20.0) / std::sqrt (power / length);
    for (auto& sample : samples)
        sample *= gain;
    return samples;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tessaly_pink_noise <output file>\n";
        return 2;
    }

    const auto length = (int) sampleRate * seconds;
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
    {
        const auto samples = pinkNoise (UINT64_C (0x6b6f72766f70696e) + (uint64_t) c, length);
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, (float) samples[(size_t) i]);
    }

    if (buffer.getMagnitude (0, length) >= 1.0f)
    {
        std::cerr << "tessaly_pink_noise: the noise would clip\n";
        return 1;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! file.getParentDirectory().createDirectory())
    {
        std::cerr << "tessaly_pink_noise: cannot make the folder " << file.getParentDirectory().getFullPathName() << "\n";
        return 1;
    }

    // Written beside the target and moved over it, so that a failed run leaves no half file.
    const juce::TemporaryFile temporary (file);
    {
        juce::WavAudioFormat wav;
        auto stream = temporary.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 0)
                                                                           : nullptr);
        if (writer != nullptr)
            stream.release();   // the writer owns it now

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, length))
        {
            std::cerr << "tessaly_pink_noise: cannot write " << temporary.getFile().getFullPathName() << "\n";
            return 1;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "tessaly_pink_noise: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
