/*
 * Tests that LoudnessAudioProcessor's state save and restore withstands malformed, oversized or
 * foreign blobs. The fixture frames text or XML as JUCE binary state and reads saved blobs back as
 * text or XML. Most tests save, restore a doctored blob and compare a second save with the first:
 * a refused blob must leave the saved text unchanged. Others check that overflowing numbers
 * saturate, that duplicate children do not hide stored ones, that unknown content is kept up to
 * fixed budgets, that saves from several threads stay valid, and that no save exceeds what a
 * restore accepts.
 */
#include "processor/LoudnessAudioProcessor.h"

#include "io/PluginUntrustedInput.h"

#include "KorvoTestHome.h"
#include "KorvoTestMode.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** A processor fed the blobs hosts may hand over: broken, hostile, or written elsewhere. */
struct HostileState : testing::Test
{
    // Declared before the processor, so it is built before it and destroyed after it.
    KorvoTestHome home;
    LoudnessAudioProcessor processor { "KorvoTessaly" };

    static juce::MemoryBlock save (LoudnessAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (LoudnessAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** JUCE's binary XML framing around any bytes. */
    static juce::MemoryBlock blobOfText (const std::string& text)
    {
        juce::MemoryBlock block;
        // A four-byte magic value, then the text length, which leaves out the zero byte appended
        // below.
        const uint32_t header[] = { 0x21324356, (uint32_t) text.size() };
        block.append (header, sizeof (header));
        block.append (text.data(), text.size());
        block.append ("", 1);
        return block;
    }

    static std::string textOf (const juce::MemoryBlock& blob)
    {
        // The inverse of blobOfText: drops the 8 header bytes and the final zero byte, so the blob
        // must be at least 9 bytes.
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
    {
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    static juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    PluginParams& params() { return processor.getParams(); }

    /** A "Snapshots" tree holding one Source spectrum on channel 1 of two. */
    static juce::ValueTree snapshotTree (const std::vector<float>& spectrum)
    {
        LoudnessSnapshots snapshots;
        snapshots.resize (2);
        snapshots.setChannel (MEASUREMENT_SOURCE, 1, (int32_t) spectrum.size(), spectrum.data(), 3.0f, true);
        return snapshots.toValueTree (2, 0, false);
    }
};

std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

/** count attributes named prefix0, prefix1, ... with the value given. */
std::string attributes (const std::string& prefix, int count, const std::string& value = "1")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " " + prefix + std::to_string (i) + "=\"" + value + "\"";
    return text;
}

long peakMemoryMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size, in kilobytes on Linux; being a peak, it can only grow,
    // so a test sees only a rise above an earlier peak.
    return usage.ru_maxrss / 1024;
}
} // namespace

TEST_F (HostileState, BrokenOrHostileBlobsChangeNothing)
{
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.25f, 0);
    processor.setEditorSize (1280, 800);
    // A restore of the instance's own state first: what a refused blob may leave is exactly
    // what re-applying the current state leaves.
    restore (processor, save (processor));
    const auto before = save (processor);
    const auto text = textOf (before);
    const auto withRootAttribute = [&] (const std::string& attribute)
    {
        // The attribute goes just before the first '>' of the saved text, inside its first tag.
        const auto endOfStartTag = text.find ('>');
        return text.substr (0, endOfStartTag) + " " + attribute + text.substr (endOfStartTag);
    };

    // Each case must be refused whole: a blob applied even in part would change the compared text.
    const struct { const char* what; juce::MemoryBlock blob; } cases[] = {
        { "processing instruction", blobOfText ("<KorvoTessaly><?x?>b</KorvoTessaly>") },
        { "self-referring entity", blobOfText ("<!DOCTYPE K[<!ENTITY e \"&e;&e;\">]><KorvoTessaly>&e;</KorvoTessaly>") },
        { "30000 nested elements", blobOfText ("<KorvoTessaly>" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</KorvoTessaly>") },
        { "negative base-64 size", blobOfText (withRootAttribute ("base64:x=\"-1.A\"")) },
        { "huge base-64 size", blobOfText (withRootAttribute ("base64:a=\"200000000.A\"")) },
        { "0xFF in the header", blobOfText ("<?xml version=\"1.0\" encoding=\"\xFF\xFF\"?>" + text) },
        { "truncated multibyte", blobOfText (text.substr (0, text.size() - 1) + "\xE2\x82") },
        { "bare ampersands", blobOfText ("<S>&<T>&#x;") },
        { "invalid UTF-8 in a name", blobOfText (withRootAttribute ("x\xFF=\"1\"")) },
        { "truncated blob", juce::MemoryBlock (before.getData(), before.getSize() / 2) },
    };

    // Each restore starts from the state the previous case left, so a single partly applied blob
    // would fail every later case too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (processor, c.blob);
        // Compared as text, so any change, even to attribute order, fails.
        EXPECT_EQ (textOf (save (processor)), text);
    }
}

TEST_F (HostileState, HostileArrangementJsonClearsTheOverrideAndRestoresTheRest)
{
    // Nesting 50,000 deep, an integer beyond 64 bits, and an exponent beyond the int range.
    const juce::String overrides[] = {
        juce::String ("{\"channels\": ") + repeated ("[", 50000) + repeated ("]", 50000) + "}",
        "{\"channels\": [{\"type\": 88888888888888888888}]}",
        "{\"channels\": [{\"type\": 1e-2147483649}]}",
    };

    for (const auto& value : overrides)
    {
        // An override is set before each save, so dropping it on restore is observable.
        processor.getLoudness().setOverride ({ { 1, true, true, false } });
        auto xml = xmlOf (save (processor));
        xml->setAttribute ("channelArrangementOverride", value);
        // Changed beside the bad override, to show that the rest of the state is still applied.
        xml->setAttribute ("kaiserBeta", 11.0);
        restore (processor, blobOf (*xml));

        EXPECT_FALSE (processor.getLoudness().getOverride().has_value());
        EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 11.0f);
    }
}

