#include "KorvoBareXServer.h"
#include "KorvoTestHome.h"
#include "KorvoTestTime.h"
#include "KorvoThreads.h"
#include "TessalyVst3HostAssertions.h"
#include "TessalyVst3HostMemory.h"
#include "TessalyVst3Loading.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 1024;

/** Lets whatever the plug-in posts reach the host side. */
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

/** Prepares the instance and lets what it reports on activation reach the host side. */
void prepareAndSettle (juce::AudioPluginInstance& plugin, int blockSize)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    settle();
}

/** Every test fails when the hosting side asserted meanwhile, for instance on a restart request
    that reached it off its UI thread. */
struct TessalyVst3 : testing::Test
{
    void TearDown() override
    {
        settle();
        const auto assertions = takeHostAssertions();
        EXPECT_TRUE (assertions.isEmpty()) << assertions.joinIntoString ("\n");
    }
};

/** The processor's own state inside a hosted instance's state. JUCE's host wraps the plug-in's
    component state (base 64, in "IComponent"), which starts with the processor's blob and ends
    with the wrapper's private data. */
struct HostedState
{
    explicit HostedState (const juce::MemoryBlock& hostState)
        : outer (juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (outer != nullptr && outer->getChildByName ("IComponent") != nullptr)
            component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
        if (component.getSize() > 8)
            processor = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    /** The host state again, with the processor's XML as it is now. */
    juce::MemoryBlock toHostState() const
    {
        const auto processorBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (addBytes (component.getData(), 4)) + 1;
        juce::MemoryBlock newComponent;
        juce::AudioProcessor::copyXmlToBinary (*processor, newComponent);
        newComponent.append (addBytes (component.getData(), processorBytes), component.getSize() - processorBytes);

        auto* element = outer->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (newComponent.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*outer, result);
        return result;
    }

    static const void* addBytes (const void* data, size_t bytes) { return static_cast<const char*> (data) + bytes; }

    std::unique_ptr<juce::XmlElement> outer;
    juce::MemoryBlock component;
    std::unique_ptr<juce::XmlElement> processor;
};

template <typename T>
T testSignal (int64_t n, int channel)
{
    return (T) (0.5 * std::sin (0.01 * (double) n * (channel + 1)) + 0.25 * std::sin (0.37 * (double) n));
}

/** Streams blocks of the given sizes through a fresh instance and checks that the output is
    the input delayed by the reported latency, on every channel. */
template <typename T>
void streamAndCompare (juce::AudioPluginInstance& plugin, std::initializer_list<int> blockSizes, bool bypassed)
{
    if (auto* bypass = plugin.getBypassParameter())
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    plugin.setProcessingPrecision (std::is_same_v<T, double> ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);
    prepareAndSettle (plugin, maxBlockSize);
    const auto latency = plugin.getLatencySamples();
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const auto outputs = plugin.getMainBusNumOutputChannels();

    juce::MidiBuffer midi;
    int64_t position = 0;
    for (int round = 0; round < 8; ++round)
        for (const auto blockSize : blockSizes)
        {
            juce::AudioBuffer<T> buffer (channels, blockSize);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, testSignal<T> (position + i, ch));

            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < outputs; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto n = position + i - latency;
                    const auto expected = n < 0 ? T (0) : testSignal<T> (n, ch);
                    ASSERT_NEAR ((double) buffer.getSample (ch, i), (double) expected, 1.0e-6)
                        << "block " << blockSize << " channel " << ch << " sample " << position + i;
                }
            position += blockSize;
        }

    plugin.releaseResources();
}
} // namespace

