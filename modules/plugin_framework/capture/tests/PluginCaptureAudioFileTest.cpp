/*
 * Tests for PluginCaptureAudioFile::run, which reads an input WAV (looped a given number of times,
 * with an optional sidechain), feeds it block by block through a processor and writes the result
 * as a WAV with the reported delay taken off. The helpers below make a temporary folder, seeded
 * noise, WAV files, capture options and an info callback that answers a fixed delay and block
 * size. DelayProcessor moves samples without changing them by a known number of samples, so each
 * output can be compared exactly with its input. The tests cover lengths and block counts, loops,
 * failures that leave an earlier output alone, FIFO and device outputs, outputs that alias an
 * input, sidechain routing and a run stopped early.
 */
#include "capture/PluginCaptureAudioFile.h"

#include "KorvoSpecialFiles.h"
#include "KorvoTestAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

namespace
{
/** Delays its main input by a fixed number of samples and keeps the sum of squares of what
    reaches its sidechain. */
class DelayProcessor : public KorvoTestAudioProcessor
{
public:
    // The sidechain, when present, is the second input bus (index 1), which processBlock and the
    // tests read through getChannelCountOfBus (true, 1).
    explicit DelayProcessor (int delaySamples, bool withSidechain = true)
        : KorvoTestAudioProcessor (withSidechain ? BusesProperties()
                                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                                    .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                                              : BusesProperties()
                                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          delay (delaySamples)
    {
    }

    // Only the main buses are constrained, so run may turn the sidechain bus off or give it the
    // channel count of the sidechain file.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet() && ! layout.getMainInputChannelSet().isDisabled();
    }

    // prepared is kept so that each processBlock can check that every block, the last one too, has
    // exactly the announced size. The line holds delay + 1 samples per channel, a ring buffer;
    // with delay 0 it holds one sample and the output is the input.
    void prepareToPlay (double, int samplesPerBlock) override
    {
        prepared = samplesPerBlock;
        line.setSize (getMainBusNumInputChannels(), delay + 1);
        line.clear();
        write = 0;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        const auto n = buffer.getNumSamples();
        EXPECT_EQ (n, prepared);
        // Sidechain channels follow the main input channels in the block's buffer; the RMS of each
        // sidechain channel is added once per block, and the tests only check that the sum is
        // above zero.
        for (int c = 0; c < getChannelCountOfBus (true, 1); ++c)
            sidechainEnergy += buffer.getRMSLevel (getMainBusNumInputChannels() + c, 0, n);

        // Each sample is stored at write and the sample at write + 1 is read out, which is the one
        // stored delay samples ago. Example with delay 2 (ring of 3): the sample stored at index 0
        // on step 0 is read back on step 2, when write is 2 and (2 + 1) % 3 is 0. The reading must
        // follow the storing so that delay 0 returns the sample just stored.
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < line.getNumChannels(); ++c)
            {
                line.setSample (c, write, buffer.getSample (c, i));
                buffer.setSample (c, i, line.getSample (c, (write + 1) % line.getNumSamples()));
            }
            write = (write + 1) % line.getNumSamples();
        }
    }


    // Left public so the tests can read the delay, the prepared block size and the number of
    // blocks processed.
    const int delay;
    int prepared = 0;
    int blocks = 0;
    double sidechainEnergy = 0.0;

private:
    juce::AudioBuffer<float> line;
    int write = 0;
};

// createTempFile gives a fresh name that does not yet exist; the constructor makes it a folder and
// the destructor deletes it with all it holds.
struct Folder
{
    juce::File folder = juce::File::createTempFile ("capture-audio");
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
};

// A seeded mt19937 gives the same buffer for the same seed, and values within [-0.5, 0.5) stay
// well away from full scale.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, uniform (random));
    return buffer;
}

// The earlier file is deleted first because a juce::FileOutputStream writes on at the end of an
// existing file. The writer owns the stream and completes the file when it is destroyed at the end
// of this function. ASSERT_NE returns from this helper only, not from the calling test.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                           (unsigned) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct Wav
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    unsigned bits = 0;
    bool floatingPoint = false;
};

