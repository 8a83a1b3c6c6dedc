#pragma once

#include "KorvoTestTime.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

/** The type of what stands at a path, without following a link: S_IFREG, S_IFIFO, S_IFCHR ...;
    0 when nothing does. */
inline mode_t korvoFileType (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** A device that refuses every write with "No space left on device", as /dev/full does. Root gets
    a node of its own in the folder, so that a program that wrongly replaced its output could
    never replace the system's /dev/full; other users get /dev/full itself, which they cannot
    replace. */
inline juce::File korvoFullDevice (const juce::File& folder)
{
    const auto node = folder.getChildFile ("full");
    if (::geteuid() == 0 && ::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 7)) == 0)
        return node;
    return juce::File ("/dev/full");
}

/** Makes a FIFO at a path and reads everything written into it on a thread of its own, until the
    writer closes it. The FIFO is open for reading from construction on, so a writer that waits
    for a reader goes on at once; a writer that never comes only costs the time-out. */
class KorvoFifoReader
{
public:
    explicit KorvoFifoReader (const juce::File& fifo)
    {
        const auto path = fifo.getFullPathName();
        if (::mkfifo (path.toRawUTF8(), 0600) != 0)
            return;
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            reader = std::thread ([this] { readUntilClosed(); });
    }

    ~KorvoFifoReader()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close (fd);
    }

    KorvoFifoReader (const KorvoFifoReader&) = delete;
    KorvoFifoReader& operator= (const KorvoFifoReader&) = delete;

    bool isReading() const noexcept { return fd >= 0; }

    /** Everything read once a writer has come and gone, or what came before the time-out. */
    std::string finish (int timeoutMs = 30000)
    {
        korvoWaitFor ([this] { return closed.load(); }, timeoutMs, KorvoWaitMessages::held);
        stop = true;
        if (reader.joinable())
            reader.join();
        return bytes;
    }

    /** Whether a writer opened the FIFO and closed it again. */
    bool writerClosed() const noexcept { return closed; }

private:
    void readUntilClosed()
    {
        char chunk[65536];
        while (! stop)
        {
            // Linux reports a hang-up on a FIFO opened without a writer only once a writer has
            // been and gone, so this waits for the first writer without spinning.
            pollfd entry { fd, POLLIN, 0 };
            if (::poll (&entry, 1, 20) <= 0)
                continue;

            const auto count = ::read (fd, chunk, sizeof (chunk));
            if (count > 0)
                bytes.append (chunk, (size_t) count);
            else if (count == 0 && (entry.revents & POLLHUP) != 0)
            {
                closed = true;
                return;
            }
        }
    }

    int fd = -1;
    std::string bytes;
    std::atomic<bool> stop { false }, closed { false };
    std::thread reader;
};
