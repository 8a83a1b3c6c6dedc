#include "io/PluginOutputFile.h"

#include "KorvoSpecialFiles.h"

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace
{
using Output = PluginOutputFile;

struct Folder
{
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    /** Everything in the folder, hidden files included, by name. */
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());
        result.sort (false);
        return result;
    }

    juce::File folder = juce::File::createTempFile ("korvo-output-file");
};

mode_t permissionsOf (const juce::File& file)
{
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}
} // namespace

TEST (PluginOutputFile, ARegularFileIsReplacedOnlyWhenAllOfItIsWrittenAndKeepsItsMode)
{
    Folder folder;
    const auto target = folder / "state.bin";
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    {
        Output output (target);
        ASSERT_EQ (output.getError(), "");
        EXPECT_FALSE (output.writesInPlace());
        ASSERT_TRUE (output.write ("new", 3));
        EXPECT_EQ (target.loadFileAsString(), "old");   // not before the commit
        EXPECT_EQ (output.commit(), "");
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (permissionsOf (target), (mode_t) 0640);

    // An output given up before its commit leaves the file, and nothing beside it.
    {
        Output output (target);
        ASSERT_TRUE (output.write ("lost", 4));
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (folder.names(), juce::StringArray ("state.bin"));

    // A new file, in a folder that does not exist.
    EXPECT_EQ (Output::writeFile (folder / "fresh.txt", juce::String ("fresh")), "");
    EXPECT_EQ ((folder / "fresh.txt").loadFileAsString(), "fresh");
    EXPECT_EQ (Output::writeFile (folder.folder.getChildFile ("missing/x.txt"), juce::String ("x")), "No such file or directory");
}

TEST (PluginOutputFile, ALinkIsFollowedAndStays)
{
    Folder folder;
    const auto real = folder / "real.txt";
    const auto link = folder / "link.txt";
    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    EXPECT_EQ (Output::writeFile (link, juce::String ("new")), "");
    EXPECT_EQ (korvoFileType (link), (mode_t) S_IFLNK);
    EXPECT_EQ (real.loadFileAsString(), "new");

    // A link to nothing is refused and left.
    const auto dangling = folder / "dangling.txt";
    ASSERT_TRUE ((folder / "gone.txt").createSymbolicLink (dangling, true));
    EXPECT_EQ (Output::writeFile (dangling, juce::String ("x")), "it is a symbolic link to nothing");
    EXPECT_EQ (korvoFileType (dangling), (mode_t) S_IFLNK);
    EXPECT_FALSE ((folder / "gone.txt").exists());
}

TEST (PluginOutputFile, AFifoStaysAFifoAndReceivesTheBytesInOrder)
{
    // A seekable output (a header written last, as a WAV writer does) reaches the FIFO whole.
    for (const auto access : { Output::Access::SEQUENTIAL, Output::Access::SEEKABLE })
    {
        SCOPED_TRACE (access == Output::Access::SEEKABLE ? "seekable" : "sequential");
        Folder folder;
        const auto fifo = folder / "pipe";
        KorvoFifoReader reader (fifo);
        ASSERT_TRUE (reader.isReading());

        Output output (fifo, Output::SpecialFiles::WAIT_FOR_READER, access);
        ASSERT_EQ (output.getError(), "");
        EXPECT_TRUE (output.writesInPlace());
        {
            const auto stream = output.createStream();
            ASSERT_NE (stream, nullptr);
            stream->write ("....", 4);
            const std::string body (200000, 'b');   // more than a pipe holds
            stream->write (body.data(), body.size());
            EXPECT_EQ (stream->setPosition (0), access == Output::Access::SEEKABLE);
            if (access == Output::Access::SEEKABLE)
                stream->write ("HDR", 3);
        }
        EXPECT_EQ (output.commit(), "");

        const auto bytes = reader.finish();
        EXPECT_TRUE (reader.writerClosed());
        ASSERT_EQ (bytes.size(), 4u + 200000u);
        EXPECT_EQ (bytes.substr (0, 4), access == Output::Access::SEEKABLE ? "HDR." : "....");
        EXPECT_EQ (bytes.find_first_not_of ('b', 4), std::string::npos);
        EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);
        EXPECT_EQ (folder.names(), juce::StringArray ("pipe"));
    }
}

TEST (PluginOutputFile, AFifoWithoutAReaderIsRefusedWhereNoWaitIsWanted)
{
    Folder folder;
    const auto fifo = folder / "pipe";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_EQ (Output::writeFile (fifo, juce::String ("x"), Output::SpecialFiles::NEED_READER), "it is a FIFO that no program reads from");
    EXPECT_EQ (Output::writeFile (fifo, juce::String ("x"), Output::SpecialFiles::REFUSE), "it is a FIFO, not a regular file");
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);
    EXPECT_EQ (folder.names(), juce::StringArray ("pipe"));
}

TEST (PluginOutputFile, AReaderThatGoesAwayFailsTheWriteAndDoesNotEndTheProcess)
{
    Folder folder;
    const auto fifo = folder / "pipe";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (reader, 0);

    Output output (fifo, Output::SpecialFiles::NEED_READER);
    ASSERT_EQ (output.getError(), "");
    ::close (reader);
    output.write ("x", 1);
    EXPECT_EQ (output.commit(), "Broken pipe");

    sigset_t pending;
    sigemptyset (&pending);
    ::sigpending (&pending);
    EXPECT_EQ (sigismember (&pending, SIGPIPE), 0);
}

