#include "io/PluginOutputFile.h"

#include "util/PluginSignalCleanup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t BUFFER_BYTES = 65536;

juce::String reasonOf (int error)
{
    return juce::String (std::error_code (error, std::generic_category()).message());
}

juce::String typeReason (mode_t mode)
{
    if (S_ISDIR (mode))
        return "it is a folder";
    if (S_ISBLK (mode))
        return "it is a block device, which is never written";
    if (S_ISSOCK (mode))
        return "it is a socket";
    if (S_ISFIFO (mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR (mode))
        return "it is a device, not a regular file";
    return "it is not a regular file";
}

/** Holds SIGPIPE back from the calling thread while it writes into a pipe, so that a reader that
    went away fails the write (EPIPE) rather than ending the process; a SIGPIPE the write raised
    is taken back before the mask is restored. */
class ScopedPipeWrite
{
public:
    ScopedPipeWrite()
    {
        sigset_t pending;
        sigemptyset (&pending);
        // One that is pending already belongs to someone else: leave everything as it is.
        if (::sigpending (&pending) != 0 || sigismember (&pending, SIGPIPE) == 1)
            return;

        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        blocked = ::pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous) == 0;
    }

    ~ScopedPipeWrite()
    {
        if (! blocked)
            return;

        const auto savedErrno = errno;
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        const timespec noWait {};
        while (::sigtimedwait (&pipeSignal, nullptr, &noWait) == -1 && errno == EINTR) {}
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        errno = savedErrno;
    }

    ScopedPipeWrite (const ScopedPipeWrite&) = delete;
    ScopedPipeWrite& operator= (const ScopedPipeWrite&) = delete;

private:
    sigset_t previous {};
    bool blocked = false;
};

/** Writes all bytes, at an offset (pwrite) or at the descriptor's position (offset < 0).
    0, or the errno of the failure. */
