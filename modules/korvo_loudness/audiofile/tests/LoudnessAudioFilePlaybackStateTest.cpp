#include "LoudnessAudioFileFixture.h"

#include <chrono>

namespace
{
    struct RefreshCounter : LoudnessListener
    {
        void fullRefreshRequested() override { ++fullRefreshes; }
        std::atomic<int> fullRefreshes { 0 };
    };
} // namespace

class LoudnessAudioFilePlayback : public LoudnessAudioFileFixture
{
protected:
    /** Pulls count device samples in blocks of block through the player. */
    juce::AudioBuffer<float> pull (int channels, int count, int block = 512)
    {
        juce::AudioBuffer<float> out (channels, count);
        for (int start = 0; start < count; start += block)
            playback().pullNextBlock (juce::AudioSourceChannelInfo (&out, start, std::min (block, count - start)));
        return out;
    }

    int delay() { return engine().getProcessingDelay(); }
};

TEST_F (LoudnessAudioFilePlayback, FadesRampTheGainAndReverseWhereTheyAre)
{
    KORVO_RUN_IN_TEST_MODE();
    hostPrepare (48000.0, 512);
    ASSERT_TRUE (load (writeWav ("dc.wav", 1, 48000.0, 96000, [] (int, int) { return 0.5f; })));
    ASSERT_FALSE (playback().hasResampler());
    EXPECT_EQ (playback().getFadeLength(), 7200);

    playback().startPlayback (0);
    EXPECT_TRUE (playback().isPlaying());
    EXPECT_EQ (playback().getState(), AUDIO_FADE_IN);

    // The engine delays the file by its processing delay; the fade starts with the first
    // sample pulled.
    const auto d = delay();
    const auto in = pull (1, 7680);
    for (const int i : { d, d + 100, 3600, 7000 })
        EXPECT_NEAR (in.getSample (0, i), 0.5f * (float) i / 7200.0f, 1.0e-4f) << "sample " << i;
    EXPECT_NEAR (in.getSample (0, 7300), 0.5f, 1.0e-6f);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_IDLE);

    playback().fadeOut();
    const auto out = pull (1, 1000, 500);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, 999), 0.5f * (1.0f - 999.0f / 7200.0f), 1.0e-4f);
    EXPECT_EQ (playback().getFadePosition(), 1000);

    // Reversing a fade-out that ran 1000 samples starts the fade-in at 6200.
    playback().fadeIn();
    EXPECT_EQ (playback().getState(), AUDIO_FADE_IN);
    EXPECT_EQ (playback().getFadePosition(), 6200);
}

TEST_F (LoudnessAudioFilePlayback, StoppingFadesOutOnlyWhenSomethingPlays)
{
    KORVO_RUN_IN_TEST_MODE();
    ASSERT_TRUE (load (writeSine ("sine.wav", 1, 44100.0, 44100)));
    RefreshCounter counter;
    engine().addListener (&counter);

    playback().startPlayback();
    counter.fullRefreshes = 0;
    auto started = std::chrono::steady_clock::now();
    playback().stopPlayback (false);
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (150));
    EXPECT_FALSE (playback().isPlaying());
    EXPECT_EQ (playback().getState(), AUDIO_FADE_OUT);
    EXPECT_EQ (counter.fullRefreshes, 1);

    // Not playing and no fade running: nothing to wait for (less than the fade's wait, however
    // busy the machine), nothing to tell.
    playback().setState (AUDIO_FADE_IDLE);
    counter.fullRefreshes = 0;
    started = std::chrono::steady_clock::now();
    playback().stopPlayback (false);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (150));
    EXPECT_EQ (counter.fullRefreshes, 0);

    // A stop after a finished fade-out does not leave the next start silent.
    playback().startPlayback();
    playback().stopPlayback (true);
    playback().startPlayback();
    EXPECT_EQ (playback().getState(), AUDIO_FADE_IN);
    engine().removeListener (&counter);
}