TEST_F (HostileState, NumbersThatOverflowJucesReadersSaturate)
{
    auto xml = xmlOf (save (processor));
    xml->setAttribute ("kaiserBeta", "1e-2147483649");
    xml->setAttribute ("fftWindowSize", "1e99999999999");
    xml->setAttribute ("milkMode", "1e99999999999");
    xml->setAttribute ("editorWidth", "-2147483648");
    xml->setAttribute ("editorHeight", "-600");
    restore (processor, blobOf (*xml));

    // An exponent below the int range reads as 0 rather than wrapping to a huge value; the huge
    // exponent leaves the window size at 9 and milk mode on, and negative editor sizes give the
    // defaults.
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 0.0f);
    EXPECT_EQ (params().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9);
    EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
    EXPECT_EQ (processor.editorWidth.load(), PluginEditorState::DEFAULT_EDITOR_WIDTH);
    EXPECT_EQ (processor.editorHeight.load(), PluginEditorState::DEFAULT_EDITOR_HEIGHT);
}

TEST_F (HostileState, ASecondSlotsOrSnapshotsChildNeverHidesTheStoredOne)
{
    processor.prepareToPlay (48000.0, 512);

    // A state whose tree holds each child twice, the second one stale.
    auto xml = xmlOf (save (processor));
    // The copy is appended after the original, and two stale snapshot trees follow, so each name
    // appears twice.
    xml->addChildElement (new juce::XmlElement (*xml->getChildByName ("ABSlotsStringIDs")));
    const std::vector<float> stale { 9.0f, 9.0f };
    for (int i = 0; i < 2; ++i)
        xml->addChildElement (snapshotTree (stale).createXml().release());
    restore (processor, blobOf (*xml));

    // A slot and a snapshot stored after loading survive save, load and save.
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 5.5f, 0);
    // Stored after the restore, so it can only survive if the later save replaces every slots
    // child.
    processor.storeState (LoudnessStateSlots::SLOT_C);
    const std::vector<float> fresh { 1.0f, 2.0f, 3.0f };
    {
        const std::lock_guard lock (processor.getLoudness().getSnapshotsMutex());
        processor.getLoudness().getSnapshots().setChannel (MEASUREMENT_SOURCE, 1, 3, fresh.data(), 2.0f, true);
    }

    const auto first = save (processor);
    // Exactly one slots child and one snapshots child remain, the duplicates having been dropped
    // on save.
    EXPECT_EQ (xmlOf (first)->getNumChildElements(), 2);
    LoudnessAudioProcessor second ("KorvoTessaly");
    second.prepareToPlay (48000.0, 512);
    restore (second, first);
    // Restoring the save in a fresh instance and saving again gives the same bytes.
    EXPECT_EQ (save (second), first);

    EXPECT_FLOAT_EQ (second.getStateSlots().getSlot (LoudnessStateSlots::SLOT_C).floats[PLUGIN_PARAM_FLOAT_KAISER_BETA], 5.5f);
    const std::lock_guard lock (second.getLoudness().getSnapshotsMutex());
    const auto stored = second.getLoudness().getSnapshots().getSlot (MEASUREMENT_SOURCE).stored();
    ASSERT_EQ (stored.binCount, 3);
    ASSERT_NE (stored.data[1], nullptr);
    EXPECT_FLOAT_EQ (stored.data[1][2], 3.0f);
}