// With deleteStreamIfOpeningFails set, the stream is freed even when the reader cannot be made;
// the caller then gets an empty Wav with rate 0, so its checks fail rather than crash.
Wav readWav (juce::InputStream* stream)
{
    juce::WavAudioFormat wav;
    Wav result;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));
    if (reader == nullptr)
        return result;
    result.rate = reader->sampleRate;
    result.bits = reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

Wav readWav (const juce::File& file)
{
    return readWav (new juce::FileInputStream (file));
}

// Largest absolute difference over a's channels and samples, with b read from offsetInB on; b
// needs at least a's channel count and offsetInB plus a's length in samples.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB = 0)
{
    float difference = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i + offsetInB)));
    return difference;
}

// A default juce::File as sidechain leaves sidechainPath empty.
PluginCaptureOptions optionsFor (const juce::File& input, const juce::File& output, const juce::File& sidechain = {})
{
    PluginCaptureOptions options;
    options.inputPath = input.getFullPathName().toStdString();
    options.outputPath = output.getFullPathName().toStdString();
    if (sidechain != juce::File())
        options.sidechainPath = sidechain.getFullPathName().toStdString();
    return options;
}

// An info callback that ignores the input's details and always answers the given delay and block
// size.
PluginCaptureAudioFile::InfoCallback answer (int64_t delay, int blockSize)
{
    return [delay, blockSize] (const PluginCaptureAudioFile::InputInfo&)
    {
        return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ delay, blockSize });
    };
}
} // namespace

TEST (PluginCaptureAudioFile, TheOutputIsTheInputWithTheDelayRemovedWhateverTheBlocks)
{
    Folder folder;
    // The cases cover no delay, a delay shorter than a block, a delay longer than a block, a long
    // input, an input shorter than its delay (1 sample, delay 7) and an input of exactly one
    // block.
    const struct { int samples, delay, blockSize; } cases[] = {
        { 1000, 0, 512 }, { 1000, 300, 512 }, { 1000, 1024, 256 }, { 44100, 4096, 1024 }, { 1, 7, 4096 }, { 4096, 0, 4096 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.samples << " samples, delay " << c.delay << ", blocks of " << c.blockSize);
        const auto input = noise (2, c.samples, 7);
        writeWav (folder / "in.wav", input, 44100.0);

        DelayProcessor processor (c.delay);
        PluginCaptureAudioFile audio;
        int finishedCalls = 0;
        const auto finished = [&] (const PluginCaptureAudioFile::InputInfo& info, const PluginCaptureAudioFile::ProcessingInfo&)
        {
            ++finishedCalls;
            EXPECT_EQ (info.length, c.samples);
        };
        ASSERT_TRUE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav"), 1, processor, answer (c.delay, c.blockSize),
                               nullptr, nullptr, finished))
            << audio.getError();

        EXPECT_EQ (finishedCalls, 1);
        // Input plus delay, rounded up to whole blocks: 1000 samples with delay 300 in blocks of
        // 512 gives (1000 + 300 + 511) / 512 = 3, and 1 sample with delay 7 in blocks of 4096
        // gives 1.
        EXPECT_EQ (processor.blocks, (c.samples + c.delay + c.blockSize - 1) / c.blockSize);
        const auto output = readWav (folder / "out.wav");
        EXPECT_EQ (output.samples.getNumSamples(), c.samples);
        EXPECT_EQ (output.samples.getNumChannels(), 2);
        EXPECT_EQ (output.bits, 32u);
        EXPECT_TRUE (output.floatingPoint);
        EXPECT_EQ (output.rate, 44100.0);
        // Zero difference is expected because the processor only moves samples; the delay must be
        // removed exactly.
        EXPECT_EQ (maxDifference (input, output.samples), 0.0f);
    }
}

TEST (PluginCaptureAudioFile, TheInputIsReadLoopCountTimesEndToEnd)
{
    Folder folder;
    const auto input = noise (1, 300, 3);
    writeWav (folder / "in.wav", input, 48000.0);

    // Zero loops still has to write a valid WAV, one with no samples.
    for (const auto loops : { 0, 1, 3 })
    {
        SCOPED_TRACE (loops);
        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        ASSERT_TRUE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav"), loops, processor, answer (0, 128), nullptr, nullptr, nullptr))
            << audio.getError();
        const auto output = readWav (folder / "out.wav");
        ASSERT_EQ (output.samples.getNumSamples(), 300 * loops);
        for (int loop = 0; loop < loops; ++loop)
            EXPECT_EQ (maxDifference (input, output.samples, loop * 300), 0.0f);
    }
}

