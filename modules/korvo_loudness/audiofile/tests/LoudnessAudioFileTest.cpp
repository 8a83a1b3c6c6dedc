/*
 * Tests loading audio files into the processor for analysis. A file that decodes in order is
 * analysed while it decodes, with the same samples, length and spectra as a file read in full
 * first. A loaded file silences the host until it is unloaded. Bad input fails quickly with a
 * clear message and keeps whatever was held. Further tests cover dropped lists, window titles,
 * parameter resets, saved states and unloads that keep the user's display settings, and settings
 * that make the held file be analysed again. Two made-up read-only formats supply an over-long
 * file and a slowly decoded stereo file that can fail at a chosen frame.
 */
#include "LoudnessAudioFileFixture.h"

#include "engine/LoudnessUpdateScope.h"
#include "interfaces/LoudnessEditorServices.h"
#include "audiofile/PluginAudioFormatReader.h"
#include "util/PluginProduct.h"
#include "KorvoAudioFiles.h"
#include "KorvoTestTime.h"
#include "PluginTestDisplay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace
{
    // The four display settings a load switches and an unload puts back.
    struct UserSettings
    {
        bool showStats, liveMonitoring, histogramHold;
        int32_t rasterType;
        bool operator== (const UserSettings& o) const
        {
            return showStats == o.showStats && liveMonitoring == o.liveMonitoring && histogramHold == o.histogramHold && rasterType == o.rasterType;
        }
    };

    // Lets gtest print both sides when a comparison of settings fails.
    std::ostream& operator<< (std::ostream& s, const UserSettings& u)
    {
        return s << "{ stats " << u.showStats << ", live " << u.liveMonitoring << ", hold " << u.histogramHold << ", raster " << u.rasterType << " }";
    }

    UserSettings settingsOf (Loudness& engine)
    {
        return { engine.getShowStats(), engine.getLiveMonitoring(), engine.getHistogramHold(), engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE) };
    }

    void setSettings (Loudness& engine, const UserSettings& s)
    {
        engine.setShowStats (s.showStats);
        engine.setLiveMonitoring (s.liveMonitoring);
        engine.setHistogramHold (s.histogramHold);
        // Raster type is a plain engine int parameter; the other three have setters of their own.
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, s.rasterType, 0);
    }

    // The two sets differ in every field, so a comparison shows which set is active: the user's
    // own, or the one a loaded file puts in place.
    constexpr UserSettings usersOwn { false, true, false, 0 };
    constexpr UserSettings whileLoaded { true, false, true, 1 };

    /** An editor inside a document window, as the standalone program shows it. */
    struct WindowedEditor : juce::Component, LoudnessEditorServices
    {
        // The window shows the editor without deleting it, because the editor itself owns the
        // window.
        WindowedEditor() { window.setContentNonOwned (this, false); }
        // The editor services do nothing here; the tests only watch the window's name.
        void postEditorCommand (int32_t) override {}
        bool isCaptureContextAttached() const override { return false; }
        void captureFrameAndWait() override {}
        juce::Image getCaptureImage (int32_t) const override { return {}; }
        juce::DocumentWindow window { "window", juce::Colours::black, 0 };
    };

    /** Makes up a file of 3,000,000,000 samples per channel for any file named "*.huge". */
    struct HugeFormat : KorvoAudioFiles::ReadOnlyFormat
    {
        HugeFormat() : ReadOnlyFormat ("Huge file", ".huge", 48000, 32) {}
        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
        {
            struct Reader : juce::AudioFormatReader
            {
                explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "Huge file")
                {
                    numChannels = 1;
                    sampleRate = 48000.0;
                    // 3,000,000,000 is above 2^31 = 2,147,483,648, the length at which the load
                    // reports "too long".
                    lengthInSamples = 3'000'000'000;
                    bitsPerSample = 32;
                    usesFloatingPointData = true;
                }
                // Writes no samples: the length alone decides this case.
                bool readSamples (int* const*, int, int, juce::int64, int) override { return true; }
            };
            return new Reader (stream);
        }
    };

    /** Files named "*.ramp" whose text gives frames and, optionally, the frame where decoding
        fails: a stereo 8 kHz signal decoded in order, its length unknown until the end. */
    struct RampFormat : KorvoAudioFiles::ReadOnlyFormat
    {
        RampFormat() : ReadOnlyFormat ("Ramp file", ".ramp", 8000, 32) {}

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
        {
            struct Reader : PluginAudioFormatReader
            {
                // The hook is copied when the reader is built, so a new value for the format's
                // onDecode reaches only readers created after it.
                Reader (juce::InputStream* s, const std::function<void()>& hook) : PluginAudioFormatReader (s, "Ramp file"), onDecode (hook)
                {
                    // The whole file is read as text at construction. The first number is the
                    // frame count, the second, if there is one, the frame where decoding fails.
                    const auto numbers = juce::StringArray::fromTokens (s->readEntireStreamAsString(), false);
                    frames = numbers[0].getLargeIntValue();
                    // -1 means decoding never fails.
                    failAt = numbers.size() > 1 ? numbers[1].getLargeIntValue() : -1;
                    numChannels = 2;
                    sampleRate = 8000.0;
                    bitsPerSample = 32;
                    usesFloatingPointData = true;
                }
                // Gives the number of frames written, 0 at the end, or -1 on failure.
                int decode (float* const* dest, int count) override
                {
                    // The tests use the hook to sleep 300 µs on each call, so decoding is slow
                    // enough for analysis to overlap it.
                    if (onDecode)
                        onDecode();
                    // The last call is short: with 600,001 frames and count 4096 at frame 598,016,
                    // it returns 1,985.
                    const auto n = (int) std::min<int64_t> (count, frames - at);
                    // A block that would cover frame failAt fails as a whole. With 500000 as the
                    // fail frame, frames 0 to 499,999 can decode, and the block that reaches
                    // 500,000 returns -1.
                    if (failAt >= 0 && at + n > failAt)
                        return -1;
                    // A null destination channel is skipped, so a caller can ask for one channel
                    // only.
                    for (int c = 0; c < 2; ++c)
                        if (dest[c] != nullptr)
                            for (int i = 0; i < n; ++i)
                                dest[c][i] = (float) std::sin ((double) (at + i) * (0.05 + 0.1 * c)) * (float) (((at + i) % 1999) / 1999.0);
                    at += n;
                    return n;
                }
                bool seekTo (int64_t sample) override { at = sample; return true; }

                std::function<void()> onDecode;
                int64_t frames = 0, failAt = -1, at = 0;
            };
            return new Reader (stream, onDecode);
        }

        std::function<void()> onDecode;
    };
} // namespace