TEST_F (TessalyVst3, BundleLoadsWithItsBusesAndParameters)
{
    auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().name, "Korvo Tessaly");
    EXPECT_EQ (plugin->getPluginDescription().version, "6.0.3");
    EXPECT_EQ (plugin->getPluginDescription().category, "Fx|EQ|Mastering");

    ASSERT_GE (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // 79 parameters of ours, in host order; the wrapper adds its bypass and, with several
    // programs, its program list.
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 80);
    const struct { int hostIndex; const char* name; } expected[] = {
        { 0, "Blocksize Units" }, { 15, "History time (samples)" }, { 50, "Input gain V1" },
        { 51, "Input gain" }, { 73, "Sidechain" }, { 78, "Range Per Panel" } };
    for (const auto& e : expected)
        EXPECT_EQ (parameters[e.hostIndex]->getName (1024), e.name) << "host index " << e.hostIndex;
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (parameters[79], plugin->getBypassParameter());
    for (int i = 80; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getName (100), "Program") << "host index " << i;

    // Int parameters show plain numbers to the host.
    auto* windowType = hostedParameterNamed (*plugin, "FFT Window Type");
    ASSERT_NE (windowType, nullptr);
    EXPECT_EQ (windowType->getText (windowType->getValue(), 64), "1");
    EXPECT_EQ (windowType->getText (1.0f, 64), "4");
}

TEST_F (TessalyVst3, SidechainBusIsOffered)
{
    auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
}

TEST_F (TessalyVst3, FloatAndDoubleBlocksPassDelayedByTheReportedLatency)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        auto forFloat = loadTessalyVst3 (sampleRate, maxBlockSize);
        auto forDouble = loadTessalyVst3 (sampleRate, maxBlockSize);
        ASSERT_NE (forFloat, nullptr);
        ASSERT_NE (forDouble, nullptr);
        ASSERT_TRUE (forDouble->supportsDoublePrecisionProcessing());
        streamAndCompare<float> (*forFloat, { 1, 64, 512, 1024, 100 }, bypassed);
        streamAndCompare<double> (*forDouble, { 1024, 7, 256, 1 }, bypassed);
    }
}

TEST_F (TessalyVst3, LatencyIsReportedAfterPrepare)
{
    auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    prepareAndSettle (*plugin, 512);
    // The default analysis block of 2048 samples sets the latency; it is bounded by a second.
    EXPECT_GT (plugin->getLatencySamples(), 0);
    EXPECT_LE (plugin->getLatencySamples(), (int) sampleRate);
    plugin->releaseResources();
}

// Hosts keep a plug-in's code loaded once its instances are gone, often until they exit (Ardour
// does): nothing the plug-in started may still run through the host's own teardown.
TEST_F (TessalyVst3, NoThreadOfThePlugInOutlivesItsLastInstance)
{
    // The hosting side's timer thread starts with its first timer, once the message loop runs, and
    // stays: it is there before the count.
    struct HostTimer : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer (1000);
    settle();
    const auto before = korvoThreadIds();
    {
        auto first = loadTessalyVst3 (sampleRate, maxBlockSize);
        auto second = loadTessalyVst3 (sampleRate, maxBlockSize);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        for (auto* plugin : { first.get(), second.get() })
        {
            prepareAndSettle (*plugin, maxBlockSize);
            juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), maxBlockSize);
            juce::MidiBuffer midi;
            for (int block = 0; block < 8; ++block)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < maxBlockSize; ++i)
                        buffer.setSample (ch, i, testSignal<float> (block * maxBlockSize + i, ch));
                plugin->processBlock (buffer, midi);
            }
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            plugin->releaseResources();
        }
    }
    settle();
    EXPECT_TRUE (korvoWaitFor ([&] { return korvoThreadsBeyond (before).empty(); }, 5000))
        << "left running: " << korvoThreadsBeyond (before);
}

TEST_F (TessalyVst3, StateRoundTripsIntoASecondInstance)
{
    auto first = loadTessalyVst3 (sampleRate, maxBlockSize);
    auto second = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const struct { const char* name; float normalised; } changes[] = {
        { "Kaiser beta", 0.75f }, { "FFT Window Size", 1.0f / 9.0f }, { "Milk Mode", 1.0f } };
    for (const auto& c : changes)
    {
        auto* parameter = hostedParameterNamed (*first, c.name);
        ASSERT_NE (parameter, nullptr) << c.name;
        parameter->setValueNotifyingHost (c.normalised);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& c : changes)
        EXPECT_NEAR (hostedParameterNamed (*second, c.name)->getValue(), c.normalised, 1.0e-4) << c.name;
    for (int i = 0; i < 79; ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-4)
            << second->getParameters()[i]->getName (100);
    settle();
}

