#include "KorvoBareXServer.h"
#include "TessalyVst3HostAssertions.h"
#include "TessalyVst3Loading.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A host bouncing a project: the built bundle renders offline again and again in one instance,
// as fast as it goes, while the host's other threads automate parameters, change programs and
// ask for the latency, the editor opens and closes between renders and the host's block size
// changes. Every render's output is the input delayed by exactly the latency the host was told.

namespace
{
constexpr double renderRate = 48000.0;

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** The transport of a host that renders from the start of the project. */
struct RenderTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position.load());
        info.setBpm (120.0);
        return info;
    }

    std::atomic<int64_t> position { 0 };
};

/** One render's settings: the host's block size, the buses it feeds and whether the editor is open. */
struct RenderCase
{
    int hostBlock;
    bool editorOpen;
    bool sidechainBus;
    bool doublePrecision;
};

/** Noise, a fresh stretch for each render (so that a stale sample of an earlier render shows). */
std::vector<std::vector<float>> noiseFor (int render, int channels, int length)
{
    std::mt19937 random ((uint32_t) (1234 + render));
    std::uniform_real_distribution<float> value (-0.9f, 0.9f);
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = value (random);
    return input;
}

/** The delay d for which output[n] == input[n - d] for every n (zeros before the input starts),
    or -1 when no delay up to maxDelay makes the output the input. */
int measuredDelay (const std::vector<float>& input, const std::vector<float>& output, int maxDelay)
{
    const auto length = (int) std::min (input.size(), output.size());
    for (int d = 0; d <= std::min (maxDelay, length - 1); ++d)
    {
        bool same = true;
        for (int n = 0; n < length && same; ++n)
            same = output[(size_t) n] == (n < d ? 0.0f : input[(size_t) (n - d)]);
        if (same)
            return d;
    }
    return -1;
}

/** Where the output first differs from the input delayed by d, and what it holds there. */
std::string firstDifference (const std::vector<float>& input, const std::vector<float>& output, int d)
{
    for (size_t n = 0; n < std::min (input.size(), output.size()); ++n)
    {
        const auto expected = (int) n < d ? 0.0f : input[n - (size_t) d];
        if (output[n] != expected)
        {
            // Which input sample, if any nearby, the output holds instead.
            std::string source = "no nearby input sample";
            for (int shift = -4096; shift <= 4096; ++shift)
            {
                const auto i = (int64_t) n - d + shift;
                if (i >= 0 && i < (int64_t) input.size() && input[(size_t) i] == output[n])
                {
                    source = "the input delayed by " + std::to_string (d - shift);
                    break;
                }
            }
            return "first difference at sample " + std::to_string (n) + ": " + std::to_string (output[n]) + " (" + source + ")";
        }
    }
    return "no difference";
}

/** What the host saw of one render. */
struct RenderOutcome
{
    std::vector<std::vector<float>> output;
    int64_t nanSamples = 0;
    std::set<int> latenciesSeen;
};

/** Between renders, as a host does it right before the first block of a bounce: release, set the
    buses and precision, prepare anew in non-real-time mode. */
