#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** The one road by which the program writes a file the user names (state files, the parameter
    traits, JUnit reports, capture audio, screenshots, exports) or a cache of its own, such that
    nothing but a regular file is ever replaced:

    - A regular file, or a path where nothing is yet, is written to a hidden temporary file in the
      same folder, which is renamed over the target only once everything is written and flushed:
      an earlier file stays whole until then, and after any failure; a crash or a kill signal
      that ends the program's own process takes the temporary file with it (PluginSignalCleanup;
      what a host that was killed leaves, removeStaleTemporaryFiles sweeps). The new file keeps the mode
      (and, where the process may set it, the owner) of the file it replaces. A symbolic link is
      followed: the file it names is replaced, the link stays.
    - A FIFO or a character device (a pipe to another program, /dev/stdout, /dev/null) is written
      as it is, in order, and never renamed over or removed; a failed write (/dev/full) is an
      error. An output that seeks (a WAV header written last) goes to an unnamed temporary file
      first and is copied into it at commit. Closing the reading end only makes writes fail: the
      process is not ended by SIGPIPE.
    - Anything else (a folder, a block device, a socket, a link to nothing) is refused.

    Use: construct, check getError, write through createStream or write, then commit. Destroying
    it without a successful commit removes the temporary file and leaves a replaced target as it
    was. Errors are short reasons ("it is a folder", "No space left on device") that callers put
    into their own messages. One thread at a time; nothing throws. */
class PluginOutputFile
{
public:
    /** What a FIFO or character device named as the target gets. */
    enum class SpecialFiles
    {
        /** Written as it is; opening a FIFO waits until a program opens it for reading. For the
            command line, where starting the reader later is common. */
        WAIT_FOR_READER,
        /** Written as it is, but a FIFO only when a program already reads from it, so that an
            interactive caller never waits on it. */
        NEED_READER,
        /** Refused: only a regular file is written (caches). */
        REFUSE
    };

    enum class Access
    {
        SEQUENTIAL,   // bytes in order; the stream cannot seek back
        SEEKABLE      // the stream seeks, also when the target is a FIFO or device
    };

    explicit PluginOutputFile (const juce::File& target, SpecialFiles specialFiles = SpecialFiles::WAIT_FOR_READER,
                               Access access = Access::SEQUENTIAL);
    ~PluginOutputFile();

    PluginOutputFile (const PluginOutputFile&) = delete;
    PluginOutputFile& operator= (const PluginOutputFile&) = delete;

    /** Empty while everything went well; otherwise the first failure's reason. */
    const juce::String& getError() const noexcept;

    /** Whether the target is a FIFO or device written as it is, rather than a file replaced. */
    bool writesInPlace() const noexcept;

    /** A stream into the output, with its own buffer; a writer may own it. It must be destroyed
        or flushed before commit, and not used after this object is gone. Its failures are this
        object's (getError). Null when the output could not be opened. */
    std::unique_ptr<juce::OutputStream> createStream();

    /** The file that replaces the target gets the permissions of model (a regular file, or a
        link to one) rather than those of the file it replaces: for a file kept beside another
        whose permissions it follows. Nothing when model is no such file, or when the target is
        written in place. Before commit. */
    void takePermissionsOf (const juce::File& model);

    /** The descriptor the bytes go to (the temporary file, or the FIFO or device itself), for a
        program started to write them in place of this object, through a copy; -1 when the
        output is not open or seeks through a spool. It stays this object's. */
    int getDescriptor() const noexcept;

    /** Appends bytes; false (and getError) on failure. */
    bool write (const void* data, size_t size);

    /** Puts what was written in place: renames the temporary file over the target, or copies the
        seekable output into the FIFO or device. Returns the error, empty on success. */
    juce::String commit();

    /** Writes the whole output in one call; the error, empty on success. */
    static juce::String writeFile (const juce::File& target, const void* data, size_t size,
                                   SpecialFiles specialFiles = SpecialFiles::WAIT_FOR_READER);
    static juce::String writeFile (const juce::File& target, const juce::String& utf8Text,
                                   SpecialFiles specialFiles = SpecialFiles::WAIT_FOR_READER);

    /** Removes a file left by an earlier run, so that it cannot pass for this run's output: only
        a regular file, never a FIFO, a device or a link. False when one was there and stays. */
    static bool removeStaleFile (const juce::File& target);

    /** Removes the temporary files that writes into a folder left when they were cut short (a
        kill, a crash, a power cut, in a process without the signal cleanup such as a host): the
        hidden regular files named as this class names them (".<name>_temp<hex><extension>")
        that nobody has written to for a minute, so that a write under way in another process
        keeps its own. For a folder of the program's own, such as the settings folder. */
    static void removeStaleTemporaryFiles (const juce::File& folder);

private:
    struct State;
    class Stream;
    std::shared_ptr<State> state;
};
