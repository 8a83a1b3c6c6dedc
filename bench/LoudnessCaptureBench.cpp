// The speed of capture runs, under Xvfb (Mesa llvmpipe), e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/LoudnessCaptureBench
//
// - CaptureRun/0: seconds of audio a capture with "--novideo" renders per second of wall time (the
//   built standalone program on 20 s of noise), beside CaptureRun/1, the same program on 0.1 s
//   (start-up and shut-down alone, counted as its seconds per run).
// - CaptureRun/2: the same with "--720p" video through ffmpeg (4 s of noise).
// - CaptureRun/3, /4: the normal type's video through ffmpeg (4 s of noise), and the same frames
//   rendered and composed but not written ("--novideo-write"); counter "ms_per_frame": the run's
//   wall time per video frame, of the frames the run wrote ("frames"; "frames_counted" 0 where
//   nothing written tells them, and the input's length at 60 frames per second stands in). With
//   KORVO_BENCH_BASELINE_PROGRAM naming another build of the program (today's main, say), each
//   round runs that one first on the same input: counters "baseline_ms_per_frame" and "speedup".
// - CaptureRun/5: the normal type as /3 with the encoder replaced by a sink that drops the bytes
//   (an "ffmpeg" of the benchmark's own first on the PATH): the program's own cost of a frame,
//   rendered, composed, converted and written into the pipe, without the encoder's (which the
//   capture's fixed encoder settings leave as they are; /3 is bounded by it on a loaded machine).
// - CaptureFrame720p/0, /1: one 720p capture frame of a 1024 x 576 editor in its window, split
//   into the OpenGL read-back, the composition of the normal and 720p frames, the conversion to
//   RGB24 and the write into the pipe (to ffmpeg when it is on the PATH (/0), or to a sink that
//   drops the bytes (/1)), beside a bare editor frame of the same editor in the same run.

#include "KorvoEditorBench.h"
#include "capture/PluginCaptureVideoPipe.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessCaptureCompositor.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void writeNoise (const juce::File& file, double seconds)
{
    const auto samples = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> buffer (2, samples);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, uniform (random));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

struct ScopedModes
{
    explicit ScopedModes (LoudnessAudioProcessorEditor::Modes modes) { LoudnessAudioProcessorEditor::setModesForTesting (modes); }
    ~ScopedModes() { LoudnessAudioProcessorEditor::setModesForTesting (std::nullopt); }
};

/** A 1024 x 576 editor in a window with its title bar, rendering capture frames of the 720p type. */
struct CaptureWindow
{
    ScopedModes modes { { false, true, false } };
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    juce::DocumentWindow window { "Capture", juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true };
    LoudnessAudioProcessorEditor* editor = nullptr;

    CaptureWindow()
    {
        auto& settings = processor.getCaptureSettings();
        settings.video = true;
        settings.writeVideo = true;
        settings.types[CAPTURE_TYPE_NORMAL] = false;
        settings.types[CAPTURE_TYPE_720P] = true;

        editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor());
        editor->setSize (1024, 576);
        window.setContentOwned (editor, true);
        window.setVisible (true);
        korvoWaitFor ([this]
        {
            editor->triggerRepaint();
            return editor->getFrame()->isContextAlive() && editor->getFrame()->getStatistics().frames > 2;
        });
    }
};
} // namespace

//==============================================================================
#ifdef KORVO_STANDALONE_PROGRAM
/** The frames a capture run wrote: from the sink's byte count and the frame size in the
    encoder arguments it kept, or by counting the frames of the video the encoder wrote. 0 where
    neither tells. */
