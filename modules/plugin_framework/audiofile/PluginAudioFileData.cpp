#include "audiofile/PluginAudioFileData.h"

#include "audiofile/PluginAiffAudioFormat.h"
#include "audiofile/PluginAudioFormatReader.h"
#include "audiofile/PluginFlacAudioFormat.h"
#include "audiofile/PluginMp3AudioFormat.h"
#include "audiofile/PluginOpusAudioFormat.h"
#include "audiofile/PluginPcmFileReader.h"
#include "audiofile/PluginVorbisAudioFormat.h"
#include "audiofile/PluginWavAudioFormat.h"
#include "audiofile/PluginWindowsMediaAudioFormat.h"
#include "util/PluginWorkerGroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace
{
    int64_t roundUpToBlocks (int64_t samples, int64_t block) noexcept
    {
        return (samples + block - 1) / block * block;
    }

    juce::String megabytes (int64_t bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }

    juce::String rateText (double rate)
    {
        return rate == std::floor (rate) && rate < 1.0e12 ? juce::String ((juce::int64) rate) : juce::String (rate, 3);
    }

    const char* const truncated = "Error: The file is truncated: it holds less audio than its header announces.";
    const char* const damaged = "Error: Failed to read audio samples (damaged file?).";

    // Samples arrive in chunks that grow to this many per chunk (all channels together).
    constexpr int64_t firstChunkSamples = 1 << 16;
    constexpr int64_t largestChunkSamples = 1 << 24;

    /** Asks the system to back untouched memory with large pages where it can: a whole file's
        samples then arrive with a few hundred page faults instead of one per 4 KB, which costs
        more than the reading itself. Nothing changes where large pages are off. */
    void preferLargePages (const void* data, size_t bytes)
    {
       #if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr uintptr_t large = 2u << 20;
        const auto first = reinterpret_cast<uintptr_t> (data);
        const auto start = (first + large - 1) & ~(large - 1);
        const auto end = (first + bytes) & ~(large - 1);
        if (end > start)
            madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
       #else
        juce::ignoreUnused (data, bytes);
       #endif
    }

    void preferLargePages (juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
            return;
        const auto* first = buffer.getReadPointer (0);
        const auto* last = buffer.getReadPointer (buffer.getNumChannels() - 1) + buffer.getNumSamples();
        preferLargePages (first, (size_t) (last - first) * sizeof (float));
    }

    /** Fills [0, total) of the buffer in pieces on one thread per core: each thread makes its own
        reader of pieces (makeReader; null when it cannot) and takes the next piece until none is
        left, while the calling thread reports progress (and may cancel) every 10 ms. Empty when
        every piece was read; CANCELLED; or damaged when a piece could not be read. */
    template <typename MakeReader>
    juce::String readPiecesInParallel (juce::AudioBuffer<float>& buffer, int64_t total, int64_t pieceFrames,
                                       const PluginAudioFileData::Progress& progress, MakeReader makeReader)
    {
        if (progress && ! progress (0.0))
            return PluginAudioFileData::CANCELLED;

        const auto pieces = (total + pieceFrames - 1) / pieceFrames;
        const auto threadCount = (int) std::clamp<int64_t> (std::thread::hardware_concurrency(), 1, pieces);

        std::atomic<int64_t> nextPiece { 0 };
        std::atomic<int64_t> framesDone { 0 };
        std::atomic<bool> failed { false };
        std::atomic<bool> stop { false };
        std::mutex runningLock;
        std::condition_variable finished;
        int running = threadCount;   // guarded by runningLock

        // Taken here: asking the buffer for them from the threads would write its flags at once.
        float* const* channels = buffer.getArrayOfWritePointers();

        const auto work = [&]
        {
            auto readPiece = makeReader();
            std::vector<float*> out ((size_t) buffer.getNumChannels());
            for (;;)
            {
                const auto piece = nextPiece.fetch_add (1);
                if (piece >= pieces || stop.load())
                    break;
                const auto start = piece * pieceFrames;
                const auto count = (int) std::min (pieceFrames, total - start);
                for (size_t c = 0; c < out.size(); ++c)
                    out[c] = channels[c] + start;
                if (readPiece == nullptr || ! readPiece (out.data(), start, count))
                {
                    failed.store (true);
                    stop.store (true);
                    break;
                }
                framesDone.fetch_add (count);
            }
            const std::lock_guard lock (runningLock);
            --running;
            finished.notify_all();
        };

        // Kept threads: a fresh process would otherwise spend milliseconds making each.
        PluginWorkerGroup group;
        int started = 0;
        while (started < threadCount && group.start (work))
            ++started;
        if (started < threadCount)
        {
            // Fewer threads than asked: those running (or this one) do all the pieces.
            {
                const std::lock_guard lock (runningLock);
                running -= threadCount - started - (started == 0 ? 1 : 0);
            }
            if (started == 0)
                work();
        }

        bool cancelled = false;
        for (;;)
        {
            {
                std::unique_lock lock (runningLock);
                if (finished.wait_for (lock, std::chrono::milliseconds (10), [&] { return running == 0; }))
                    break;
            }
            if (progress && ! cancelled && ! progress ((double) framesDone.load() / (double) total))
            {
                cancelled = true;
                stop.store (true);
            }
        }
        group.wait();

        if (cancelled)
            return PluginAudioFileData::CANCELLED;
        if (failed.load() || framesDone.load() != total)
            return damaged;
        return {};
    }

    /** Whether a decoded file's announced length is worth a buffer before decoding: no more
        samples (of all channels) than 16 per byte of the file, which the usual compressed music
        stays far below. A file beyond it (mostly silence, or a header that lies) decodes in
        order, its buffer growing as the samples come. */
    bool isPlausibleLength (int64_t announced, int channels, juce::InputStream* input)
    {
        const auto bytes = input != nullptr ? input->getTotalLength() : -1;
        return bytes > 0 && announced <= bytes * 16 / std::max (1, channels);
    }

    using PieceReader = std::function<bool (float* const*, int64_t, int)>;

    /** Uncompressed samples straight from the file's bytes, in pieces of a few megabytes: enough
        to keep each read large, small enough that the last pieces keep every thread busy. */
    juce::String readInParallel (const PluginPcmFileReader& reader, juce::AudioBuffer<float>& buffer, int64_t total,
                                 const PluginAudioFileData::Progress& progress)
    {
        const auto frameBytes = std::max<int64_t> (1, buffer.getNumChannels() * (int64_t) sizeof (float));
        const auto pieceFrames = std::max<int64_t> (4096, (4 << 20) / frameBytes);
        return readPiecesInParallel (buffer, total, pieceFrames, progress, [&reader]() -> PieceReader
        {
            return [&reader] (float* const* out, int64_t start, int count) { return reader.readDirect (out, start, count); };
        });
    }

    /** A decoded format that can seek, with the length its header announces: every thread
        decodes its ranges with a reader of its own. The samples must be exactly what decoding
        from the start gives: a reader that steps over damage, a range that comes short, data
        that runs on past the announced end, or a range that does not begin with what the
        decoding of the range before it gives there (for readers that check their ranges) make
        it fail, and the caller decodes in order. */
    juce::String decodeInParallel (const PluginAudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int64_t total,
                                   const PluginAudioFileData::Progress& progress)
    {
        const auto threads = (int64_t) std::max (1u, std::thread::hardware_concurrency());
        const auto pieceFrames = std::max<int64_t> (1 << 16, (total + 2 * threads - 1) / (2 * threads));
        const auto pieces = (total + pieceFrames - 1) / pieceFrames;
        const auto checked = (int64_t) std::clamp (reader.getRangeCheckLength(), 0, 1 << 16);
        const auto channels = (size_t) buffer.getNumChannels();

        // What each range's reader decodes past its end, all channels one after another.
        std::vector<std::vector<float>> tails ((size_t) (checked > 0 ? pieces : 0));

        auto error = readPiecesInParallel (buffer, total, pieceFrames, progress, [&reader, &tails, total, pieceFrames, checked, channels]() -> PieceReader
        {
            std::shared_ptr<PluginAudioFormatReader> own (reader.openAnother());
            if (own == nullptr)
                return nullptr;
            return [own, &tails, total, pieceFrames, checked, channels] (float* const* out, int64_t start, int count)
            {
                if (own->readRange (out, start, count) != count || own->hasSkippedDamage())
                    return false;
                std::vector<float*> pointers (channels);
                if (start + count < total)
                {
                    const auto check = (int) std::min (checked, total - start - count);
                    if (check == 0)
                        return true;
                    auto& tail = tails[(size_t) (start / pieceFrames)];
                    tail.resize (channels * (size_t) check);
                    for (size_t c = 0; c < channels; ++c)
                        pointers[c] = tail.data() + c * (size_t) check;
                    return own->readNext (pointers.data(), check) == check && ! own->hasSkippedDamage();
                }
                std::vector<float> scratch (channels);
                for (size_t c = 0; c < channels; ++c)
                    pointers[c] = &scratch[c];
                return own->readNext (pointers.data(), 1) == 0 && ! own->hasSkippedDamage();
            };
        });
        if (error.isNotEmpty())
            return error;

        for (size_t piece = 0; piece < tails.size(); ++piece)
        {
            const auto& tail = tails[piece];
            const auto check = tail.size() / std::max<size_t> (1, channels);
            const auto next = (int) (((int64_t) piece + 1) * pieceFrames);
            for (size_t c = 0; c < channels && check > 0; ++c)
                if (std::memcmp (tail.data() + c * check, buffer.getReadPointer ((int) c, next), check * sizeof (float)) != 0)
                    return damaged;
        }
        return {};
    }

    /** Samples of all channels as they arrive, in chunks of whole blocks. */
    struct Chunk
    {
        std::unique_ptr<float[]> data;
        int64_t capacity = 0, used = 0;
    };
} // namespace

