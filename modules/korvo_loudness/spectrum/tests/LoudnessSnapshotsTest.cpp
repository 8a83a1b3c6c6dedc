/*
 * Unit tests that drive LoudnessSnapshots through capture, storing, copying and XML persistence,
 * then compare the stored spectra bit for bit. Helpers build per-slot spectra from seeded random
 * values plus hard-to-print floats, and fill slots 0, 2 and 3 with two channels each. The tests
 * cover how armed channels take the first live offer and stage later ones, and how accumulation
 * counts are clamped. They check ValueTree and file round trips, including import into a different
 * slot or channel count, and the refusal of malformed, hostile or oversized files, which must
 * leave existing slots untouched.
 */
#include "spectrum/LoudnessSnapshots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    std::vector<float> randomSpectrum (int bins, unsigned seed)
    {
        // A fixed seed makes each spectrum reproducible, so a test can rebuild the expected data
        // later, as the restore test does with randomSpectrum (33, 1).
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (0.0f, 100.0f);
        std::vector<float> v ((size_t) bins);
        for (auto& x : v)
            x = dist (rng);
        // Values a text form could round: the smallest normal, a denormal, -0 and a huge value.
        v[0] = std::numeric_limits<float>::min();
        v[1] = std::numeric_limits<float>::denorm_min();
        v[2] = -0.0f;
        v[3] = 3.4e38f;
        return v;
    }

    bool sameBits (const float* a, const std::vector<float>& b)
    {
        // Comparing bytes rather than with == tells -0 from 0 and catches denormals flushed to
        // zero, so the round trips are checked bit for bit; a null pointer counts as a mismatch.
        return a != nullptr && std::memcmp (a, b.data(), b.size() * sizeof (float)) == 0;
    }

    // Two channels stored in every slot but Normal, with odd accumulation counts.
    LoudnessSnapshots filled (int bins = 33)
    {
        LoudnessSnapshots s;
        // With the final argument true the channels are stored although no slot is enabled.
        // Example counts: type 2, channel 1 gets 1/3 + 21, a fraction a lossy text form would
        // alter.
        s.resize (2);
        for (int type : { 0, 2, 3 })
            for (int channel = 0; channel < 2; ++channel)
                s.setChannel (type, channel, bins, randomSpectrum (bins, (unsigned) (type * 10 + channel)).data(),
                              1.0f / 3.0f + 7.0f * (float) (type + channel), true);
        return s;
    }

    void expectSameSlots (const LoudnessSnapshots& a, const LoudnessSnapshots& b, int from, int to)
    {
        // The channel loop follows a's channel count, so b must have at least as many channels; an
        // ASSERT here ends only this helper, not the calling test.
        const auto& x = a.getSlot (from);
        const auto& y = b.getSlot (to);
        ASSERT_EQ (x.binCount, y.binCount);
        for (size_t c = 0; c < x.data.size(); ++c)
        {
            ASSERT_NE (y.data[c], nullptr);
            EXPECT_EQ (std::memcmp (x.data[c], y.data[c], (size_t) x.binCount * sizeof (float)), 0) << "channel " << c;
            EXPECT_EQ (x.accum[c], y.accum[c]) << "channel " << c;
        }
    }

    struct TempFile
    {
        // Each TempFile gets its own name ending in .xml, and the destructor deletes whatever a
        // test wrote there.
        juce::File file = juce::File::createTempFile (".xml");
        ~TempFile() { file.deleteFile(); }
    };
} // namespace