static double writtenFrames (const juce::File& folder, const juce::File& sinkArguments, const juce::File& sinkBytes, bool sink)
{
    if (sink)
    {
        juce::StringArray arguments;
        arguments.addLines (sinkArguments.loadFileAsString());
        const auto at = arguments.indexOf ("-video_size");
        const auto size = at >= 0 ? arguments[at + 1] : juce::String();
        const auto frameBytes = size.upToFirstOccurrenceOf ("x", false, false).getLargeIntValue() * size.fromFirstOccurrenceOf ("x", false, false).getLargeIntValue() * 3;
        const auto bytes = sinkBytes.loadFileAsString().trim().getLargeIntValue();
        return frameBytes > 0 ? (double) (bytes / frameBytes) : 0.0;
    }
    const auto videos = folder.findChildFiles (juce::File::findFiles, true, "*.mp4;*.mkv;*.mov");
    if (videos.size() != 1)
        return 0.0;
    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                           "stream=nb_read_packets", "-of", "csv=p=0", videos.getReference (0).getFullPathName() }))
        return 0.0;
    const auto text = probe.readAllProcessOutput().trim();
    return probe.getExitCode() == 0 && text.containsOnly ("0123456789") ? text.getDoubleValue() : 0.0;
}

static void CaptureRun (benchmark::State& state)
{
    const auto variant = state.range (0);
    const auto seconds = variant == 0 ? 20.0 : variant == 1 ? 0.1 : 4.0;
    const auto normal = variant >= 3;
    const auto sink = variant == 5;

    const auto folder = juce::File::createTempFile ("korvo-capture-bench");
    folder.createDirectory();
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto input = folder.getChildFile ("in.wav");
    writeNoise (input, seconds);
    setenv ("KORVO_TEMP_RUN", folder.getFullPathName().toRawUTF8(), 1);

    // The sink in place of the encoder, for both programs.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const juce::ScopeGuard restorePath { [path] { setenv ("PATH", path.toRawUTF8(), 1); } };
    // It leaves a mark, so that a run the real encoder served (found further on the PATH when the
    // sink cannot start) is not taken for the program's own cost.
    const auto sinkUsed = folder.getChildFile ("sink-used");
    const auto sinkBytes = folder.getChildFile ("sink-bytes");
    if (sink)
    {
        const auto bin = folder.getChildFile ("bin");
        bin.createDirectory();
        const auto encoder = bin.getChildFile ("ffmpeg");
        // Unix line ends: "#!/bin/sh\r" names no interpreter.
        // It also keeps its arguments and counts the bytes, for the frames the program wrote.
        encoder.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + sinkUsed.getFullPathName() + "\"\nexec wc -c > \""
                                     + sinkBytes.getFullPathName() + "\"\n",
                                 false, false, "\n");
        encoder.setExecutePermission (true);
        setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    }

    // Another build of the program (today's main, say) as the baseline, run in turn with this one.
    const auto baseline = juce::SystemStats::getEnvironmentVariable ("KORVO_BENCH_BASELINE_PROGRAM", {});
    const auto commandFor = [&] (const juce::String& program)
    {
        juce::StringArray command { program, variant >= 2 ? "--captureName=bench" : "--capture",
                                    variant == 2 ? "--720p" : normal ? "--normal" : "--novideo", "--inputPath=" + input.getFullPathName(),
                                    "--outputPath=" + folder.getChildFile ("out.wav").getFullPathName() };
        if (variant == 4)
            command.add ("--novideo-write");
        return command;
    };
    const auto runOnce = [&] (const juce::String& program) -> double
    {
        sinkUsed.deleteFile();
        const auto start = Clock::now();
        juce::ChildProcess child;
        if (! child.start (commandFor (program), 0))
            return -1.0;
        child.waitForProcessToFinish (-1);
        const auto wall = millisecondsSince (start) / 1000.0;
        return child.getExitCode() == 0 && (! sink || sinkUsed.existsAsFile()) ? wall : -1.0;
    };

    double wallSeconds = 0.0, baselineSeconds = 0.0;
    for (auto _ : state)
    {
        if (baseline.isNotEmpty())
        {
            baselineSeconds = runOnce (baseline);
            if (baselineSeconds < 0.0)
            {
                state.SkipWithError ("the baseline capture failed, or did not write into the sink");
                break;
            }
        }
        wallSeconds = runOnce (KORVO_STANDALONE_PROGRAM);
        if (wallSeconds < 0.0)
        {
            state.SkipWithError ("the capture failed, or did not write into the sink");
            break;
        }
        state.SetIterationTime (wallSeconds);
    }

    // The frames the program wrote, as the sink counted them or the encoder's video holds them
    // (the capture runs on past the input by the processor's delay, rounded up to whole blocks);
    // the input's length at 60 frames per second where neither can tell ("--novideo-write").
    auto frames = writtenFrames (folder, sinkUsed, sinkBytes, sink);
    state.counters["frames_counted"] = frames > 0.0 ? 1.0 : 0.0;
    if (! (frames > 0.0))
        frames = std::ceil (seconds * 60.0);
    state.counters["frames"] = frames;
    state.counters["audio_seconds"] = seconds;
    state.counters["audio_seconds_per_second"] = seconds / std::max (1.0e-6, wallSeconds);
    if (variant >= 2)
        state.counters["ms_per_frame"] = 1000.0 * wallSeconds / frames;
    if (baseline.isNotEmpty() && variant >= 2)
    {
        state.counters["baseline_ms_per_frame"] = 1000.0 * baselineSeconds / frames;
        state.counters["speedup"] = baselineSeconds / std::max (1.0e-6, wallSeconds);
    }
    state.counters["load_average"] = juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue();
}
BENCHMARK (CaptureRun)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Arg (5)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
#endif