using LoudnessAudioFileLoading = LoudnessAudioFileFixture;

TEST_F (LoudnessAudioFileLoading, FilesDecodedInOrderAreAnalysedWhileTheyDecodeWithTheSameResult)
{
    KORVO_RUN_IN_TEST_MODE();

    // The format manager takes ownership of the format; ramp is kept only to set the decode hook
    // on it.
    auto* ramp = new RampFormat();
    audioFile().getFormatManager().registerFormat (ramp, false);
    // Builds a .ramp file whose text the reader parses.
    const auto textFile = [this] (const char* name, const char* text)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    };
    juce::OggVorbisAudioFormat vorbis;
    const auto ogg = folder.getChildFile ("music.ogg");
    // The reference Ogg file: 100,003 frames of stereo test signal.
    ASSERT_TRUE (KorvoAudioFiles::write (vorbis, ogg, KorvoAudioFiles::testSignal (2, 44100.0, 100'003), 44100.0, 16, 4));
    auto announcing = folder.getChildFile ("announcing.ogg");
    {
        juce::MemoryBlock bytes;
        ogg.loadFileAsData (bytes);
        // The copy's header announces 2^40 frames, far more than the file holds, so its load must
        // end with the truncated error.
        KorvoAudioFiles::announceOggLength (bytes, 1ll << 40);
        announcing.replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto good = writeSine ("good.wav", 2, 48000.0, 30000);

    // Decoding is slowed down so that jobs of 30 s (240,000 samples at 8 kHz) are analysed
    // before it ends.
    const struct { const char* name; juce::File file; const char* error; } cases[] = {
        { "Ogg Vorbis", ogg, "" },
        { "600,001 frames, decoded slowly", textFile ("long.ramp", "600001"), "" },
        { "failing at frame 500,000", textFile ("failing.ramp", "600001 500000"), "Error: Failed to read audio samples (damaged file?)." },
        { "Ogg Vorbis announcing 2^40 frames", announcing, "Error: The file is truncated: it holds less audio than its header announces." },
    };

    // Everything the loading roads must agree on: the outcome, the error, the decoded samples, the
    // length, channel 1's frame total and channel 1's Source sums.
    struct Result
    {
        bool loaded;
        juce::String error;
        juce::AudioBuffer<float> samples;
        int64_t fileLength;
        float frames;
        std::vector<float> sums;
    };
    // Braced initialisation runs left to right, so load runs before the error, samples and length
    // are read. The sums are taken only after a successful load.
    const auto loadAndTake = [this] (const juce::File& file)
    {
        Result r { load (file), audioFile().getLastError(), audioFile().samples, audioFile().getFileLength(), sourceFrames (1), {} };
        const std::lock_guard lock (engine().getHistoryMutex());
        if (const auto* row = engine().getHistory().getRow (MEASUREMENT_SOURCE); row != nullptr && r.loaded)
            r.sums.assign (row->getSum (1), row->getSum (1) + row->getBinCount());
        return r;
    };

    // What the live audio measured: the Source row's sums, peak holds and frame totals.
    struct Live
    {
        std::vector<float> sums, peaks;
        float frames[2];
        // Equality covers the sums and peaks of both channels and both frame totals.
        bool operator== (const Live& o) const { return sums == o.sums && peaks == o.peaks && frames[0] == o.frames[0] && frames[1] == o.frames[1]; }
    };
    // Reads a snapshot of the Source row under the history mutex, so the row cannot change while
    // it is copied.
    const auto live = [this]
    {
        const std::lock_guard lock (engine().getHistoryMutex());
        auto& history = engine().getHistory();
        Live l { {}, {}, { history.getFrameTotal (0, SpectrumRow::SOURCE), history.getFrameTotal (1, SpectrumRow::SOURCE) } };
        const auto* row = history.getRow (MEASUREMENT_SOURCE);
        for (int ch = 0; ch < 2; ++ch)
        {
            l.sums.insert (l.sums.end(), row->getSum (ch), row->getSum (ch) + row->getBinCount());
            l.peaks.insert (l.peaks.end(), row->getPeak (ch), row->getPeak (ch) + row->getBinCount());
        }
        return l;
    };
    // Feeds 40 stereo blocks of 512 samples, with a different tone on each channel, through the
    // host path. It then releases every pending spectrum, so the history holds the whole
    // measurement when it is read.
    const auto playLive = [this]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, 0.3f * (float) std::sin (0.07 * (ch + 1) * (b * 512 + i)));
            processor->processBlock (block, midi);
        }
        const std::lock_guard lock (engine().getHistoryMutex());
        engine().getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
    };

    // Peaks are shown, so the peak holds are recorded and compared too. handlePendingRebuilds
    // applies the change now, before the first live measurement.
    engine().setShowSpectrumPeak (true);
    engine().handlePendingRebuilds();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the user's own settings, so a failed load can be checked to leave
        // them.
        setSettings (engine(), usersOwn);

        // Nothing held: decoding and analysis overlap, apart from the live measurements, which
        // a failure leaves as they were. The slow file is analysed before it has decoded in full.
        playLive();
        const auto liveBefore = live();
        // The live measurement must have produced frames, or the later comparison would prove
        // nothing.
        ASSERT_GT (liveBefore.frames[0], 0.0f);
        // Recorded before the load, because a failed load must leave the file list as it was.
        const auto listBefore = audioFile().getFileList();
        const auto stateBefore = engine().getOptimizationState();
        ramp->onDecode = [] { std::this_thread::sleep_for (std::chrono::microseconds (300)); };
        const auto overlapped = loadAndTake (c.file);
        // Cleared at once, so the load on the other road is timed the same way.
        ramp->onDecode = nullptr;
        if (c.file.hasFileExtension ("ramp"))
        {
            // Only the slow ramp files are sure to be analysed before decoding ends.
            EXPECT_GT (audioFile().getSamplesAnalysedWhileDecoding(), 0);
        }

        // The failing cases must leave the state of the engine as it was before the load.
        if (! overlapped.loaded)
        {
            // Failed: nothing is held, the live measurements, settings, rate and list untouched.
            EXPECT_EQ (audioFile().getState(), AUDIO_FILE_NONE);
            EXPECT_FALSE (audioFile().holdsFile());
            EXPECT_TRUE (live() == liveBefore) << "the live measurements stay";
            EXPECT_EQ (engine().getOptimizationState(), stateBefore);
            EXPECT_EQ (settingsOf (engine()), usersOwn);
            EXPECT_EQ (engine().getSampleRate(), 44100.0f);
            EXPECT_EQ (audioFile().getFileList(), listBefore);
        }
        // Unloads whatever the load left, so the next part starts with nothing held.
        processor->unloadAudioFile();

        // A WAV file held: the new file takes the same road, or, for comparison, is read in full
        // before its analysis. A failure on either road leaves the held file as it was, playable.
        Result withHeld[2];
        // The held file is loaded again for each road, so a failure on either road is checked
        // against the same held state.
        for (const bool follows : { true, false })
        {
            SCOPED_TRACE (follows ? "analysed while decoding, a file held" : "read in full first, a file held");
            ASSERT_TRUE (load (good));
            const auto heldSamples = audioFile().samples;
            const auto heldLength = audioFile().getFileLength();
            const auto heldSpectra = live();
            // Switches between analysing while decoding and reading the whole file first; it is
            // set back to true right after the load.
            audioFile().analysisFollowsDecoding = follows;
            ramp->onDecode = [] { std::this_thread::sleep_for (std::chrono::microseconds (300)); };
            // Slot 0 is the road that overlaps decoding and analysis, slot 1 the in-order road
            // that the others are compared with.
            auto& r = withHeld[follows ? 0 : 1];
            r = loadAndTake (c.file);
            ramp->onDecode = nullptr;
            audioFile().analysisFollowsDecoding = true;
            if (c.file.hasFileExtension ("ramp"))
            {
                // Only the overlapping road analyses anything before decoding ends.
                EXPECT_EQ (audioFile().getSamplesAnalysedWhileDecoding() > 0, follows);
            }

            // On failure the held WAV must survive completely: its state, list, length, rate,
            // display settings, spectra and every sample.
            if (! r.loaded)
            {
                EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
                EXPECT_EQ (audioFile().getFileList(), std::vector<juce::File> { good });
                EXPECT_EQ (audioFile().getFileLength(), heldLength);
                EXPECT_EQ (engine().getSampleRate(), 48000.0f);
                EXPECT_EQ (settingsOf (engine()), whileLoaded);
                EXPECT_TRUE (live() == heldSpectra) << "the held file's spectra stay";
                ASSERT_EQ (audioFile().samples.getNumSamples(), heldSamples.getNumSamples());
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_TRUE (std::equal (heldSamples.getReadPointer (ch), heldSamples.getReadPointer (ch) + heldSamples.getNumSamples(),
                                             audioFile().samples.getReadPointer (ch)));

                // A failed load leaves the player stopped, and the held file can still be started.
                EXPECT_FALSE (playback().isPlaying());
                playback().startPlayback (0);
                EXPECT_TRUE (playback().isPlaying());
                // Cleared first, so any sound in the buffer after the pull came from the player.
                juce::AudioBuffer<float> out (2, 8192);
                out.clear();
                // 16 blocks of 512 are pulled; the 0.5 sine must reach a peak above 0.1.
                for (int start = 0; start < out.getNumSamples(); start += 512)
                    playback().pullNextBlock (juce::AudioSourceChannelInfo (&out, start, 512));
                EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.1f) << "the held file still plays";
                playback().stopAndRewind (false);
            }
            // One unload takes off the file just loaded, if any; a second finds nothing held.
            processor->unloadAudioFile();
            processor->unloadAudioFile();
        }
        const auto& inOrder = withHeld[1];

        // Cases without an expected error must load; cases with one must fail.
        EXPECT_EQ (overlapped.loaded, juce::String (c.error).isEmpty());
        // Both overlapping runs, with nothing held and with a file held, are compared with the
        // in-order run.
        for (const Result* r : { &overlapped, static_cast<const Result*> (&withHeld[0]) })
        {
            SCOPED_TRACE (r == &overlapped ? "nothing held" : "a file held");
            EXPECT_EQ (r->loaded, inOrder.loaded);
            EXPECT_EQ (r->error, c.error);
            EXPECT_EQ (inOrder.error, c.error);
            if (! r->loaded)
                continue;

            // The frame totals must match exactly; only the summed spectra may differ by rounding.
            EXPECT_EQ (r->fileLength, inOrder.fileLength);
            EXPECT_EQ (r->frames, inOrder.frames);
            ASSERT_EQ (r->samples.getNumSamples(), inOrder.samples.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE (std::equal (r->samples.getReadPointer (ch), r->samples.getReadPointer (ch) + r->samples.getNumSamples(),
                                         inOrder.samples.getReadPointer (ch)));
            // Spectra added by several workers in another order: equal to rounding.
            ASSERT_EQ (r->sums.size(), inOrder.sums.size());
            for (size_t i = 0; i < inOrder.sums.size(); ++i)
                ASSERT_NEAR (r->sums[i], inOrder.sums[i], 1.0e-4f * std::max (1.0f, inOrder.sums[i])) << "bin " << i;
        }
    }
}

