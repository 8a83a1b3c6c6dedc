/*
 * Runs one offline capture. It refuses an output path that is the same file as an input, then
 * reads the main file and the optional sidechain fully into memory, each repeated loopCount times.
 * It opens a 32-bit WAV writer on a staged output file, feeds the processor block by block, writes
 * the result and commits it over the target. run fixes the order: loadInputs, then openOutput
 * (which needs mainInfo's rate and channels), the info callback, process, finished and
 * writeOutput. Every failure stores its reason through failWith and returns false.
 */
#include "capture/PluginCaptureAudioFile.h"

#include "audiofile/PluginAudioFileData.h"
#include "io/PluginOutputFile.h"
#include "settings/PluginCommandLine.h"

#include <new>

#include <sys/stat.h>

namespace
{
    /** The chunk the inputs are read in; any size serves, as the processing takes its own
        blocks from the whole input. */
    constexpr int READ_BLOCK_SIZE = 4096;
} // namespace

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    // Registers the formats here so openReader can find a reader for each supported input type.
    PluginAudioFileData::registerFormats (formatManager);
}

PluginCaptureAudioFile::~PluginCaptureAudioFile() = default;

// Lets every failure path set the reason and return false in a single statement.
bool PluginCaptureAudioFile::failWith (const juce::String& reason)
{
    error = reason;
    return false;
}

// Returns an empty string when the output is acceptable, otherwise the reason. Files are compared
// by stat device and inode.
juce::String PluginCaptureAudioFile::checkOutputPath (const PluginCaptureOptions& options)
{
    const auto output = juce::String::fromUTF8 (options.outputPath.c_str());
    if (output.isEmpty())
        return "Missing value for --outputPath.";

    const auto target = PluginCommandLine::resolvePath (output);
    if (target.isDirectory())
        return "The capture output path is a folder: " + output;

    // The same file is the same device and inode, whatever path or link leads to it.
    struct stat outputStatus {};
    // An output that does not exist yet cannot be an input, so there is nothing to refuse.
    if (::stat (target.getFullPathName().toRawUTF8(), &outputStatus) != 0)
        return {};

    const struct { const std::string& path; const char* option; } inputs[] = {
        { options.inputPath, "--inputPath" },
        { options.sidechainPath, "--sidechainPath" },
    };
    for (const auto& input : inputs)
    {
        // An empty input path is skipped, and an input that cannot be stat'ed is never matched.
        if (input.path.empty())
            continue;
        struct stat inputStatus {};
        const auto source = PluginCommandLine::resolvePath (juce::String::fromUTF8 (input.path.c_str()));
        if (::stat (source.getFullPathName().toRawUTF8(), &inputStatus) == 0 && inputStatus.st_dev == outputStatus.st_dev
            && inputStatus.st_ino == outputStatus.st_ino)
            return "The capture output path " + output + " is the file of " + input.option + " (" + juce::String::fromUTF8 (input.path.c_str())
                 + "): the capture would overwrite its input, so it does not run.";
    }
    return {};
}

bool PluginCaptureAudioFile::run (const PluginCaptureOptions& options, int loopCount, juce::AudioProcessor& processor,
                                  const InfoCallback& info, const BlockCallback& block, const BlockDoneCallback& blockDone,
                                  const FinishedCallback& finished)
{
    // Runs before any input is read or any output is opened.
    if (const auto refused = checkOutputPath (options); refused.isNotEmpty())
        return failWith (refused);

    if (! loadInputs (options, loopCount) || ! openOutput (juce::String::fromUTF8 (options.outputPath.c_str())))
        return false;

    // No callback and no answer are treated the same way; the answer supplies the processor's
    // startOffset and blockSize.
    const auto answer = info ? info (mainInfo) : std::optional<ProcessingInfo>();
    if (! answer.has_value())
        return failWith ("The processor cannot process the capture input.");

    if (! process (processor, answer->startOffset, answer->blockSize, block, blockDone))
        return false;

    if (finished)
        finished (mainInfo, *answer);

    // The startOffset lets writeOutput skip the processor's delay at the head of the output.
    return writeOutput (answer->startOffset);
}

bool PluginCaptureAudioFile::loadInputs (const PluginCaptureOptions& options, int loopCount)
{
    // Cleared first so a run without a sidechain leaves channelCount at 0, which process reads as
    // "no sidechain".
    sidechainInfo = {};
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);

    if (! readLooped (juce::String::fromUTF8 (options.inputPath.c_str()), loopCount, mainInfo, mainBuffer))
        return false;

    if (options.sidechainPath.empty())
        return true;

    if (! readLooped (juce::String::fromUTF8 (options.sidechainPath.c_str()), loopCount, sidechainInfo, sidechainBuffer))
        return false;

    // Only the sample rates must match; the channel counts may differ.
    if (sidechainInfo.sampleRate != mainInfo.sampleRate)
        return failWith ("Capture main and sidechain files must have the same sample rate.");

    return true;
}