TEST_F (TessalyVst3, HostProgramChangeAppliesThePresetAndComesBackWithTheState)
{
    auto first = loadTessalyVst3 (sampleRate, maxBlockSize);
    auto second = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (first->getNumPrograms(), 13);
    EXPECT_EQ (first->getProgramName (0), "Full Reset");
    EXPECT_EQ (first->getProgramName (2), "Live Monitoring - Deep Range");

    first->setCurrentProgram (2);
    settle();

    // The plug-in holds the preset's range and its theme's source red: JUCE's host learns of
    // changes made by the plug-in itself only through processing, so they are read back from
    // the plug-in's state.
    juce::MemoryBlock state;
    first->getStateInformation (state);
    const HostedState hosted (state);
    ASSERT_NE (hosted.processor, nullptr);
    EXPECT_DOUBLE_EQ (hosted.processor->getDoubleAttribute ("loudnessMin"), -120.0);
    EXPECT_DOUBLE_EQ (hosted.processor->getDoubleAttribute ("sourceR"), 130.0);
    EXPECT_EQ (hosted.processor->getStringAttribute ("presetMatchHint"), "Live Monitoring - Deep Range");
    EXPECT_EQ (hosted.processor->getIntAttribute ("currentProgram", -1), 2);

    // A second instance restored from that state shows the program and the values to its host.
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle();
    EXPECT_EQ (second->getCurrentProgram(), 2);
    EXPECT_NEAR (hostedParameterNamed (*second, "Visualizer loudness range min")->getValue(), 0.2f, 1.0e-4f);   // -120 of -160 .. 40
    EXPECT_NEAR (hostedParameterNamed (*second, "Source Red color")->getValue(), 130.0f / 255.0f, 1.0e-4f);
}

TEST_F (TessalyVst3, SnapshotsOfAStateRestoredBeforePrepareAreSavedBack)
{
    auto first = loadTessalyVst3 (sampleRate, maxBlockSize);
    auto second = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A state holding one stored spectrum, as a prepared instance saves it.
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    HostedState state (hostState);
    ASSERT_NE (state.processor, nullptr);
    const float spectrum[] = { 0.5f, 0.25f, 2.0f };
    auto* snapshots = state.processor->createNewChildElement ("Snapshots");
    snapshots->setAttribute ("channelCount", 2);
    auto* source = snapshots->createNewChildElement ("Source");
    source->setAttribute ("binCount", 3);
    source->setAttribute ("base64:channel_1_spectrum", juce::MemoryBlock (spectrum, sizeof (spectrum)).toBase64Encoding());
    source->setAttribute ("channel_1_accum", 4.0);
    const auto withSnapshot = state.toHostState();

    // Many hosts restore before they prepare, and save again before preparing.
    second->setStateInformation (withSnapshot.getData(), (int) withSnapshot.getSize());
    juce::MemoryBlock saved;
    second->getStateInformation (saved);
    const HostedState savedState (saved);
    ASSERT_NE (savedState.processor, nullptr);
    const auto* savedSnapshots = savedState.processor->getChildByName ("Snapshots");
    ASSERT_NE (savedSnapshots, nullptr);
    EXPECT_TRUE (savedSnapshots->isEquivalentTo (snapshots, false));
    settle();
}

namespace
{
/** Releases a VST3 interface when it goes out of scope. */
template <typename Interface>
struct Owned
{
    ~Owned() { if (object != nullptr) object->release(); }
    Interface* object = nullptr;
    void** out() { return reinterpret_cast<void**> (&object); }
};

struct ComponentOf : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Steinberg::Vst::IComponent* component = nullptr;
};
} // namespace

