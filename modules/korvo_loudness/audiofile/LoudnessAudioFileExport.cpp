#include "audiofile/LoudnessAudioFileExport.h"

#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "engine/Loudness.h"
#include "io/PluginOutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
    bool onlyDots (const juce::String& name)
    {
        return name.isNotEmpty() && name.containsOnly (".");
    }

    juce::String plainFileName (const juce::String& wanted, const juce::String& fallback)
    {
        auto name = juce::File::createLegalFileName (wanted.replaceCharacters ("/\\", "__")
                                                           .removeCharacters (juce::String::charToString (0))).trim();
        if (name.isEmpty() || onlyDots (name))
            name = juce::File::createLegalFileName (fallback).trim();
        if (name.isEmpty() || onlyDots (name))
            name = "export";
        return name;
    }
} // namespace

juce::File LoudnessAudioFileExport::targetFor (const juce::File& folder, const juce::String& pattern, const juce::File& input,
                                               const juce::StringArray& alreadyWritten)
{
    const auto stem = input.getFileNameWithoutExtension();
    const auto name = plainFileName (pattern.replace (FILENAME_TOKEN, stem), stem);

    auto target = folder.getChildFile (name + ".wav");
    for (int n = 2; alreadyWritten.contains (target.getFullPathName()); ++n)
        target = folder.getChildFile (name + " (" + juce::String (n) + ").wav");

    // The name above is a plain file name; this only guards that promise.
    if (target.getParentDirectory() != folder)
        target = folder.getChildFile ("export.wav");
    return target;
}

juce::String LoudnessAudioFileExport::writeWav (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& playback, Loudness& engine,
                                                const juce::File& target, const std::function<bool (double)>& progress)
{
    const auto channels = file.getFileChannelCount();
    const auto rate = file.getFileSampleRate();
    const auto length = file.getFileLength();

    if (! file.holdsFile() || channels <= 0 || length <= 0 || ! (rate > 0.0))
        return "Error: No audio file is loaded.";
    if (target.isDirectory())
        return "Error: The export target is a folder: " + target.getFullPathName();
    if (const auto folder = target.getParentDirectory(); ! folder.createDirectory())
        return "Error: Cannot create the export folder: " + folder.getFullPathName();

    // Written beside the target and moved over it when complete: a failed export never
    // leaves a half-written file in place of an earlier one. The export may come from a dialog:
    // a FIFO is written only while a program reads from it, so the editor never waits for one.
    PluginOutputFile output (target, PluginOutputFile::SpecialFiles::NEED_READER, PluginOutputFile::Access::SEEKABLE);
    auto stream = output.createStream();
    if (stream == nullptr)
        return "Error: Cannot write the export file: " + target.getFullPathName() + " (" + output.getError() + ")";

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
        return "Error: Cannot write a WAV file with " + juce::String (channels) + " channels at " + juce::String (rate) + " Hz.";
    stream.release();   // the writer owns it now

    // A new stream: the delay line starts from silence, and the first `delay` output samples
    // are that silence.
    const auto block = engine.getBlockSizeSamples();
    engine.prepareToPlay (block, channels, channels, rate);
    const auto delay = (int64_t) engine.getProcessingDelay();
    playback.setNextReadPosition (0);

    juce::AudioBuffer<float> buffer (channels, block);
    const auto total = length + delay;

    for (int64_t rendered = 0; rendered < total;)
    {
        if (progress && ! progress ((double) rendered / (double) total))
            return "Export was cancelled.";

        const auto count = (int) std::min<int64_t> (block, total - rendered);
        playback.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, count));

        // Keep the samples in [delay, delay + length) of the rendered stream.
        const auto first = std::max<int64_t> (rendered, delay);
        const auto last = std::min<int64_t> (rendered + count, delay + length);
        if (last > first && ! writer->writeFromAudioSampleBuffer (buffer, (int) (first - rendered), (int) (last - first)))
            return "Error: Failed to write the export file (disk full?): " + target.getFullPathName();

        rendered += count;
    }

    writer.reset();
    if (const auto error = output.commit(); error.isNotEmpty())
        return "Error: Cannot write the export file: " + target.getFullPathName() + " (" + error + ")";
    return {};
}