int writeAll (int fd, const char* data, size_t size, int64_t offset)
{
    while (size > 0)
    {
        const auto written = offset >= 0 ? ::pwrite (fd, data, size, (off_t) offset) : ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;

        data += written;
        size -= (size_t) written;
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

/** Whether a name is one openReplacement gives its temporary files: "." + the target's stem +
    "_temp" + a hexadecimal number of up to eight digits + the target's extension. */
bool isTemporaryName (const std::string& name)
{
    if (name.size() < 2 || name[0] != '.')
        return false;
    const auto rest = name.substr (1);
    const auto dot = rest.rfind ('.');
    const auto body = dot == std::string::npos || dot == 0 ? rest : rest.substr (0, dot);
    const auto mark = body.rfind ("_temp");
    if (mark == std::string::npos || mark == 0)
        return false;
    const auto digits = body.substr (mark + 5);
    return ! digits.empty() && digits.size() <= 8 && digits.find_first_not_of ("0123456789abcdef") == std::string::npos;
}

int openRetrying (const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open (path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

/** An unnamed file in the temporary folder that is gone however the process ends. */
int openSpool()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
    if (const auto fd = openRetrying (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0)
        return fd;

    // A file system without unnamed files: a named one, removed at once.
    auto pattern = folder + "/korvo-output-XXXXXX";
    const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink (pattern.c_str());
    return fd;
}
} // namespace

//==============================================================================
struct PluginOutputFile::State
{
    std::string finalPath;        // the file a rename replaces (the target, or the file its link names)
    std::string temporaryPath;    // the hidden file beside it, until it is renamed
    PluginSignalCleanup temporaryRemoval;   // the hidden file goes with a process a signal ends
    int fd = -1;                  // where the bytes go: the temporary file, the spool, or the FIFO or device
    int specialFd = -1;           // the FIFO or device behind a spool
    bool inPlace = false;
    bool seekable = false;
    bool committed = false;

    std::vector<char> buffer;
    size_t buffered = 0;
    int64_t bufferStart = 0;      // the output's offset of buffer[0]
    int64_t extent = 0;           // bytes the output holds so far
    juce::String error;

    ~State()
    {
        closeAll();
        if (! temporaryPath.empty())
            ::unlink (temporaryPath.c_str());
        temporaryRemoval.release();
    }

    bool fail (const juce::String& reason)
    {
        if (error.isEmpty())
            error = reason;
        return false;
    }

    bool failWithErrno (int errorNumber) { return fail (reasonOf (errorNumber)); }

    int64_t position() const noexcept { return bufferStart + (int64_t) buffered; }

    bool writeOut (const char* data, size_t size)
    {
        if (error.isNotEmpty())
            return false;
        if (fd < 0)
            return fail ("the output is not open");

        // Straight into a FIFO or device: a reader that went away must not end the process.
        const auto direct = inPlace && specialFd < 0;
        int result = 0;
        if (direct)
        {
            const ScopedPipeWrite pipeWrite;
            result = writeAll (fd, data, size, -1);
        }
        else
        {
            result = writeAll (fd, data, size, bufferStart);
        }

        if (result != 0)
            return failWithErrno (result);

        bufferStart += (int64_t) size;
        extent = std::max (extent, bufferStart);
        return true;
    }

    bool flushBuffer()
    {
        if (buffered == 0)
            return error.isEmpty();
        const auto size = buffered;
        buffered = 0;
        return writeOut (buffer.data(), size);
    }

    bool append (const void* data, size_t size)
    {
        if (error.isNotEmpty())
            return false;
        if (buffered + size > buffer.size() && ! flushBuffer())
            return false;
        if (size >= buffer.size())
            return writeOut (static_cast<const char*> (data), size);

        std::copy_n (static_cast<const char*> (data), size, buffer.data() + buffered);
        buffered += size;
        return true;
    }

    bool seek (int64_t newPosition)
    {
        if (newPosition == position())
            return true;
        if (! seekable || newPosition < 0 || ! flushBuffer())
            return false;
        bufferStart = newPosition;
        return true;
    }

    bool copySpoolToSpecialFile()
    {
        std::vector<char> chunk (BUFFER_BYTES);
        const ScopedPipeWrite pipeWrite;
        for (int64_t offset = 0; offset < extent;)
        {
            const auto count = ::pread (fd, chunk.data(), (size_t) std::min<int64_t> ((int64_t) chunk.size(), extent - offset), (off_t) offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return failWithErrno (count < 0 ? errno : EIO);
            if (const auto result = writeAll (specialFd, chunk.data(), (size_t) count, -1); result != 0)
                return failWithErrno (result);
            offset += count;
        }
        return true;
    }

    void closeAll()
    {
        for (auto* descriptor : { &fd, &specialFd })
            if (*descriptor >= 0)
            {
                ::close (*descriptor);
                *descriptor = -1;
            }
    }

    /** The rename road: a new hidden file beside path, with the mode and owner of existing. */
    void openReplacement (const std::string& path, const struct stat* existing)
    {
        finalPath = path;
        const auto slash = path.rfind ('/');
        const auto folder = slash == std::string::npos ? std::string (".") : path.substr (0, std::max<size_t> (slash, 1));
        const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
        const auto dot = name.rfind ('.');
        const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
        const auto extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr (dot);

        juce::Random random;
        random.setSeedRandomly();
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            auto candidate = folder + "/." + stem + "_temp" + juce::String::toHexString (random.nextInt()).toStdString() + extension;
            fd = openRetrying (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                temporaryPath = std::move (candidate);
                temporaryRemoval = PluginSignalCleanup (temporaryPath);
            }
            else if (errno != EEXIST)
                break;
        }

        if (fd < 0)
        {
            failWithErrno (errno);
            return;
        }

        if (existing != nullptr)
        {
            // Only root, or a member of the group, may give the file away; otherwise it is ours.
            if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
                (void) ::fchown (fd, existing->st_uid, existing->st_gid);
            (void) ::fchmod (fd, existing->st_mode & 0777);
        }
    }

    /** The direct road: the FIFO or device itself, behind a spool when the output seeks. */
    void openSpecialFile (const std::string& path, const struct stat& info, SpecialFiles specialFiles)
    {
        if (specialFiles == SpecialFiles::REFUSE)
        {
            fail (typeReason (info.st_mode));
            return;
        }

        // Without a reader, opening a FIFO for writing waits; with O_NONBLOCK it fails at once.
        const auto needReader = S_ISFIFO (info.st_mode) && specialFiles == SpecialFiles::NEED_READER;
        const auto flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (needReader ? O_NONBLOCK : 0);
        auto target = openRetrying (path.c_str(), flags);
        if (target < 0)
        {
            if (needReader && errno == ENXIO)
                fail ("it is a FIFO that no program reads from");
            else
                failWithErrno (errno);
            return;
        }

        struct stat opened {};
        if (::fstat (target, &opened) != 0 || ! (S_ISFIFO (opened.st_mode) || S_ISCHR (opened.st_mode)))
        {
            ::close (target);
            fail ("it changed while it was opened");
            return;
        }

        // Writes wait for a slow reader like any other.
        if (needReader)
            (void) ::fcntl (target, F_SETFL, ::fcntl (target, F_GETFL) & ~O_NONBLOCK);

        inPlace = true;
        if (! seekable)
        {
            fd = target;
            return;
        }

        specialFd = target;
        fd = openSpool();
        if (fd < 0)
            failWithErrno (errno);
    }
};

//==============================================================================
class PluginOutputFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (std::shared_ptr<State> s) : state (std::move (s)) {}
    ~Stream() override { state->flushBuffer(); }

    void flush() override { state->flushBuffer(); }
    bool setPosition (juce::int64 newPosition) override { return state->seek (newPosition); }
    juce::int64 getPosition() override { return state->position(); }
    bool write (const void* data, size_t size) override { return state->append (data, size); }

private:
    std::shared_ptr<State> state;
};

//==============================================================================
PluginOutputFile::PluginOutputFile (const juce::File& target, SpecialFiles specialFiles, Access access)
    : state (std::make_shared<State>())
{
    auto& s = *state;
    s.seekable = access == Access::SEEKABLE;
    s.buffer.resize (BUFFER_BYTES);

    const auto path = target.getFullPathName().toStdString();
    if (path.empty())
    {
        s.fail ("no file was named");
        return;
    }

    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
    {
        if (errno == ENOENT)
            s.openReplacement (path, nullptr);
        else
            s.failWithErrno (errno);
        return;
    }

    auto resolved = path;
    if (S_ISLNK (info.st_mode))
    {
        char* real = ::realpath (path.c_str(), nullptr);
        if (real == nullptr)
        {
            s.fail (errno == ENOENT ? juce::String ("it is a symbolic link to nothing") : reasonOf (errno));
            return;
        }
        resolved = real;
        std::free (real);

        if (::stat (resolved.c_str(), &info) != 0)
        {
            s.failWithErrno (errno);
            return;
        }
    }

    if (S_ISREG (info.st_mode))
        s.openReplacement (resolved, &info);
    else if (S_ISFIFO (info.st_mode) || S_ISCHR (info.st_mode))
        s.openSpecialFile (resolved, info, specialFiles);
    else
        s.fail (typeReason (info.st_mode));
}

PluginOutputFile::~PluginOutputFile() = default;

const juce::String& PluginOutputFile::getError() const noexcept { return state->error; }
bool PluginOutputFile::writesInPlace() const noexcept { return state->inPlace; }
int PluginOutputFile::getDescriptor() const noexcept { return state->committed || state->specialFd >= 0 ? -1 : state->fd; }

std::unique_ptr<juce::OutputStream> PluginOutputFile::createStream()
{
    if (state->fd < 0 || state->committed || state->error.isNotEmpty())
        return nullptr;
    return std::make_unique<Stream> (state);
}

void PluginOutputFile::takePermissionsOf (const juce::File& model)
{
    if (state->fd < 0 || state->inPlace || state->committed)
        return;
    if (struct stat info {}; ::stat (model.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        (void) ::fchmod (state->fd, info.st_mode & 0777);
}

bool PluginOutputFile::write (const void* data, size_t size)
{
    if (state->committed)
        return state->fail ("the output was already put in place");
    return state->append (data, size);
}

juce::String PluginOutputFile::commit()
{
    auto& s = *state;
    if (s.committed)
        return s.error;
    s.committed = true;

    if (s.fd < 0 && s.error.isEmpty())
        s.fail ("the output is not open");

    if (s.flushBuffer())
    {
        if (s.inPlace)
        {
            if (s.specialFd >= 0)
                s.copySpoolToSpecialFile();
        }
        else if (::fsync (s.fd) != 0)
        {
            s.failWithErrno (errno);
        }
    }

    const auto closed = s.fd < 0 || ::close (s.fd) == 0;
    s.fd = -1;
    if (! closed)
        s.failWithErrno (errno);
    s.closeAll();

    if (! s.inPlace && s.error.isEmpty())
    {
        // What stands there now is replaced only while it is still a regular file.
        struct stat info {};
        if (::lstat (s.finalPath.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
            s.fail (typeReason (info.st_mode));
        else if (::rename (s.temporaryPath.c_str(), s.finalPath.c_str()) != 0)
            s.failWithErrno (errno);
        else
            s.temporaryPath.clear();
    }

    if (! s.temporaryPath.empty())
    {
        ::unlink (s.temporaryPath.c_str());
        s.temporaryPath.clear();
    }
    s.temporaryRemoval.release();
    return s.error;
}

juce::String PluginOutputFile::writeFile (const juce::File& target, const void* data, size_t size, SpecialFiles specialFiles)
{
    PluginOutputFile output (target, specialFiles);
    if (output.getError().isNotEmpty() || ! output.write (data, size))
        return output.getError();
    return output.commit();
}

juce::String PluginOutputFile::writeFile (const juce::File& target, const juce::String& utf8Text, SpecialFiles specialFiles)
{
    return writeFile (target, utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8(), specialFiles);
}

bool PluginOutputFile::removeStaleFile (const juce::File& target)
{
    const auto path = target.getFullPathName().toStdString();
    struct stat info {};
    if (path.empty() || ::lstat (path.c_str(), &info) != 0)
        return true;
    return S_ISREG (info.st_mode) && (::unlink (path.c_str()) == 0 || errno == ENOENT);
}

void PluginOutputFile::removeStaleTemporaryFiles (const juce::File& folder)
{
    constexpr time_t STALE_SECONDS = 60;

    const std::unique_ptr<DIR, int (*) (DIR*)> listing (::opendir (folder.getFullPathName().toRawUTF8()), &::closedir);
    if (listing == nullptr)
        return;

    const auto folderFd = ::dirfd (listing.get());
    const auto now = std::time (nullptr);
    while (const auto* entry = ::readdir (listing.get()))
    {
        if (! isTemporaryName (entry->d_name))
            continue;
        // Judged by what is there, not following a link; a file written to lately may be a write
        // of another process that is still under way.
        struct stat info {};
        if (::fstatat (folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode)
            && now - info.st_mtime >= STALE_SECONDS)
            ::unlinkat (folderFd, entry->d_name, 0);
    }
}
