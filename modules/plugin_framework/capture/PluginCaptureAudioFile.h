#pragma once

#include "capture/PluginCaptureOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PluginOutputFile;

/** The audio of a capture run: reads the input (and sidechain) file a number of times end to
    end, pushes it block by block through a processor, and writes the processed audio as a
    32-bit floating-point WAV file of exactly the input's length, with the processor's delay
    removed.

    The inputs are read as the window reads a file (PluginAudioFileData): the same formats,
    limits and reasons for a refusal, and their length is what decodes. The output is opened
    only once the inputs are read, written beside its target and replaces it only once the whole
    file is written: an existing file stays as it was until then, and after any failure; the
    temporary file goes with a failure, and with the process when a signal ends it. A FIFO or
    device is written as it is (PluginOutputFile). Each failure leaves its reason in getError.
    Message thread (the capture run's). */
class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        int64_t length = 0;          // samples, all loops included
        int channelCount = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelLayout;   // when the reader tells one
    };

    struct ProcessingInfo
    {
        int64_t startOffset = 0;     // the processor's delay, in samples
        int blockSize = 0;
    };

    struct BlockInfo
    {
        int64_t position = 0;        // first sample of the block
        int64_t startOffset = 0;
        float time = 0.0f;           // position / rate, seconds (0 without a rate)
    };

    using InfoCallback = std::function<std::optional<ProcessingInfo> (const InputInfo&)>;
    /** Before a block is processed; false stops the processing (the output is still written). */
    using BlockCallback = std::function<bool (const BlockInfo&)>;
    using BlockDoneCallback = std::function<void (const BlockInfo&)>;
    using FinishedCallback = std::function<void (const InputInfo&, const ProcessingInfo&)>;

    /** The most samples per channel an input may have with all its loops (the buffers index
        samples with int, and the processing adds the delay and one block). */
    static constexpr int64_t MAX_LENGTH = (int64_t) std::numeric_limits<int>::max() / 2;

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    /** Why the options' output path cannot take the capture's audio, or empty when it can: no
        path, a folder, or the very file of the main or sidechain input (by another path or
        through a symbolic or hard link too), which the output would replace. */
    static juce::String checkOutputPath (const PluginCaptureOptions& options);

    /** Checks the output path (checkOutputPath), reads the inputs, opens the output, asks the
        info callback how to process, processes, calls the finished callback and writes the
        output. False at the first failure. */
    bool run (const PluginCaptureOptions& options, int loopCount, juce::AudioProcessor& processor, const InfoCallback& info,
              const BlockCallback& block, const BlockDoneCallback& blockDone, const FinishedCallback& finished);

    /** Reads the main file and, when one is given, the sidechain file, which must have the main
        file's sample rate. */
    bool loadInputs (const PluginCaptureOptions& options, int loopCount);
    /** Reads the file once through the window's road and puts it max (0, loopCount) times end
        to end into the buffer (silence may follow). */
    bool readLooped (const juce::String& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer);
    /** Prepares the WAV writer (the main input's rate and channels, 32-bit float) on a file
        beside path. An empty path or a folder is refused. */
    bool openOutput (const juce::String& path);
    /** Pushes the main input (and the sidechain) through the processor in blocks of blockSize,
        the input padded with silence to startOffset + length and then to whole blocks. Blocks
        after a stop keep the input, at its own time, in the output. */
    bool process (juce::AudioProcessor& processor, int64_t startOffset, int blockSize, const BlockCallback& block,
                  const BlockDoneCallback& blockDone);
    /** Writes length samples of the output from startOffset on, then puts the file in place. */
    bool writeOutput (int64_t startOffset);

    /** The reason of the last failure; empty when none. */
    const juce::String& getError() const noexcept { return error; }
    /** Whether the block callback stopped the processing. */
    bool wasStopped() const noexcept { return stopped; }

    const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }

private:
    bool failWith (const juce::String& reason);

    juce::AudioFormatManager formatManager;
    InputInfo mainInfo;
    juce::AudioBuffer<float> mainBuffer;
    InputInfo sidechainInfo;
    juce::AudioBuffer<float> sidechainBuffer;
    juce::AudioBuffer<float> outputBuffer;
    juce::File outputTarget;
    std::unique_ptr<PluginOutputFile> outputFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String error;
    bool stopped = false;
};
