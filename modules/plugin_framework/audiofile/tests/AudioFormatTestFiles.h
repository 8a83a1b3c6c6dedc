#pragma once

#include "audiofile/PluginAudioFileData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>

/** What the audio format tests share: a folder for their files, the reader our formats give for
    a file, and measures of what it read. */
namespace AudioFormatTestFiles
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** A folder for a test's files, removed afterwards. */
    struct TestFolder
    {
        explicit TestFolder (const char* prefix = "korvo-audioformats") : folder (juce::File::createTempFile (prefix))
        {
            folder.createDirectory();
        }
        ~TestFolder() { folder.deleteRecursively(); }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
        juce::File folder;
    };

    /** The reader our formats give for a file (by its extension and content). */
    inline std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        PluginAudioFileData::registerFormats (manager);
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }

    /** Amplitude of the frequency in samples [start, start + count): a least-squares fit over
        whole periods. */
    inline double amplitudeAt (const float* samples, int start, int count, double rate, double frequency)
    {
        double s = 0.0, c = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            s += samples[i] * std::sin (twoPi * frequency * i / rate);
            c += samples[i] * std::cos (twoPi * frequency * i / rate);
        }
        return 2.0 / count * std::sqrt (s * s + c * c);
    }

    /** The process's peak resident memory so far. */
    inline long peakMemoryMegabytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024;
    }
}