int64_t PluginAudioFileData::maxLengthFor (int blockSize) noexcept
{
    if (blockSize <= 0)
        return 0;
    return (int64_t) std::numeric_limits<int>::max() / blockSize * blockSize;
}

std::unique_ptr<juce::AudioFormatReader> PluginAudioFileData::openReader (juce::AudioFormatManager& manager, const juce::File& file,
                                                                          juce::String& error)
{
    const auto path = file.getFullPathName();
    error.clear();
    if (file.isDirectory())
        error = "Error: This is a folder, not an audio file: " + path;
    else if (! file.existsAsFile())
        error = "Error: File not found: " + path;
    if (error.isNotEmpty())
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        // The system's reason when the file does not even open (no permission), rather than a
        // guess at its format.
        const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
        {
            const auto reason = std::error_code (errno, std::generic_category()).message();
            error = "Error: The file cannot be opened: " + path + " (" + juce::String (reason) + ")";
        }
        else
        {
            ::close (fd);
            error = "Error: Failed to read file (unsupported file type?)";
        }
    }
    else
        error = checkReader (*reader);
    return error.isEmpty() ? std::move (reader) : nullptr;
}

juce::String PluginAudioFileData::checkReader (juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0)
        return "Error: The file has no audio channels.";
    if (reader.numChannels > (unsigned int) MAX_CHANNELS)
        return "Error: The file has " + juce::String (reader.numChannels) + " channels; at most " + juce::String (MAX_CHANNELS)
             + " are supported.";
    if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
        return "Error: The file has no valid sample rate.";
    if (reader.sampleRate < MIN_SAMPLE_RATE || reader.sampleRate > MAX_SAMPLE_RATE)
        return "Error: The file's sample rate of " + rateText (reader.sampleRate) + " Hz is not supported (" + rateText (MIN_SAMPLE_RATE)
             + " to " + rateText (MAX_SAMPLE_RATE) + " Hz).";

    if (auto* ours = dynamic_cast<PluginAudioFormatReader*> (&reader))
    {
        if (ours->isKnownTruncated())
            return truncated;
    }
    else if (reader.lengthInSamples <= 0)
    {
        return "Error: The file holds no audio samples.";
    }

    return {};
}