TEST (LoudnessSnapshots, AnArmedChannelStoresTheFirstOfferOnly)
{
    LoudnessSnapshots s;
    s.resize (2);
    // Enabling arms every channel of the slot, so the offers below take the capture path, not the
    // direct store.
    s.setEnabled (MEASUREMENT_SOURCE, true);

    const float first[3] = { 1, 2, 3 }, second[3] = { 4, 5, 6 };
    s.setChannel (0, 0, 3, first, 4.0f, false);
    s.setChannel (0, 0, 3, second, 5.0f, false);

    const auto& slot = s.getSlot (0);
    EXPECT_EQ (slot.data[0][2], 3.0f);
    EXPECT_EQ (slot.accum[0], 4.0f);
    // The second offer is only staged: the slot keeps the caller's pointer itself, and live()
    // shows its count of 5 while the stored count stays 4.
    EXPECT_EQ (slot.stagedData[0], second);
    EXPECT_EQ (slot.live().accum[0], 5.0f);
    EXPECT_FALSE (slot.armed[0]);
    EXPECT_TRUE (slot.armed[1]);
    // Channel 1 is still empty, yet the slot's bin count was already fixed at 3 by channel 0.
    EXPECT_EQ (slot.stored().data[1], nullptr);
    EXPECT_EQ (slot.stored().binCount, 3);
}

TEST (LoudnessSnapshots, DisablingForgetsAndAnEmptySlotExportsNothing)
{
    auto s = filled();
    s.setEnabled (MEASUREMENT_TARGET, false);

    const auto& slot = s.getSlot (2);
    EXPECT_EQ (slot.data[0], nullptr);
    EXPECT_EQ (slot.accum[1], 0.0f);
    EXPECT_EQ (slot.binCount, 0);
    EXPECT_FALSE (slot.armed[0]);

    TempFile temp;
    // Deleting first means the exists() check below depends only on whether exportFile wrote
    // anything.
    temp.file.deleteFile();
    EXPECT_TRUE (s.exportFile ({ 2, temp.file }).isNotEmpty());
    EXPECT_FALSE (temp.file.exists());
}

TEST (LoudnessSnapshots, StoredCountsAreAtLeastOne)
{
    LoudnessSnapshots s;
    s.resize (1);
    const float v[2] = { 1, 2 };
    const struct { float given, stored; } cases[] = { { 0.0f, 1.0f }, { -3.0f, 1.0f }, { std::nanf (""), 1.0f },
                                                      { std::numeric_limits<float>::infinity(), 1.0f }, { 5.0f, 5.0f } };
    for (const auto& c : cases)
    {
        // Slot 3 is never enabled; the direct store still clamps the count, so zero, negative, NaN
        // and infinity all become 1 while 5 passes through.
        s.setChannel (3, 0, 2, v, c.given, true);
        EXPECT_EQ (s.getSlot (3).accum[0], c.stored) << c.given;
    }
}

TEST (LoudnessSnapshots, OffersOutsideTheSlotsAreIgnored)
{
    LoudnessSnapshots s;
    s.resize (1);
    s.setEnabled (0, true);
    const float v[4] = { 1, 2, 3, 4 };

    // Channel 1 is beyond resize (1), -1 and type 9 are out of range, and zero bins or null data
    // give nothing to store.
    s.setChannel (0, 1, 4, v, 1.0f, false);
    s.setChannel (0, -1, 4, v, 1.0f, true);
    s.setChannel (9, 0, 4, v, 1.0f, true);
    s.setChannel (0, 0, 0, v, 1.0f, true);
    s.setChannel (0, 0, 4, nullptr, 1.0f, true);
    EXPECT_EQ (s.getSlot (0).data[0], nullptr);
    // Channel 0 staying armed shows that none of the five offers was taken.
    EXPECT_TRUE (s.getSlot (0).armed[0]);
}