TEST_F (LoudnessAudioFileLoading, LoadedFileIsAnalysedAndSilencesTheHostUntilUnloaded)
{
    KORVO_RUN_IN_TEST_MODE();
    setSettings (engine(), usersOwn);
    const auto file = writeSine ("sine.wav", 2, 48000.0, 48000);

    // The error text is printed if the load fails.
    ASSERT_TRUE (load (file)) << audioFile().getLastError();
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
    EXPECT_EQ (audioFile().getLastError(), "");
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
    // The load put its own display settings in place of the user's.
    EXPECT_EQ (settingsOf (engine()), whileLoaded);

    // 48000 samples in blocks of 512: 94 blocks, the last one ending in silence.
    EXPECT_EQ (audioFile().samples.getNumSamples(), 48128);
    // The block's padding after the file's 48000 samples is silence.
    EXPECT_EQ (audioFile().samples.getSample (1, 48127), 0.0f);
    EXPECT_EQ (sourceFrames (0), 94.0f);
    EXPECT_EQ (sourceFrames (1), 94.0f);
    // While a file is loaded, the engine runs at the file's rate, not at the host's 44.1 kHz.
    EXPECT_EQ (engine().getSampleRate(), 48000.0f);

    // The host's blocks come out silent; a host preparing meanwhile changes nothing yet.
    juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    block.applyGain (0.0f);
    // Every input channel is filled with 0.5, so an output peak of 0 shows that the processor
    // silenced the host's audio.
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 512);
    processor->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

    // A host preparing meanwhile at 96 kHz with 256-sample blocks does not change the engine's
    // rate while the file is held.
    hostPrepare (96000.0, 256);
    EXPECT_EQ (engine().getSampleRate(), 48000.0f);

    // The unload puts back the user's settings, frees the samples and detaches the player.
    processor->unloadAudioFile();
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_NONE);
    EXPECT_EQ (settingsOf (engine()), usersOwn);
    EXPECT_EQ (audioFile().samples.getNumSamples(), 0);
    EXPECT_FALSE (playback().isAttached());
    // The engine runs for the host again, as it last prepared.
    EXPECT_EQ (engine().getSampleRate(), 96000.0f);
    // The host's latest preparation is applied: 96 kHz, blocks of 256, and the two inputs of the
    // stereo bus.
    EXPECT_EQ (engine().getHostMaxBlockSize(), 256);
    EXPECT_EQ (engine().getInputChannelCount(), 2);
}

