#include "settings/PluginSettingsFile.h"

#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"
#include "io/PluginXmlEscape.h"
#include "util/PluginDigest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
constexpr const char* TEMPORARY_MARK = "_temp";
constexpr int MAX_TEMPORARY_DIGITS = 12;
constexpr juce::int64 INTERRUPTED_SAVE_AGE_MS = 60 * 1000;

// JUCE's writer breaks the line before an attribute once the attributes before it on the
// line are longer than this.
constexpr size_t LINE_WRAP_LENGTH = 60;

/** Why what stands at the path (a link followed) is not read as settings; empty for a
    regular file, and for nothing at all. */
juce::String notRegularReason (const juce::File& file)
{
  #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || S_ISREG (status.st_mode))
        return {};
    if (S_ISDIR (status.st_mode))
        return "it is a folder";
    if (S_ISFIFO (status.st_mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR (status.st_mode) || S_ISBLK (status.st_mode))
        return "it is a device, not a regular file";
    return "it is not a regular file";
  #else
    return file.isDirectory() ? "it is a folder" : juce::String();
  #endif
}

std::string_view viewOf (const juce::String& text)
{
    // The length by strlen: getNumBytesAsUTF8 decodes every character to count it.
    const auto* utf8 = text.toRawUTF8();
    return { utf8, std::strlen (utf8) };
}

/** Writes the file's text: each value is escaped straight into the output. */
void writeValues (const juce::StringPairArray& values, PluginXmlOutput& out)
{
    out.append ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");

    if (values.size() == 0)
    {
        out.append ("<PROPERTIES/>\r\n");
        return;
    }

    out.append ("<PROPERTIES>\r\n");

    const auto& keys = values.getAllKeys();
    const auto& texts = values.getAllValues();

    for (int i = 0; i < values.size(); ++i)
    {
        out.append ("  <VALUE");
        const auto lineStart = out.getPosition();
        out.append (" name=\"");
        out.appendEscaped (viewOf (keys[i]), true);
        out.append ("\"");

        if (out.getPosition() - lineStart > LINE_WRAP_LENGTH)
            out.append ("\r\n        ");   // under the element's first attribute

        out.append (" val=\"");
        out.appendEscaped (viewOf (texts[i]), true);
        out.append ("\"/>\r\n");
    }

    out.append ("</PROPERTIES>\r\n");
}
} // namespace

PluginSettingsFile::PluginSettingsFile (const juce::File& fileToUse)
    : juce::PropertySet (false), file (fileToUse)
{
}

PluginSettingsFile::DeferredValue::DeferredValue (std::shared_ptr<const juce::MemoryBlock> bytesToUse, const juce::String& keyToUse,
                                                  size_t offsetToUse, size_t lengthToUse, int positionToUse)
    : bytes (std::move (bytesToUse)), key (keyToUse), offset (offsetToUse), length (lengthToUse), position (positionToUse)
{
}

const PluginSettingsFile::DeferredValue::Result& PluginSettingsFile::DeferredValue::get() const
{
    std::call_once (once, [this]
    {
        PluginUntrustedInput::DeferredValue value;
        value.key = key;
        value.offset = offset;
        value.length = length;
        result.problem = PluginUntrustedInput::readDeferredValue (bytes->getData(), bytes->getSize(), value, result.text);
        if (result.problem.isNotEmpty())
            result.text = juce::String();
    });
    return result;
}

void PluginSettingsFile::deferLargeValues (const juce::StringArray& keys, size_t minBytes)
{
    deferredKeys = keys;
    deferredMinBytes = minBytes;
}

std::shared_ptr<const PluginSettingsFile::DeferredValue> PluginSettingsFile::getDeferredValue (const juce::String& key) const
{
    for (const auto& value : deferred)
        if (value->key == key)
            return value;
    return nullptr;
}