TEST (LoudnessSnapshots, AnotherBinCountEmptiesTheOtherChannels)
{
    auto s = filled (33);
    const auto other = randomSpectrum (65, 99);
    // Channel 1 switches slot 0 from 33 to 65 bins, so channel 0's 33-bin data is dropped rather
    // than kept at the wrong size.
    s.setChannel (0, 1, 65, other.data(), 2.0f, true);

    const auto& slot = s.getSlot (0);
    EXPECT_EQ (slot.binCount, 65);
    EXPECT_EQ (slot.data[0], nullptr);
    EXPECT_TRUE (sameBits (slot.data[1], other));

    TempFile temp;
    // The export and the import both carry only channel 1, so the loaded channel 0 is empty too.
    ASSERT_TRUE (s.exportFile ({ 0, temp.file }).isEmpty());
    LoudnessSnapshots loaded;
    loaded.resize (2);
    ASSERT_TRUE (loaded.importFile ({ 0, temp.file }).isEmpty());
    EXPECT_EQ (loaded.getSlot (0).data[0], nullptr);
    EXPECT_TRUE (sameBits (loaded.getSlot (0).data[1], other));
}

TEST (LoudnessSnapshots, TreeRoundTripIsBitExactThroughXmlText)
{
    const auto s = filled();
    // Exported with no measurement type, so the root carries only the channel count.
    const auto tree = s.toValueTree (2, 0, false);

    ASSERT_EQ (tree.getType().toString(), "Snapshots");
    EXPECT_EQ ((int) tree.getProperty ("channelCount"), 2);
    EXPECT_FALSE (tree.hasProperty ("measurementType"));
    ASSERT_EQ (tree.getNumChildren(), 3);   // Normal holds nothing and is left out
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Source");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Target");
    EXPECT_EQ ((int) tree.getChild (2).getProperty ("binCount"), 33);

    const auto text = tree.createXml()->toString();
    EXPECT_TRUE (text.contains ("base64:channel_1_spectrum=\""));
    EXPECT_TRUE (text.contains ("channel_1_accum=\""));

    LoudnessSnapshots restored;   // not sized yet, as before the engine is prepared
    // The unsized object takes its channel count from the tree; the result counts loaded channels,
    // 3 slots times 2 channels giving 6.
    EXPECT_EQ (restored.fromValueTree (juce::ValueTree::fromXml (*juce::parseXML (text)), 0, false), 6);
    EXPECT_EQ (restored.getChannelCount(), 2);
    for (int type : { 0, 2, 3 })
        expectSameSlots (s, restored, type, type);
}

TEST (LoudnessSnapshots, FileFromOneSlotLoadsIntoAnother)
{
    const auto s = filled();
    TempFile temp;
    ASSERT_TRUE (s.exportFile ({ MEASUREMENT_TARGET, temp.file }).isEmpty());

    const auto text = temp.file.loadFileAsString();
    // Line breaks are CRLF, and the check at 195 proves no bare LF appears anywhere.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<Snapshots channelCount=\"2\" measurementType=\"Target\">"));
    EXPECT_TRUE (text.contains ("<Target binCount=\"33\""));

    // Per channel the spectrum, then its count, channel by channel.
    const auto at = [&] (const char* name) { return text.indexOf (name); };
    // Attribute order is fixed: bin count first, then each channel's spectrum followed by its
    // count.
    EXPECT_LT (at ("binCount="), at ("base64:channel_0_spectrum=\""));
    EXPECT_LT (at ("base64:channel_0_spectrum="), at ("channel_0_accum=\""));
    EXPECT_LT (at ("channel_0_accum="), at ("base64:channel_1_spectrum=\""));
    EXPECT_LT (at ("base64:channel_1_spectrum="), at ("channel_1_accum=\""));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    LoudnessSnapshots loaded;
    loaded.resize (2);
    // The file names Target, but the slot given to importFile decides where the data goes, so
    // Target in the loaded object stays empty.
    ASSERT_TRUE (loaded.importFile ({ MEASUREMENT_OUTPUT, temp.file }).isEmpty());
    expectSameSlots (s, loaded, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT);
    EXPECT_EQ (loaded.getSlot (MEASUREMENT_TARGET).data[0], nullptr);
}