TEST_F (HostileState, SnapshotsRestoredBeforePrepareAreSavedBackUntilTheEngineTakesThem)
{
    const std::vector<float> spectrum { 0.5f, 0.25f, 0.125f, 1.0e-30f };
    auto xml = xmlOf (save (processor));
    xml->addChildElement (snapshotTree (spectrum).createXml().release());
    const auto state = blobOf (*xml);

    // Hosts restore before they prepare, and may save again before preparing.
    ASSERT_EQ (processor.getLoudness().getInputChannelCount(), 0);
    restore (processor, state);
    const auto unprepared = save (processor);
    ASSERT_NE (xmlOf (unprepared)->getChildByName ("Snapshots"), nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*xmlOf (unprepared)->getChildByName ("Snapshots")).isEquivalentTo (snapshotTree (spectrum)));

    // The same with a sample rate known, as JUCE's VST3 wrapper sets it before preparing.
    LoudnessAudioProcessor hosted ("KorvoTessaly");
    hosted.setRateAndBufferSizeDetails (48000.0, 512);
    restore (hosted, state);
    // Knowing the sample rate without preparing must not drop the snapshots either.
    EXPECT_EQ (save (hosted), unprepared);

    // A parameter change reconfigures the engine, still without channels, before the host prepares.
    hosted.getLoudness().reconfigure (true);
    EXPECT_EQ (save (hosted), unprepared);

    // Once prepared, the engine's channels hold them.
    hosted.prepareToPlay (48000.0, 512);
    const auto prepared = xmlOf (save (hosted));
    ASSERT_NE (prepared->getChildByName ("Snapshots"), nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*prepared->getChildByName ("Snapshots")).isEquivalentTo (snapshotTree (spectrum)));
}

TEST_F (HostileState, UnknownContentIsKeptValueExact)
{
    auto xml = xmlOf (save (processor));
    // Tab, newline, quote, ampersand, two- and four-byte UTF-8 and a control character, each
    // needing escaping or encoding in XML.
    xml->setAttribute ("futureOption", juce::String::fromUTF8 ("tab\t line\n quote\" amp& \xc3\xa9 \xf0\x9f\x8e\xb5 \x01"));
    auto* future = xml->createNewChildElement ("FutureChild");
    future->setAttribute ("depth", 1);
    future->createNewChildElement ("Inner")->setAttribute ("note", "kept");
    restore (processor, blobOf (*xml));

    const auto first = save (processor);
    const auto saved = xmlOf (first);
    EXPECT_EQ (saved->getStringAttribute ("futureOption"), xml->getStringAttribute ("futureOption"));
    ASSERT_NE (saved->getChildByName ("FutureChild"), nullptr);
    // Compared deeply, so the nested Inner element and its attribute must survive too.
    EXPECT_TRUE (saved->getChildByName ("FutureChild")->isEquivalentTo (future, false));

    LoudnessAudioProcessor second ("KorvoTessaly");
    restore (second, first);
    EXPECT_EQ (save (second), first);
}

TEST_F (HostileState, ProgramsAndStateSavesFromSeveralHostThreads)
{
    // Hosts switch and rename programs and save state on threads of their own; run under the
    // thread sanitizer this shows any data race on the preset hint or the preset list.
    const auto programs = processor.getNumPrograms();
    ASSERT_GT (programs, 1);
    processor.setCurrentProgram (0);
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&, t]
        {
            // Each of the two threads starts at a different program, so their switches differ.
            for (int i = 0; ! stop; ++i)
                processor.setCurrentProgram ((i + t) % programs);
        });
    threads.emplace_back ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            processor.changeProgramName (i % programs, "Renamed " + juce::String (i));
            (void) processor.getProgramName ((i + 1) % programs);
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        const auto blob = save (processor);
        const auto xml = xmlOf (blob);
        ASSERT_NE (xml, nullptr);
        // The saved program index must be in 0..programs-1 even while other threads switch and
        // rename.
        EXPECT_TRUE (juce::isPositiveAndBelow (xml->getIntAttribute ("currentProgram", -1), programs));
    }

    stop = true;
    for (auto& thread : threads)
        thread.join();
}

