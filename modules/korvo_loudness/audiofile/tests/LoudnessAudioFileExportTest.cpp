/*
 * Tests exporting loaded audio as WAV files and the dialog that sets where exports go. Batch
 * output names come from a pattern, the input's name and the paths the batch has already written,
 * and the result must stay a plain file inside the chosen folder. A single export must read back
 * sample for sample and leave the player stopped and rewound. A batch walks the whole dropped list
 * and stops at the first file that fails to load. The fixture tests run in the test-mode child;
 * the name and dialog tests need no processor.
 */
#include "LoudnessAudioFileFixture.h"

#include "audiofile/LoudnessAudioFileExport.h"
#include "audiofile/LoudnessAudioFileExportDialog.h"

#include <random>

namespace
{
    // Gives null when the file is missing or is not a WAV file. With true as the second argument,
    // JUCE deletes the released input stream if opening fails; on success the reader owns the
    // stream.
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }
} // namespace

// targetFor only computes paths, so neither folder has to exist for these cases.
TEST (LoudnessAudioFileExport, BatchNamesStayPlainFilesInsideTheFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("exports");
    const auto mix = folder.getSiblingFile ("in").getChildFile ("mix.flac");

    // The fields are the pattern, the input file's name, the paths this batch has already written,
    // and the expected output name. %filename% becomes the input's name without its last
    // extension, so take.one.mp3 gives take.one. Slashes and backslashes become underscores, a
    // pattern that is empty or just .. falls back to the input's name, and the output always ends
    // in .wav.
    const struct { const char* pattern; const char* input; juce::StringArray written; const char* name; } cases[] = {
        { "%filename%-optimized", "mix.flac", {}, "mix-optimized.wav" },
        { "%filename%-%filename%", "take.one.mp3", {}, "take.one-take.one.wav" },
        { "master", "mix.flac", {}, "master.wav" },
        // Names from the settings file never lead out of the folder.
        { "/etc/cron.d/job", "mix.flac", {}, "_etc_cron.d_job.wav" },
        { "../../%filename%", "mix.flac", {}, ".._.._mix.wav" },
        { "sub\\dir", "mix.flac", {}, "sub_dir.wav" },
        { "..", "mix.flac", {}, "mix.wav" },
        { "", "mix.flac", {}, "mix.wav" },
        // A batch never overwrites what it wrote itself.
        { "master", "mix.flac", { folder.getChildFile ("master.wav").getFullPathName() }, "master (2).wav" },
        { "master", "mix.flac", { folder.getChildFile ("master.wav").getFullPathName(), folder.getChildFile ("master (2).wav").getFullPathName() },
          "master (3).wav" },
    };

    for (const auto& c : cases)
    {
        // Names the failing pattern, since all cases share one loop.
        SCOPED_TRACE (testing::Message() << "pattern \"" << c.pattern << "\"");
        // The list of paths already written decides the numbered suffix. With master.wav and
        // master (2).wav in it, master becomes master (3).wav.
        const auto target = LoudnessAudioFileExport::targetFor (folder, c.pattern, mix.getSiblingFile (c.input), c.written);
        // This parent check shows that no pattern leaves the folder, whatever slashes or .. it
        // holds; the name check then pins down the exact sanitised form.
        EXPECT_EQ (target.getParentDirectory(), folder);
        EXPECT_EQ (target.getFileName(), c.name);
    }
}

using LoudnessAudioFileExporting = LoudnessAudioFileFixture;

