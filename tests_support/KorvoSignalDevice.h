#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

/** An audio device that needs no sound card: a thread of its own calls the device callback in
    real time, feeding it a generated signal on every input channel, so that a standalone window
    under a virtual X server hears what a test or a screenshot wants it to hear.

    The signal is a function of (channel, sample index); KorvoSignalDevice::tonesAndPinkNoise
    makes a musical one. */
class KorvoSignalDevice : public juce::AudioIODevice
{
public:
    using Signal = std::function<float (int channel, int64_t sample)>;

    // The generators also divide by this value to turn a sample index into seconds, so the device
    // rate and the signal's pitch stay in step.
    static constexpr double SAMPLE_RATE = 44100.0;
    static constexpr int BLOCK_SIZE = 512;

    KorvoSignalDevice (const juce::String& deviceName, Signal generator)
        : juce::AudioIODevice (deviceName, "Generated signal"), signal (std::move (generator))
    {
    }

    // Joins the feeding thread before the members it reads (signal, callback, position) are
    // destroyed.
    ~KorvoSignalDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { SAMPLE_RATE }; }
    juce::Array<int> getAvailableBufferSizes() override { return { BLOCK_SIZE }; }
    int getDefaultBufferSize() override { return BLOCK_SIZE; }

    // The requested sample rate and buffer size are ignored; the device only ever runs at
    // SAMPLE_RATE and BLOCK_SIZE.
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        // Clears every bit from 2 upward, so only Left and Right can be active; for example, a
        // mask of 0b111 becomes 0b11.
        activeInputs.setRange (2, activeInputs.getHighestBit() + 1, false);
        activeOutputs = outputs;
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Stopping first means a previous callback gets audioDeviceStopped and its thread is
        // joined before the new one starts; a null callback leaves the device stopped.
        stop();
        if (newCallback == nullptr)
            return;
        callback = newCallback;
        // This runs on the caller's thread before the feeding thread exists, so the callback is
        // prepared before its first block.
        callback->audioDeviceAboutToStart (this);
        // running must be true before the thread starts, or run() would see false and return at
        // once.
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop() override
    {
        // The exchange makes stop idempotent: only the call that finds running true joins the
        // thread and notifies the callback.
        if (! running.exchange (false))
            return;
        // Joining before audioDeviceStopped guarantees that no audio callback is still in flight
        // when the callback is told it has stopped.
        if (thread.joinable())
            thread.join();
        if (callback != nullptr)
            callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return running; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return BLOCK_SIZE; }
    double getCurrentSampleRate() override { return SAMPLE_RATE; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Samples fed so far. */
    int64_t getSamplesFed() const noexcept { return position.load(); }

    //==============================================================================
    /** Tones of a harmonic series on A2 (110 Hz), falling 4 dB per harmonic from -14 dBFS, over
        pink noise at about -36 dBFS, the same on every channel. */
    static Signal tonesAndPinkNoise()
    {
        // Each instance keeps its own fixed-seed generator and filter state, so the noise sequence
        // is the same from run to run.
        struct Pink
        {
            std::mt19937 random { 20240601u };
            std::uniform_real_distribution<float> white { -1.0f, 1.0f };
            float b[7] {};
            float next()
            {
                // Paul Kellet's economy filter: white noise through a -3 dB/octave slope.
                const auto w = white (random);
                b[0] = 0.99886f * b[0] + w * 0.0555179f;
                b[1] = 0.99332f * b[1] + w * 0.0750759f;
                b[2] = 0.96900f * b[2] + w * 0.1538520f;
                b[3] = 0.86650f * b[3] + w * 0.3104856f;
                b[4] = 0.55000f * b[4] + w * 0.5329522f;
                b[5] = -0.7616f * b[5] - w * 0.0168980f;
                const auto out = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f;
                b[6] = w * 0.115926f;
                return out * 0.11f;
            }
        };
        // These states are held by shared_ptr, so every copy of the returned function (one per
        // created device, for instance) advances the same noise and cache.
        auto pink = std::make_shared<Pink>();
        auto lastSample = std::make_shared<int64_t> (-1);
        auto lastNoise = std::make_shared<float> (0.0f);

        return [pink, lastSample, lastNoise] (int, int64_t sample)
        {
            // One noise value per sample, shared by the channels.
            if (sample != *lastSample)
            {
                *lastSample = sample;
                *lastNoise = pink->next() * 0.0158f;
            }
            const auto t = (double) sample / SAMPLE_RATE;
            double tones = 0.0;
            // The amplitudes fall by a ratio of about 0.631 from about 0.2 for harmonic 1, so all
            // twelve together add up to at most about 0.54.
            for (int harmonic = 1; harmonic <= 12; ++harmonic)
                tones += std::pow (10.0, (-14.0 - 4.0 * (harmonic - 1)) / 20.0)
                         * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * harmonic * t + 0.7 * harmonic);
            return (float) tones + *lastNoise;
        };
    }

    /** Sines of the given frequencies and amplitudes, summed, on every channel. */
    static Signal sines (std::vector<std::pair<double, double>> frequencyAndAmplitude)
    {
        // Time comes from the absolute sample index rather than a running phase, so blocks join
        // without clicks.
        return [tones = std::move (frequencyAndAmplitude)] (int, int64_t sample)
        {
            const auto t = (double) sample / SAMPLE_RATE;
            double sum = 0.0;
            for (const auto& [frequency, amplitude] : tones)
                sum += amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);
            return (float) sum;
        };
    }

private:
    void run()
    {
        juce::AudioBuffer<float> inputs (2, BLOCK_SIZE), outputs (2, BLOCK_SIZE);
        const auto blockTime = std::chrono::duration<double> ((double) BLOCK_SIZE / SAMPLE_RATE);
        auto due = std::chrono::steady_clock::now();

        while (running.load())
        {
            // Each channel is filled for the whole block in turn, with channel 0 first and then
            // channel 1, and the same run of indices is used for both.
            const auto start = position.load();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < BLOCK_SIZE; ++i)
                    inputs.setSample (c, i, signal (c, start + i));
            // Advanced only after the block is generated, so getSamplesFed never counts samples
            // the signal has not yet produced.
            position.fetch_add (BLOCK_SIZE);

            // The callback's output is cleared for each block and then thrown away; only the
            // inputs carry the signal.
            outputs.clear();
            callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2,
                                                        BLOCK_SIZE, {});

            // Real time: one block per block length.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            // Deadlines are advanced from the start time rather than from now, so drift does not
            // build up. A late block (about 11.6 ms each) makes sleep_until return at once and
            // catches up.
            std::this_thread::sleep_until (due);
        }
    }

    Signal signal;
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    std::atomic<bool> running { false };
    std::atomic<int64_t> position { 0 };
    juce::AudioIODeviceCallback* callback = nullptr;
    std::thread thread;
};

/** The device type that offers one KorvoSignalDevice. */
class KorvoSignalDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* TYPE_NAME = "Generated signal";
    static constexpr const char* DEVICE_NAME = "Signal generator";

    explicit KorvoSignalDeviceType (KorvoSignalDevice::Signal generator)
        : juce::AudioIODeviceType (TYPE_NAME), signal (std::move (generator))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { DEVICE_NAME }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Every non-null device maps to index 0, since only one device is ever offered.
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    // False means a single device serves both input and output.
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // The device and input names are ignored; each device gets its own copy of the generator.
        return new KorvoSignalDevice (DEVICE_NAME, signal);
    }

private:
    KorvoSignalDevice::Signal signal;
};
