/*
 * Tests PluginStateFile's reading, saving and loading of processor state in a throwaway folder,
 * checking both the bytes that round-trip and the exact error text of each failure.
 * FixedStateProcessor stands in for a real processor: its saved state is whatever the test puts in
 * state, and whatever loading hands it lands in received, so a test can see what was written and
 * what came back. Each test gets a fresh folder from the fixture, and the full paths in the
 * expected messages tell the cases apart.
 */
#include "processor/PluginAudioProcessor.h"
#include "params/PluginStateFile.h"

#include "KorvoSpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
/** A processor whose state is whatever the test sets. */
struct FixedStateProcessor : PluginAudioProcessor
{
    // Replaces the destination wholesale, so an empty state member yields an empty block, which
    // the save test relies on to provoke a refusal.
    void getStateInformation (juce::MemoryBlock& destination) override { destination = state; }
    // Copies the bytes without parsing them, so a test can compare exactly what loading passed on;
    // received stays empty when loading never calls this.
    void setStateInformation (const void* data, int size) override { received = juce::MemoryBlock (data, (size_t) size); }
    juce::MemoryBlock state, received;
};

struct PluginStateFileTest : testing::Test
{
    // Only its path is used; SetUp makes a directory at that path and TearDown removes it with
    // everything inside.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    // An ASSERT here stops the test before its body runs if the folder cannot be made.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (PluginStateFileTest, ReadFailuresNameTheirPath)
{
    const auto missing = folder.getChildFile ("missing.state");
    const auto empty = folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create());

    const struct { juce::File file; juce::String expected; } cases[] = {
        { juce::File(), "State file does not exist: " },
        { missing, "State file does not exist: " + missing.getFullPathName() },
        { folder, "Failed to read state file: " + folder.getFullPathName() + " (it is a folder)" },
        { empty, "State file is empty: " + empty.getFullPathName() },
    };
    // Each case reads into a fresh block, must fail, and must give the message with its own path.
    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        const auto result = PluginStateFile::readStateFile (c.file, block);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.expected);
    }
}

TEST_F (PluginStateFileTest, SaveRefusesEmptyStatesAndMissingFolders)
{
    FixedStateProcessor processor;
    const auto target = folder.getChildFile ("a.state");
    // processor.state is still empty at this point, so the save must refuse before the target is
    // created.
    auto result = PluginStateFile::saveProcessorState (processor, target);
    EXPECT_EQ (result.getErrorMessage(), "Refusing to write an empty state file: " + target.getFullPathName());
    EXPECT_FALSE (target.exists());

    processor.state = juce::MemoryBlock ("abc", 3);
    // Three missing levels under the folder: the save must name only the immediate parent and
    // create none of the levels, which the check on "no" confirms at the top.
    const auto nowhere = folder.getChildFile ("no/such/folder/b.state");
    result = PluginStateFile::saveProcessorState (processor, nowhere);
    EXPECT_EQ (result.getErrorMessage(), "State file directory does not exist: " + nowhere.getParentDirectory().getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("no").exists());
}

TEST_F (PluginStateFileTest, ReadAndWriteFailuresNameTheirPathAndReason)
{
    // A file nobody may open for reading, root included (a kernel setting that only takes
    // writes), and one that opens but whose first bytes cannot be read.
    const struct { juce::File file; const char* reason; } unreadable[] = {
        { juce::File ("/proc/sys/vm/drop_caches"), " (it cannot be opened: Permission denied)" },
        { juce::File ("/proc/self/mem"), " (it cannot be read: Input/output error)" },
    };
    for (const auto& c : unreadable)
    {
        juce::MemoryBlock block;
        // Guards the premise that these kernel files exist, so a system without them stops here
        // rather than showing a misleading message mismatch.
        ASSERT_TRUE (c.file.existsAsFile()) << c.file.getFullPathName();
        EXPECT_EQ (PluginStateFile::readStateFile (c.file, block).getErrorMessage(), "Failed to read state file: " + c.file.getFullPathName() + c.reason);
    }

    // A target that is a folder with content cannot be replaced; the folder stays as it was.
    FixedStateProcessor processor;
    processor.state = juce::MemoryBlock ("abc", 3);
    const auto occupied = folder.getChildFile ("occupied.state");
    // A child file makes the target a non-empty folder, which the failed save must leave intact.
    ASSERT_TRUE (occupied.getChildFile ("inside").create().wasOk());
    EXPECT_EQ (PluginStateFile::saveProcessorState (processor, occupied).getErrorMessage(),
               "Failed to write state file: " + occupied.getFullPathName() + " (it is a folder)");
    EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);  // no temporary file left
}

