#pragma once

#include <cstdint>

/** Uncompressed sample bytes as WAV and AIFF files hold them (interleaved frames of integer or
    float samples in either byte order), converted to float exactly as JUCE's readers of those
    formats deliver them: integers widened to 32 bits (8-bit samples of WAV files are unsigned),
    then scaled by 1 / 0x7fffffff as a float; float samples as they are. Pure functions, safe on
    any thread. */
class PluginPcmSamples
{
public:
    struct Encoding
    {
        int channels = 0;
        /** 8, 16, 24 or 32; floating samples are 32-bit. */
        int bitsPerSample = 0;
        bool floating = false;
        bool bigEndian = false;
        /** 8-bit samples stored with an offset of 128 (WAV) rather than signed (AIFF). */
        bool unsignedBytes = false;

        int frameBytes() const noexcept { return channels * bitsPerSample / 8; }
        bool isValid() const noexcept;
    };

    /** Converts frames whole frames of bytes into dest[c][0 .. frames) for each channel c of the
        encoding; null channel pointers are skipped. */
    static void toFloat (const Encoding& encoding, const uint8_t* bytes, int frames, float* const* dest) noexcept;
};