juce::String PluginSettingsFile::settle()
{
    if (deferred.empty())
        return unreadable;

    const auto values = std::move (deferred);
    deferred.clear();

    for (const auto& value : values)
        if (const auto& result = value->get(); result.problem.isNotEmpty())
        {
            // As a file that does not read: the next reload reads it whole (and refuses it while
            // it stays so), and no save writes over it meanwhile.
            unreadable = result.problem;
            lastDigest.reset();
            return unreadable;
        }

    // The file as read, digested now that its bytes are used for the last time: the next reload
    // compares with it.
    const auto& bytes = *values.front()->bytes;
    lastDigest = PluginDigest::of (bytes.getData(), bytes.getSize());

    // Each at its place in the file's order, so that a save writes the values in the order it
    // read them. A value set since (none is, before a settle) stands.
    const juce::ScopedLock held (getLock());
    auto& all = getAllProperties();
    juce::StringPairArray placed (all.getIgnoresCase());
    size_t next = 0;
    const auto placeDue = [&] (bool rest)
    {
        for (; next < values.size() && (rest || values[next]->position <= placed.size()); ++next)
            if (! all.containsKey (values[next]->key))
                placed.set (values[next]->key, values[next]->get().text);
    };
    for (int i = 0; i < all.size(); ++i)
    {
        placeDue (false);
        placed.set (all.getAllKeys()[i], all.getAllValues()[i]);
    }
    placeDue (true);
    all = placed;
    return {};
}

juce::String PluginSettingsFile::settledForWriting()
{
    if (const auto problem = settle(); problem.isNotEmpty())
        return "the settings file does not read (" + problem + "), and it is kept as it is";
    return {};
}

//==============================================================================
juce::String PluginSettingsFile::reload()
{
    // Values a first read left encoded go in before anything is compared.
    settle();

    if (file == juce::File() || ! file.exists())
        return {};
    if (auto reason = notRegularReason (file); reason.isNotEmpty())
        return reason;

    auto bytes = std::make_shared<juce::MemoryBlock>();
    if (auto error = PluginUntrustedInput::readFile (file, PluginUntrustedInput::SETTINGS_FILE, *bytes); error.isNotEmpty())
        return error;

    // A file cut short as it was made (only created when the power went) holds no settings.
    if (bytes->isEmpty())
        return {};

    // An instance's first read of a large file (the start) leaves the largest values encoded.
    // It has no digest to compare with: the file's is made when those values go in (settle).
    PluginUntrustedInput::Deferral deferral;
    if (firstRead && deferredMinBytes > 0 && bytes->getSize() >= deferredMinBytes)
    {
        deferral.keys = deferredKeys;
        deferral.minBytes = deferredMinBytes;
    }
    firstRead = false;

    std::optional<PluginDigest::Value> digest;
    if (deferral.keys.isEmpty())
    {
        // Most reloads (every save starts with one) find the file as this object left it.
        digest = PluginDigest::of (bytes->getData(), bytes->getSize());
        if (lastDigest == digest && unreadable.isEmpty())
        {
            const juce::ScopedLock held (getLock());
            if (! needsWriting)
                return {};
        }
    }

    juce::StringPairArray values (false);
    const auto error = PluginUntrustedInput::parseProperties (bytes->getData(), bytes->getSize(), PluginUntrustedInput::SETTINGS_FILE, values, deferral);
    if (error.isNotEmpty())
        return error;

    const juce::ScopedLock held (getLock());
    getAllProperties() = values;
    needsWriting = false;
    unreadable = {};
    for (const auto& value : deferral.values)
        deferred.push_back (std::make_shared<DeferredValue> (bytes, value.key, value.offset, value.length, value.position));

    if (! deferred.empty())
        lastDigest.reset();
    else
        lastDigest = digest.has_value() ? *digest : PluginDigest::of (bytes->getData(), bytes->getSize());
    return {};
}

