#include "TessalyVst3HostAssertions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>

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

/** Loads the built bundle through JUCE's VST3 hosting. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KORVO_TESSALY_VST3_BUNDLE);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << KORVO_TESSALY_VST3_BUNDLE;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, maxBlockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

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
    auto plugin = loadPlugin();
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
    auto* windowType = parameterNamed (*plugin, "FFT Window Type");
    ASSERT_NE (windowType, nullptr);
    EXPECT_EQ (windowType->getText (windowType->getValue(), 64), "1");
    EXPECT_EQ (windowType->getText (1.0f, 64), "4");
}

TEST_F (TessalyVst3, SidechainBusIsOffered)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
}

TEST_F (TessalyVst3, FloatAndDoubleBlocksPassDelayedByTheReportedLatency)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        auto forFloat = loadPlugin();
        auto forDouble = loadPlugin();
        ASSERT_NE (forFloat, nullptr);
        ASSERT_NE (forDouble, nullptr);
        ASSERT_TRUE (forDouble->supportsDoublePrecisionProcessing());
        streamAndCompare<float> (*forFloat, { 1, 64, 512, 1024, 100 }, bypassed);
        streamAndCompare<double> (*forDouble, { 1024, 7, 256, 1 }, bypassed);
    }
}

TEST_F (TessalyVst3, LatencyIsReportedAfterPrepare)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    prepareAndSettle (*plugin, 512);
    // The default analysis block of 2048 samples sets the latency; it is bounded by a second.
    EXPECT_GT (plugin->getLatencySamples(), 0);
    EXPECT_LE (plugin->getLatencySamples(), (int) sampleRate);
    plugin->releaseResources();
}

TEST_F (TessalyVst3, StateRoundTripsIntoASecondInstance)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const struct { const char* name; float normalised; } changes[] = {
        { "Kaiser beta", 0.75f }, { "FFT Window Size", 1.0f / 9.0f }, { "Milk Mode", 1.0f } };
    for (const auto& c : changes)
    {
        auto* parameter = parameterNamed (*first, c.name);
        ASSERT_NE (parameter, nullptr) << c.name;
        parameter->setValueNotifyingHost (c.normalised);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& c : changes)
        EXPECT_NEAR (parameterNamed (*second, c.name)->getValue(), c.normalised, 1.0e-4) << c.name;
    for (int i = 0; i < 79; ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-4)
            << second->getParameters()[i]->getName (100);
    settle();
}

TEST_F (TessalyVst3, HostProgramChangeAppliesThePresetAndComesBackWithTheState)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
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
    EXPECT_NEAR (parameterNamed (*second, "Visualizer loudness range min")->getValue(), 0.2f, 1.0e-4f);   // -120 of -160 .. 40
    EXPECT_NEAR (parameterNamed (*second, "Source Red color")->getValue(), 130.0f / 255.0f, 1.0e-4f);
}

TEST_F (TessalyVst3, SnapshotsOfAStateRestoredBeforePrepareAreSavedBack)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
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
    auto plugin = loadPlugin();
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