TEST (PluginCaptureAudioFile, FailuresLeaveAnEarlierOutputAsItWas)
{
    Folder folder;
    writeWav (folder / "in.wav", noise (2, 1000, 1), 44100.0);
    writeWav (folder / "side48k.wav", noise (2, 1000, 2), 48000.0);
    (folder / "notaudio.wav").replaceWithText ("no audio here");
    (folder / "out").createDirectory();
    (folder / "earlier.wav").replaceWithText ("an earlier capture");
    // A file nobody may read, root included (a kernel setting that only takes writes).
    const juce::File unreadable ("/proc/sys/vm/drop_caches");
    ASSERT_TRUE (unreadable.existsAsFile());

    const struct { const char* what; PluginCaptureOptions options; juce::String error; } cases[] = {
        { "missing input", optionsFor (folder / "nothing.wav", folder / "earlier.wav"), "Error: File not found: " },
        { "no audio", optionsFor (folder / "notaudio.wav", folder / "earlier.wav"), "Error: Failed to read file (unsupported file type?)" },
        { "unreadable input", optionsFor (unreadable, folder / "earlier.wav"),
          "Error: The file cannot be opened: " + unreadable.getFullPathName() + " (Permission denied)" },
        { "sidechain rate", optionsFor (folder / "in.wav", folder / "earlier.wav", folder / "side48k.wav"),
          "Capture main and sidechain files must have the same sample rate." },
        { "folder output", optionsFor (folder / "in.wav", folder / "out"), "is a folder" },
        { "no output", optionsFor (folder / "in.wav", {}), "Missing value for --outputPath." },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.what);
        // The no-output case must reach run with an empty outputPath.
        if (std::string (c.what) == "no output")
            c.options.outputPath.clear();
        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        EXPECT_FALSE (audio.run (c.options, 1, processor, answer (0, 256), nullptr, nullptr, nullptr));
        EXPECT_TRUE (audio.getError().contains (c.error)) << audio.getError();
        EXPECT_EQ (processor.blocks, 0);
        // Every failure happens before anything replaces earlier.wav or the folder named out.
        EXPECT_EQ ((folder / "earlier.wav").loadFileAsString(), "an earlier capture");
        EXPECT_TRUE ((folder / "out").isDirectory());
    }

    // Nothing but the output is left behind in its folder.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);
}

TEST (PluginCaptureAudioFile, AFifoOrDeviceGetsTheWholeOutputAsItIsAndStays)
{
    Folder folder;
    const auto input = noise (2, 5000, 4);
    writeWav (folder / "in.wav", input, 48000.0);

    const auto fifo = folder / "to-a-program";
    KorvoFifoReader reader (fifo);
    ASSERT_TRUE (reader.isReading());
    {
        // The block scope ends the capture before reader.finish collects what came through the
        // FIFO.
        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        EXPECT_TRUE (audio.run (optionsFor (folder / "in.wav", fifo), 1, processor, answer (0, 512), nullptr, nullptr, nullptr))
            << audio.getError();
    }
    // The header, written once the length is known, comes first all the same.
    const auto bytes = reader.finish();
    const auto output = readWav (new juce::MemoryInputStream (bytes.data(), bytes.size(), false));
    EXPECT_EQ (output.rate, 48000.0);
    ASSERT_EQ (output.samples.getNumSamples(), 5000);
    EXPECT_EQ (maxDifference (input, output.samples), 0.0f);
    // The FIFO is written in place and stays a FIFO rather than being replaced by a regular file.
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);

    // A character device whose writes fail with no space left; the error must name it and the
    // device must remain as it was.
    const auto full = korvoFullDevice (folder.folder);
    DelayProcessor processor (0);
    PluginCaptureAudioFile audio;
    EXPECT_FALSE (audio.run (optionsFor (folder / "in.wav", full), 1, processor, answer (0, 512), nullptr, nullptr, nullptr));
    EXPECT_EQ (audio.getError(), "The capture output file cannot be written: " + full.getFullPathName() + " (No space left on device)");
    EXPECT_EQ (korvoFileType (full), (mode_t) S_IFCHR);
}