TEST_F (TessalyVst3, EditControllerReportsNoGainReduction)
{
    auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    ComponentOf visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    // JUCE's host keeps its edit controller to itself: make a second one from the module's
    // factory and connect it to the hosted component, as a host connects its own.
    const auto bundle = juce::File (KORVO_TESSALY_VST3_BUNDLE);
    juce::DynamicLibrary module (bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so").getFullPathName());
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    Owned<Steinberg::IPluginFactory> factory { getFactory() };
    ASSERT_NE (factory.object, nullptr);

    Steinberg::TUID controllerClass {};
    ASSERT_EQ (visitor.component->getControllerClassId (controllerClass), Steinberg::kResultOk);
    Owned<Steinberg::Vst::IEditController> controller;
    ASSERT_EQ (factory.object->createInstance (controllerClass, Steinberg::Vst::IEditController_iid, controller.out()), Steinberg::kResultOk);
    ASSERT_EQ (controller.object->initialize (nullptr), Steinberg::kResultOk);

    Owned<Steinberg::Vst::IConnectionPoint> controllerPoint, componentPoint;
    ASSERT_EQ (controller.object->queryInterface (Steinberg::Vst::IConnectionPoint_iid, controllerPoint.out()), Steinberg::kResultOk);
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, componentPoint.out()), Steinberg::kResultOk);
    ASSERT_EQ (controllerPoint.object->connect (componentPoint.object), Steinberg::kResultOk);

    // This product registers no meter parameter: the reading is 0 dB, never a positive one.
    {
        Owned<Presonus::IGainReductionInfo> info;
        ASSERT_EQ (controller.object->queryInterface (Presonus::IGainReductionInfo_iid, info.out()), Steinberg::kResultOk);
        ASSERT_NE (info.object, nullptr);
        EXPECT_EQ (info.object->getGainReductionValueInDb(), 0.0);
    }

    controllerPoint.object->disconnect (componentPoint.object);
    controller.object->terminate();
}

namespace
{
/** The transport a host gives while it plays (or renders) from the start; the processing
    thread moves it on. */
struct PlayingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position.load());
        return info;
    }

    std::atomic<int64_t> position { 0 };
};

/** A tone that moves every 4096 samples, so that the history's sum tells which blocks it holds. */
float glidingTone (int64_t n, int channel)
{
    const auto hz = 300.0 + 97.0 * (double) ((n / 4096) % 40);
    return (channel == 0 ? 0.5f : 0.25f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / sampleRate);
}

/** One hosted instance with its editor open on the screen, fed seconds of the gliding tone by a
    thread of its own: in real time, or as fast as it goes with the host saying it renders offline. */
struct Render
{
    Render (std::unique_ptr<juce::AudioPluginInstance> instance, bool offline)
        : plugin (std::move (instance))
    {
        plugin->setNonRealtime (offline);
        plugin->setPlayHead (&transport);
        prepareAndSettle (*plugin, blockSize);
        editor.reset (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        // Let the plug-in's view attach and its frames start.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    }

    ~Render()
    {
        if (thread.joinable())
            thread.join();
        editor.reset();
        plugin->releaseResources();
    }

    void start (double seconds, bool realTime)
    {
        thread = std::thread ([this, seconds, realTime]
        {
            const auto blocks = (int) (seconds * sampleRate / blockSize);
            const auto began = std::chrono::steady_clock::now();
            // Every bus's channels, the sidechain's silent.
            juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                const auto position = (int64_t) b * blockSize;
                transport.position = position;
                buffer.clear();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, glidingTone (position + i, ch));
                plugin->processBlock (buffer, midi);

                if (realTime)
                    std::this_thread::sleep_until (began + std::chrono::duration<double> ((b + 1) * blockSize / sampleRate));
            }
            done = true;
        });
    }

    /** Arms the Source snapshot, which the next frame fills with the history's running sum. */
    void takeSnapshot()
    {
        auto* snapshot = hostedParameterNamed (*plugin, "Enable Source Snapshot");
        ASSERT_NE (snapshot, nullptr);
        snapshot->setValueNotifyingHost (1.0f);
        // Parameter changes reach a VST3 plug-in with the next process call: one of no samples.
        juce::AudioBuffer<float> none (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 0);
        juce::MidiBuffer midi;
        plugin->processBlock (none, midi);
    }