TEST (PluginOutputFile, ADeviceIsWrittenAsItIsAndItsWriteErrorsAreErrors)
{
    Folder folder;
    const auto full = korvoFullDevice (folder.folder);
    for (const auto access : { Output::Access::SEQUENTIAL, Output::Access::SEEKABLE })
    {
        Output output (full, Output::SpecialFiles::WAIT_FOR_READER, access);
        ASSERT_EQ (output.getError(), "");
        output.write ("x", 1);
        EXPECT_EQ (output.commit(), "No space left on device");
        EXPECT_EQ (korvoFileType (full), (mode_t) S_IFCHR);
    }

    EXPECT_EQ (Output::writeFile (juce::File ("/dev/null"), juce::String ("nothing")), "");
    EXPECT_EQ (korvoFileType (juce::File ("/dev/null")), (mode_t) S_IFCHR);
    EXPECT_EQ (Output::writeFile (juce::File ("/dev/null"), juce::String ("x"), Output::SpecialFiles::REFUSE), "it is a device, not a regular file");
}

TEST (PluginOutputFile, WhatIsNeitherAFileNorAFifoNorACharacterDeviceIsRefused)
{
    Folder folder;
    const auto sub = folder / "sub";
    ASSERT_TRUE (sub.createDirectory());

    const auto socketPath = folder / "socket";
    const auto socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketPath.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    ASSERT_EQ (::bind (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    const struct { juce::File target; const char* error; } cases[] = {
        { sub, "it is a folder" },
        { socketPath, "it is a socket" },
        { juce::File(), "no file was named" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName());
        Output output (c.target);
        EXPECT_EQ (output.getError(), c.error);
        EXPECT_EQ (output.createStream(), nullptr);
        EXPECT_EQ (output.commit(), c.error);
    }
    ::close (socketFd);
    EXPECT_TRUE (sub.isDirectory());
    EXPECT_EQ (korvoFileType (socketPath), (mode_t) S_IFSOCK);
}

TEST (PluginOutputFile, AStaleFileIsRemovedOnlyWhenItIsARegularFile)
{
    Folder folder;
    const auto report = folder / "report.xml";
    ASSERT_TRUE (report.replaceWithText ("old"));
    const auto fifo = folder / "pipe";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder / "link.xml";
    ASSERT_TRUE ((folder / "kept.xml").replaceWithText ("kept"));
    ASSERT_TRUE ((folder / "kept.xml").createSymbolicLink (link, true));

    EXPECT_TRUE (Output::removeStaleFile (report));
    EXPECT_FALSE (report.exists());
    EXPECT_TRUE (Output::removeStaleFile (folder / "missing.xml"));
    EXPECT_FALSE (Output::removeStaleFile (fifo));
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);
    EXPECT_FALSE (Output::removeStaleFile (link));
    EXPECT_EQ (korvoFileType (link), (mode_t) S_IFLNK);
    EXPECT_FALSE (Output::removeStaleFile (korvoFullDevice (folder.folder)));
}

TEST (PluginOutputFile, TemporaryFilesLeftBehindAreSweptOnceNobodyWritesToThem)
{
    Folder folder;
    const auto age = [] (const juce::File& file, bool stale)
    {
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { std::time (nullptr) - (stale ? 3600 : 0), 0 } };
        EXPECT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0) << file.getFileName();
    };
    const auto make = [&] (const char* name, bool stale)
    {
        const auto file = folder / name;
        EXPECT_TRUE (file.replaceWithText ("x"));
        age (file, stale);
        return name;
    };

    // What an output cut short leaves, by the name it gave it.
    Output interrupted (folder / "preset-names.json");
    ASSERT_TRUE (interrupted.write ("{", 1));
    ASSERT_EQ (folder.names().size(), 1);
    const auto leftBehind = folder / folder.names()[0].toRawUTF8();
    age (leftBehind, true);

    const juce::StringArray removed { leftBehind.getFileName(), make (".fft-plans_temp0.txt", true), make (".plans_tempffffffff", true),
                                      make (".Korvo Tessaly.global_temp1a2b3c4d.settings", true) };
    juce::StringArray kept { make (".preset-names_temp9f8e7d6c.json", false),   // a write under way
                             make ("preset-names.json", true),
                             make ("preset-names_temp1a2b.json", true),
                             make (".preset-names_tempnothex.json", true),
                             make (".preset-names_temp123456789.json", true),
                             make (".preset-names_temp.json", true) };
    ASSERT_TRUE ((folder / ".folder_temp1a").createDirectory());
    age (folder / ".folder_temp1a", true);
    ASSERT_TRUE ((folder / "preset-names.json").createSymbolicLink (folder / ".link_temp1a.json", true));
    age (folder / ".link_temp1a.json", true);
    kept.addArray ({ ".folder_temp1a", ".link_temp1a.json" });

    Output::removeStaleTemporaryFiles (folder.folder);

    kept.sort (false);
    EXPECT_EQ (folder.names(), kept);
    for (const auto& name : removed)
        EXPECT_FALSE ((folder / name.toRawUTF8()).exists()) << name;
}
