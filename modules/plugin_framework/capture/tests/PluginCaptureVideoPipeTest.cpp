#include "capture/PluginCaptureVideoPipe.h"
#include "util/PluginProduct.h"

#include "KorvoTestGL.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
/** A sink in place of the encoder: the frames' bytes land in the output file as they are. */
std::vector<std::string> catInto (int, int, const std::string& output)
{
    return { "sh", "-c", "exec cat > \"$0\"", output };
}

juce::Image pixels (int width, int height, std::initializer_list<juce::Colour> colours)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    auto colour = colours.begin();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, *colour++);
    return image;
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const auto value : values)
    {
        const auto byte = (uint8_t) value;
        block.append (&byte, 1);
    }
    return block;
}

struct TempFolder
{
    juce::TemporaryFile temporary { juce::String(), juce::TemporaryFile::useHiddenFile };
    juce::File folder = temporary.getFile();
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST (PluginCaptureVideoPipe, FramesReachTheEncoderAsRedGreenBlueRowsFromTheTop)
{
    TempFolder temp;
    const auto red = juce::Colour (0xffff0000), green = juce::Colour (0xff00ff00), blue = juce::Colour (0xff0000ff);
    const auto grey = juce::Colour (0xff102030);
    {
        PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "order", "-720p");
        pipe.setCommand (catInto);
        pipe.writeFrame (pixels (2, 2, { red, green, blue, grey }));
        // Another size is dropped.
        pipe.writeFrame (pixels (4, 2, { red, red, red, red, red, red, red, red }));
        pipe.writeFrame (pixels (2, 2, { grey, grey, grey, grey }));
        EXPECT_EQ (pipe.getWidth(), 2);
        EXPECT_EQ (pipe.finish (5000.0), juce::String());
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (temp.folder.getChildFile ("tmp.order-720p.mkv").loadFileAsData (written));
    EXPECT_EQ (written, bytesOf ({ 255, 0, 0, 0, 255, 0, 0, 0, 255, 0x10, 0x20, 0x30,
                                   0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30 }));
}

TEST (PluginCaptureVideoPipe, AnOddSizeIsPaddedToEvenByRepeatingTheLastColumnAndRow)
{
    TempFolder temp;
    const auto a = juce::Colour (0xff010203), b = juce::Colour (0xff040506), c = juce::Colour (0xff070809);
    const auto d = juce::Colour (0xff0a0b0c), e = juce::Colour (0xff0d0e0f), f = juce::Colour (0xff101112);
    std::string told;   // the size the encoder is told
    {
        PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "", "");
        pipe.setCommand ([&told] (int w, int h, const std::string& output)
        {
            told += std::to_string (w) + "x" + std::to_string (h) + " ";
            return catInto (w, h, output);
        });
        pipe.writeFrame (pixels (3, 1, { a, b, c }));
        pipe.writeFrame (pixels (3, 2, { d, e, f, d, e, f }));   // 3 x 2 pads to 4 x 2 as well: the same encoder
        EXPECT_EQ (pipe.finish (5000.0), juce::String());
    }

    EXPECT_EQ (told, "4x2 ");
    juce::MemoryBlock written;
    ASSERT_TRUE (temp.folder.getChildFile ("tmp..mkv").loadFileAsData (written));
    EXPECT_EQ (written, bytesOf ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9,   1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9,
                                   10, 11, 12, 13, 14, 15, 16, 17, 18, 16, 17, 18,   10, 11, 12, 13, 14, 15, 16, 17, 18, 16, 17, 18 }));
}

TEST (PluginCaptureVideoPipe, RowsOfAnyWidthKeepEveryPixelsRedGreenAndBlue)
{
    // Widths around the converter's groups of four pixels, odd ones padded: every byte of every
    // row, the last pixels and the padding included, against the colours put in.
    for (const auto width : { 5, 6, 7, 9, 10, 13, 67 })
    {
        SCOPED_TRACE (width);
        TempFolder temp;
        juce::Random random (width);
        juce::Image image (juce::Image::ARGB, width, 3, true, juce::SoftwareImageType());
        juce::MemoryBlock expected;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < width + (width & 1); ++x)
            {
                if (x < width)
                    image.setPixelAt (x, y, juce::Colour ((uint32_t) random.nextInt() | 0xff000000u));
                const auto colour = image.getPixelAt (juce::jmin (x, width - 1), y);
                const uint8_t rgb[] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
                expected.append (rgb, 3);
            }
        }
        // From a copy: the block moves as it grows, and its own bytes with it.
        const auto rowBytes = (size_t) (width + (width & 1)) * 3;
        const juce::MemoryBlock lastRow (static_cast<const uint8_t*> (expected.getData()) + 2 * rowBytes, rowBytes);
        expected.append (lastRow.getData(), lastRow.getSize());

        {
            PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "wide", "");
            pipe.setCommand (catInto);
            pipe.writeFrame (image);
            EXPECT_EQ (pipe.finish (5000.0), juce::String());
        }

        juce::MemoryBlock written;
        ASSERT_TRUE (temp.folder.getChildFile ("tmp.wide.mkv").loadFileAsData (written));
        EXPECT_EQ (written, expected);
    }
}