TEST_F (LoudnessAudioFileExporting, ExportedWavReadsBackAsTheLoadedFile)
{
    KORVO_RUN_IN_TEST_MODE();
    // A fixed seed makes the noise the same on every run, so a failing sample index always points
    // to the same value.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
    // Channel-major layout: sample i of channel c sits at c * 30001 + i. 30001 is no multiple of
    // the 512-sample block, so the loaded buffer is padded to 30208 samples, yet the export must
    // hold exactly 30001.
    std::vector<float> values (2 * 30001);
    for (auto& v : values)
        v = noise (random);

    const auto source = writeWav ("noise.wav", 2, 48000.0, 30001, [&] (int c, int i) { return values[(size_t) (c * 30001 + i)]; });
    ASSERT_TRUE (load (source));

    const auto target = folder.getChildFile ("out").getChildFile ("noise-export.wav");
    target.getParentDirectory().createDirectory();
    // A stale file already sits at the target, so the export called with true has to replace it.
    target.replaceWithText ("an older export");

    ASSERT_TRUE (audioFile().exportFile (playback(), target.getFullPathName().toRawUTF8(), true)) << audioFile().getLastError();
    // The written-paths list records this single export and nothing else.
    EXPECT_EQ (audioFile().getWrittenPaths(), juce::StringArray (target.getFullPathName()));

    // Read back with the plain JUCE WAV reader, independent of the code under test.
    const auto reader = readerFor (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 30001);
    juce::AudioBuffer<float> back (2, 30001);
    ASSERT_TRUE (reader->read (&back, 0, 30001, 0, true, true));
    // Exact equality: any gain, dither, fade or reduction in bit depth on the export path would
    // fail here.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 30001; ++i)
            ASSERT_EQ (back.getSample (c, i), values[(size_t) (c * 30001 + i)]) << "channel " << c << ", sample " << i;

    // The file stays loaded, the transport stopped and rewound, the host's processing resumed.
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
    // The export used the player, so it must leave it stopped with a pending seek to 0.
    EXPECT_FALSE (playback().isPlaying());
    EXPECT_EQ (playback().getPendingSeek(), 0);
    // The host's audio processing was held during the export and must be running again.
    EXPECT_FALSE (processor->isSuspended());

    // Failures say why and leave the file loaded.
    EXPECT_FALSE (audioFile().exportFile (playback(), folder.getFullPathName().toRawUTF8(), true));
    // A folder as the target fails, and the error names the reason.
    EXPECT_TRUE (audioFile().getLastError().contains ("folder")) << audioFile().getLastError();
    // A null path fails with its own message instead of crashing.
    EXPECT_FALSE (audioFile().exportFile (playback(), nullptr, false));
    EXPECT_TRUE (audioFile().getLastError().contains ("No export file")) << audioFile().getLastError();
    // Neither failure unloads the file that was loaded.
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
}

TEST_F (LoudnessAudioFileExporting, BatchExportsEveryFileWithoutOverwritingItsOwnOutputs)
{
    KORVO_RUN_IN_TEST_MODE();
    const auto a = writeSine ("a.wav", 1, 44100.0, 1000);
    const auto b = writeSine ("b.wav", 2, 48000.0, 2000);
    const auto c = writeSine ("c.wav", 1, 44100.0, 3000);
    // The list order decides which file gets which numbered suffix when the pattern ignores the
    // input name.
    const juce::StringArray files { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() };
    const auto out = folder.getChildFile ("exports");

    // With fixed, all three inputs aim at one name, so the second and third outputs get (2) and
    // (3) instead of overwriting the first. ../escape is sanitised to .._escape and stays in the
    // exports folder.
    const struct { const char* pattern; const char* names[3]; } cases[] = {
        { "%filename%-x", { "a-x.wav", "b-x.wav", "c-x.wav" } },
        { "fixed", { "fixed.wav", "fixed (2).wav", "fixed (3).wav" } },
        { "../escape", { ".._escape.wav", ".._escape (2).wav", ".._escape (3).wav" } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.pattern);
        // Reloaded for each case because a batch leaves the list rotated and the last file loaded.
        ASSERT_TRUE (processor->loadAudioFiles (files));
        ASSERT_TRUE (audioFile().exportBatch (playback(), out, test.pattern)) << audioFile().getLastError();

        // The lengths of a, b and c, used to tell which input each output came from.
        const int lengths[] { 1000, 2000, 3000 };
        for (int i = 0; i < 3; ++i)
        {
            // The reader is null when the expected name was not written.
            const auto reader = readerFor (out.getChildFile (test.names[i]));
            ASSERT_NE (reader, nullptr) << test.names[i];
            EXPECT_EQ (reader->lengthInSamples, lengths[i]) << test.names[i];
        }
        EXPECT_EQ (audioFile().getWrittenPaths().size(), 3);
        // After the batch the list starts one file further on, while c, the last file exported, is
        // the one loaded.
        EXPECT_EQ (audioFile().getFileList(), (std::vector<juce::File> { b, c, a })) << "the list moves on by one";
        EXPECT_EQ (audioFile().getFileLength(), 3000) << "the last file stays loaded";
    }

    // Nothing named escape appears next to the exports folder, so the ../ in the pattern escaped
    // nothing.
    EXPECT_FALSE (folder.getChildFile ("escape.wav").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*escape*").size(), 0);
}

TEST_F (LoudnessAudioFileExporting, BatchStopsAtAFileThatDoesNotLoad)
{
    KORVO_RUN_IN_TEST_MODE();
    const auto a = writeSine ("a.wav", 1, 44100.0, 1000);
    const auto c = writeSine ("c.wav", 1, 44100.0, 3000);
    const auto out = folder.getChildFile ("exports");

    // The list loads even though gone.wav does not exist, because only the first file is loaded at
    // this point.
    ASSERT_TRUE (processor->loadAudioFiles ({ a.getFullPathName(), folder.getChildFile ("gone.wav").getFullPathName(), c.getFullPathName() }));
    // The batch fails when it reaches gone.wav: a is already exported, and c is never reached.
    EXPECT_FALSE (audioFile().exportBatch (playback(), out, "%filename%-x"));
    EXPECT_TRUE (out.getChildFile ("a-x.wav").existsAsFile());
    EXPECT_FALSE (out.getChildFile ("c-x.wav").exists());
    // The failed load leaves nothing loaded, and the engine runs again at the host's 44.1 kHz.
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_NONE);
    EXPECT_EQ (engine().getSampleRate(), 44100.0f);
}

