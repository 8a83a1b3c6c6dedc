// Loading a file decoded in order (Ogg Vorbis), drop to complete spectrum, through the product's
// processor, loaded while a small file is held: analysed while it decodes, beside the same load
// with the loader told to decode the file in full before its analysis starts (the road every
// load took before). Both run in the same process, in alternating pairs, on a generated
// stereo 48 kHz file of 5 minutes; "decode" is the decoding alone (readSamples), the floor of
// both; "after decoding" is the time from the instant decoding met the end of the data to the
// complete spectrum (the file is read through the product's own Ogg Vorbis decoder, wrapped to
// note that instant). The table gives the medians and the ratios of the pairs' times, with the
// machine's load.
//
// Runs in test mode (progress windows run their jobs inline): started without "--test", the
// program starts itself again with it.
#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginAudioFormatReader.h"
#include "processor/LoudnessAudioProcessor.h"

#include "KorvoAudioFiles.h"
#include "KorvoTestHome.h"
#include "KorvoTestProduct.h"
#include "settings/PluginCommandLine.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int minutes = 5;
    constexpr int pairs = 9;

    juce::File folder;
    std::map<std::string, std::vector<double>> figures;

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    double seconds (std::chrono::steady_clock::time_point from)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
    }

    std::string load()
    {
        std::ifstream in ("/proc/loadavg");
        std::string one;
        in >> one;
        return one;
    }

    std::chrono::steady_clock::time_point decodingEnd;

    /** Ogg Vorbis files named "*.oggt": the product's own decoder, noting the instant decoding
        meets the end of the data, from which "after decoding" is timed. */
    struct TimedOggFormat : KorvoAudioFiles::ReadOnlyFormat
    {
        TimedOggFormat() : ReadOnlyFormat ("Timed Ogg Vorbis", ".oggt", 48000, 16) {}

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            juce::AudioFormatManager formats;
            PluginAudioFileData::registerFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.findFormatForFileExtension (".ogg")->createReaderFor (stream, deleteStreamIfOpeningFails));
            auto* ours = dynamic_cast<PluginAudioFormatReader*> (reader.get());
            if (ours == nullptr)
                return nullptr;
            reader.release();

            struct Reader : PluginAudioFormatReader
            {
                explicit Reader (std::unique_ptr<PluginAudioFormatReader> r) : PluginAudioFormatReader (nullptr, "Timed Ogg Vorbis"), inner (std::move (r))
                {
                    numChannels = inner->numChannels;
                    sampleRate = inner->sampleRate;
                    bitsPerSample = inner->bitsPerSample;
                    usesFloatingPointData = true;
                    lengthInSamples = inner->lengthInSamples;
                    announcedLength = inner->getAnnouncedLength();
                }
                int decode (float* const* dest, int count) override
                {
                    const auto n = inner->readNext (dest, count);
                    if (n < count)
                        decodingEnd = std::chrono::steady_clock::now();
                    return n;
                }
                bool seekTo (int64_t) override { return false; }
                std::unique_ptr<PluginAudioFormatReader> inner;
            };
            return new Reader (std::unique_ptr<PluginAudioFormatReader> (ours));
        }
    };

    /** Tones and noise, written once and kept in the temporary folder. */
    juce::File oggFile()
    {
        const auto file = folder.getChildFile ("decoded-" + juce::String (minutes) + "min.ogg");
        if (file.getSize() > 0 && file.withFileExtension ("oggt").getSize() == file.getSize())
            return file;

        const auto frames = (int) sampleRate * 60 * minutes;
        juce::AudioBuffer<float> signal (2, frames);
        uint32_t random = 12345;
        for (int i = 0; i < frames; ++i)
        {
            random = random * 1664525u + 1013904223u;
            const auto noise = (float) (random >> 8) / (float) (1u << 24) - 0.5f;
            signal.setSample (0, i, 0.3f * (float) std::sin (0.0654 * i) + 0.1f * noise);
            signal.setSample (1, i, 0.2f * (float) std::sin (0.2 * i + 0.001 * std::sin (0.0001 * i)) + 0.05f * noise);
        }

        juce::OggVorbisAudioFormat vorbis;
        std::unique_ptr<juce::AudioFormatWriter> writer (vorbis.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 5));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (signal, 0, frames))
            return {};
        writer.reset();
        file.copyFileTo (file.withFileExtension ("oggt"));
        return file;
    }

    juce::File smallWav()
    {
        const auto file = folder.getChildFile ("held.wav");
        juce::AudioBuffer<float> signal (2, 4800);
        signal.clear();
        juce::WavAudioFormat wav;
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        return file;
    }

    void BM_DecodedFileLoad (benchmark::State& state)
    {
        const auto fftIndex = (int) state.range (0);
        const auto fft = 128 << fftIndex;
        const auto ogg = oggFile();
        const auto held = smallWav();
        if (ogg == juce::File())
        {
            state.SkipWithError ("cannot write the Ogg Vorbis file");
            return;
        }

        LoudnessAudioProcessor processor ("KorvoTessaly");
        processor.getAudioFile().getFormatManager().registerFormat (new TimedOggFormat(), false);
        const auto timed = ogg.withFileExtension ("oggt");
        processor.getLoudness().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftIndex, 1);
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);
        // A first load measures the transform's plan: not part of either figure.
        processor.loadAudioFiles ({ ogg.getFullPathName() });
        processor.unloadAudioFile();

        const auto key = [fft] (const char* what) { return std::string (what) + "/fft" + std::to_string (fft); };
        for (auto _ : state)
        {
            // Alternating order, so that neither road always runs first.
            const auto overlappedFirst = (figures[key ("overlapped")].size() % 2) == 0;
            for (int round = 0; round < 2; ++round)
            {
                const auto overlapped = (round == 0) == overlappedFirst;
                // One file loaded after another, the common case; the loader's option picks the road.
                processor.loadAudioFiles ({ held.getFullPathName() });
                processor.getAudioFile().analysisFollowsDecoding = overlapped;

                const auto start = std::chrono::steady_clock::now();
                const auto loaded = processor.loadAudioFiles ({ timed.getFullPathName() });
                const auto end = std::chrono::steady_clock::now();
                const auto wall = std::chrono::duration<double> (end - start).count();
                processor.getAudioFile().analysisFollowsDecoding = true;
                figures[key (overlapped ? "overlapped-after" : "in-order-after")].push_back (std::chrono::duration<double> (end - decodingEnd).count());
                processor.unloadAudioFile();
                if (! loaded)
                {
                    state.SkipWithError ("the file did not load");
                    return;
                }
                figures[key (overlapped ? "overlapped" : "in-order")].push_back (wall);
                if (overlapped)
                    state.SetIterationTime (wall);
            }

            // The decoding alone.
            juce::AudioFormatManager formats;
            PluginAudioFileData::registerFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (ogg));
            PluginAudioFileData data;
            const auto start = std::chrono::steady_clock::now();
            if (reader == nullptr || data.readSamples (*reader, 512, nullptr).isNotEmpty())
            {
                state.SkipWithError ("the file did not decode");
                return;
            }
            figures[key ("decode")].push_back (seconds (start));
            figures[key ("load")].push_back (std::atof (load().c_str()));
            std::fprintf (stderr, "fft %d: in order %.3f s (%.3f s after decoding), overlapped %.3f s (%.3f s after decoding), decode %.3f s, load %s\n",
                          fft, figures[key ("in-order")].back(), figures[key ("in-order-after")].back(), figures[key ("overlapped")].back(),
                          figures[key ("overlapped-after")].back(), figures[key ("decode")].back(), load().c_str());
        }
    }
} // namespace