TEST (PluginCaptureVideoPipe, AFrameIsHandedOverWithoutWaitingForTheEncoderToTakeIt)
{
    // The encoder takes nothing until the gate exists, which the test makes only once the frame
    // was handed over: a frame larger than the pipe holds, written on the capture thread, would
    // wait there until the write gives up.
    TempFolder temp;
    const auto gate = temp.folder.getChildFile ("gate");
    const auto width = 320, height = 240; // more bytes than a pipe holds
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((uint8_t) x, (uint8_t) y, (uint8_t) (x ^ y)));
    {
        PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "gated", "");
        pipe.setCommand ([gate] (int, int, const std::string& output)
        {
            return std::vector<std::string> { "sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exec cat > \"$1\"",
                                              gate.getFullPathName().toStdString(), output };
        });
        pipe.setWriteTimeout (2000 * korvoTestTimeScale());
        pipe.writeFrame (image);
        EXPECT_FALSE (pipe.hasFailed()) << pipe.getError();
        ASSERT_TRUE (gate.create().wasOk());
        // The frame goes in whole once the encoder reads, and in the order of its pixels.
        pipe.writeFrame (image);
        EXPECT_EQ (pipe.finish (10000.0 * korvoTestTimeScale()), juce::String());
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (temp.folder.getChildFile ("tmp.gated.mkv").loadFileAsData (written));
    ASSERT_EQ (written.getSize(), (size_t) (2 * width * height * 3));
    const auto* bytes = static_cast<const uint8_t*> (written.getData());
    for (const auto frame : { 0, 1 })
        for (const auto& [x, y] : { std::pair { 0, 0 }, std::pair { 37, 91 }, std::pair { width - 1, height - 1 } })
        {
            const auto* pixel = bytes + (size_t) frame * width * height * 3 + (size_t) (y * width + x) * 3;
            EXPECT_EQ (pixel[0], (uint8_t) x);
            EXPECT_EQ (pixel[1], (uint8_t) y);
            EXPECT_EQ (pixel[2], (uint8_t) (x ^ y));
        }
}

TEST (PluginCaptureVideoPipe, FramesWaitingForTheEncoderArriveWholeAndInOrder)
{
    // An encoder that takes nothing yet: as many frames as may be in flight are handed over
    // without waiting for it (each larger than the pipe holds, so none hides in the pipe). Once it
    // reads, every frame arrives whole, in its order, the last one too.
    TempFolder temp;
    const auto gate = temp.folder.getChildFile ("gate");
    const auto width = 640, height = 480;
    const auto frameBytes = (size_t) width * height * 3;
    const auto frameCount = (int) PluginCaptureVideoPipe::FRAMES_IN_FLIGHT + 7;
    const auto frameOf = [] (int index)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour ((uint8_t) index, (uint8_t) (255 - index), (uint8_t) (index * 7)));
        image.setPixelAt (width - 1, height - 1, juce::Colour ((uint8_t) (index + 100), 1, 2));
        return image;
    };
    {
        PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "queued", "");
        pipe.setCommand ([gate] (int, int, const std::string& output)
        {
            return std::vector<std::string> { "sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exec cat > \"$1\"",
                                              gate.getFullPathName().toStdString(), output };
        });
        pipe.setWriteTimeout (2000 * korvoTestTimeScale());
        int index = 0;
        for (; index < (int) PluginCaptureVideoPipe::FRAMES_IN_FLIGHT; ++index)
            pipe.writeFrame (frameOf (index));
        EXPECT_FALSE (pipe.hasFailed()) << pipe.getError();
        ASSERT_TRUE (gate.create().wasOk());
        for (; index < frameCount; ++index)
            pipe.writeFrame (frameOf (index));
        EXPECT_EQ (pipe.finish (10000.0 * korvoTestTimeScale()), juce::String());
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (temp.folder.getChildFile ("tmp.queued.mkv").loadFileAsData (written));
    ASSERT_EQ (written.getSize(), frameBytes * (size_t) frameCount);
    const auto* bytes = static_cast<const uint8_t*> (written.getData());
    for (int index = 0; index < frameCount; ++index)
    {
        SCOPED_TRACE (index);
        const auto* frame = bytes + frameBytes * (size_t) index;
        EXPECT_EQ (frame[0], (uint8_t) index);
        EXPECT_EQ (frame[1], (uint8_t) (255 - index));
        EXPECT_EQ (frame[2], (uint8_t) (index * 7));
        EXPECT_EQ (frame[frameBytes / 2], (uint8_t) index);
        EXPECT_EQ (frame[frameBytes - 3], (uint8_t) (index + 100));
    }
}