bool PluginCaptureAudioFile::readLooped (const juce::String& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer)
{
    if (path.isEmpty())
        return failWith ("No capture input file given.");

    // The window's road: the same readers, limits and reasons, and a length from what decodes,
    // never from what a header claims.
    const auto refused = [&] (const juce::String& reason) { return failWith ("The capture cannot read " + path + ": " + reason); };
    juce::String reason;
    const auto reader = PluginAudioFileData::openReader (formatManager, PluginCommandLine::resolvePath (path), reason);
    if (reader == nullptr)
        return refused (reason);

    PluginAudioFileData data;
    if (reason = data.readSamples (*reader, READ_BLOCK_SIZE, nullptr); reason.isNotEmpty())
        return refused (reason);

    // The overflow test divides instead of multiplying. For example, a 1000-sample file with 3
    // loops gives a length of 3000.
    const auto loops = (int64_t) std::max (0, loopCount);
    const auto fileLength = data.length;
    if (fileLength > MAX_LENGTH || (loops > 0 && fileLength > MAX_LENGTH / loops))
        return failWith ("The capture input is too long (at most " + juce::String (MAX_LENGTH) + " samples with its loops): " + path);

    info = {};
    info.length = fileLength * loops;
    info.channelCount = (int) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    // The file's layout is kept only when it names exactly one set per channel.
    if (const auto layout = reader->getChannelLayout(); layout.size() == info.channelCount)
        info.channelLayout = layout;

    // Read once, the file's samples are followed by silence up to a whole chunk, as the
    // processing wants them.
    if (loops == 1)
    {
        // Swapping avoids a copy. info.length stays the file's length, while the buffer keeps
        // readSamples' padding.
        std::swap (buffer, data.samples);
        return true;
    }

    try
    {
        // Looped input is sized to exactly the looped length and laid back to back: 1000 samples
        // with 3 loops are copied to 0, 1000 and 2000.
        buffer.setSize (info.channelCount, (int) info.length);
    }
    catch (const std::bad_alloc&)
    {
        return failWith ("Not enough memory for the capture input: " + path);
    }
    for (int64_t loop = 0; loop < loops; ++loop)
        for (int c = 0; c < info.channelCount; ++c)
            buffer.copyFrom (c, (int) (loop * fileLength), data.samples, c, 0, (int) fileLength);
    return true;
}