TEST_F (LoudnessAudioFilePlayback, SeeksGoToWholeBlocksAndWaitForTheFadeOut)
{
    KORVO_RUN_IN_TEST_MODE();
    hostPrepare (48000.0, 512);
    ASSERT_TRUE (load (writeWav ("ramp.wav", 1, 48000.0, 96000, [] (int, int i) { return (float) i / 96000.0f; })));

    // Stopped: the seek is recorded in whole blocks and taken at the next block.
    playback().seekPlayback (1000);
    EXPECT_EQ (playback().getPendingSeek(), 512);
    pull (1, 512);
    EXPECT_EQ (playback().getPendingSeek(), -1);
    EXPECT_EQ (playback().getNextReadPosition(), 1024);

    // Playing: the jump waits until the fade-out has made the output silent, then fades in.
    playback().startPlayback();
    pull (1, 7680);
    playback().seekPlayback (20000);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_OUT);
    pull (1, 7168);
    EXPECT_EQ (playback().getPendingSeek(), 19968) << "the fade-out has 32 samples to go";
    pull (1, 512);
    EXPECT_EQ (playback().getPendingSeek(), 19968);
    pull (1, 512);
    EXPECT_EQ (playback().getPendingSeek(), -1);
    EXPECT_EQ (playback().getNextReadPosition(), 19968 + 512);
    EXPECT_EQ (playback().getState(), AUDIO_FADE_IN);

    // Positions are 64-bit: far beyond 2^31 nothing wraps.
    playback().seekPlayback (3'000'000'000);
    EXPECT_EQ (playback().getPendingSeek(), 3'000'000'000 / 512 * 512);
    playback().setNextReadPosition (-5);
    EXPECT_EQ (playback().getNextReadPosition(), 0);
}

TEST_F (LoudnessAudioFilePlayback, RenderingPastTheEndGivesSilence)
{
    KORVO_RUN_IN_TEST_MODE();
    hostPrepare (48000.0, 512);
    ASSERT_TRUE (load (writeWav ("dc.wav", 1, 48000.0, 1000, [] (int, int) { return 0.5f; })));
    const auto d = delay();
    EXPECT_EQ (playback().getTotalLength(), 1000 + d);

    // A new stream for the engine, then a block that starts 100 samples before the end.
    engine().prepareToPlay (engine().getBlockSizeSamples(), 1, 1, 48000.0);
    playback().setNextReadPosition (900);
    juce::AudioBuffer<float> out (1, d + 512);
    playback().getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, d + 512));

    for (int i = 0; i < d + 512; ++i)
        ASSERT_EQ (out.getSample (0, i), i >= d && i < d + 100 ? 0.5f : 0.0f) << "sample " << i;
}

TEST_F (LoudnessAudioFilePlayback, ResampledPlaybackKeepsFrequencyAndLevel)
{
    KORVO_RUN_IN_TEST_MODE();
    // A 48 kHz file on a 44.1 kHz device with 512-sample blocks.
    ASSERT_TRUE (load (writeSine ("sine.wav", 2, 48000.0, 3 * 48000, 1000.0, 0.5f)));
    ASSERT_TRUE (playback().hasResampler());
    EXPECT_EQ (playback().getResamplerInputBlockSize(), 2230);

    audioFile().fadesEnabled = false;
    playback().startPlayback (0);
    const auto out = pull (2, 2 * 44100);

    // Half a second from the second half of the output: whole periods of the tone.
    for (int c = 0; c < 2; ++c)
    {
        const auto* x = out.getReadPointer (c);
        double s = 0.0, co = 0.0, power = 0.0;
        const int start = 44100, count = 22050;
        for (int i = start; i < start + count; ++i)
        {
            s += x[i] * std::sin (twoPi * 1000.0 * i / 44100.0);
            co += x[i] * std::cos (twoPi * 1000.0 * i / 44100.0);
            power += (double) x[i] * x[i];
        }
        const auto amplitude = 2.0 / count * std::sqrt (s * s + co * co);
        EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), 0.0, 0.1) << "channel " << c;
        // All the power is in the 1 kHz tone at the device rate.
        EXPECT_NEAR (power / count, amplitude * amplitude / 2.0, 1.0e-4) << "channel " << c;
    }

    hostPrepare (48000.0, 512);
    playback().setPlaybackLayout (audioFile().getFileChannelLayout());
    EXPECT_FALSE (playback().hasResampler()) << "equal rates need no resampler";
}