    /** Channel c's average spectrum of the Source row, read from the snapshot in the state. */
    std::vector<float> sourceAverage (int channel)
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const HostedState state (hostState);
        const auto* snapshots = state.processor != nullptr ? state.processor->getChildByName ("Snapshots") : nullptr;
        const auto* source = snapshots != nullptr ? snapshots->getChildByName ("Source") : nullptr;
        if (source == nullptr)
            return {};

        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (source->getStringAttribute ("base64:channel_" + juce::String (channel) + "_spectrum"));
        const auto accum = (float) source->getDoubleAttribute ("channel_" + juce::String (channel) + "_accum", 1.0);
        std::vector<float> average (bytes.getSize() / sizeof (float));
        std::memcpy (average.data(), bytes.getData(), average.size() * sizeof (float));
        for (auto& v : average)
            v /= accum;
        return average;
    }

    static constexpr int blockSize = 512;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    PlayingTransport transport;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::thread thread;
    std::atomic<bool> done { false };
};

bool hasDisplay() { return std::getenv ("DISPLAY") != nullptr; }

/** A host's window around a plug-in's editor: the editor opens as the window shows, and
    closes (is deleted) with it. */
struct HostedEditorWindow
{
    explicit HostedEditorWindow (juce::AudioPluginInstance& plugin)
        : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;   // goes before the window
};

/** Calls the bundle's own process function as a host's audio thread does, with every buffer
    made beforehand: what a call allocates is the plug-in's alone, not JUCE's hosting side's. */
struct DirectProcessCalls
{
    DirectProcessCalls (juce::AudioPluginInstance& plugin, int blockSize)
    {
        ComponentOf visitor;
        plugin.getExtensions (visitor);
        if (visitor.component == nullptr
            || visitor.component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, processor.out()) != Steinberg::kResultOk)
            return;

        for (const auto isInput : { true, false })
        {
            auto& buses = isInput ? inputBuses : outputBuses;
            auto& pointers = isInput ? inputPointers : outputPointers;
            for (int bus = 0; bus < plugin.getBusCount (isInput); ++bus)
            {
                const auto channels = plugin.getChannelCountOfBus (isInput, bus);
                for (int ch = 0; ch < channels; ++ch)
                    pointers.push_back (storage.emplace_back ((size_t) blockSize).data());
                buses.push_back ({});
                buses.back().numChannels = channels;
            }
            // Pointers into the finished arrays only.
            size_t next = 0;
            for (auto& bus : buses)
            {
                bus.channelBuffers32 = pointers.data() + next;
                next += (size_t) bus.numChannels;
            }
        }

        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = (Steinberg::int32) inputBuses.size();
        data.inputs = inputBuses.data();
        data.numOutputs = (Steinberg::int32) outputBuses.size();
        data.outputs = outputBuses.data();
    }

    bool isValid() const { return processor.object != nullptr && ! inputBuses.empty() && ! outputBuses.empty(); }

    /** Fills the inputs with the test signal from the given sample on; allocates nothing. */
    void fillInputs (int64_t position)
    {
        for (size_t ch = 0; ch < inputPointers.size(); ++ch)
            for (int i = 0; i < data.numSamples; ++i)
                inputPointers[ch][i] = testSignal<float> (position + i, (int) ch);
    }

    Steinberg::tresult process() { return processor.object->process (data); }

    /** The parameter changes every later call hands over (null: none). */
    void setParameterChanges (Steinberg::Vst::IParameterChanges* changes) { data.inputParameterChanges = changes; }

    Owned<Steinberg::Vst::IAudioProcessor> processor;
    std::deque<std::vector<float>> storage;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses, outputBuses;
    Steinberg::Vst::ProcessData data;
};
} // namespace