bool PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    // Any previous writer and file are dropped before the new ones are made.
    writer.reset();
    outputFile.reset();

    if (path.isEmpty())
        return failWith ("Missing value for --outputPath.");

    outputTarget = PluginCommandLine::resolvePath (path);
    if (outputTarget.isDirectory())
        return failWith ("The capture output path is a folder: " + path);

    // Written beside the target and moved over it at the end: an earlier output stays until
    // the new one is complete. A FIFO or device gets the file as it is.
    outputFile = std::make_unique<PluginOutputFile> (outputTarget, PluginOutputFile::SpecialFiles::WAIT_FOR_READER,
                                                     PluginOutputFile::Access::SEEKABLE);
    auto stream = outputFile->createStream();
    if (stream == nullptr)
        return failWith ("The capture output file cannot be written: " + path + " (" + outputFile->getError() + ")");

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.channelCount, 32, {}, 0));
    if (writer == nullptr)
        return failWith ("The capture output file cannot be written: " + path);
    // The stream is released only once a writer exists, so a failed creation still frees it
    // through the unique_ptr.
    stream.release();   // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor, int64_t startOffset, int blockSize,
                                      const BlockCallback& block, const BlockDoneCallback& blockDone)
{
    stopped = false;
    const auto channels = mainInfo.channelCount;
    const auto rate = mainInfo.sampleRate;

    // The negated comparison also refuses a NaN rate.
    if (channels < 1 || ! (rate > 0.0) || blockSize < 1 || startOffset < 0)
        return failWith ("The capture input cannot be processed (" + juce::String (channels) + " channels, "
                         + juce::String (rate) + " Hz, blocks of " + juce::String (blockSize) + ").");

    // Rounds the processor delay plus the input length up to whole blocks, so the delayed tail is
    // processed too. For example, offset 64, length 1000 and blocks of 512 give 1064, rounded up
    // to 1536.
    const auto padded = (startOffset + mainInfo.length + blockSize - 1) / blockSize * blockSize;
    if (padded > std::numeric_limits<int>::max())
        return failWith ("The capture input is too long for the processor's delay.");

    try
    {
        // Keeps the input and clears the added tail. outputBuffer starts as a copy, and each
        // processed block overwrites its part.
        mainBuffer.setSize (channels, (int) padded, true, true);
        outputBuffer.makeCopyOf (mainBuffer);
    }
    catch (const std::bad_alloc&)
    {
        return failWith ("Not enough memory for the capture.");
    }

    // The main buses take the input's channel count and every other bus is disabled, so only a
    // sidechain can re-enable bus 1.
    const auto mainLayout = juce::AudioChannelSet::canonicalChannelSet (channels);
    auto layout = processor.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return failWith ("The processor has no main input and output.");

    layout.inputBuses.getReference (0) = mainLayout;
    layout.outputBuses.getReference (0) = mainLayout;
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();

    const auto withSidechain = sidechainInfo.channelCount > 0;
    if (withSidechain)
    {
        if (layout.inputBuses.size() < 2)
            return failWith ("The processor has no sidechain input.");
        // The sidechain bus uses the file's own layout when one was read, otherwise discrete
        // channels.
        layout.inputBuses.getReference (1) = sidechainInfo.channelLayout.has_value()
                                                 ? *sidechainInfo.channelLayout
                                                 : juce::AudioChannelSet::discreteChannels (sidechainInfo.channelCount);
    }

    if (! processor.setBusesLayout (layout))
        return failWith ("The processor does not accept " + juce::String (channels) + " channels"
                         + (withSidechain ? " with a sidechain of " + juce::String (sidechainInfo.channelCount) : juce::String())
                         + ".");
    processor.setRateAndBufferSizeDetails (rate, blockSize);

    if (withSidechain)
        sidechainBuffer.setSize (sidechainInfo.channelCount, (int) padded, true, true);

    processor.prepareToPlay (rate, blockSize);

    // Big enough for every bus. It is cleared each block, so channels without input arrive silent.
    juce::AudioBuffer<float> work (std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), channels }), blockSize);
    juce::MidiBuffer midi;
    const auto mainInputs = processor.getChannelCountOfBus (true, 0);
    const auto sidechainChannels = withSidechain ? std::min (sidechainInfo.channelCount, processor.getChannelCountOfBus (true, 1)) : 0;

    int64_t position = 0;
    for (; position < padded; position += blockSize)
    {
        const auto p = (int) position;
        work.clear();
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, mainBuffer, c, p, blockSize);
        // Sidechain channels sit right after the main input bus's channels, limited to what both
        // the file and the bus have.
        for (int c = 0; c < sidechainChannels; ++c)
            work.copyFrom (mainInputs + c, 0, sidechainBuffer, c, p, blockSize);

        const BlockInfo info { position, startOffset, (float) ((double) position / rate) };
        // A false answer stops the run before this block is processed.
        if (block && ! block (info))
        {
            stopped = true;
            break;
        }

        midi.clear();
        processor.processBlock (work, midi);

        if (blockDone)
            blockDone (info);

        // Only the first `channels` output channels are kept.
        for (int c = 0; c < channels; ++c)
            outputBuffer.copyFrom (c, p, work, c, 0, blockSize);
    }

    // Blocks never processed keep the input, at its own time: the output goes on without a jump.
    if (stopped)
    {
        const auto p = (int) position;
        for (int c = 0; c < channels; ++c)
        {
            // The unprocessed rest is the input delayed by startOffset, so it lines up with
            // processed output. For example, offset 100 and a stop at position 0 clear 100
            // samples, then copy input sample 0 onward to output sample 100.
            const auto silent = (int) std::clamp<int64_t> (startOffset - position, 0, padded - position);
            outputBuffer.clear (c, p, silent);
            if (const auto count = (int) (padded - position) - silent; count > 0)
                outputBuffer.copyFrom (c, p + silent, mainBuffer, c, (int) (position + silent - startOffset), count);
        }
    }

    return true;
}

bool PluginCaptureAudioFile::writeOutput (int64_t startOffset)
{
    if (writer == nullptr || outputFile == nullptr)
        return failWith ("The capture output file is not open.");

    // The output's own reason (a full disk), once the writer is gone.
    const auto cannotWrite = [this]
    {
        writer.reset();
        const auto& reason = outputFile->getError();
        return failWith ("The capture output file cannot be written: " + outputTarget.getFullPathName()
                         + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
    };

    // Writes mainInfo.length samples starting at startOffset, which drops the processor's delay.
    // An empty input writes only the header.
    if (mainInfo.length > 0
        && ! writer->writeFromAudioSampleBuffer (outputBuffer, (int) startOffset, (int) mainInfo.length))
        return cannotWrite();

    // The flush result is taken before the reset, because closing the file cannot report a
    // failure.
    const auto flushed = writer->flush();
    writer.reset();   // closes the file

    if (! flushed)
        return cannotWrite();
    // Moves the staged file over the target, or returns why it could not.
    if (const auto failure = outputFile->commit(); failure.isNotEmpty())
        return failWith ("The capture output file cannot be written: " + outputTarget.getFullPathName() + " (" + failure + ")");

    outputFile.reset();
    return true;
}