TEST_F (LoudnessAudioFileLoading, BadInputFailsClearlyAndKeepsWhatWasLoaded)
{
    KORVO_RUN_IN_TEST_MODE();

    const auto good = writeSine ("good.wav", 2, 48000.0, 30000);
    // A valid WAV header with no samples in it.
    const auto empty = writeSine ("empty.wav", 2, 48000.0, 0);
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto fakeWav = folder.getChildFile ("fake.wav");
    // Text that starts like a WAV file, so only parsing can reject it.
    fakeWav.replaceWithText ("RIFF, but not really");

    auto truncated = writeSine ("truncated.wav", 2, 48000.0, 30000);
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        // Keeps only the first third of the file, so the header announces more audio than the file
        // holds.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }

    auto zeroRate = writeSine ("zero-rate.wav", 2, 48000.0, 30000);
    {
        juce::MemoryBlock bytes;
        zeroRate.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        // Finds the fmt chunk. The WAV format keeps the 32-bit sample rate 12 bytes after the
        // chunk id: 4 bytes id, 4 size, 2 format, 2 channels.
        const auto fmt = std::search (data, data + bytes.getSize(), "fmt ", "fmt " + 4) - data;
        ASSERT_LT (fmt, (ptrdiff_t) bytes.getSize());
        for (int i = 0; i < 4; ++i)
            static_cast<char*> (bytes.getData())[fmt + 12 + i] = 0;
        zeroRate.replaceWithData (bytes.getData(), bytes.getSize());
    }

    audioFile().getFormatManager().registerFormat (new HugeFormat(), false);
    const auto huge = folder.getChildFile ("long.huge");
    huge.replaceWithText ("made up");

    const auto fileOf = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };
    // Two files built by the helper for the channel and rate limits: one with 1024 channels, one
    // at 1 Hz, as the cases' messages state.
    const auto wideWav = fileOf ("wide.wav", KorvoAudioFiles::wav (1024, 48000, 16, 16));
    const auto slowWav = fileOf ("slow.wav", KorvoAudioFiles::wav (1, 1, 16, 16000));
    juce::FlacAudioFormat flac;
    const auto announcingFlac = folder.getChildFile ("announcing.flac");
    ASSERT_TRUE (KorvoAudioFiles::write (flac, announcingFlac, KorvoAudioFiles::testSignal (2, 44100.0, 3000), 44100.0, 16));
    {
        juce::MemoryBlock bytes;
        announcingFlac.loadFileAsData (bytes);
        // The FLAC header announces 2^28 frames while the file holds 3000, so the load must report
        // the file as truncated.
        KorvoAudioFiles::announceFlacLength (bytes, 1u << 28);
        announcingFlac.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Each error is matched as a substring, so the short entries only require a key word and the
    // long ones the whole message.
    const struct { const char* name; juce::File file; const char* error; } cases[] = {
        { "missing", folder.getChildFile ("gone.wav"), "File not found" },
        { "folder", folder, "folder" },
        { "empty", empty, "no audio samples" },
        { "not audio", text, "unsupported file type" },
        { "damaged", fakeWav, "unsupported file type" },
        { "truncated", truncated, "truncated" },
        { "zero rate (no reader takes it)", zeroRate, "unsupported file type" },
        { "longer than 2^31 samples", huge, "too long" },
        { "1024 channels", wideWav, "The file has 1024 channels; at most 64 are supported." },
        { "1 Hz", slowWav, "The file's sample rate of 1 Hz is not supported (8000 to 768000 Hz)." },
        { "FLAC announcing 2^28 frames", announcingFlac, "truncated" },
    };

    // Each case runs once with nothing held and once with the good file held.
    for (const bool withPrevious : { false, true })
    {
        setSettings (engine(), usersOwn);
        if (withPrevious)
        {
            ASSERT_TRUE (load (good));
        }

        const auto before = settingsOf (engine());
        // The spectrum counted before the bad loads; none of them may change it.
        const auto previousFrames = sourceFrames (0);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << (withPrevious ? ", with a file loaded" : ""));
            const auto started = std::chrono::steady_clock::now();
            EXPECT_FALSE (load (c.file));
            // In test mode there is no progress window to wait for, so a failure must come within
            // 2 seconds, scaled for slow machines.
            EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2 * korvoTestTimeScale())) << "fails at once without a window";

            const auto error = audioFile().getLastError();
            EXPECT_TRUE (error.contains (c.error)) << error;
            EXPECT_EQ (settingsOf (engine()), before);
            // A failed load neither unloads a held file nor leaves one behind.
            EXPECT_EQ (audioFile().getState(), withPrevious ? AUDIO_FILE_LOADED : AUDIO_FILE_NONE);
            EXPECT_EQ (audioFile().holdsFile(), withPrevious);
            EXPECT_EQ (sourceFrames (0), previousFrames) << "the spectrum shown stays";

            if (withPrevious)
            {
                EXPECT_EQ (audioFile().getFileLength(), 30000);
                EXPECT_EQ (audioFile().getFileList().front(), good);
                // Sample 12 of the held file still has its original sine value, so its samples
                // were not overwritten.
                EXPECT_NEAR (audioFile().samples.getSample (0, 12), 0.5f * (float) std::sin (twoPi * 1000.0 * 12 / 48000.0), 1.0e-6f);
                EXPECT_TRUE (playback().isAttached());
            }
            else
            {
                // With nothing held, the engine stays at the host's rate.
                EXPECT_EQ (engine().getSampleRate(), 44100.0f);
            }
        }

        processor->unloadAudioFile();
        // Unloading puts back the user's own settings.
        EXPECT_EQ (settingsOf (engine()), usersOwn);
    }
}