TEST_F (HostileState, StatesBeyondTheLimitsAreRefusedAndThoseInsideThemStayCheap)
{
    // Before: a megabyte of 100,000 unique root attributes took 50 s to restore and save, 16 MB of
    // empty elements 1.07 GB and 14.5 s, a 250 MB state 7.8 GB and 95 s before it was refused.
    KORVO_RUN_IN_TEST_MODE();
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.25f, 0);
    restore (processor, save (processor));
    const auto before = textOf (save (processor));
    const auto root = [&] (const std::string& inside, const std::string& children = {})
    {
        // An empty children string gives a root with only the attributes given.
        return blobOfText ("<KorvoTessaly" + inside + ">" + children + "</KorvoTessaly>");
    };

    // The text of the second case is 16,777,213 bytes, 3 under 16 MiB, in 4,194,296 elements; the
    // third's is 16,777,230 bytes, 14 over; the fourth holds 4,000 + 4 × 3,250 = 17,000
    // attributes.
    const struct { const char* what; juce::MemoryBlock blob; } refused[] = {
        { "100,000 unique root attributes in 1 MB", root (attributes ("a", 100000)) },
        { "16 MB of empty elements", root ("", repeated ("<a/>", (16 << 20) / 4 - 8)) },
        { "just over 16 MB", root (" x=\"" + std::string ((16 << 20) - 20, 'x') + "\"") },
        { "17,000 attributes over five elements", root (attributes ("r", 4000), repeated ("<c" + attributes ("c", 3250) + "/>", 4)) },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        restore (processor, c.blob);
        EXPECT_EQ (textOf (save (processor)), before);
    }

    // The largest inside the limits: 16,384 unique attributes, 4,096 elements, or 15 MB of text,
    // each restored and saved twice, cost little memory.
    const auto peakBefore = peakMemoryMegabytes();
    const std::string marker = " kaiserBeta=\"3.5\"";
    // The first holds 1 + 4,090 + 4 × 3,072 = 16,379 attributes over five elements, the second
    // 4,091 elements, the third 15,728,640 bytes of one value.
    const juce::MemoryBlock accepted[] = {
        root (marker + attributes ("r", 4090), repeated ("<c" + attributes ("c", 3072) + "/>", 4)),
        root (marker, repeated ("<a/>", 4090)),
        root (marker + " x=\"" + std::string (15 << 20, 'x') + "\""),
    };

    for (const auto& blob : accepted)
    {
        restore (processor, blob);
        // The marker proves the blob was applied, not refused.
        EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 3.5f) << "restored";
        restore (processor, save (processor));
        // Set back, so a later blob that was refused would leave 9.25 and fail the check on 3.5.
        params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.25f, 0);
    }
   #if ! KORVO_SANITIZER_BUILD
    // The sanitizers keep freed memory aside for a while, and their own beside it.
    EXPECT_LT (peakMemoryMegabytes() - peakBefore, 100) << "MB more at the peak";
   #else
    juce::ignoreUnused (peakBefore);
   #endif
}

TEST_F (HostileState, UnknownContentIsKeptOnlyUpToABudget)
{
    auto xml = xmlOf (save (processor));
    for (int i = 0; i < 100; ++i)
        xml->setAttribute ("future" + juce::String (i), i);
    for (int i = 0; i < 12; ++i)
        xml->createNewChildElement ("Future" + juce::String (i))->setAttribute ("n", i);
    xml->setAttribute ("kaiserBeta", 7.5);
    restore (processor, blobOf (*xml));

    const auto saved = xmlOf (save (processor));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (saved->hasAttribute ("future" + juce::String (i)), i < LoudnessAudioProcessor::UNKNOWN_PROPERTIES_KEPT) << i;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (saved->getChildByName ("Future" + juce::String (i)) != nullptr, i < LoudnessAudioProcessor::UNKNOWN_CHILDREN_KEPT) << i;
    // What the product knows is all there.
    EXPECT_EQ (saved->getDoubleAttribute ("kaiserBeta"), 7.5);
    EXPECT_NE (saved->getChildByName ("ABSlotsStringIDs"), nullptr);
    EXPECT_TRUE (saved->hasAttribute ("editorWidth"));
}

TEST_F (HostileState, NoStateIsWrittenLargerThanARestoreReads)
{
    // Snapshots of 32 channels at the largest transform in all four rows would make 22 MB.
    processor.prepareToPlay (48000.0, 512);
    {
        const std::lock_guard lock (processor.getLoudness().getSnapshotsMutex());
        auto& snapshots = processor.getLoudness().getSnapshots();
        snapshots.resize (32);
        const std::vector<float> spectrum ((size_t) LoudnessSnapshots::MAX_BIN_COUNT, 0.5f);
        for (int row = 0; row < MEASUREMENT_COUNT; ++row)
            for (int channel = 0; channel < 32; ++channel)
                snapshots.setChannel (row, channel, (int32_t) spectrum.size(), spectrum.data(), 1.0f, true);
    }
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 4.5f, 0);

    const auto state = save (processor);
    // The save stays within the restore limit by leaving the snapshots out whole rather than
    // cutting them down.
    EXPECT_LE (state.getSize(), PluginUntrustedInput::STATE.maxBytes);
    EXPECT_EQ (xmlOf (state)->getChildByName ("Snapshots"), nullptr);

    LoudnessAudioProcessor second ("KorvoTessaly");
    restore (second, state);
    // The parameters saved beside the dropped snapshots still restore in a fresh instance.
    EXPECT_FLOAT_EQ (second.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 4.5f);
}