TEST (PluginCaptureAudioFile, AnOutputThatIsAnInputFileIsRefusedAndTheInputKept)
{
    Folder folder;
    writeWav (folder / "in.wav", noise (2, 1000, 3), 44100.0);
    writeWav (folder / "side.wav", noise (2, 1000, 4), 44100.0);
    (folder / "sub").createDirectory();
    ASSERT_TRUE ((folder / "in.wav").createSymbolicLink (folder / "symlink.wav", true));
    ASSERT_TRUE ((folder / "symlink.wav").createSymbolicLink (folder / "symlink-of-symlink.wav", true));
    ASSERT_TRUE (folder.folder.createSymbolicLink ((folder / "sub").getChildFile ("linked-folder"), true));
    ASSERT_EQ (::link ((folder / "in.wav").getFullPathName().toRawUTF8(), (folder / "hardlink.wav").getFullPathName().toRawUTF8()), 0);
    const auto inputBytes = [&] (const char* name)
    {
        juce::MemoryBlock bytes;
        (folder / name).loadFileAsData (bytes);
        return bytes;
    };
    const auto before = inputBytes ("in.wav"), sidechainBefore = inputBytes ("side.wav");

    const auto withPaths = [] (std::string input, std::string output, std::string sidechain = {})
    {
        PluginCaptureOptions options;
        options.inputPath = std::move (input);
        options.outputPath = std::move (output);
        options.sidechainPath = std::move (sidechain);
        return options;
    };
    const auto path = [&] (const char* name) { return (folder / name).getFullPathName().toStdString(); };
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working folder is changed so that relative paths such as "in.wav" and "./sub/../in.wav"
    // resolve inside the test folder; it is restored at the end.
    folder.folder.setAsCurrentWorkingDirectory();

    const struct { const char* what; PluginCaptureOptions options; const char* option; } refused[] = {
        { "the same path", withPaths (path ("in.wav"), path ("in.wav")), "--inputPath" },
        { "relative and absolute", withPaths ("in.wav", path ("in.wav")), "--inputPath" },
        { "another spelling", withPaths (path ("in.wav"), "./sub/../in.wav"), "--inputPath" },
        { "a symbolic link to the input", withPaths (path ("in.wav"), path ("symlink.wav")), "--inputPath" },
        { "the input read through a link", withPaths (path ("symlink-of-symlink.wav"), path ("in.wav")), "--inputPath" },
        { "a hard link of the input", withPaths (path ("in.wav"), path ("hardlink.wav")), "--inputPath" },
        { "through a linked folder", withPaths (path ("in.wav"), path ("sub/linked-folder/in.wav")), "--inputPath" },
        { "the sidechain", withPaths (path ("in.wav"), path ("side.wav"), path ("side.wav")), "--sidechainPath" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        // checkOutputPath is tried on its own, and run must refuse with exactly the same text
        // without processing a block or touching the input, the sidechain or the link.
        const auto error = PluginCaptureAudioFile::checkOutputPath (c.options);
        EXPECT_TRUE (error.contains (juce::String ("is the file of ") + c.option)) << error;
        EXPECT_TRUE (error.endsWith ("the capture would overwrite its input, so it does not run.")) << error;

        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        EXPECT_FALSE (audio.run (c.options, 1, processor, answer (0, 256), nullptr, nullptr, nullptr));
        EXPECT_EQ (audio.getError(), error);
        EXPECT_EQ (processor.blocks, 0);
        EXPECT_EQ (inputBytes ("in.wav"), before);
        EXPECT_EQ (inputBytes ("side.wav"), sidechainBefore);
        EXPECT_TRUE ((folder / "symlink.wav").isSymbolicLink());
    }

    // Other files, existing or not, are fine, as is a copy of the input.
    ASSERT_TRUE ((folder / "in.wav").copyFileTo (folder / "copy.wav"));
    // Identity is by file, not by content or name: a byte-for-byte copy and a same-named file in
    // another folder are both accepted.
    const struct { const char* what; PluginCaptureOptions options; } accepted[] = {
        { "a new file", withPaths (path ("in.wav"), path ("out.wav")) },
        { "a copy of the input", withPaths (path ("in.wav"), path ("copy.wav")) },
        { "the input's name in another folder", withPaths (path ("in.wav"), path ("sub/in.wav")) },
        { "the main input beside a sidechain", withPaths (path ("in.wav"), path ("out.wav"), path ("side.wav")) },
    };
    for (const auto& c : accepted)
        EXPECT_EQ (PluginCaptureAudioFile::checkOutputPath (c.options), juce::String()) << c.what;

    previous.setAsCurrentWorkingDirectory();
}

TEST (PluginCaptureAudioFile, TheSidechainReachesTheSidechainBusOnly)
{
    Folder folder;
    const auto input = noise (2, 2000, 1);
    writeWav (folder / "in.wav", input, 44100.0);
    writeWav (folder / "side.wav", noise (1, 500, 2), 44100.0);

    DelayProcessor withSidechain (10);
    PluginCaptureAudioFile audio;
    // A mono sidechain file must make the sidechain bus mono while the main output stays the
    // delayed input with its delay removed.
    ASSERT_TRUE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav", folder / "side.wav"), 1, withSidechain,
                            answer (10, 256), nullptr, nullptr, nullptr))
        << audio.getError();
    EXPECT_EQ (withSidechain.getChannelCountOfBus (true, 1), 1);
    EXPECT_GT (withSidechain.sidechainEnergy, 0.0);
    EXPECT_EQ (maxDifference (input, readWav (folder / "out.wav").samples), 0.0f);

    // Without a sidechain file the sidechain bus is off; a processor without one refuses the file.
    DelayProcessor unused (0);
    // The same PluginCaptureAudioFile object is reused for another run.
    ASSERT_TRUE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav"), 1, unused, answer (0, 256), nullptr, nullptr, nullptr));
    EXPECT_EQ (unused.getChannelCountOfBus (true, 1), 0);

    // Built without a sidechain bus, so a sidechain file has nowhere to go and run must refuse it.
    DelayProcessor none (0, false);
    EXPECT_FALSE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav", folder / "side.wav"), 1, none, answer (0, 256),
                             nullptr, nullptr, nullptr));
    EXPECT_TRUE (audio.getError().contains ("no sidechain")) << audio.getError();
}