bool PluginAudioFileData::decodesInOrder (juce::AudioFormatReader& reader, int blockSize)
{
    auto* ours = dynamic_cast<PluginAudioFormatReader*> (&reader);
    if (ours == nullptr || ours->isLengthVerified())
        return false;
    const auto announced = ours->getAnnouncedLength();
    return ! (ours->decodesInRanges() && announced > 0 && announced <= maxLengthFor (blockSize)
              && isPlausibleLength (announced, (int) reader.numChannels, reader.input));
}

juce::String PluginAudioFileData::readSamples (juce::AudioFormatReader& reader, int blockSize, const Progress& progress,
                                               DecodeWatcher* watcher)
{
    const auto channels = (int) reader.numChannels;
    auto* ours = dynamic_cast<PluginAudioFormatReader*> (&reader);

    // A watcher hears of the end exactly once, whatever path the read takes; one that can be
    // followed is decoded in order.
    const juce::ScopeGuard watcherHearsOfTheEnd { [&watcher] { if (watcher != nullptr) watcher->decodingEnded (-1); } };
    if (watcher != nullptr && ours == nullptr)
        return "Error: The file cannot be decoded in order.";
    const auto followed = watcher != nullptr;

    if (blockSize <= 0)
        return "Error: The analysis block size is not valid.";
    if (channels <= 0)
        return "Error: The file has no audio channels.";
    if (reader.lengthInSamples < 0)
        return "Error: The file reports a negative length.";

    const auto maxLength = maxLengthFor (blockSize);
    const auto tooLong = [&] (int64_t samplesPerChannel)
    {
        return "Error: The file is too long to load: " + juce::String (samplesPerChannel) + " samples per channel, at most "
             + juce::String (maxLength) + ".";
    };
    const auto memory = (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    const auto notEnoughMemory = [] (int64_t bytes) { return "Error: Not enough memory to load the file (" + megabytes (bytes) + " needed)."; };

    // The buffer for length samples, padded; allocations larger than the machine's memory may
    // seem to succeed and fail when touched.
    juce::AudioBuffer<float> fresh;
    const auto allocate = [&] (int64_t samplesPerChannel) -> juce::String
    {
        const auto padded = roundUpToBlocks (samplesPerChannel, blockSize);
        const auto bytes = (int64_t) channels * padded * (int64_t) sizeof (float);
        if (memory > 0 && bytes > memory)
            return notEnoughMemory (bytes);
        try
        {
            fresh.setSize (channels, (int) padded, false, false, false);
            preferLargePages (fresh);
        }
        catch (const std::bad_alloc&)
        {
            return notEnoughMemory (bytes);
        }
        return {};
    };

    std::vector<float*> destination ((size_t) channels);
    int64_t total = 0;
    bool cancelledInParallel = false;

    if (! followed && (ours == nullptr || ours->isLengthVerified()))
    {
        // The length is known: by a header checked against the file's bytes, or, for other
        // readers, as they report it.
        total = reader.lengthInSamples;
        if (total > maxLength)
            return tooLong (total);
        if (auto error = allocate (total); error.isNotEmpty())
            return error;

        if (auto* pcm = dynamic_cast<PluginPcmFileReader*> (ours); pcm != nullptr && pcm->canReadDirect())
        {
            if (const auto error = readInParallel (*pcm, fresh, total, progress); error.isNotEmpty())
                return error;
        }
        else
        {
            for (int64_t p = 0; p < total; p += blockSize)
            {
                if (progress && ! progress ((double) p / (double) total))
                    return CANCELLED;

                const auto count = (int) std::min<int64_t> (total - p, blockSize);
                for (int c = 0; c < channels; ++c)
                    destination[(size_t) c] = fresh.getWritePointer (c, (int) p);

                if (ours != nullptr ? ours->readNext (destination.data(), count) != count
                                    : ! reader.read (destination.data(), channels, p, count))
                    return damaged;
            }
        }
    }
    else if (const auto announced = ours->getAnnouncedLength();
             ! followed && ours->decodesInRanges() && announced > 0 && announced <= maxLength && isPlausibleLength (announced, channels, reader.input)
                 && allocate (announced).isEmpty() && [&]
                 {
                     const auto error = decodeInParallel (*ours, fresh, announced, progress);
                     if (error == CANCELLED)
                         cancelledInParallel = true;
                     return error.isEmpty();
                 }())
    {
        total = announced;
    }
    else
    {
        if (cancelledInParallel)
            return CANCELLED;
        fresh = juce::AudioBuffer<float>();

        // Decoded formats: the buffer grows as samples come, so a header's claim costs nothing.
        std::vector<Chunk> chunks;
        // Before the chunks go, whatever reads them has stopped.
        const juce::ScopeGuard chunksStayWhileWatched { [&watcher]
        {
            if (auto* w = std::exchange (watcher, nullptr))
                w->decodingEnded (-1);
        } };
        const auto inputBytes = reader.input != nullptr ? reader.input->getTotalLength() : -1;
        const auto largest = std::max<int64_t> (blockSize, largestChunkSamples / channels / blockSize * blockSize);

        for (;;)
        {
            if (progress)
            {
                const auto fraction = inputBytes > 0 ? (double) reader.input->getPosition() / (double) inputBytes : 0.0;
                if (! progress (juce::jlimit (0.0, 1.0, fraction)))
                    return CANCELLED;
            }

            if (chunks.empty() || chunks.back().used == chunks.back().capacity)
            {
                const auto previous = chunks.empty() ? int64_t { 0 } : chunks.back().capacity;
                const auto capacity = std::min (largest, std::max (roundUpToBlocks (firstChunkSamples / channels, blockSize), 2 * previous));
                try
                {
                    chunks.push_back ({ std::unique_ptr<float[]> (new float[(size_t) (capacity * channels)]), capacity, 0 });
                    preferLargePages (chunks.back().data.get(), (size_t) (capacity * channels) * sizeof (float));
                }
                catch (const std::bad_alloc&)
                {
                    return notEnoughMemory ((total + capacity) * channels * (int64_t) sizeof (float));
                }
                if (watcher != nullptr)
                    watcher->chunkMade (chunks.back().data.get(), total, capacity);
            }

            auto& chunk = chunks.back();
            for (int c = 0; c < channels; ++c)
                destination[(size_t) c] = chunk.data.get() + (size_t) (c * chunk.capacity + chunk.used);

            const auto count = ours->readNext (destination.data(), blockSize);
            if (count < 0)
                return damaged;

            chunk.used += count;
            total += count;
            if (total > maxLength)
                return tooLong (total);
            if (watcher != nullptr && count > 0)
                watcher->decoded (total);
            if (count < blockSize)
                break;
        }

        if (announced >= 0 && total < announced)
            return truncated;
        if (total == 0)
            return "Error: The file holds no audio samples.";
        if (auto* w = std::exchange (watcher, nullptr))
        {
            // The padding up to the next whole block is silent, as in the buffer.
            auto& last = chunks.back();
            const auto padding = std::min (roundUpToBlocks (last.used, blockSize), last.capacity) - last.used;
            for (int c = 0; c < channels; ++c)
                std::fill_n (last.data.get() + (size_t) (c * last.capacity + last.used), (size_t) padding, 0.0f);
            w->decodingEnded (total);
        }

        if (auto error = allocate (total); error.isNotEmpty())
            return error;

        // Each chunk goes as soon as it is copied: the samples are held about once.
        int64_t p = 0;
        for (auto& chunk : chunks)
        {
            for (int c = 0; c < channels; ++c)
                fresh.copyFrom (c, (int) p, chunk.data.get() + (size_t) (c * chunk.capacity), (int) chunk.used);
            p += chunk.used;
            chunk.data.reset();
        }
    }

    if (total == 0)
        return "Error: The file holds no audio samples.";

    for (int c = 0; c < channels; ++c)
        fresh.clear (c, (int) total, fresh.getNumSamples() - (int) total);

    std::swap (samples, fresh);
    length = total;
    reader.lengthInSamples = total;
    return {};
}

void PluginAudioFileData::registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new PluginWavAudioFormat(), true);
    manager.registerFormat (new PluginAiffAudioFormat(), false);
    manager.registerFormat (new PluginFlacAudioFormat(), false);
    manager.registerFormat (new PluginVorbisAudioFormat(), false);
    manager.registerFormat (new PluginMp3AudioFormat(), false);
    manager.registerFormat (new PluginOpusAudioFormat(), false);
    manager.registerFormat (new PluginWindowsMediaAudioFormat(), false);
}