TEST (LoudnessSnapshots, ImportFitsTheFileToThePresentChannels)
{
    LoudnessSnapshots wide;
    wide.resize (3);
    const auto spectrum = randomSpectrum (17, 5);
    for (int c = 0; c < 3; ++c)
        wide.setChannel (0, c, 17, spectrum.data(), 2.0f, true);
    TempFile wideFile;
    ASSERT_TRUE (wide.exportFile ({ 0, wideFile.file }).isEmpty());

    LoudnessSnapshots engine;   // two channels: the third is not loaded
    engine.resize (2);
    // The third channel of the file has no channel here and is dropped; the engine keeps its two
    // channels.
    ASSERT_TRUE (engine.importFile ({ 2, wideFile.file }).isEmpty());
    EXPECT_EQ (engine.getChannelCount(), 2);
    EXPECT_TRUE (sameBits (engine.getSlot (2).data[1], spectrum));

    LoudnessSnapshots narrow;
    narrow.resize (1);
    narrow.setChannel (0, 0, 17, spectrum.data(), 2.0f, true);
    TempFile narrowFile;
    ASSERT_TRUE (narrow.exportFile ({ 0, narrowFile.file }).isEmpty());

    LoudnessSnapshots armed;   // the file fills channel 0; channel 1 waits for a live spectrum
    armed.resize (2);
    armed.setEnabled (3, true);
    // Importing into an armed slot fills and disarms only the channels the file holds.
    ASSERT_TRUE (armed.importFile ({ 3, narrowFile.file }).isEmpty());
    EXPECT_FALSE (armed.getSlot (3).armed[0]);
    EXPECT_TRUE (armed.getSlot (3).armed[1]);
    EXPECT_EQ (armed.getSlot (3).data[1], nullptr);
}

TEST (LoudnessSnapshots, BlobsOfTheWrongSizeAreSkipped)
{
    const auto good = randomSpectrum (8, 3);
    juce::ValueTree root ("Snapshots");
    root.setProperty ("channelCount", 3, nullptr);
    juce::ValueTree child ("Source");
    child.setProperty ("binCount", 8, nullptr);
    // Eight floats need 32 bytes, so the 31-byte and 33-byte blobs are skipped and only channel 1
    // loads.
    child.setProperty ("channel_0_spectrum", juce::var (juce::MemoryBlock (good.data(), 31)), nullptr);
    child.setProperty ("channel_1_spectrum", juce::var (juce::MemoryBlock (good.data(), 32)), nullptr);
    child.setProperty ("channel_2_spectrum", juce::var (juce::MemoryBlock (33, true)), nullptr);
    // Loading passes true here, unlike the other restores; the expected result is one channel.
    root.appendChild (child, nullptr);   // no accum properties: counts of 1

    LoudnessSnapshots s;
    s.resize (3);
    EXPECT_EQ (s.fromValueTree (root, 0, true), 1);
    EXPECT_EQ (s.getSlot (0).data[0], nullptr);
    EXPECT_TRUE (sameBits (s.getSlot (0).data[1], good));
    EXPECT_EQ (s.getSlot (0).accum[1], 1.0f);
    EXPECT_EQ (s.getSlot (0).data[2], nullptr);
}