namespace
{
/** What a host automating one parameter hands each process call: one queue of one point, at
    the block's start, whose value moves on with every call. Made beforehand, so that handing it
    over allocates nothing on the host's side. */
struct OneParameterChange final : Steinberg::Vst::IParameterChanges, Steinberg::Vst::IParamValueQueue
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override { return index == 0 ? this : nullptr; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override { return nullptr; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& point) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;
        offset = 0;
        point = value;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override { return Steinberg::kResultFalse; }

    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue value = 0.0;
};
} // namespace

// A host bouncing a project renders as fast as it can: the history afterwards holds the spectra
// of the audio rendered, the same as after playing it in real time, and the display shows them.
TEST_F (TessalyVst3, AnOfflineRenderLeavesTheHistoryOfARealTimeRun)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display for the editors";

    auto fastInstance = loadTessalyVst3 (sampleRate, maxBlockSize);
    auto liveInstance = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (fastInstance, nullptr);
    ASSERT_NE (liveInstance, nullptr);
    Render fast (std::move (fastInstance), true), live (std::move (liveInstance), false);
    ASSERT_NE (fast.editor, nullptr);
    ASSERT_NE (live.editor, nullptr);

    // Both at once: the render takes a moment, the real-time run its minute. Each history is
    // taken a second after its last block (the display's delay), as a user would look at it;
    // the snapshot is there once a frame has run after it was asked for, which under a
    // sanitizer or a loaded machine's software renderer can take seconds.
    constexpr double seconds = 60.0;
    const auto pumpFor = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto snapshotTaken = [] (Render& r) { return korvoWaitFor ([&r] { return ! r.sourceAverage (0).empty(); }, 30000); };
    const auto began = juce::Time::getMillisecondCounterHiRes();
    fast.start (seconds, false);
    live.start (seconds, true);

    while (! fast.done)
        pumpFor (10);
    std::cout << "60 s rendered in " << juce::String (juce::Time::getMillisecondCounterHiRes() - began, 0) << " ms" << std::endl;
    pumpFor (1000);
    fast.takeSnapshot();
    ASSERT_TRUE (snapshotTaken (fast)) << "no snapshot of the offline render";

    while (! live.done)
        pumpFor (50);
    pumpFor (1000);
    live.takeSnapshot();
    ASSERT_TRUE (snapshotTaken (live)) << "no snapshot of the real-time run";

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (testing::Message() << "channel " << channel);
        const auto rendered = fast.sourceAverage (channel);
        const auto played = live.sourceAverage (channel);
        ASSERT_FALSE (played.empty()) << "no snapshot of the real-time run";
        ASSERT_EQ (rendered.size(), played.size());

        const auto peak = *std::max_element (played.begin(), played.end());
        EXPECT_GT (peak, 0.01f) << "the snapshot holds no spectrum";
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_NEAR (rendered[i], played[i], 1.0e-5f * peak) << "bin " << i;
    }
}


TEST_F (TessalyVst3, EditorsClosedRightAfterOpeningLoseNoMemory)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Hosts and users close editors at once; some of these close while the editor's OpenGL
    // context is still being made, some after its first frames.
    const auto openAndClose = [] (int cycles)
    {
        auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
        ASSERT_NE (plugin, nullptr);
        prepareAndSettle (*plugin, 512);
        const int openTimesMs[] = { 0, 20, 60, 150 };
        for (int i = 0; i < cycles; ++i)
        {
            const HostedEditorWindow hosted (*plugin);
            ASSERT_NE (hosted.editor, nullptr);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (openTimesMs[i % 4]);
        }
        plugin->releaseResources();
    };

    // One round first: what a process keeps once anything is loaded (the display connection, the
    // GL driver, fonts, measured FFT plans) is not lost memory.
    openAndClose (1);
    settle();
    const auto before = processHeapBytes();
    openAndClose (30);
    settle();
    const auto grownBy = (int64_t) processHeapBytes() - (int64_t) before;
    EXPECT_LT (grownBy, 1 << 20) << "the heap grew by " << grownBy << " bytes over 30 editors";
}

