/*
 * Converts packed PCM bytes into per-channel float arrays that match the values JUCE's WAV and
 * AIFF readers produce. toFloat handles one channel at a time: it starts at the channel's byte
 * offset inside the first frame and steps by the frame size. For each channel it picks one loading
 * lambda for the sample kind and byte order, and convertChannel applies it in a loop specialised
 * for common strides. Integers are widened into the top bits of a 32-bit value and scaled by
 * fixedToFloat. Floats are copied bit for bit, and byte-swapped first when they are big-endian.
 */
#include "audiofile/PluginPcmSamples.h"

#include <cstring>

namespace
{
    // What JUCE's readers multiply the 32-bit integers by (1 / 0x7fffffff in float: 2^-31).
    constexpr float fixedToFloat = 1.0f / (float) 0x7fffffff;

    // One sample kind per function, with the frame stride known in the common cases, so that each
    // loop is a plain strided load, a widening and a scale that the compiler vectorises.
    template <typename Load>
    inline void convertChannel (const uint8_t* __restrict bytes, int stride, int frames, float* __restrict out, Load load) noexcept
    {
        // Strides 2, 3, 4, 6 and 8 are the frame sizes of mono or stereo 16, 24 and 32-bit
        // samples. Any other stride takes the generic loop, which uses size_t arithmetic.
        switch (stride)
        {
            case 2:  for (int i = 0; i < frames; ++i) out[i] = load (bytes + 2 * i); break;
            case 3:  for (int i = 0; i < frames; ++i) out[i] = load (bytes + 3 * i); break;
            case 4:  for (int i = 0; i < frames; ++i) out[i] = load (bytes + 4 * i); break;
            case 6:  for (int i = 0; i < frames; ++i) out[i] = load (bytes + 6 * i); break;
            case 8:  for (int i = 0; i < frames; ++i) out[i] = load (bytes + 8 * i); break;
            default: for (int i = 0; i < frames; ++i) out[i] = load (bytes + (size_t) stride * (size_t) i); break;
        }
    }

    // Example: 0x40000000 times 2^-31 gives 0.5.
    inline float scaled (int32_t value) noexcept { return (float) value * fixedToFloat; }

    inline uint32_t bytes32 (const uint8_t* p, bool bigEndian) noexcept
    {
        return bigEndian ? ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3]
                         : ((uint32_t) p[3] << 24) | ((uint32_t) p[2] << 16) | ((uint32_t) p[1] << 8) | p[0];
    }
} // namespace

bool PluginPcmSamples::Encoding::isValid() const noexcept
{
    // This matches the check in PluginPcmFileReader::create: only 32-bit floats and 8, 16, 24 or
    // 32-bit integers pass.
    const auto bitsTaken = floating ? bitsPerSample == 32
                                    : (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    return channels > 0 && bitsTaken;
}

void PluginPcmSamples::toFloat (const Encoding& e, const uint8_t* bytes, int frames, float* const* dest) noexcept
{
    const auto stride = e.frameBytes();
    const auto sampleBytes = e.bitsPerSample / 8;

    for (int c = 0; c < e.channels; ++c)
    {
        auto* out = dest[c];
        if (out == nullptr)
            continue;
        // Channel c starts c * sampleBytes into each frame. For example, channel 1 of stereo
        // 24-bit samples starts at byte 3 and steps by 6.
        const auto* in = bytes + c * sampleBytes;

        // The integer kinds build the top bits of a 32-bit integer, as JUCE's readers widen them.
        if (e.floating)
        {
            if (e.bigEndian)
                convertChannel (in, stride, frames, out, [] (const uint8_t* p)
                {
                    const auto bits = bytes32 (p, true);
                    float value;
                    // memcpy turns the swapped bits into a float without reading a uint32_t
                    // through a float pointer.
                    std::memcpy (&value, &bits, sizeof (value));
                    return value;
                });
            else
                convertChannel (in, stride, frames, out, [] (const uint8_t* p)
                {
                    float value;
                    std::memcpy (&value, p, sizeof (value));
                    return value;
                });
        }
        else if (e.bitsPerSample == 8)
        {
            // Unsigned bytes flip their top bit, so the midpoint 0x80 becomes 0 and 0xFF becomes
            // 0x7F000000, about 0.992. Signed bytes are taken as they are.
            if (e.unsignedBytes)
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) ((uint32_t) (p[0] ^ 0x80u) << 24)); });
            else
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) ((uint32_t) p[0] << 24)); });
        }
        else if (e.bitsPerSample == 16)
        {
            // Example: the little-endian bytes 0x00 0x40 build 0x40000000, which scales to 0.5.
            if (e.bigEndian)
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) (((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16))); });
            else
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) (((uint32_t) p[1] << 24) | ((uint32_t) p[0] << 16))); });
        }
        else if (e.bitsPerSample == 24)
        {
            // 24-bit samples fill the top three bytes and leave the low byte zero.
            if (e.bigEndian)
                convertChannel (in, stride, frames, out, [] (const uint8_t* p)
                                { return scaled ((int32_t) (((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8))); });
            else
                convertChannel (in, stride, frames, out, [] (const uint8_t* p)
                                { return scaled ((int32_t) (((uint32_t) p[2] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[0] << 8))); });
        }
        else
        {
            // 32-bit integers are used whole, and scaling rounds them to the 24-bit precision of a
            // float.
            if (e.bigEndian)
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) bytes32 (p, true)); });
            else
                convertChannel (in, stride, frames, out, [] (const uint8_t* p) { return scaled ((int32_t) bytes32 (p, false)); });
        }
    }
}
