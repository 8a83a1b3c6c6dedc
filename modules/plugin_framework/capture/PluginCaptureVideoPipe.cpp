#include "capture/PluginCaptureVideoPipe.h"

#include "io/PluginOutputFile.h"
#include "util/PluginProduct.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

extern char** environ;

namespace
{
/** A write to a pipe whose reader has gone must fail with EPIPE, not end the program. */
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once (once, [] { std::signal (SIGPIPE, SIG_IGN); });
}

/** The most a pipe to an encoder is asked to hold (Linux's usual limit for a process without
    privileges). */
constexpr size_t PIPE_BYTES_WANTED = 1 << 20;

juce::String systemError (int code)
{
    return juce::String (std::strerror (code));
}

/** True where a PixelARGB's bytes are blue, green, red, alpha (JUCE's byte indices of its
    components). */
constexpr bool pixelsAreBgra()
{
    return sizeof (juce::PixelARGB) == 4 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1
           && juce::PixelARGB::indexR == 2 && juce::PixelARGB::indexA == 3;
}

#if defined(__x86_64__) || defined(__i386__)
/** One row of BGRA pixels into RGB24, four pixels a shuffle. Each store writes four bytes past
    its twelve, which the next store (or the scalar tail) writes again, so the shuffles stop two
    pixels before the row's end: nothing beyond the row is touched. */
__attribute__ ((target ("ssse3"))) void convertBgraRow (const uint8_t* in, uint8_t* out, int count) noexcept
{
    const auto order = _mm_setr_epi8 (2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= count; x += 4, in += 16, out += 12)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (in)), order));
    for (; x < count; ++x, in += 4, out += 3)
    {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

bool canShuffleBytes()
{
    return __builtin_cpu_supports ("ssse3");
}
#else
void convertBgraRow (const uint8_t*, uint8_t*, int) noexcept {}
bool canShuffleBytes() { return false; }
#endif
} // namespace

PluginCaptureVideoPipe::PluginCaptureVideoPipe (const juce::String& folder, const juce::String& captureName, const juce::String& typeSuffix)
    : folderText (folder), name (captureName), suffix (typeSuffix), command (&PluginCaptureVideoPipe::encoderCommand)
{
}

PluginCaptureVideoPipe::~PluginCaptureVideoPipe()
{
    finish();
}

std::vector<std::string> PluginCaptureVideoPipe::encoderCommand (int w, int h, const std::string& outputPath)
{
    return { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-r", "60", "-f", "rawvideo", "-pixel_format", "rgb24",
             "-video_size", std::to_string (w) + "x" + std::to_string (h), "-i", "-", "-c:v", "libx265",
             "-x265-params", "log-level=error", "-crf", "0", "-pix_fmt", "yuv420p", "-r", "60",
             // Named, not guessed from the path, which may be a descriptor's ("/dev/fd/3").
             "-f", "matroska", outputPath };
}

bool PluginCaptureVideoPipe::isValidCaptureName (const juce::String& text)
{
    return text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-");
}

juce::String PluginCaptureVideoPipe::resolveFolder (const juce::String& value, juce::File& folder)
{
    const auto text = value.trim();
    if (text.isEmpty())
    {
        folder = juce::File::getCurrentWorkingDirectory();
        return {};
    }

    if (! juce::File::isAbsolutePath (text) || ! juce::File (text).isDirectory())
        return "KORVO_TEMP_RUN must name an existing absolute folder: " + text;

    folder = juce::File (text);
    return {};
}

juce::File PluginCaptureVideoPipe::getOutputFile() const
{
    juce::File folder;
    if (resolveFolder (folderText, folder).isNotEmpty() || ! isValidCaptureName (name))
        return {};
    return folder.getChildFile ("tmp." + name + suffix + ".mkv");
}

void PluginCaptureVideoPipe::fail (const juce::String& reason)
{
    if (error.isNotEmpty())
        return;
    error = reason;
    std::cerr << reason.toRawUTF8() << std::endl;
}