TEST_F (LoudnessAudioFileLoading, LoadingAgainKeepsTheUsersOwnSettings)
{
    KORVO_RUN_IN_TEST_MODE();
    setSettings (engine(), usersOwn);

    const auto first = writeSine ("first.wav", 1, 44100.0, 20000);
    const auto second = writeSine ("second.wav", 2, 48000.0, 30000);
    ASSERT_TRUE (load (first));
    // A mono file gives the engine one input channel, while the host's stereo bus stays unchanged.
    EXPECT_EQ (engine().getInputChannelCount(), 1);
    EXPECT_EQ (processor->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo()) << "the host's buses stay";
    ASSERT_TRUE (load (second));
    // The second load keeps the load's settings in place and still remembers the user's own ones
    // from before the first load, as the unload then shows.
    EXPECT_EQ (settingsOf (engine()), whileLoaded);
    EXPECT_EQ (audioFile().getFileChannelCount(), 2);
    EXPECT_EQ (engine().getInputChannelCount(), 2);

    processor->unloadAudioFile();
    EXPECT_EQ (settingsOf (engine()), usersOwn);
}

TEST_F (LoudnessAudioFileLoading, DroppedFilesLoadTheFirstAndKeepTheList)
{
    KORVO_RUN_IN_TEST_MODE();
    const auto a = writeSine ("a.wav", 1, 44100.0, 1000);
    const auto b = writeSine ("b.wav", 1, 44100.0, 2000);
    const auto c = writeSine ("c.wav", 1, 44100.0, 3000);

    // Dropping three files loads only the first and keeps the whole list.
    ASSERT_TRUE (processor->loadAudioFiles ({ a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }));
    EXPECT_EQ (audioFile().getFileList(), (std::vector<juce::File> { a, b, c }));
    EXPECT_EQ (audioFile().getFileLength(), 1000);
    // 1000 samples at block 512: the buffer ends in 24 samples of silence.
    EXPECT_EQ (audioFile().samples.getNumSamples(), 1024);
    // The padding after the file's 1000 samples up to 1024 is silence.
    for (int i = 1000; i < 1024; ++i)
        ASSERT_EQ (audioFile().samples.getSample (0, i), 0.0f);
}

TEST_F (LoudnessAudioFileLoading, ParameterResetUnloadsAndGivesTheEngineBackToTheHost)
{
    KORVO_RUN_IN_TEST_MODE();
    ASSERT_TRUE (load (writeSine ("sine.wav", 1, 48000.0, 10000)));
    EXPECT_EQ (engine().getInputChannelCount(), 1);

    // Resetting the parameters unloads the file at once.
    engine().resetParameters (true, false, 0);
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_NONE);
    EXPECT_FALSE (audioFile().holdsFile());

    // The host's preparation comes back from the message loop.
    korvoWaitFor ([&] { return engine().getSampleRate() == 44100.0f; }, 1000);
    // After the wait, the engine runs at the host's 44.1 kHz with its two inputs.
    EXPECT_EQ (engine().getSampleRate(), 44100.0f);
    EXPECT_EQ (engine().getInputChannelCount(), 2);
}

TEST_F (LoudnessAudioFileLoading, ParameterResetWhileAHostThreadHoldsTheStateLockUnloadsOnceItIsFree)
{
    // A reset never waits for the state lock inside the engine's notification: a host thread
    // holding it (a state save or restore) may be about to notify through the same engine.
    KORVO_RUN_IN_TEST_MODE();
    ASSERT_TRUE (load (writeSine ("sine.wav", 1, 48000.0, 10000)));

    // held tells the test that the host thread owns the lock; release lets it go.
    std::atomic<bool> held { false }, release { false };
    // Stands in for a host thread that keeps the processor's state lock while it saves or restores
    // state.
    std::thread host ([&]
    {
        const juce::ScopedLock lock (processor->getStateLock());
        held = true;
        // Released by the test, or after two seconds (on a quiet machine) for a reset that waits for it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2 * korvoTestTimeScale());
        while (! release && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    });
    // The reset must start only once the lock is held, or the test would prove nothing.
    while (! held)
        std::this_thread::yield();

    engine().resetParameters (true, false, 0);
    // The reset returned without unloading, since it cannot take the lock while another thread
    // holds it.
    EXPECT_TRUE (audioFile().holdsFile()) << "unloaded under another thread's state lock";
    release = true;
    host.join();

    // The message loop unloads it and gives the engine back to the host.
    korvoWaitFor ([&] { return ! audioFile().holdsFile() && engine().getSampleRate() == 44100.0f; }, 1000);
    // Once the lock is free, the message loop unloads the file and the engine runs for the host
    // again.
    EXPECT_FALSE (audioFile().holdsFile());
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_NONE);
    EXPECT_EQ (engine().getSampleRate(), 44100.0f);
    EXPECT_EQ (engine().getInputChannelCount(), 2);
}

TEST (LoudnessAudioFileTitle, LongNamesAreCut)
{
    const juce::String hundred = juce::String::repeatedString ("a", 100);
    // Titles longer than 75 characters are cut to 72 plus "...", 75 in all. A name of exactly 75
    // characters stays whole; one of 76 is cut.
    const struct { juce::String name, title; } cases[] = {
        { hundred, hundred.substring (0, 72) + "..." },
        { juce::String::repeatedString ("b", 75), juce::String::repeatedString ("b", 75) },
        { juce::String::repeatedString ("c", 76), juce::String::repeatedString ("c", 72) + "..." },
        { "mix.flac", "mix.flac" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LoudnessAudioFile::windowTitleFor (c.name), c.title);
        // A title is never longer than 75 characters or than the name itself.
        EXPECT_EQ (LoudnessAudioFile::windowTitleFor (c.name).length(), std::min (75, c.name.length()));
    }
}