TEST (LoudnessSnapshots, RestoreKeepsTheEnginesChannels)
{
    // A state saved with one channel, restored into slots sized for two.
    const auto narrowSpectrum = randomSpectrum (33, 77);
    LoudnessSnapshots narrow;
    narrow.resize (1);
    narrow.setChannel (MEASUREMENT_SOURCE, 0, 33, narrowSpectrum.data(), 3.0f, true);
    const auto narrowTree = narrow.toValueTree (1, 0, false);

    auto s = filled();
    EXPECT_EQ (s.fromValueTree (narrowTree, 0, false), 1);
    EXPECT_EQ (s.getChannelCount(), 2);
    EXPECT_TRUE (sameBits (s.getSlot (0).data[0], narrowSpectrum));
    // Seed 1 is type 0 times 10 plus channel 1, the spectrum filled() stored there.
    EXPECT_TRUE (sameBits (s.getSlot (0).data[1], randomSpectrum (33, 1)));   // not in the state: kept

    // The second channel still captures; offers beyond the slots are ignored.
    const float v[33] { 5.0f };
    s.setEnabled (MEASUREMENT_NORMAL, true);
    s.setChannel (MEASUREMENT_NORMAL, 1, 33, v, 1.0f, false);
    s.setChannel (MEASUREMENT_NORMAL, 2, 33, v, 1.0f, false);
    ASSERT_NE (s.getSlot (MEASUREMENT_NORMAL).data[1], nullptr);
    EXPECT_EQ (s.getSlot (MEASUREMENT_NORMAL).data[1][0], 5.0f);

    // A tree without a channel count, or with an absurd one, changes nothing.
    const auto before = s.toValueTree (2, 0, false);
    juce::ValueTree huge ("Snapshots");
    // A missing, a very large and a non-integer channel count are each tried; the children-free
    // tree must leave channels and contents unchanged.
    for (const juce::var& count : { juce::var(), juce::var (2000000000), juce::var (1.0e300) })
    {
        huge.setProperty ("channelCount", count, nullptr);
        if (count.isVoid())
            huge.removeProperty ("channelCount", nullptr);
        s.fromValueTree (huge, 0, false);
        EXPECT_EQ (s.getChannelCount(), 2);
        EXPECT_TRUE (s.toValueTree (2, 0, false).isEquivalentTo (before));
    }

    // Slots not sized yet take the tree's count, bounded.
    LoudnessSnapshots fresh;
    huge.setProperty ("channelCount", 1.0e300, nullptr);
    fresh.fromValueTree (huge, 0, false);
    // An unsized object adopts the tree's count but clamps it to MAX_CHANNELS.
    EXPECT_EQ (fresh.getChannelCount(), LoudnessSnapshots::MAX_CHANNELS);
}

TEST (LoudnessSnapshots, CopyStoresTheSourceChannels)
{
    auto s = filled();
    // Copying a slot onto itself and copying from the empty Normal slot both leave slot 3
    // identical to a fresh filled().
    s.copy (0, 0);
    s.copy (MEASUREMENT_NORMAL, MEASUREMENT_OUTPUT);   // empty source: nothing changes
    expectSameSlots (filled(), s, 3, 3);

    s.setEnabled (1, true);
    // Copying into an enabled slot stores the source's channels and disarms them, so slot 1 then
    // matches slot 0 exactly.
    s.copy (0, 1);
    expectSameSlots (s, s, 0, 1);
    EXPECT_FALSE (s.getSlot (1).armed[0]);
}

