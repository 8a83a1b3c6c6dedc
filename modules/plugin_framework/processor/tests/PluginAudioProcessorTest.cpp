/*
 * Tests setHostLatency against a recording VST3 component handler and a JUCE listener. With a
 * handler attached, a latency change becomes a restart request only on the thread that created the
 * processor. A change made on any other thread waits until deliverPendingHostRestart runs on the
 * creating thread, and JUCE's own latency notification stays silent. Without a handler, JUCE's
 * listener hears each distinct value once.
 */
#include "processor/PluginAudioProcessor.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** A VST3 host's component handler that records restart requests and their threads. */
struct RecordingHandler : Steinberg::Vst::IComponentHandler
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** object) override
    {
        // Only the one interface id compared here is answered. Any other id clears object and
        // reports kNoInterface.
        const Steinberg::TUID handlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
        if (std::memcmp (interfaceId, handlerIid, sizeof (Steinberg::TUID)) != 0)
        {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }
        // A successful query hands out a counted reference, so one is added for the caller.
        addRef();
        *object = static_cast<Steinberg::Vst::IComponentHandler*> (this);
        return Steinberg::kResultOk;
    }
    // The counts are only tracked, never used to free the object, which lives on the test's stack.
    // The tests read them to see that the processor takes one reference and gives it back.
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        EXPECT_EQ (flags, Steinberg::Vst::kLatencyChanged);
        // hostThread is set when the handler is built on the test's thread, which also creates the
        // processor. A request from any other thread fails this check.
        EXPECT_EQ (std::this_thread::get_id(), hostThread);
        ++restarts;
        return Steinberg::kResultOk;
    }

    std::atomic<int> references { 1 };
    std::atomic<int> restarts { 0 };
    std::thread::id hostThread = std::this_thread::get_id();
};

struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only notifications flagged as latency changes are counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.latencyChanged ? 1 : 0; }
    std::atomic<int> changes { 0 };
};

// Makes the protected deliverPendingHostRestart callable from the test, including from a second
// thread.
struct ExposedProcessor : PluginAudioProcessor
{
    using PluginAudioProcessor::deliverPendingHostRestart;
};
} // namespace

TEST (PluginAudioProcessor, AVst3HostHearsOfALatencyChangeOnItsOwnThreadOnly)
{
    RecordingHandler handler;
    LatencyListener listener;
    {
        ExposedProcessor processor;   // created on the host's thread, as VST3 hosts do
        processor.addListener (&listener);
        processor.setHostComponentHandler (&handler);
        EXPECT_EQ (handler.references.load(), 2);

        processor.setHostLatency (300);
        EXPECT_EQ (processor.getLatencySamples(), 300);
        EXPECT_EQ (handler.restarts.load(), 1);
        // Setting the same latency again makes no new request.
        processor.setHostLatency (300);
        EXPECT_EQ (handler.restarts.load(), 1);

        // From another thread: the latency is in place at once, the request waits for the host.
        std::thread ([&] { processor.setHostLatency (512); }).join();
        EXPECT_EQ (processor.getLatencySamples(), 512);
        EXPECT_EQ (handler.restarts.load(), 1);
        // Delivery attempted off the creating thread does nothing, and the request stays pending.
        std::thread ([&] { processor.deliverPendingHostRestart(); }).join();
        EXPECT_EQ (handler.restarts.load(), 1);
        processor.deliverPendingHostRestart();
        EXPECT_EQ (handler.restarts.load(), 2);
        // Once delivered, nothing is pending, so a second call makes no request.
        processor.deliverPendingHostRestart();
        EXPECT_EQ (handler.restarts.load(), 2);

        // JUCE's own notification, which its VST3 wrapper turns into a request from its message
        // thread, never goes out.
        EXPECT_EQ (listener.changes.load(), 0);
        processor.removeListener (&listener);
    }
    // Destroying the processor must give back the reference it took in setHostComponentHandler.
    EXPECT_EQ (handler.references.load(), 1);
}

TEST (PluginAudioProcessor, WithoutAVst3HostTheLatencyIsJucesOwn)
{
    LatencyListener listener;
    PluginAudioProcessor processor;
    processor.addListener (&listener);
    processor.setHostLatency (128);
    // The repeated value sends no second notification, so the count stays at 1.
    processor.setHostLatency (128);
    EXPECT_EQ (processor.getLatencySamples(), 128);
    EXPECT_EQ (listener.changes.load(), 1);
    processor.removeListener (&listener);
}