//==============================================================================
static void CaptureFrame720p (benchmark::State& state)
{
    CaptureWindow capture;
    auto& frame = *capture.editor->getFrame();
    auto& compositor = *capture.editor->getCaptureCompositor();
    const auto background = capture.processor.getLoudness().getTheme().getBackgroundColour();

    const auto folder = juce::File::createTempFile ("korvo-capture-bench");
    folder.createDirectory();
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    PluginCaptureVideoPipe pipe (folder.getFullPathName(), "bench", "-720p");
    const auto encoder = state.range (0) == 0 && juce::File ("/usr/bin/ffmpeg").existsAsFile();
    if (! encoder)
        pipe.setCommand ([] (int, int, const std::string&) { return std::vector<std::string> { "sh", "-c", "exec cat > /dev/null" }; });

    double readBack = 0.0, composition = 0.0, conversion = 0.0, write = 0.0, bare = 0.0;
    int frames = 0;

    for (auto _ : state)
    {
        // The whole frame with its read-back, each pass waited for: the read-back is the capture pass.
        frame.setProfiling (true);
        const auto start = Clock::now();
        frame.captureFrameAndWait();
        const auto captured = millisecondsSince (start);
        frame.setProfiling (false);
        readBack += frame.getPassTimes()[LoudnessOpenGLFrame::PASS_CAPTURE];

        auto step = Clock::now();
        compositor.renderCaptureFrame (*capture.editor, frame, (float) frame.getContext().getRenderingScale(), background);
        const auto composed = millisecondsSince (step);
        composition += composed;

        const auto image = compositor.getFrameImage (CAPTURE_TYPE_720P);
        if (! pipe.isStarted() && ! pipe.start (image.getWidth(), image.getHeight()))
        {
            state.SkipWithError ("the encoder did not start");
            break;
        }
        step = Clock::now();
        pipe.convertFrame (image);
        const auto converted = millisecondsSince (step);
        conversion += converted;

        step = Clock::now();
        pipe.writeConverted();
        const auto written = millisecondsSince (step);
        write += written;
        state.SetIterationTime ((captured + composed + converted + written) / 1000.0);

        // The same editor's frame without a capture.
        bare += korvoRenderTimedFrame (frame).milliseconds;
        ++frames;
    }
    pipe.finish();

    const auto n = (double) std::max (1, frames);
    state.counters["readback_ms"] = readBack / n;
    state.counters["composition_ms"] = composition / n;
    state.counters["conversion_ms"] = conversion / n;
    state.counters["pipe_write_ms"] = write / n;
    state.counters["bare_frame_ms"] = bare / n;
    state.counters["encoder"] = encoder ? 1.0 : 0.0;
}
BENCHMARK (CaptureFrame720p)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (60);

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
