// The editor's OpenGL frame under Xvfb (Mesa llvmpipe): run inside a virtual X server with a
// screen large enough for the biggest size, e.g.
//   xvfb-run -a -s "-screen 0 2560x1440x24" build/bench/LoudnessEditorFrameBench
//
// - EditorFrame: one whole frame of the editor (all passes, waited for with glFinish) at two
//   sizes, with 0 or 3 raster panels, beside a baseline frame that only clears a context of the
//   same size (ClearOnlyFrame). Counters: the time of each pass (a separate profiled run that
//   waits for the GPU around every pass) and the allocations of a steady frame.
// - IdleCpu/0, /1: the share of one core this process uses with the editor open and idle, with
//   a still picture (0) or with the delta field moving it (1, frames at the timer's rate), then
//   with the editor closed, and the frames rendered meanwhile.
// - StandaloneCpu: the share of one core the standalone program uses, idle, with its editor open.

#include "AllocationCounter.h"
#include "KorvoEditorBench.h"
#include "KorvoBareXServer.h"
#include "KorvoTestGL.h"
#include "KorvoTestProduct.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace juce::gl;

namespace
{
/** Three raster panels of 512 buckets a frame, like a three-panel spectrum. */
struct ThreePanels : LoudnessAudioProcessorEditor::Renderer
{
    explicit ThreePanels (LoudnessAudioProcessorEditor& e) : editor (e), texels (512 * 4)
    {
        for (size_t i = 0; i < 512; ++i)
        {
            texels[i * 4 + 1] = 0.5f + 0.4f * std::sin ((float) i * 0.05f);
            texels[i * 4 + 2] = -1.0f;
            texels[i * 4 + 3] = 1.0f;
        }
        editor.addRenderer (this);
    }
    ~ThreePanels() override { editor.removeRenderer (this); }

    void drawRasterFX (uint32_t, uint32_t) override
    {
        const auto w = (float) editor.getFrame()->getBufferWidth(), h = (float) editor.getFrame()->getBufferHeight();
        for (int panel = 0; panel < 3; ++panel)
        {
            LoudnessRasterPanelRecord record;
            record.overscanRect = record.innerRect = { w * (float) panel / 3.0f, 0.0f, w / 3.0f, h };
            record.colour = juce::Colours::orange;
            record.bucketCount = 512.0f;
            record.texels = texels.data();
            editor.drawRasterPanel (record);
        }
    }

    LoudnessAudioProcessorEditor& editor;
    std::vector<float> texels;
};

struct OpenEditor
{
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;

    OpenEditor (int width, int height) : editor (korvoOpenEditorOnDesktop (processor, width, height)) {}

    LoudnessOpenGLFrame& frame() { return *editor->getFrame(); }
};
} // namespace

//==============================================================================
static void EditorFrame (benchmark::State& state)
{
    const auto width = (int) state.range (0), height = width * 9 / 16;
    OpenEditor open (width, height);
    std::unique_ptr<ThreePanels> panels;
    if (state.range (1) != 0)
        panels = std::make_unique<ThreePanels> (*open.editor);

    auto& frame = open.frame();
    int64_t allocations = 0;

    for (auto _ : state)
    {
        const auto timed = korvoRenderTimedFrame (frame);
        allocations = timed.allocations;
        state.SetIterationTime (timed.milliseconds / 1000.0);
    }

    // A profiled frame: the GPU is waited for around every pass.
    korvoRecordPassTimes (state, frame);
    state.counters["allocations_per_frame"] = (double) allocations;
    state.counters["buffer_width"] = frame.getBufferWidth();
}
BENCHMARK (EditorFrame)->Args ({ 1024, 0 })->Args ({ 1024, 3 })->Args ({ 2048, 0 })->Args ({ 2048, 3 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);

static void ClearOnlyFrame (benchmark::State& state)
{
    const auto width = (int) state.range (0), height = width * 9 / 16;
    KorvoTestGLWindow gl (width, height);
    double milliseconds = 0.0;
    for (auto _ : state)
    {
        gl.run ([&]
        {
            const auto start = std::chrono::steady_clock::now();
            glViewport (0, 0, width, height);
            glClearColor (0.1f, 0.1f, 0.1f, 1.0f);
            glClear (GL_COLOR_BUFFER_BIT);
            glFinish();
            milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime (milliseconds / 1000.0);
    }
}
BENCHMARK (ClearOnlyFrame)->Arg (1024)->Arg (2048)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);

//==============================================================================
static void IdleCpu (benchmark::State& state)
{
    constexpr int seconds = 5;
    const auto animated = state.range (0) != 0;
    for (auto _ : state)
    {
        auto open = std::make_unique<OpenEditor> (1024, 576);
        // The delta field moves the picture: frames come at the timer's rate.
        open->processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, animated, 0);
        korvoWaitFor ([] { return false; }, 1000);   // the frames of the opening settle
        const auto framesBefore = open->frame().getStatistics().frames;
        auto cpu = korvoProcessCpuMs() / 1000.0;
        korvoWaitFor ([] { return false; }, seconds * 1000);
        const auto openShare = (korvoProcessCpuMs() / 1000.0 - cpu) / seconds;
        const auto frames = open->frame().getStatistics().frames - framesBefore;

        open->editor.reset();
        korvoWaitFor ([] { return false; }, 500);
        cpu = korvoProcessCpuMs() / 1000.0;
        korvoWaitFor ([] { return false; }, seconds * 1000);
        const auto closedShare = (korvoProcessCpuMs() / 1000.0 - cpu) / seconds;

        state.counters["cores_editor_open"] = openShare;
        state.counters["frames_per_second_open"] = (double) frames / seconds;
        state.counters["cores_editor_closed"] = closedShare;
    }
}
BENCHMARK (IdleCpu)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);

#ifdef KORVO_STANDALONE_PROGRAM
static void StandaloneCpu (benchmark::State& state)
{
    constexpr int seconds = 5;
    for (auto _ : state)
    {
        const auto home = juce::File::createTempFile ("korvo-bench-home");
        home.createDirectory();
        juce::ChildProcess program;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        if (! program.start (juce::StringArray { KORVO_STANDALONE_PROGRAM }, 0))
        {
            state.SkipWithError ("the standalone program did not start");
            break;
        }

        // The child's CPU time from /proc; the program's own pid is the newest child of ours.
        const auto childCpuSeconds = []
        {
            double total = 0.0;
            for (const auto& stat : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            {
                const auto statFile = stat.getChildFile ("stat");
                const auto text = statFile.loadFileAsString();
                if (! text.contains ("(Korvo Tessaly)"))
                    continue;
                const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false), " ", "");
                // After the name: state, ppid, ..., utime is field 14 and stime 15 of the whole line.
                if (fields.size() > 13 && fields[2].getIntValue() == (int) getpid())
                    total += (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
            }
            return total;
        };

        std::this_thread::sleep_for (std::chrono::seconds (4));
        const auto before = childCpuSeconds();
        std::this_thread::sleep_for (std::chrono::seconds (seconds));
        state.counters["cores_standalone_idle"] = (childCpuSeconds() - before) / seconds;
        program.kill();
        home.deleteRecursively();
    }
}
BENCHMARK (StandaloneCpu)->Iterations (1)->Unit (benchmark::kSecond);
#endif

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