bool PluginCaptureVideoPipe::start (int w, int h)
{
    if (started || error.isNotEmpty())
        return started;

    if (! isValidCaptureName (name))
    {
        fail ("The capture name may hold only letters, digits, '.', '_' and '-': " + name);
        return false;
    }

    juce::File folder;
    if (const auto folderError = resolveFolder (folderText, folder); folderError.isNotEmpty())
    {
        fail (folderError);
        return false;
    }

    if (w < 1 || h < 1)
    {
        fail ("A capture frame of " + juce::String (w) + " x " + juce::String (h) + " pixels cannot be encoded");
        return false;
    }

    // The encoder's 4:2:0 chroma needs an even size.
    const auto encodedW = w + (w & 1), encodedH = h + (h & 1);
    const auto output = getOutputFile();
    // The encoder writes the file it is given as its descriptor 3: ours, whatever happens to the
    // name meanwhile (a kill removes it before the encoder may have opened it).
    constexpr int VIDEO_FD = 3;
    const auto arguments = command (encodedW, encodedH, "/dev/fd/" + std::to_string (VIDEO_FD));
    if (arguments.empty())
    {
        fail ("No video encoder command for " + output.getFullPathName());
        return false;
    }

    video = std::make_unique<PluginOutputFile> (output, PluginOutputFile::SpecialFiles::NEED_READER);
    if (video->getError().isNotEmpty() || video->getDescriptor() < 0)
    {
        fail ("The video file cannot be written: " + output.getFullPathName() + " (" + video->getError() + ")");
        video = nullptr;
        return false;
    }

    ignoreBrokenPipes();

    // A copy above the number the child gives it, so that placing it there is a real dup2 (which
    // drops close-on-exec) rather than none.
    const auto videoCopy = ::fcntl (video->getDescriptor(), F_DUPFD_CLOEXEC, VIDEO_FD + 1);
    int ends[2] = { -1, -1 };
    if (videoCopy < 0 || ::pipe2 (ends, O_CLOEXEC) != 0)
    {
        fail ("Cannot make the pipe to the video encoder: " + systemError (errno));
        if (videoCopy >= 0)
            ::close (videoCopy);
        video = nullptr;
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 leaves the copies on standard input and on the video's descriptor without
    // close-on-exec; the originals close.
    posix_spawn_file_actions_adddup2 (&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, videoCopy, VIDEO_FD);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults, none;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve (arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t child = -1;
    const auto result = posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (ends[0]);
    ::close (videoCopy);

    if (result != 0)
    {
        ::close (ends[1]);
        fail ("Cannot start the video encoder \"" + juce::String (arguments.front()) + "\" for " + output.getFullPathName()
              + ": " + systemError (result));
        video = nullptr;
        return false;
    }

    // Our end does not block: a write takes what fits and the poll before the next one keeps the
    // time-out, also for an encoder that stops reading in the middle of a frame (a blocking write
    // of a frame larger than the pipe would wait for it for ever).
    ::fcntl (ends[1], F_SETFL, ::fcntl (ends[1], F_GETFL) | O_NONBLOCK);

#ifdef F_SETPIPE_SZ
    // A pipe that holds a whole frame (or as much as the system allows) lets the encoder take a
    // frame in one or two reads rather than in dozens of 64 KiB turns. Not having it only costs time.
    const auto frameBytes = (size_t) encodedW * (size_t) encodedH * 3;
    ::fcntl (ends[1], F_SETPIPE_SZ, (int) std::min<size_t> (frameBytes, PIPE_BYTES_WANTED));
#endif

    writeEnd = ends[1];
    process = child;
    width = encodedW;
    height = encodedH;
    started = true;
    frame.assign ((size_t) width * (size_t) height * 3, 0);
    return true;
}

void PluginCaptureVideoPipe::writeFrame (const juce::Image& image)
{
    if (! image.isValid() || finished || error.isNotEmpty())
        return;
    if (! started && ! start (image.getWidth(), image.getHeight()))
        return;
    if (image.getWidth() + (image.getWidth() & 1) != width || image.getHeight() + (image.getHeight() & 1) != height)
        return;

    takeWriterFailure();
    if (error.isNotEmpty())
        return;

    // Converted while the writer may still send the frames before: each has a buffer of its own.
    convertFrame (image);

    if (! writer.joinable())
        writer = std::thread ([this] { runWriter(); });

    std::unique_lock<std::mutex> lock (writerLock);
    writerWake.wait (lock, [this] { return inFlight < FRAMES_IN_FLIGHT || writerFailed.load(); });
    if (writerFailed.load())
    {
        lock.unlock();
        takeWriterFailure();
        return;
    }
    const auto bytes = frame.size();
    queued.push_back (std::move (frame));
    ++inFlight;
    if (! spare.empty())
    {
        frame = std::move (spare.back());
        spare.pop_back();
    }
    else
    {
        frame.clear();
    }
    lock.unlock();
    writerWake.notify_all();

    if (frame.size() != bytes)
        frame.assign (bytes, 0);
}

void PluginCaptureVideoPipe::runWriter()
{
    std::unique_lock<std::mutex> lock (writerLock);
    for (;;)
    {
        writerWake.wait (lock, [this] { return ! queued.empty() || writerStop; });
        if (queued.empty())
            return;

        auto sending = std::move (queued.front());
        queued.pop_front();
        lock.unlock();
        auto failure = writeAll (sending);
        lock.lock();

        spare.push_back (std::move (sending));
        --inFlight;
        if (failure.isNotEmpty())
        {
            // The frames still waiting would make a video with a gap: they go.
            writerFailure = std::move (failure);
            writerFailed.store (true);
            for (auto& waiting : queued)
                spare.push_back (std::move (waiting));
            queued.clear();
            inFlight = 0;
        }
        writerWake.notify_all();
        if (writerFailed.load())
            return;
    }
}

void PluginCaptureVideoPipe::stopWriter()
{
    if (writer.joinable())
    {
        {
            const std::lock_guard<std::mutex> lock (writerLock);
            writerStop = true;
        }
        writerWake.notify_all();
        writer.join();
    }
    takeWriterFailure();
}

void PluginCaptureVideoPipe::takeWriterFailure()
{
    if (! writerFailed.load())
        return;
    juce::String failure;
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        failure = writerFailure;
    }
    fail (failure);
}

void PluginCaptureVideoPipe::convertFrame (const juce::Image& image)
{
    const auto w = std::min (image.getWidth(), width), h = std::min (image.getHeight(), height);
    if (w < 1 || h < 1 || frame.size() < (size_t) width * (size_t) height * 3)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) width * 3;
    static const bool shuffledRows = pixelsAreBgra() && canShuffleBytes();

    for (int y = 0; y < h; ++y)
    {
        auto* out = frame.data() + (size_t) y * rowBytes;
        const auto* in = data.getLinePointer (y);

        if (data.pixelFormat == juce::Image::ARGB && data.pixelStride == 4 && shuffledRows)
        {
            convertBgraRow (in, out, w);
            out += (size_t) w * 3;
        }
        else if (data.pixelFormat == juce::Image::ARGB)
        {
            for (int x = 0; x < w; ++x, in += data.pixelStride, out += 3)
            {
                const auto& pixel = *reinterpret_cast<const juce::PixelARGB*> (in);
                out[0] = pixel.getRed();
                out[1] = pixel.getGreen();
                out[2] = pixel.getBlue();
            }
        }
        else
        {
            for (int x = 0; x < w; ++x, out += 3)
            {
                const auto colour = data.getPixelColour (x, y);
                out[0] = colour.getRed();
                out[1] = colour.getGreen();
                out[2] = colour.getBlue();
            }
        }

        // An odd width: the encoder's extra column repeats the last one.
        for (int x = w; x < width; ++x, out += 3)
            std::memcpy (out, out - 3, 3);
    }

    for (int y = h; y < height; ++y)
        std::memcpy (frame.data() + (size_t) y * rowBytes, frame.data() + (size_t) (h - 1) * rowBytes, rowBytes);
}