std::string PluginSettingsFile::write (const juce::StringPairArray& values)
{
    std::string text;
    PluginXmlOutput out ([&text] (const char* data, size_t size)
    {
        text.append (data, size);
        return true;
    });
    writeValues (values, out);
    out.flush();
    return text;
}

size_t PluginSettingsFile::writtenSize (const juce::StringPairArray& values)
{
    size_t total = 0;
    PluginXmlOutput out ([&total] (const char*, size_t size)
    {
        total += size;
        return true;
    });
    writeValues (values, out);
    out.flush();
    return total;
}

juce::String PluginSettingsFile::sizeProblem (size_t bytes)
{
    const auto limit = PluginUntrustedInput::SETTINGS_FILE.maxBytes;
    if (bytes <= limit)
        return {};

    // Rounded up, so that a file just past the limit never reads as the limit itself.
    constexpr double megabyte = 1024.0 * 1024.0;
    const auto hundredths = std::ceil ((double) bytes / megabyte * 100.0) / 100.0;
    return "the settings file would grow to " + juce::String (hundredths, 2) + " MB, more than the "
           + juce::String ((double) limit / megabyte, 0) + " MB it may hold";
}

bool PluginSettingsFile::save()
{
    return writeFile().isEmpty();
}

juce::String PluginSettingsFile::writeFile()
{
    if (auto problem = settledForWriting(); problem.isNotEmpty())
        return problem;

    const juce::ScopedLock held (getLock());

    if (file == juce::File())
        return "the settings live in memory only";

    if (! file.getParentDirectory().createDirectory())
        return "the folder of the settings file cannot be made";

    // The road of every output: a link is followed and stays, the mode is kept, and nothing but
    // a regular file is replaced.
    PluginOutputFile output (file, PluginOutputFile::SpecialFiles::REFUSE);
    const auto cannotWrite = [&output] { return "the settings file cannot be written (" + output.getError() + ")"; };
    if (output.getError().isNotEmpty())
        return cannotWrite();

    // The text goes to the file a chunk at a time as it is made; past the reader's limit it is
    // only counted, for the message, and the temporary file is dropped.
    const auto limit = PluginUntrustedInput::SETTINGS_FILE.maxBytes;
    PluginDigest digester;
    size_t total = 0;
    PluginXmlOutput out ([&output, &digester, &total, limit] (const char* data, size_t size)
    {
        total += size;
        if (total > limit)
            return true;
        digester.append (data, size);
        return output.write (data, size);
    });
    writeValues (getAllProperties(), out);
    if (! out.flush())
        return cannotWrite();

    if (const auto problem = sizeProblem (total); problem.isNotEmpty())
        return problem;

    if (output.commit().isNotEmpty())
    {
        lastDigest.reset();
        return cannotWrite();
    }

    lastDigest = digester.finish();
    needsWriting = false;
    return {};
}

bool PluginSettingsFile::saveIfNeeded()
{
    return saveChanges().isEmpty();
}

juce::String PluginSettingsFile::saveChanges()
{
    if (auto problem = settledForWriting(); problem.isNotEmpty())
        return problem;
    const juce::ScopedLock held (getLock());
    return needsWriting ? writeFile() : juce::String();
}

bool PluginSettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock held (getLock());
    return needsWriting;
}

void PluginSettingsFile::propertyChanged()
{
    const juce::ScopedLock held (getLock());
    needsWriting = true;
}

void PluginSettingsFile::mergeOwnValue (const juce::String& key, const juce::String& mine, const std::optional<juce::String>& base)
{
    settle();
    const bool changedHere = base.has_value() && mine != *base;
    if (changedHere || ! containsKey (key))
        setValue (key, mine);
}