TEST_F (LoudnessAudioFileExporting, OptimizeHasNothingToDo)
{
    KORVO_RUN_IN_TEST_MODE();
    // Optimizing reports nothing to do both with no file and with a file loaded, and the loaded
    // file stays.
    EXPECT_FALSE (audioFile().optimize (playback()));
    ASSERT_TRUE (load (writeSine ("a.wav", 1, 44100.0, 1000)));
    EXPECT_FALSE (audioFile().optimize (playback()));
    EXPECT_EQ (audioFile().getState(), AUDIO_FILE_LOADED);
}

TEST (LoudnessAudioFileExportDialog, LayoutAndButtons)
{
    // A private test home, so the export settings this test writes do not touch real ones.
    KorvoTestHome home;
    Loudness engine;
    // Sets the stored export folder before the dialog is built, so the dialog must show it.
    engine.exchangeExportDirectory ("/music/out");
    engine.setExportPattern ("%filename%-v2");

    LoudnessAudioFileExportDialog dialog (engine);
    EXPECT_EQ (dialog.getWidth(), 600);
    // The dialog has a fixed size of 600 by 140.
    EXPECT_EQ (dialog.getHeight(), 140);

    // Inside 10 pixels of margin: 580 wide, less the fixed items of each row.
    const auto directory = dialog.getDirectoryEditor().getBounds();
    const auto pattern = dialog.getPatternEditor().getBounds();
    // Inside the 10-pixel margins the content runs from x 10 to 590. Both editors end at x 470,
    // leaving 120 pixels on their right. The pattern row's label is 8 pixels wider, so that editor
    // starts at 138 and is 332 wide.
    EXPECT_EQ (directory, juce::Rectangle<int> (130, 10, 340, 22));
    EXPECT_EQ (pattern, juce::Rectangle<int> (138, 40, 332, 22));
    // OK and Cancel are 120 wide each and end at 590. Their bottom edge, 108 + 22 = 130, is the
    // 10-pixel margin above the height of 140.
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (350, 108, 120, 22));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (470, 108, 120, 22));
    // The folder cannot be typed in; its editor only shows the stored path.
    EXPECT_TRUE (dialog.getDirectoryEditor().isReadOnly());
    EXPECT_EQ (dialog.getDirectoryEditor().getText(), "/music/out");
    EXPECT_EQ (dialog.getPatternEditor().getText(), "%filename%-v2");

    // Reset puts the default pattern back at once and leaves the folder alone.
    dialog.getResetButton().triggerClick();
    // triggerClick posts the click to the message loop, so the loop has to run before the result
    // can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Reset writes the default pattern into the engine itself, not just into the editor.
    EXPECT_EQ (engine.exportPattern, "%filename%-optimized");
    EXPECT_EQ (dialog.getPatternEditor().getText(), "%filename%-optimized");
    EXPECT_EQ (dialog.getDirectoryEditor().getText(), "/music/out");

    // OK stores what the editors show.
    dialog.getPatternEditor().setText ("%filename%-final");
    // OK copies the editors' text into the engine; the folder editor, which cannot be typed in,
    // keeps the stored path.
    dialog.getOkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (engine.exportPattern, "%filename%-final");
    EXPECT_EQ (engine.getExportDirectory(), "/music/out");
}