BENCHMARK (BM_DecodedFileLoad)->Arg (3)->Arg (6)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (pairs);

int main (int argc, char** argv)
{
    std::vector<char*> arguments (argv, argv + argc);
    if (std::find_if (arguments.begin(), arguments.end(), [] (const char* a) { return std::string (a) == "--test"; }) == arguments.end())
    {
        static char test[] = "--test";
        arguments.push_back (test);
        arguments.push_back (nullptr);
        execv ("/proc/self/exe", arguments.data());
        std::perror ("cannot start again in test mode");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    const KorvoTestHome home;
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvo-decoded-file-bench");
    folder.createDirectory();

    benchmark::Initialize (&argc, argv);
    std::printf ("load before: %s\n", load().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\n%-6s %12s %12s %10s %16s %14s %14s %12s %8s\n", "fft", "in-order s", "overlapped s", "decode s", "in-order/overl.",
                 "after, in-order", "after, overl.", "after ratio", "load");
    for (const auto fft : { 1024, 8192 })
    {
        const auto suffix = "/fft" + std::to_string (fft);
        const auto& inOrder = figures["in-order" + suffix];
        const auto& overlapped = figures["overlapped" + suffix];
        if (inOrder.empty() || inOrder.size() != overlapped.size())
            continue;
        const auto& inOrderAfter = figures["in-order-after" + suffix];
        const auto& overlappedAfter = figures["overlapped-after" + suffix];
        std::vector<double> ratios, afterRatios;
        for (size_t i = 0; i < inOrder.size(); ++i)
        {
            ratios.push_back (inOrder[i] / overlapped[i]);
            afterRatios.push_back (inOrderAfter[i] / overlappedAfter[i]);
        }
        std::printf ("%-6d %12.3f %12.3f %10.3f %16.2f %14.3f %14.3f %12.2f %8.2f\n", fft, median (inOrder), median (overlapped),
                     median (figures["decode" + suffix]), median (ratios), median (inOrderAfter), median (overlappedAfter), median (afterRatios),
                     median (figures["load" + suffix]));
    }
    return 0;
}