void PluginSettingsFile::removeInterruptedSaves (const juce::File& file)
{
    if (file == juce::File())
        return;

    // Saves write beside the file a link names.
    auto saved = file;
  #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    if (char* real = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        saved = juce::File (juce::CharPointer_UTF8 (real));
        std::free (real);
    }
  #endif

    const auto stem = saved.getFileNameWithoutExtension() + TEMPORARY_MARK;
    const auto extension = saved.getFileExtension();
    const auto now = juce::Time::getCurrentTime();

    for (const auto& entry : juce::RangedDirectoryIterator (saved.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        // Hidden, as the output road names them, or not, as earlier versions did.
        auto name = entry.getFile().getFileName();
        if (name.startsWithChar ('.') && ! stem.startsWithChar ('.'))
            name = name.substring (1);
        if (! name.startsWith (stem) || ! name.endsWith (extension))
            continue;

        const auto digits = name.substring (stem.length(), name.length() - extension.length());
        if (digits.isEmpty() || digits.length() > MAX_TEMPORARY_DIGITS || ! digits.containsOnly ("0123456789abcdef"))
            continue;

        if ((now - entry.getModificationTime()).inMilliseconds() >= INTERRUPTED_SAVE_AGE_MS)
            entry.getFile().deleteFile();
    }
}

//==============================================================================
juce::File PluginSettingsFile::SaveLock::lockFileOf (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

namespace
{
std::atomic<PluginSettingsFile::SaveLock::LockCall> lockCallForTesting { nullptr };

/** The lock files another process kept past a save's wait, since a save of this process last
    held them. */
struct StuckLocks
{
    std::mutex mutex;
    std::set<juce::String> paths;
};

StuckLocks& stuckLocks()
{
    static StuckLocks locks;
    return locks;
}
} // namespace

void PluginSettingsFile::SaveLock::setLockCallForTesting (LockCall call) noexcept
{
    lockCallForTesting.store (call);
}

PluginSettingsFile::SaveLock::SaveLock (const juce::File& settingsFile, int timeoutMs)
{
    const auto lockFile = lockFileOf (settingsFile);
    const auto path = lockFile.getFullPathName();
    const auto unavailable = [this, &path] (const char* what)
    {
        const auto reason = juce::String (std::strerror (errno));
        state = State::UNAVAILABLE;
        problem = "its lock file " + path.quoted() + " cannot be " + what + " (" + reason + ")";
    };

    if (! lockFile.getParentDirectory().createDirectory())
    {
        state = State::UNAVAILABLE;
        problem = "the folder of the settings file cannot be made";
        return;
    }

  #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Made once and never removed: a lock file removed while another process waits on it would
    // let two saves run at once. Read access is all flock needs.
    descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
    {
        unavailable ("opened");
        return;
    }

    // Polled: flock has no timeout, and a signal to cut a blocking wait short would reach the
    // whole process. A save holds the lock for the time it takes to write the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto pause = std::chrono::milliseconds (1);
    for (;;)
    {
        const auto lockCall = lockCallForTesting.load();
        if ((lockCall != nullptr ? lockCall (descriptor, LOCK_EX | LOCK_NB) : ::flock (descriptor, LOCK_EX | LOCK_NB)) == 0)
        {
            auto& locks = stuckLocks();
            const std::lock_guard guard (locks.mutex);
            locks.paths.erase (path);
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            unavailable ("locked");
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            state = State::BUSY;
            problem = "another instance of the program has kept the settings file locked for more than "
                      + juce::String (juce::roundToInt (timeoutMs / 1000.0)) + " seconds, saving it";
            auto& locks = stuckLocks();
            const std::lock_guard guard (locks.mutex);
            newlyBusy = locks.paths.insert (path).second;
            break;
        }
        std::this_thread::sleep_for (pause);
        pause = std::min (pause * 2, std::chrono::milliseconds (20));
    }
    ::close (descriptor);
    descriptor = -1;
  #else
    (void) timeoutMs;
    (void) unavailable;
  #endif
}

PluginSettingsFile::SaveLock::~SaveLock()
{
  #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Closing the descriptor releases the lock.
    if (descriptor >= 0)
        ::close (descriptor);
  #endif
}