TEST_F (TessalyVst3, ProcessCallsAllocateNothingWithTheEditorClosedOrOpen)
{
    auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    constexpr int blockSize = 512;
    prepareAndSettle (*plugin, blockSize);
    DirectProcessCalls calls (*plugin, blockSize);
    ASSERT_TRUE (calls.isValid());
    // The main input and the sidechain both reach the plug-in.
    ASSERT_EQ (calls.inputBuses.size(), 2u);
    int64_t position = 0;

    // 1,000 calls on an audio thread of the host's, while the message thread runs on. Before each
    // call, outside the counted part, the inputs are filled and the host's changes set.
    const auto allocationsOverAThousandCalls = [&] (OneParameterChange* change = nullptr)
    {
        std::atomic<int64_t> allocations { -1 };
        std::thread audio ([&]
        {
            // The thread's first calls, uncounted: the loader gives a new thread its block of
            // the plug-in module's thread-local storage when the module first uses it there,
            // once in the thread's life (the wrapper does as it takes a changed value).
            for (const auto value : { 0.25, 0.75 })
            {
                calls.fillInputs (position);
                if (change != nullptr)
                    change->value = value;
                if (calls.process() != Steinberg::kResultTrue)
                    ADD_FAILURE() << "first calls failed";
                position += blockSize;
            }

            int64_t counted = 0;
            for (int call = 0; call < 1000; ++call, position += blockSize)
            {
                calls.fillInputs (position);
                if (change != nullptr)
                    change->value = call % 2 == 0 ? 0.25 : 0.75;
                const ScopedThreadAllocationCounter counter;
                if (calls.process() != Steinberg::kResultTrue)
                    ADD_FAILURE() << "call " << call << " failed";
                counted += counter.getCount();
            }
            allocations = counted;
        });
        while (allocations.load() < 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        audio.join();
        return allocations.load();
    };

    EXPECT_EQ (allocationsOverAThousandCalls(), 0) << "editor closed";
    if (hasDisplay())
    {
        const HostedEditorWindow hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        settle();
        EXPECT_EQ (allocationsOverAThousandCalls(), 0) << "editor open";

        // Host automation: one parameter changes with every call while the editor shows it.
        // A parameter that rebuilds the history, one of the display, one of the audio path.
        for (const auto* name : { "FFT Window Size", "Shader param 1", "Input gain" })
        {
            SCOPED_TRACE (name);
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (hostedParameterNamed (*plugin, name));
            ASSERT_NE (parameter, nullptr);
            OneParameterChange change;
            change.id = (Steinberg::Vst::ParamID) parameter->getParameterID().getLargeIntValue();
            calls.setParameterChanges (&change);
            const auto counted = allocationsOverAThousandCalls (&change);
            calls.setParameterChanges (nullptr);
            EXPECT_EQ (counted, 0) << "editor open, " << name << " changing with every call";
            settle();
        }
    }
    EXPECT_EQ (allocationsOverAThousandCalls(), 0) << "editor closed again";
    plugin->releaseResources();
}

namespace
{
/** Every signal's handler and flags in this process, as the host set them. */
std::vector<std::pair<void*, int>> signalActions()
{
    std::vector<std::pair<void*, int>> actions;
    for (int signal = 1; signal < SIGRTMIN; ++signal)
    {
        struct sigaction action {};
        ::sigaction (signal, nullptr, &action);
        actions.emplace_back (reinterpret_cast<void*> (action.sa_sigaction), action.sa_flags);
    }
    return actions;
}

/** The names of the signals whose action differs. */
std::string changedSignals (const std::vector<std::pair<void*, int>>& before, const std::vector<std::pair<void*, int>>& after)
{
    std::string names;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            names += std::string (names.empty() ? "" : ", ") + ::strsignal ((int) i + 1);
    return names;
}
} // namespace

// The host's signal handlers are the host's (its crash reporter, its Ctrl-C): an instance that
// writes its caches beside the settings (the names of the user's many presets, the measured FFT
// plans) leaves every signal's action as the host set it.
TEST_F (TessalyVst3, AnInstanceWritingItsCachesLeavesTheHostsSignalHandlersAlone)
{
    const KorvoTestHome home;
    const auto settingsFolder = home.getFolder().getChildFile (".config/Korvo Tessaly");
    ASSERT_TRUE (settingsFolder.createDirectory());

    // A user's presets, more than a start reads in the background: the start keeps their names.
    juce::Array<juce::var> presets;
    for (int i = 1; i <= 60; ++i)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", "User " + juce::String (i));
        entry->setProperty ("user", true);
        entry->setProperty ("parametersFloat", juce::var (new juce::DynamicObject()));
        entry->setProperty ("description", juce::String::repeatedString ("a", 12000));
        presets.add (juce::var (entry));
    }
    auto* list = new juce::DynamicObject();
    list->setProperty ("presets", presets);
    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "presets");
    value->setAttribute ("val", juce::JSON::toString (juce::var (list), true));
    ASSERT_TRUE (properties.writeTo (settingsFolder.getChildFile ("Korvo Tessaly.global.settings")));

    const auto before = signalActions();
    {
        auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
        ASSERT_NE (plugin, nullptr);
        prepareAndSettle (*plugin, maxBlockSize);
        const auto names = settingsFolder.getChildFile ("preset-names.json");
        EXPECT_TRUE (korvoWaitFor ([&] { return names.existsAsFile(); }, 30000)) << "the instance kept no preset names";
        plugin->releaseResources();
    }
    settle();
    EXPECT_EQ (changedSignals (before, signalActions()), "");
}