TEST (PluginCaptureVideoPipe, TwoEncodersEachSeeTheEndOfTheirOwnInput)
{
    // Each encoder reads until its input ends. Were the second one to hold the first one's pipe
    // open, closing the first pipe would not end the first encoder and its wait would hang.
    TempFolder temp;
    const auto frame = pixels (2, 2, { juce::Colours::white, juce::Colours::white, juce::Colours::white, juce::Colours::white });
    PluginCaptureVideoPipe first (temp.folder.getFullPathName(), "two", "-720p");
    PluginCaptureVideoPipe second (temp.folder.getFullPathName(), "two", "-rda-square");
    first.setCommand (catInto);
    second.setCommand (catInto);
    first.writeFrame (frame);
    second.writeFrame (frame);

    // An encoder that never saw its input end would be waited for until the time-out.
    const auto timeoutMs = 10000.0 * korvoTestTimeScale();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (first.finish (timeoutMs), juce::String());
    const auto tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (tookMs, timeoutMs / 2);
    EXPECT_EQ (second.finish (timeoutMs), juce::String());
    EXPECT_EQ (temp.folder.getChildFile ("tmp.two-720p.mkv").getSize(), 12);
    EXPECT_EQ (temp.folder.getChildFile ("tmp.two-rda-square.mkv").getSize(), 12);
}