TEST_F (LoudnessAudioFileLoading, WindowShowsTheLoadedFilesName)
{
    KORVO_RUN_IN_TEST_MODE();
    WindowedEditor editor;
    // The editor is registered, so loads and unloads update its window's title.
    processor->addEditor (&editor);

    // A backslash belongs to the name on this system; it separates nothing.
    const auto backslash = writeSine ("left\\right.wav", 1, 44100.0, 1000);
    // The backslash is part of the file's name, so the whole name, backslash included, becomes the
    // title.
    ASSERT_TRUE (load (backslash));
    EXPECT_EQ (editor.window.getName(), "left\\right.wav");

    const auto longName = writeSine (juce::String::repeatedString ("n", 96) + ".wav", 1, 44100.0, 1000);
    ASSERT_TRUE (load (longName));
    // The name has 100 characters with .wav, so the title is cut to 72 characters plus "...".
    EXPECT_EQ (editor.window.getName(), juce::String::repeatedString ("n", 72) + "...");

    EXPECT_FALSE (load (folder.getChildFile ("gone.wav")));
    EXPECT_EQ (editor.window.getName(), juce::String::repeatedString ("n", 72) + "...") << "the loaded file's name stays";

    processor->unloadAudioFile();
    // With nothing loaded, the title goes back to the product's name.
    EXPECT_EQ (editor.window.getName(), juce::String::fromUTF8 (getPluginProduct().name));
    processor->removeEditor (&editor);
}

// Outside test mode the fixture builds nothing, so this test sets up a processor of its own.
TEST_F (LoudnessAudioFileLoading, LoadsBehindTheProgressWindow)
{
    // The normal run: the job on the window's thread while the message thread runs its loop.
    if (isTestMode() || isCaptureMode() || ! prepareBareXServer())
        GTEST_SKIP() << "needs a display and a normal run";

    KorvoTestHome testHome;
    LoudnessAudioProcessor windowed ("KorvoTessaly");
    // The same 512-sample analysis blocks as the fixture, so the frame count below can be worked
    // out.
    windowed.getLoudness().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
    windowed.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f, 1);
    windowed.setRateAndBufferSizeDetails (44100.0, 512);
    windowed.prepareToPlay (44100.0, 512);

    // folder is empty outside test mode; pointing it at the home lets writeSine write there.
    folder = testHome.getFolder();
    const auto file = writeSine ("sine.wav", 2, 48000.0, 96000);
    ASSERT_TRUE (windowed.loadAudioFiles ({ file.getFullPathName() })) << windowed.getAudioFile().getLastError();
    EXPECT_EQ (windowed.getAudioFile().getState(), AUDIO_FILE_LOADED);
    {
        const std::lock_guard lock (windowed.getLoudness().getHistoryMutex());
        // 96000 samples in blocks of 512 make 187.5 blocks; the padded last block gives 188
        // frames.
        EXPECT_EQ (windowed.getLoudness().getHistory().getFrameTotal (0, SpectrumRow::SOURCE), 188.0f);
    }

    // A file that cannot be read: the progress window closes at once and a plain message with an
    // OK button says why; the window title keeps naming the file shown, the file stays loaded.
    WindowedEditor editor;
    windowed.addEditor (&editor);
    // The title is set to the loaded file's name before the failing load starts.
    windowed.getAudioFile().updateWindowTitle (windowed.getPlayback(), file.getFileName());

    // Records every title the window takes, so even a brief change during the failed load is seen.
    struct TitleLog : juce::ComponentListener
    {
        void componentNameChanged (juce::Component& c) override { names.add (c.getName()); }
        juce::StringArray names;
    } titles;
    editor.window.addComponentListener (&titles);

    // Collects the alert windows now open among the top-level windows.
    const auto alerts = []
    {
        juce::Array<juce::AlertWindow*> found;
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                found.add (alert);
        return found;
    };
    const auto scale = korvoTestTimeScale();
    // Should the load wait for the user after all, this lets it end (and only while this test
    // runs: a later test's progress window is its own).
    struct AlertCloser : juce::Timer
    {
        // After 5 seconds, scaled, it closes any alerts, so a load that waited for the user would
        // still return. Stopping the timer in the destructor keeps it from firing during a later
        // test.
        explicit AlertCloser (std::function<juce::Array<juce::AlertWindow*>()> f) : find (std::move (f)) { startTimer ((int) (5000 * korvoTestTimeScale())); }
        ~AlertCloser() override { stopTimer(); }
        void timerCallback() override
        {
            for (auto* alert : find())
                alert->exitModalState (0);
        }
        std::function<juce::Array<juce::AlertWindow*>()> find;
    } closer (alerts);

    const auto text = testHome.getFolder().getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (windowed.loadAudioFiles ({ text.getFullPathName() }));
    // Four scaled seconds is less than the closer's five, so a load that needed the closer fails
    // this check.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (4 * scale)) << "the load waited for the user";
    EXPECT_EQ (windowed.getAudioFile().getLastError(), "Error: Failed to read file (unsupported file type?)");
    // The file loaded earlier is still held.
    EXPECT_EQ (windowed.getAudioFile().getState(), AUDIO_FILE_LOADED);

    // No title change named anything but the file shown.
    for (const auto& name : titles.names)
        EXPECT_EQ (name, "sine.wav");
    EXPECT_EQ (editor.window.getName(), "sine.wav");

    const auto shown = alerts();
    // The load returned while its error message is still open: one modal alert.
    ASSERT_EQ (shown.size(), 1);
    auto* message = shown.getFirst();
    EXPECT_TRUE (message->isCurrentlyModal());
    EXPECT_TRUE (message->getDescription().contains ("Failed to read file (unsupported file type?)")) << message->getDescription();
    juce::StringArray buttons;
    for (auto* child : message->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button->getButtonText());
    // The message offers only an OK button.
    EXPECT_EQ (buttons, juce::StringArray ("OK"));

    message->triggerButtonClick ("OK");
    // Clicking OK must close the message within a second.
    EXPECT_TRUE (korvoWaitFor ([&] { return alerts().isEmpty(); }, 1000));

    editor.window.removeComponentListener (&titles);
    windowed.removeEditor (&editor);
}