// Hosts and other plug-ins plan their own transforms with the system's FFTW, whose planner and
// wisdom belong to the whole process: an instance that measures its transforms and keeps them in
// its settings folder leaves the host's FFTW as it found it.
TEST_F (TessalyVst3, AnInstanceMeasuringItsTransformsLeavesTheHostsFftwAlone)
{
    auto* fftw = ::dlopen ("libfftw3f.so.3", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE (fftw, nullptr) << ::dlerror();
    using PlanReal = void* (*) (int, float*, void*, unsigned);
    const auto planReal = reinterpret_cast<PlanReal> (::dlsym (fftw, "fftwf_plan_dft_r2c_1d"));
    const auto destroyPlan = reinterpret_cast<void (*) (void*)> (::dlsym (fftw, "fftwf_destroy_plan"));
    const auto exportWisdom = reinterpret_cast<char* (*)()> (::dlsym (fftw, "fftwf_export_wisdom_to_string"));
    ASSERT_TRUE (planReal != nullptr && destroyPlan != nullptr && exportWisdom != nullptr);

    const auto hostWisdom = [&]
    {
        auto* text = exportWisdom();
        const std::string wisdom (text != nullptr ? text : "");
        std::free (text);
        return wisdom;
    };

    // The host's own measured plan (FFTW_MEASURE is 0).
    std::vector<float> in (64), out (66);
    destroyPlan (planReal (64, in.data(), out.data(), 0));
    const auto before = hostWisdom();
    ASSERT_NE (before.find ("fftwf_wisdom"), std::string::npos) << before;

    const KorvoTestHome home;
    const auto plans = home.getFolder().getChildFile (".config/Korvo Tessaly/fft-plans.txt");
    {
        auto plugin = loadTessalyVst3 (sampleRate, maxBlockSize);
        ASSERT_NE (plugin, nullptr);
        prepareAndSettle (*plugin, maxBlockSize);
        EXPECT_TRUE (korvoWaitFor ([&] { return plans.existsAsFile(); }, 60000)) << "the instance measured and kept no plan";
        plugin->releaseResources();
    }
    settle();

    EXPECT_TRUE (hostWisdom() == before) << "the host's FFTW wisdom changed";
    EXPECT_TRUE (plans.loadFileAsString().contains ("fftwf_wisdom")) << "the kept plans are not FFTW's wisdom";
}