bool PluginCaptureVideoPipe::writeConverted()
{
    if (! started || writeEnd < 0 || error.isNotEmpty())
        return false;

    const auto failure = writeAll (frame);
    if (failure.isEmpty())
        return true;
    fail (failure);
    return false;
}

juce::String PluginCaptureVideoPipe::writeAll (const std::vector<uint8_t>& bytes) const
{
    const auto timeoutMs = writeTimeoutMs.load();
    const auto* data = bytes.data();
    auto remaining = bytes.size();
    while (remaining > 0)
    {
        // An encoder that neither reads nor ends must not hold the capture forever.
        pollfd ready { writeEnd, POLLOUT, 0 };
        const auto polled = ::poll (&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
        {
            return "The video encoder for " + getOutputFile().getFullPathName() + " took no frame for "
                   + juce::String (timeoutMs / 1000.0, 1) + " s";
        }

        const auto written = ::write (writeEnd, data, remaining);
        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return "The video encoder for " + getOutputFile().getFullPathName() + " stopped reading frames: " + systemError (errno);
        }
        data += written;
        remaining -= (size_t) written;
    }
    return {};
}

juce::String PluginCaptureVideoPipe::finish (double timeoutMs)
{
    if (finished)
        return error;
    finished = true;
    stopWriter();

    if (writeEnd >= 0)
    {
        ::close (writeEnd);
        writeEnd = -1;
    }

    if (process <= 0)
        return error;

    const auto child = process;
    process = -1;

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto waited = ::waitpid (child, &status, WNOHANG);
        if (waited == child)
            break;
        if (waited < 0 && errno != EINTR)
        {
            fail ("Cannot wait for the video encoder of " + getOutputFile().getFullPathName() + ": " + systemError (errno));
            return error;
        }
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ::kill (child, SIGKILL);
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
            fail ("The video encoder for " + getOutputFile().getFullPathName() + " did not finish within "
                  + juce::String ((int) (timeoutMs / 1000.0)) + " s and was stopped");
            return error;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
        fail ("The video encoder for " + getOutputFile().getFullPathName() + " failed (exit code " + juce::String (WEXITSTATUS (status)) + ")");
    else if (WIFSIGNALED (status))
        fail ("The video encoder for " + getOutputFile().getFullPathName() + " was ended by signal " + juce::String (WTERMSIG (status)));

    // Only a whole video replaces the earlier one; the temporary file of any other goes.
    if (error.isEmpty() && video != nullptr)
        if (const auto failure = video->commit(); failure.isNotEmpty())
            fail ("The video file cannot be written: " + getOutputFile().getFullPathName() + " (" + failure + ")");
    video = nullptr;
    return error;
}

//==============================================================================
bool saveCaptureScreenshot (const juce::Image& image, const juce::File& workingFolder)
{
    if (! image.isValid())
        return false;

    const auto folder = workingFolder.getChildFile ("agents");
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    PluginOutputFile output (folder.getChildFile (juce::String (getPluginProduct().shortName) + ".png"));
    {
        const auto stream = output.createStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            return false;
    }
    return output.commit().isEmpty();
}