namespace
{
    juce::MemoryBlock stateOf (LoudnessAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The display settings a saved state holds: at its root and in the active slot. */
    std::pair<UserSettings, UserSettings> savedSettingsOf (const juce::MemoryBlock& state)
    {
        // Null for data that is not the processor's XML state; an empty pair is returned then.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr)
            return {};
        // showStats is set to false because states do not store it, which makes the pair
        // comparable with a UserSettings value.
        const UserSettings root { false, xml->getBoolAttribute ("liveMonitoring"), xml->getBoolAttribute ("histogramHold"), xml->getIntAttribute ("rasterType") };
        UserSettings slot {};
        // The slot entry whose slot number equals the activeSlot attribute gives the second set.
        if (const auto* slots = xml->getChildByName ("ABSlotsStringIDs"))
            for (const auto* child : slots->getChildIterator())
                if (child->getIntAttribute ("slot") == slots->getIntAttribute ("activeSlot"))
                    slot = { false, child->getBoolAttribute ("b_liveMonitoring"), child->getBoolAttribute ("b_histogramHold"), child->getIntAttribute ("i_rasterType") };
        return { root, slot };
    }
} // namespace

TEST_F (LoudnessAudioFileLoading, StatesSavedWhileAFileIsLoadedKeepTheUsersValues)
{
    // Before, a project saved with a file loaded stored the analysis's display settings, and a
    // fresh instance restoring it kept them.
    KORVO_RUN_IN_TEST_MODE();
    setSettings (engine(), usersOwn);
    ASSERT_TRUE (load (writeSine ("sine.wav", 2, 48000.0, 20000)));
    ASSERT_EQ (settingsOf (engine()), whileLoaded);

    // showStats is no host parameter: states do not keep it.
    const UserSettings saved { false, usersOwn.liveMonitoring, usersOwn.histogramHold, usersOwn.rasterType };
    const auto state = stateOf (*processor);
    // The state holds the user's values both at its root and in the active slot, not those the
    // load put in place.
    EXPECT_EQ (savedSettingsOf (state).first, saved);
    EXPECT_EQ (savedSettingsOf (state).second, saved);
    // Storing to a slot while the file is loaded also stores the user's values.
    processor->storeState (LoudnessStateSlots::SLOT_C);
    EXPECT_EQ (processor->getStateSlots().getSlot (LoudnessStateSlots::SLOT_C).ints[PLUGIN_PARAM_INT_RASTER_TYPE], usersOwn.rasterType);
    EXPECT_TRUE (processor->getStateSlots().getSlot (LoudnessStateSlots::SLOT_C).bools[PLUGIN_PARAM_BOOL_LIVE_MONITORING]);

    LoudnessAudioProcessor fresh ("KorvoTessaly");
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    // showStats is compared with the fresh instance's own value, since the state does not carry
    // it.
    EXPECT_EQ (settingsOf (fresh.getLoudness()), (UserSettings { fresh.getLoudness().getShowStats(), true, false, 0 }));

    // A value the user sets while the file is loaded is theirs.
    engine().setHistogramHold (false);
    // These values equal the user's own, so the state saved after them stays the same.
    engine().setLiveMonitoring (true);
    EXPECT_EQ (savedSettingsOf (stateOf (*processor)).first, saved);
}

TEST_F (LoudnessAudioFileLoading, UnloadingPutsBackOnlyWhatTheLoadSet)
{
    // Before, restoring a project while a file was loaded and then unloading it wrote the values
    // from before the load over the restored ones.
    KORVO_RUN_IN_TEST_MODE();
    const auto file = writeSine ("sine.wav", 2, 48000.0, 20000);

    // Builds a saved state with the given settings from a separate processor, as a project file
    // would hold.
    const auto projectWith = [] (const UserSettings& s)
    {
        LoudnessAudioProcessor other ("KorvoTessaly");
        setSettings (other.getLoudness(), s);
        return stateOf (other);
    };
    // Values that differ from the user's before the load in some settings, and from the load's
    // in others.
    const UserSettings project { false, false, true, 0 };
    // The load's values, except for showStats, which states do not keep.
    const UserSettings likeTheLoad { false, false, true, 1 };

    // An unload puts back a setting only if nothing since the load has touched it. In "a setting
    // changed and changed back", histogram hold stays true, and the other three return to the
    // user's values. A restore or a recalled slot counts as touching every setting.
    const struct { const char* name; std::function<void()> whileLoaded; UserSettings afterUnload; } cases[] = {
        { "nothing", [] {}, usersOwn },
        { "a restore", [&] { const auto s = projectWith (project); processor->setStateInformation (s.getData(), (int) s.getSize()); }, project },
        { "a restore of the load's own values", [&] { const auto s = projectWith (likeTheLoad); processor->setStateInformation (s.getData(), (int) s.getSize()); }, likeTheLoad },
        { "a recalled slot", [&] { processor->recallState (LoudnessStateSlots::SLOT_B); }, project },
        { "a setting changed and changed back", [&] { engine().setHistogramHold (false); engine().setHistogramHold (true); }, { false, true, true, 0 } },
        { "a setting changed to the user's", [&] { engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 0, 0); }, usersOwn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Slot B is stored with the project's values, for the recall case; the user's own values
        // are then set before each load.
        setSettings (engine(), project);
        processor->storeState (LoudnessStateSlots::SLOT_B);
        setSettings (engine(), usersOwn);

        ASSERT_TRUE (load (file));
        c.whileLoaded();
        processor->unloadAudioFile();
        EXPECT_EQ (settingsOf (engine()), c.afterUnload);
    }
}

TEST_F (LoudnessAudioFileLoading, SettingsThatRebuildTheHistoryAnalyseTheLoadedFileAgainOncePerBurst)
{
    // Before, the history was rebuilt for the new setting and nothing analysed the file again:
    // the spectrum stayed empty while the file was still loaded.
    KORVO_RUN_IN_TEST_MODE();
    // 96000 samples at 48 kHz in blocks of 512: 188 blocks, whatever the transform.
    ASSERT_TRUE (load (writeSine ("sine.wav", 2, 48000.0, 96000)));
    // 96000 samples at 48 kHz in blocks of 512 give 188 frames per channel.
    ASSERT_EQ (sourceFrames (0), 188.0f);

    // Each analysis sets the engine analysing once.
    struct AnalysisCount : LoudnessListener
    {
        // Counts only changes into the analysing state, one per analysis.
        void optimizationStateChanged (int, int newState) override
        {
            if (newState == LoudnessOptimizationState::OPTIMIZATION_ANALYZING)
                ++count;
        }
        std::atomic<int> count { 0 };
    } analyses;
    engine().addListener (&analyses);

    const auto stateOfThis = [this] { return stateOf (*processor); };
    // Each change that rebuilds the history analyses the held file again exactly once, and a burst
    // of changes counts as one. Setting the same value again, or the frequency scale, analyses
    // nothing.
    const struct { const char* what; std::function<void()> change; int analyses; } cases[] = {
        // The user's own display setting stays through the analysis.
        { "histogram hold", [this] { engine().setHistogramHold (false); }, 1 },
        { "window type", [this] { engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 4, 0); }, 1 },
        { "window size", [this] { engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 6, 0); }, 1 },
        { "Kaiser beta", [this] { engine().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0); }, 1 },
        { "delay compensation", [this]
          {
              // Toggled from its current value, so this case changes the setting whatever the
              // default is.
              const auto on = engine().getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
              engine().setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, ! on, 0);
          }, 1 },
        { "three settings in a row", [this]
          {
              engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 2, 0);
              engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3, 0);
              engine().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 4.0f, 0);
          }, 1 },
        // A batch (a preset applied) rebuilds the history on the engine's own thread.
        { "a batch of settings", [this]
          {
              const LoudnessUpdateScope batch (engine());
              engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 3, 0);
              engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 5, 0);
          }, 1 },
        // A restored state keeps the file's rate (48 kHz), not the host's (44.1 kHz).
        { "a state restored", [&] { const auto s = stateOfThis(); processor->setStateInformation (s.getData(), (int) s.getSize()); }, 1 },
        { "the same window type again", [this]
          {
              const auto type = engine().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
              engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, type, 0);
          }, 0 },
        { "the frequency scale", [this] { engine().setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 3, 0); }, 0 },
    };

    // The cases run in order on the same loaded file; each one starts from the state the case
    // before it left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        analyses.count = 0;
        c.change();
        // Waits up to 5 seconds for the expected analyses and for frames to be back in the
        // history.
        korvoWaitFor ([&] { return analyses.count.load() >= c.analyses && sourceFrames (0) > 0.0f; }, 5000);
        // The message loop then runs for 50 ms more, so a second, unwanted analysis would show up
        // in the count.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (analyses.count.load(), c.analyses);
        // Whatever the transform, the file still gives 188 frames.
        EXPECT_EQ (sourceFrames (0), 188.0f);
        EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
        // Through every rebuild, the engine keeps the file's 48 kHz.
        EXPECT_EQ (engine().getSampleRate(), 48000.0f);
    }
    // The first case's histogram hold is still off: the analyses did not replace the user's
    // setting.
    EXPECT_FALSE (engine().getHistogramHold());
    engine().removeListener (&analyses);
}