TEST_F (PluginStateFileTest, SavedBytesLoadBackUnchanged)
{
    FixedStateProcessor processor;
    // An empty element S in JUCE's binary XML form gives a short but non-empty blob with a real
    // header.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("S"), processor.state);
    const auto target = folder.getChildFile ("round.state");
    // The target already holds other text, so the size check below shows the saved file holds
    // exactly the new bytes and nothing older.
    ASSERT_TRUE (target.replaceWithText ("older content that must be replaced"));

    ASSERT_TRUE (PluginStateFile::saveProcessorState (processor, target).wasOk());
    EXPECT_EQ (target.getSize(), (juce::int64) processor.state.getSize());
    ASSERT_TRUE (PluginStateFile::loadProcessorState (processor, target).wasOk());
    // received must equal state byte for byte, so loading hands the file's contents on unchanged.
    EXPECT_EQ (processor.received, processor.state);
}

TEST_F (PluginStateFileTest, AFifoOrDeviceGetsTheStateAsItIsAndStays)
{
    FixedStateProcessor processor;
    processor.state = juce::MemoryBlock ("VC2!state", 9);

    const auto fifo = folder.getChildFile ("to-a-program");
    // The reader holds the other end of a named pipe; the save must write the bytes into it as
    // they are and leave the path a FIFO rather than a regular file.
    KorvoFifoReader reader (fifo);
    ASSERT_TRUE (reader.isReading());
    EXPECT_TRUE (PluginStateFile::saveProcessorState (processor, fifo).wasOk());
    EXPECT_EQ (reader.finish(), "VC2!state");
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);

    // A character device in the folder whose writes fail for lack of space; the error must carry
    // that reason and the device must still be there afterwards.
    const auto full = korvoFullDevice (folder);
    EXPECT_EQ (PluginStateFile::saveProcessorState (processor, full).getErrorMessage(),
               "Failed to write state file: " + full.getFullPathName() + " (No space left on device)");
    EXPECT_EQ (korvoFileType (full), (mode_t) S_IFCHR);
}

TEST_F (PluginStateFileTest, FilesThatAreNoSavedStateAreRefusedWithTheirReason)
{
    const auto blobOf = [] (const std::string& xml)
    {
        juce::MemoryBlock block;
        // A magic word then the XML length, both native-order 32-bit values, so only the XML body
        // decides whether loading accepts the blob.
        const uint32_t header[] = { 0x21324356, (uint32_t) xml.size() };
        block.append (header, sizeof (header));
        block.append (xml.data(), xml.size());
        return block;
    };

    // Plain text has no valid header; the other two have one and fail on their XML, each with its
    // own reason text inside the parentheses.
    const struct { juce::MemoryBlock bytes; const char* reason; } cases[] = {
        { juce::MemoryBlock ("plain text", 10), "(it is not a saved state)" },
        { blobOf ("<KorvoTessaly><?x?>b</KorvoTessaly>"), "processing instruction" },
        { blobOf ("<KorvoTessaly base64:x=\"-1.A\"/>"), "malformed binary value" },
    };

    for (const auto& c : cases)
    {
        FixedStateProcessor processor;
        const auto file = folder.getChildFile ("corrupt.state");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto result = PluginStateFile::loadProcessorState (processor, file);
        EXPECT_TRUE (result.getErrorMessage().startsWith ("State file is not a saved state (")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().endsWith ("): " + file.getFullPathName()));
        // A refused file must never reach setStateInformation.
        EXPECT_TRUE (processor.received.isEmpty());
    }
}

TEST_F (PluginStateFileTest, ARealProcessorStateStartsWithTheBinaryXmlMagic)
{
    // A real processor with its starting parameters, so its state is not empty and the save
    // succeeds.
    PluginAudioProcessor processor;
    const auto target = folder.getChildFile ("real.state");
    ASSERT_TRUE (PluginStateFile::saveProcessorState (processor, target).wasOk());

    juce::MemoryBlock block;
    ASSERT_TRUE (PluginStateFile::readStateFile (target, block).wasOk());
    // Eight bytes cover the four-byte magic and the four-byte length that open a JUCE binary XML
    // blob.
    ASSERT_GE (block.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) block.getData(), 4), "VC2!");
}
