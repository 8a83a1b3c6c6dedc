#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class PluginOutputFile;

/** One capture type's video: an encoder process (ffmpeg, found through PATH) that reads raw
    RGB24 frames from a pipe and writes "tmp.<capture name><suffix>.mkv" into the capture folder.
    The encoder starts with the first frame, at that frame's size rounded up to even numbers
    (the encoder's chroma format needs them; the last column and row are repeated); frames of
    another size are dropped.

    The encoder writes into a temporary file beside the video (PluginOutputFile, handed to it as
    "/dev/fd/3"), which replaces an earlier video only once the encoder has ended well: a run
    that fails or is killed leaves the earlier video whole, and its temporary file goes with it.

    No shell is involved: the program runs from an argument vector, the name and folder are
    checked first, and the pipe's ends are close-on-exec, so that an encoder never holds the
    input of another one open (each sees the end of its input when its pipe closes). Writes
    ignore SIGPIPE, loop over partial writes and give up on an encoder that takes no data for a
    minute; an encoder that cannot be started, stops reading or ends badly is reported once on
    standard error and kept as the pipe's error.

    Used on one thread (the capture run's). writeFrame hands the converted frame to a writer
    thread of the pipe's own and returns while the encoder takes it, so that the next frames are
    rendered meanwhile: up to FRAMES_IN_FLIGHT frames wait for the encoder, in their order, and a
    pipe that can hold a whole frame is asked for, so that the capture and the encoder each go
    at their own pace rather than in turns. A failure of the writer is told by the next call on
    the capture thread (or by finish); the frames still waiting are then dropped. */
class PluginCaptureVideoPipe
{
public:
    /** The program and its arguments for a frame size and the path it writes the video to. */
    using Command = std::function<std::vector<std::string> (int width, int height, const std::string& outputPath)>;

    static constexpr double FINISH_TIMEOUT_MS = 120000.0;
    /** The longest an encoder may take to accept more of a frame, unless set otherwise. */
    static constexpr int WRITE_TIMEOUT_MS = 60000;
    /** Converted frames that may wait for the encoder while the capture renders the next one. */
    static constexpr size_t FRAMES_IN_FLIGHT = 3;

    /** folder: the capture folder as given (KORVO_TEMP_RUN; empty for the working folder). */
    PluginCaptureVideoPipe (const juce::String& folder, const juce::String& captureName, const juce::String& suffix);
    /** Finishes the encoder (see finish). */
    ~PluginCaptureVideoPipe();

    PluginCaptureVideoPipe (const PluginCaptureVideoPipe&) = delete;
    PluginCaptureVideoPipe& operator= (const PluginCaptureVideoPipe&) = delete;

    /** Starts the encoder for frames of width x height; false (with the error kept and reported)
        when the name or folder is refused or the program cannot be started. */
    bool start (int width, int height);

    /** Starts the encoder with the first frame, then hands the frame to it (through the writer
        thread; this waits only while FRAMES_IN_FLIGHT frames are still to be written). After a
        failure every frame is dropped: a video that misses frames would tell a wrong story. */
    void writeFrame (const juce::Image& image);

    /** The two halves of writeFrame (the benchmark times them apart): the frame into the RGB24
        buffer, rows from the top, each pixel red, green, blue; then the buffer into the pipe,
        on the calling thread (it must not be mixed with writeFrame). */
    void convertFrame (const juce::Image& image);
    bool writeConverted();

    /** Waits for the frames in flight, closes the encoder's input and waits for it to end, at
        most timeoutMs (then it is killed), and puts the video in place when it ended well. The
        error text of this pipe: empty when the encoder ran and ended well, or never started
        because no frame came. */
    juce::String finish (double timeoutMs = FINISH_TIMEOUT_MS);

    bool isStarted() const noexcept { return started; }
    bool hasFailed() const noexcept { return error.isNotEmpty() || writerFailed.load(); }
    const juce::String& getError() const noexcept { return error; }
    juce::File getOutputFile() const;
    /** The encoder's frame size (even). */
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    const std::vector<uint8_t>& getFrameBuffer() const noexcept { return frame; }

    /** Replaces the encoder command (tests put a plain sink there). */
    void setCommand (Command newCommand) { command = std::move (newCommand); }
    void setWriteTimeout (int milliseconds) noexcept { writeTimeoutMs.store (milliseconds); }

    /** The encoder's command line: ffmpeg reading rawvideo rgb24 at 60 fps from standard input,
        writing HEVC (libx265, crf 0) in yuv420p at 60 fps into Matroska; quiet unless something
        fails. */
    static std::vector<std::string> encoderCommand (int width, int height, const std::string& outputPath);

    /** A capture name is empty or made only of letters, digits, '.', '_' and '-'. */
    static bool isValidCaptureName (const juce::String& name);
    /** The capture folder of a KORVO_TEMP_RUN value (blanks trimmed): the working folder when
        empty, else it must be an existing absolute folder. The error text, empty on success. */
    static juce::String resolveFolder (const juce::String& value, juce::File& folder);

private:
    void fail (const juce::String& reason);
    /** Writes the bytes into the pipe; the failure's text, empty when all went in. */
    juce::String writeAll (const std::vector<uint8_t>& bytes) const;
    void runWriter();
    /** Ends the writer thread once the frames in flight are written, and tells its failure. */
    void stopWriter();
    /** Tells the writer thread's failure, if any, as this pipe's error. */
    void takeWriterFailure();

    juce::String folderText, name, suffix;
    Command command;
    std::unique_ptr<PluginOutputFile> video;
    int writeEnd = -1;
    pid_t process = -1;
    std::vector<uint8_t> frame;
    // The writer thread, the frames it is to write (oldest first; inFlight counts the one it is
    // writing too) and the written frames' buffers, kept for the next frames.
    std::thread writer;
    std::mutex writerLock;
    std::condition_variable writerWake;
    std::deque<std::vector<uint8_t>> queued;
    std::vector<std::vector<uint8_t>> spare;
    size_t inFlight = 0;
    bool writerStop = false;
    std::atomic<bool> writerFailed { false };
    juce::String writerFailure;
    int width = 0, height = 0;
    std::atomic<int> writeTimeoutMs { WRITE_TIMEOUT_MS };
    bool started = false;
    bool finished = false;
    juce::String error;
};

/** Saves a capture frame as "agents/<product short name>.png" in the working folder (the folder
    is made when missing); an existing file is replaced only once the new one is written, a FIFO
    or device is written as it is. False when it could not be written. */
bool saveCaptureScreenshot (const juce::Image& image, const juce::File& workingFolder = juce::File::getCurrentWorkingDirectory());