void prepareForRender (juce::AudioPluginInstance& plugin, const RenderCase& c)
{
    plugin.releaseResources();
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = c.sidechainBus ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    EXPECT_TRUE (plugin.setBusesLayout (layout));
    plugin.setProcessingPrecision (c.doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (renderRate, c.hostBlock);
}

/** Renders `length` samples of the input through it on a thread of
    its own (the host's render thread) in host blocks of the case's size, some of them split short
    as hosts split cycles at automation points, the first few in real-time mode as a host's
    pre-roll runs them; meanwhile the calling (message) thread saves the plug-in's state now and
    then, as a host's autosave does. Each block
    gets a buffer of its own, poisoned with NaN once the host has taken the output back: a thread
    of the plug-in that held on to the host's buffer would show. */
template <typename T>
RenderOutcome renderOffline (juce::AudioPluginInstance& plugin, RenderTransport& transport, const RenderCase& c,
                             const std::vector<std::vector<float>>& input, int length)
{
    RenderOutcome outcome;
    const auto mainChannels = (int) input.size();
    outcome.output.assign ((size_t) mainChannels, std::vector<float> ((size_t) length, 0.0f));
    std::atomic<bool> done { false };

    std::thread render ([&]
    {
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        constexpr int realtimeBlocks = 4;

        const int splits[] = { c.hostBlock, c.hostBlock, c.hostBlock / 2 + 3, c.hostBlock, 1, c.hostBlock, c.hostBlock / 3 };
        juce::MidiBuffer midi;
        int64_t position = 0;
        for (int block = 0; position < length; ++block)
        {
            const auto size = (int) std::min<int64_t> (juce::jlimit (1, c.hostBlock, splits[block % 7]), length - position);
            outcome.latenciesSeen.insert (plugin.getLatencySamples());
            transport.position = position;
            plugin.setNonRealtime (block >= realtimeBlocks);

            juce::AudioBuffer<T> buffer (channels, size);
            buffer.clear();
            for (int ch = 0; ch < mainChannels; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (ch, i, (T) input[(size_t) ch][(size_t) (position + i)]);

            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < mainChannels; ++ch)
                for (int i = 0; i < size; ++i)
                {
                    const auto sample = buffer.getSample (ch, i);
                    if (std::isnan ((double) sample))
                        ++outcome.nanSamples;
                    outcome.output[(size_t) ch][(size_t) (position + i)] = (float) sample;
                }
            for (int ch = 0; ch < channels; ++ch)
                std::fill (buffer.getWritePointer (ch), buffer.getWritePointer (ch) + size, std::numeric_limits<T>::quiet_NaN());
            position += size;
        }
        outcome.latenciesSeen.insert (plugin.getLatencySamples());
        done = true;
    });

    while (! done)
    {
        pump (15);
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
    }
    render.join();
    return outcome;
}

/** The host's other threads during a render: one automates parameters that leave the audio as it
    is, one changes programs, as a host's automation and a control surface would. */
struct HostActivity
{
    HostActivity (juce::AudioPluginInstance& plugin, int seed)
    {
        for (const auto* name : { "FFT Window Size", "Shader param 1", "Kaiser beta", "Visualizer loudness range min" })
            if (auto* parameter = hostedParameterNamed (plugin, name))
                automated.push_back (parameter);
            else
                ADD_FAILURE() << "no parameter " << name;

        automation = std::thread ([this, seed]
        {
            std::mt19937 random ((uint32_t) seed);
            std::uniform_real_distribution<float> value (0.0f, 1.0f);
            for (int step = 0; ! stop; ++step)
            {
                auto* parameter = automated[(size_t) step % automated.size()];
                // Transform sizes up to 2048, so that the rebuilds they ask for stay short.
                const auto v = parameter == automated.front() ? 0.4f * value (random) : value (random);
                parameter->setValueNotifyingHost (v);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        programs = std::thread ([this, &plugin, seed]
        {
            const auto count = plugin.getNumPrograms();
            for (int step = 0; ! stop && count > 1; ++step)
            {
                plugin.setCurrentProgram (1 + (seed + step) % (count - 1));
                std::this_thread::sleep_for (std::chrono::milliseconds (40));
            }
        });
    }

    ~HostActivity()
    {
        stop = true;
        automation.join();
        programs.join();
    }

    std::vector<juce::AudioProcessorParameter*> automated;
    std::atomic<bool> stop { false };
    std::thread automation, programs;
};

/** A host's window around the plug-in's editor, open for one render. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST (TessalyVst3Render, RepeatedOfflineRendersAreTheInputDelayedByTheReportedLatency)
{
    const auto withEditor = prepareBareXServer();
    auto plugin = loadTessalyVst3 (renderRate, 1024);
    ASSERT_NE (plugin, nullptr);
    RenderTransport transport;
    plugin->setPlayHead (&transport);

    // Block sizes a host may use, in the order a user changes them between bounces; a short
    // block, an odd one and one larger than the analysis block among them.
    const RenderCase cases[] = {
        { 1024, false, true, false }, { 1024, true, true, false }, { 512, false, false, false }, { 4096, true, true, false },
        { 333, false, true, true }, { 64, true, true, false }, { 2048, false, true, false }, { 1000, true, false, false },
        { 1024, false, true, false }, { 8192, true, true, true }, { 1024, true, true, false }, { 160, false, true, false },
    };
    constexpr int length = 4 * 48000 + 7919;   // about four seconds, no whole number of any block
    juce::MemoryBlock savedState;
    prepareForRender (*plugin, cases[0]);
    plugin->getStateInformation (savedState);

    int render = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "render " << render << ": host block " << c.hostBlock
                                         << (c.editorOpen ? ", editor open" : ", editor closed")
                                         << (c.sidechainBus ? ", sidechain bus on" : ", sidechain bus off")
                                         << (c.doublePrecision ? ", double" : ", float"));

        // The host loads its project first: it restores the state it saved right before the
        // bounce (on its message thread, as JUCE's hosting asks).
        plugin->setStateInformation (savedState.getData(), (int) savedState.getSize());

        // The bounce starts at once, with no message loop run between preparing and the first
        // block: whatever the restore left for the message thread runs during the render.
        prepareForRender (*plugin, c);
        const auto reported = plugin->getLatencySamples();
        ASSERT_GT (reported, 0);

        std::unique_ptr<OpenEditor> editor;
        if (c.editorOpen && withEditor)
        {
            editor = std::make_unique<OpenEditor> (*plugin);
            ASSERT_NE (editor->editor, nullptr);
            pump (100);
        }

        const auto input = noiseFor (render, plugin->getMainBusNumInputChannels(), length);
        RenderOutcome outcome;
        {
            const HostActivity activity (*plugin, render);
            outcome = c.doublePrecision ? renderOffline<double> (*plugin, transport, c, input, length)
                                        : renderOffline<float> (*plugin, transport, c, input, length);
        }
        editor.reset();
        plugin->getStateInformation (savedState);

        EXPECT_EQ (outcome.nanSamples, 0);
        EXPECT_EQ (outcome.latenciesSeen, std::set<int> { reported }) << "the latency changed during the render";
        for (size_t ch = 0; ch < input.size(); ++ch)
            EXPECT_EQ (measuredDelay (input[ch], outcome.output[ch], 4 * reported + 2 * c.hostBlock), reported)
                << "channel " << ch << " is not the input delayed by the reported " << reported << " samples; "
                << firstDifference (input[ch], outcome.output[ch], reported);

        if (HasFailure())
            break;
        ++render;
    }

    plugin->releaseResources();
    pump (200);
    const auto assertions = takeHostAssertions();
    EXPECT_TRUE (assertions.isEmpty()) << assertions.joinIntoString ("\n");
}