TEST (LoudnessSnapshots, BadFilesReportAndChangeNothing)
{
    TempFile notXml, otherTree;
    notXml.file.replaceWithText ("this is not xml");
    otherTree.file.replaceWithText ("<?xml version=\"1.0\"?>\r\n<Presets channelCount=\"2\"/>\r\n");

    auto s = filled();
    // A text that is not XML, a root other than Snapshots and a missing file must each return an
    // error and leave slot 0 as filled() built it.
    for (const auto& file : { notXml.file, otherTree.file, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing-snapshot.xml") })
    {
        EXPECT_TRUE (s.importFile ({ 0, file }).isNotEmpty()) << file.getFullPathName();
        expectSameSlots (filled(), s, 0, 0);
    }
}

TEST (LoudnessSnapshots, HostileFilesAreRefusedWithTheirReason)
{
    // A file of about 129 bytes declaring 50 million bins, and the inputs JUCE's reader trusts.
    std::string deep;
    // 30,000 nested elements, far beyond the depth limit the error names.
    for (int i = 0; i < 30000; ++i) deep += "<a>";
    for (int i = 0; i < 30000; ++i) deep += "</a>";
    const struct { std::string content; const char* reason; } cases[] = {
        { "<Snapshots channelCount=\"1\"><Source binCount=\"50000000\" base64:channel_0_spectrum=\"200000000.A\"/></Snapshots>",
          "binary value larger" },
        { "<Snapshots channelCount=\"1\"><Source binCount=\"2\" base64:channel_0_spectrum=\"-1.A\"/></Snapshots>", "malformed binary" },
        { "<Snapshots><?x?>b</Snapshots>", "processing instruction" },
        { "<!DOCTYPE S [<!ENTITY e \"&e;&e;\">]><Snapshots>&e;</Snapshots>", "document type" },
        { "<Snapshots>" + deep + "</Snapshots>", "deeper than 32" },
        { "<Snapshots channelCount=\"1\"><Source binCount=\"1\" base64:channel_0_spectrum=\"4.AAA\xC3\"/></Snapshots>", "not UTF-8" },
        { "<Snapshots>" + std::string (16 << 20, ' ') + "</Snapshots>", "larger than 16 MB" },
        { "<Snapshots>" + std::string ([] { std::string e; for (int i = 0; i < 5000; ++i) e += "<a/>"; return e; }()) + "</Snapshots>", "more than 4096 elements" },
    };

    auto s = filled();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TempFile file;
        ASSERT_TRUE (file.file.replaceWithData (c.content.data(), c.content.size()));
        const auto error = s.importFile ({ 0, file.file });
        // Each refusal names the file in quotes before the reason, and slot 0 must remain
        // unchanged.
        EXPECT_TRUE (error.startsWith ("The file " + file.file.getFileName().quoted() + " is not a snapshot file: ")) << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;
        expectSameSlots (filled(), s, 0, 0);
    }
}

TEST (LoudnessSnapshots, BinCountsBeyondTheLargestFftStoreNothing)
{
    for (const auto bins : { LoudnessSnapshots::MAX_BIN_COUNT, LoudnessSnapshots::MAX_BIN_COUNT + 1 })
    {
        LoudnessSnapshots source;
        source.resize (1);
        const std::vector<float> spectrum ((size_t) bins, 0.5f);
        source.setChannel (0, 0, bins, spectrum.data(), 1.0f, true);

        LoudnessSnapshots restored;
        // One channel is expected back only when the loop's bin count is 32769; the other pass
        // must store nothing.
        EXPECT_EQ (restored.fromValueTree (source.toValueTree (1, 0, false), 0, false), bins == 32769 ? 1 : 0) << bins;
    }
}

TEST (LoudnessSnapshots, SnapshotsTooLargeToReadBackAreNotWritten)
{
    // 175 KB per channel at the largest transform: 64 channels fit a file, 100 do not.
    for (const int channels : { 64, 100 })
    {
        SCOPED_TRACE (channels);
        LoudnessSnapshots source;
        source.resize (channels);
        const std::vector<float> spectrum ((size_t) LoudnessSnapshots::MAX_BIN_COUNT, 0.25f);
        for (int c = 0; c < channels; ++c)
            source.setChannel (0, c, (int32_t) spectrum.size(), spectrum.data(), 2.0f, true);

        TempFile file;
        file.file.deleteFile();
        const auto error = source.exportFile ({ 0, file.file });
        if (channels == 64)
        {
            ASSERT_EQ (error, "");
            LoudnessSnapshots restored;
            restored.resize (channels);
            // Importing a 64-channel file into slot 2 must fill through the last channel, index
            // 63.
            EXPECT_EQ (restored.importFile ({ 2, file.file }), "");
            EXPECT_NE (restored.getSlot (2).data[63], nullptr);
        }
        else
        {
            EXPECT_TRUE (error.contains ("too large for a snapshot file")) << error;
            // An oversized export reports an error and must not leave a partial file behind.
            EXPECT_FALSE (file.file.exists());
        }
    }
}