TEST (PluginCaptureAudioFile, AStoppedRunStillWritesTheInputAtItsOwnTime)
{
    Folder folder;
    const auto input = noise (2, 4000, 5);
    writeWav (folder / "in.wav", input, 44100.0);

    DelayProcessor processor (300);
    PluginCaptureAudioFile audio;
    std::vector<int64_t> positions;
    // Returning false stops the run: the callback is asked at positions 0, 512 and 1024 and
    // answers false at 1024. startOffset is expected to equal the 300-sample delay, and time is
    // the position in seconds at 44100 Hz.
    const auto block = [&] (const PluginCaptureAudioFile::BlockInfo& info)
    {
        positions.push_back (info.position);
        EXPECT_EQ (info.startOffset, 300);
        EXPECT_FLOAT_EQ (info.time, (float) ((double) info.position / 44100.0));
        return info.position < 1024;   // stops at the third block
    };
    ASSERT_TRUE (audio.run (optionsFor (folder / "in.wav", folder / "out.wav"), 1, processor, answer (300, 512), block, nullptr, nullptr));
    EXPECT_TRUE (audio.wasStopped());
    EXPECT_EQ (positions, (std::vector<int64_t> { 0, 512, 1024 }));
    // The third block's callback stops the run before that block reaches the processor, so only
    // two blocks are processed.
    EXPECT_EQ (processor.blocks, 2);

    // Even though only 2 × 512 samples went through the processor, the output still has the
    // input's full 4000 samples and matches it exactly.
    const auto output = readWav (folder / "out.wav");
    ASSERT_EQ (output.samples.getNumSamples(), 4000);
    EXPECT_EQ (maxDifference (input, output.samples), 0.0f);
}