TEST_F (LoudnessAudioFileLoading, CancellingTheAnalysisAgainUnloadsTheFile)
{
    // The normal run: the analysis behind its progress window, whose Cancel the user presses.
    if (isTestMode() || isCaptureMode() || ! prepareBareXServer())
        GTEST_SKIP() << "needs a display and a normal run";

    KorvoTestHome testHome;
    LoudnessAudioProcessor windowed ("KorvoTessaly");
    auto& loudness = windowed.getLoudness();
    loudness.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
    // 128-sample blocks make the analysis long enough to cancel.
    loudness.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 128.0f, 1);
    loudness.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 4, 1);
    windowed.setRateAndBufferSizeDetails (44100.0, 512);
    windowed.prepareToPlay (44100.0, 512);

    // Two minutes in blocks of 128: at the largest transform, 45,000 transforms of 65536 points
    // take far longer than the progress window needs to hear of the cancel.
    folder = testHome.getFolder();
    // The load itself must succeed; only the later analysis is cancelled.
    ASSERT_TRUE (windowed.loadAudioFiles ({ writeSine ("long.wav", 1, 48000.0, 48000 * 120).getFullPathName() }))
        << windowed.getAudioFile().getLastError();

    // Presses Cancel on the progress window as soon as it shows; notes any other alert.
    struct CancelPresser : juce::Timer
    {
        // Fires every millisecond, so Cancel is pressed as soon as the progress window is modal.
        CancelPresser() { startTimer (1); }
        void timerCallback() override
        {
            for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                {
                    const auto children = alert->getChildren();
                    // A progress window is told apart from other alerts by its progress bar.
                    const auto progress = std::any_of (children.begin(), children.end(), [] (juce::Component* c)
                                                       { return dynamic_cast<juce::ProgressBar*> (c) != nullptr; });
                    // An alert that is not modal yet is checked again on the next tick.
                    if (! alert->isCurrentlyModal())
                        continue;
                    if (progress)
                    {
                        ++cancelled;
                        alert->triggerButtonClick ("Cancel");
                    }
                    else
                    {
                        others.add (alert->getName());
                        // Any other alert is recorded and closed, so it cannot block the test.
                        alert->exitModalState (0);
                    }
                }
        }
        int cancelled = 0;
        juce::StringArray others;
    } presser;

    // A larger transform makes the file be analysed again behind a progress window.
    loudness.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9, 0);
    // The cancel must unload the file within 20 seconds.
    EXPECT_TRUE (korvoWaitFor ([&] { return ! windowed.getAudioFile().holdsFile(); }, 20000));
    presser.stopTimer();

    // Cancel was pressed at least once, the file is gone, and no other alert appeared.
    EXPECT_GE (presser.cancelled, 1);
    EXPECT_EQ (windowed.getAudioFile().getState(), AUDIO_FILE_NONE);
    EXPECT_TRUE (presser.others.isEmpty()) << "a cancel needs no word: " << presser.others.joinIntoString (", ");
    // The engine runs for the host again.
    EXPECT_EQ (loudness.getSampleRate(), 44100.0f);
    // No modal window is left behind.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
