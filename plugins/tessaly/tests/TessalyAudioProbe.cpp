// Writes and reads the audio files of the capture's shell tests, so that they need no other
// audio tool:
//   noise <file> <samples> <rate> <channels> <seed>   white noise in -0.5 .. 0.5, 32-bit float WAV
//   dc <file> <samples> <rate> <channels> <value>     a constant, 32-bit float WAV
//   info <file>                                       "channels=2 rate=44100 frames=441000 bits=32 float=1"
//   maxdiff <a> <b>                                   the largest difference of two files' samples
//   at <file> <seconds>                               channel 0's sample at that time
//   announce-flac <file> <samples>                    makes a FLAC file's header claim that many samples
// Exit code 2 for a file that cannot be read or written, or files of different shapes.

#include "KorvoAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: noise|dc <file> <samples> <rate> <channels> <seed|value> | info <file> | maxdiff <a> <b> | at <file> <seconds>"
                          " | announce-flac <file> <samples>\n");
    return 2;
}

bool write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::String& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path)));
}

bool read (const juce::String& path, juce::AudioBuffer<float>& buffer, double& rate)
{
    const auto reader = open (path);
    if (reader == nullptr)
        return false;
    rate = reader->sampleRate;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();

    const juce::String command (argv[1]);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if ((command == "noise" || command == "dc") && argc == 7)
    {
        const auto samples = juce::String (argv[3]).getIntValue();
        const auto rate = juce::String (argv[4]).getDoubleValue();
        const auto channels = juce::String (argv[5]).getIntValue();
        juce::AudioBuffer<float> buffer (channels, samples);
        std::mt19937 random ((unsigned) juce::String (argv[6]).getIntValue());
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        const auto value = juce::String (argv[6]).getFloatValue();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, command == "noise" ? uniform (random) : value);
        return write (file, buffer, rate) ? 0 : 2;
    }

    if (command == "info" && argc == 3)
    {
        const auto reader = open (argv[2]);
        if (reader == nullptr)
            return 2;
        std::printf ("channels=%u rate=%g frames=%lld bits=%u float=%d\n", reader->numChannels, reader->sampleRate,
                     (long long) reader->lengthInSamples, reader->bitsPerSample, reader->usesFloatingPointData ? 1 : 0);
        return 0;
    }

    if (command == "maxdiff" && argc == 4)
    {
        juce::AudioBuffer<float> a, b;
        double rateA = 0.0, rateB = 0.0;
        if (! read (argv[2], a, rateA) || ! read (argv[3], b, rateB))
            return 2;
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        {
            std::printf ("shapes differ: %d x %d and %d x %d\n", a.getNumChannels(), a.getNumSamples(), b.getNumChannels(), b.getNumSamples());
            return 2;
        }
        double difference = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                difference = std::max (difference, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
        std::printf ("%.9g\n", difference);
        return 0;
    }

    if (command == "at" && argc == 4)
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (! read (argv[2], buffer, rate))
            return 2;
        const auto index = (int) std::lround (juce::String (argv[3]).getDoubleValue() * rate);
        if (index < 0 || index >= buffer.getNumSamples())
            return 2;
        std::printf ("%.9g\n", buffer.getSample (0, index));
        return 0;
    }

    if (command == "announce-flac" && argc == 4)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return 2;
        KorvoAudioFiles::announceFlacLength (bytes, (uint64_t) juce::String (argv[3]).getLargeIntValue());
        return file.replaceWithData (bytes.getData(), bytes.getSize()) ? 0 : 2;
    }

    return usage();
}