TEST (PluginCaptureVideoPipe, AnEarlierVideoIsReplacedOnlyByAWholeOne)
{
    // The encoder writes beside the video: a run that fails, or is killed, keeps the earlier one.
    TempFolder temp;
    const auto frame = pixels (2, 2, { juce::Colours::white, juce::Colours::white, juce::Colours::white, juce::Colours::white });
    const auto video = temp.folder.getChildFile ("tmp.take-720p.mkv");
    const auto failing = [] (int, int, const std::string& output)
    {
        return std::vector<std::string> { "sh", "-c", "head -c 5 > \"$0\"; exit 3", output };
    };

    for (const auto whole : { false, true })
    {
        SCOPED_TRACE (whole ? "whole" : "failed");
        ASSERT_TRUE (video.replaceWithText ("an earlier video"));
        PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "take", "-720p");
        pipe.setCommand (whole ? PluginCaptureVideoPipe::Command (catInto) : PluginCaptureVideoPipe::Command (failing));
        pipe.writeFrame (frame);
        EXPECT_EQ (video.loadFileAsString(), "an earlier video");

        EXPECT_EQ (pipe.finish (5000.0).isEmpty(), whole) << pipe.getError();
        EXPECT_EQ (video.getSize(), whole ? 12 : 16);
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST (PluginCaptureVideoPipe, EncoderFailuresAreToldAndLaterFramesDropped)
{
    TempFolder temp;
    const auto small = pixels (2, 2, { juce::Colours::red, juce::Colours::red, juce::Colours::red, juce::Colours::red });
    // Larger than a pipe holds: an encoder that stops reading leaves the write in the middle of it.
    const juce::Image large (juce::Image::ARGB, 1280, 720, true, juce::SoftwareImageType());
    const auto folder = temp.folder.getFullPathName();
    // An encoder that reads, or ends, is never taken for a stuck one on a busy machine.
    const auto writeTimeoutMs = 200 * korvoTestTimeScale();
    const auto stuck = "took no frame for " + juce::String (writeTimeoutMs / 1000.0, 1) + " s";

    const struct { const char* name; PluginCaptureVideoPipe::Command command; juce::String error; bool largeFrames; } cases[] = {
        { "missing", [] (int, int, const std::string&) { return std::vector<std::string> { "korvo-no-such-encoder" }; },
          "Cannot start the video encoder \"korvo-no-such-encoder\"", false },
        { "early", [] (int, int, const std::string&) { return std::vector<std::string> { "sh", "-c", "exit 0" }; },
          "stopped reading frames", false },
        { "failing", [] (int, int, const std::string&) { return std::vector<std::string> { "sh", "-c", "cat > /dev/null; exit 3" }; },
          "failed (exit code 3)", false },
        { "stuck", [] (int, int, const std::string&) { return std::vector<std::string> { "sleep", "30" }; }, stuck, false },
        { "stuck-in-a-frame", [] (int, int, const std::string&) { return std::vector<std::string> { "sleep", "30" }; },
          stuck, true },
        { "stops-in-a-frame", [] (int, int, const std::string&) { return std::vector<std::string> { "sh", "-c", "head -c 100000 > /dev/null; exec sleep 30" }; },
          stuck, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& frame = c.largeFrames ? large : small;
        PluginCaptureVideoPipe pipe (folder, c.name, "");
        pipe.setCommand (c.command);
        pipe.setWriteTimeout (writeTimeoutMs);
        // Enough frames to fill a pipe whose reader is gone.
        for (int i = 0; i < 20000 && ! pipe.hasFailed(); ++i)
            pipe.writeFrame (frame);
        // An encoder that still runs is stopped after the time-out.
        pipe.finish (500.0 * korvoTestTimeScale());
        EXPECT_TRUE (pipe.getError().contains (c.error)) << pipe.getError();
    }
}

TEST (PluginCaptureVideoPipe, NamesAndFoldersCannotLeadOutsideTheCaptureFolder)
{
    const struct { const char* name; bool valid; } names[] = {
        { "", true }, { "demo", true }, { "Demo_1.take-2", true }, { "..", true },
        { "../x", false }, { "a\"b", false }, { "/abs", false }, { "a b", false }, { "a;rm", false }, { "naïve", false }
    };
    for (const auto& n : names)
        EXPECT_EQ (PluginCaptureVideoPipe::isValidCaptureName (juce::String::fromUTF8 (n.name)), n.valid) << n.name;

    TempFolder temp;
    const auto file = temp.folder.getChildFile ("plain");
    file.create();
    const struct { juce::String value; bool ok; juce::File folder; } folders[] = {
        { "", true, juce::File::getCurrentWorkingDirectory() },
        { "  ", true, juce::File::getCurrentWorkingDirectory() },
        { " " + temp.folder.getFullPathName() + "\n", true, temp.folder },
        { "relative/folder", false, {} },
        { temp.folder.getChildFile ("missing").getFullPathName(), false, {} },
        { file.getFullPathName(), false, {} },
    };
    for (const auto& f : folders)
    {
        SCOPED_TRACE (f.value);
        juce::File folder;
        const auto error = PluginCaptureVideoPipe::resolveFolder (f.value, folder);
        EXPECT_EQ (error.isEmpty(), f.ok) << error;
        if (f.ok)
        {
            EXPECT_EQ (folder, f.folder);
        }
    }

    // A refused name starts no encoder.
    PluginCaptureVideoPipe pipe (temp.folder.getFullPathName(), "../escape", "");
    bool started = false;
    pipe.setCommand ([&] (int, int, const std::string&) { started = true; return std::vector<std::string> { "true" }; });
    EXPECT_FALSE (pipe.start (2, 2));
    EXPECT_FALSE (started);
    EXPECT_TRUE (pipe.hasFailed());
}

TEST (PluginCaptureVideoPipe, TheScreenshotReplacesAnEarlierOneInTheAgentsFolder)
{
    TempFolder temp;
    const auto target = temp.folder.getChildFile ("agents").getChildFile (juce::String (getPluginProduct().shortName) + ".png");
    ASSERT_TRUE (saveCaptureScreenshot (pixels (3, 2, { juce::Colours::red, juce::Colours::red, juce::Colours::red,
                                                        juce::Colours::blue, juce::Colours::blue, juce::Colours::blue }),
                                        temp.folder));
    ASSERT_TRUE (saveCaptureScreenshot (pixels (1, 1, { juce::Colours::green }), temp.folder));
    const auto image = juce::ImageFileFormat::loadFrom (target);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::green);

    // A folder in the way of the agents folder: no screenshot.
    TempFolder blocked;
    blocked.folder.getChildFile ("agents").create();
    EXPECT_FALSE (saveCaptureScreenshot (pixels (1, 1, { juce::Colours::green }), blocked.folder));
}
