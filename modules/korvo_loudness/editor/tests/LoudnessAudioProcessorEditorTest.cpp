#include "editor/LoudnessAudioProcessorEditor.h"

#include "AllocationCounter.h"
#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "KorvoTestKeyboard.h"
#include "PluginTestDisplay.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "library/LoudnessGlobals.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginSettingsFile.h"
#include "settings/PluginUiScale.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** The product's processor, recording what it is asked to load. */
struct RecordingProcessor : LoudnessAudioProcessor
{
    RecordingProcessor() : LoudnessAudioProcessor ("KorvoTestbench") {}

    bool loadAudioFiles (const juce::StringArray& paths) override
    {
        loads.push_back (paths);
        return true;
    }

    std::vector<juce::StringArray> loads;
};

/** Overrides the editor's process modes for the editors a test makes. */
struct ScopedModes
{
    explicit ScopedModes (LoudnessAudioProcessorEditor::Modes modes) { LoudnessAudioProcessorEditor::setModesForTesting (modes); }
    ~ScopedModes() { LoudnessAudioProcessorEditor::setModesForTesting (std::nullopt); }
};

std::unique_ptr<LoudnessAudioProcessorEditor> openEditor (LoudnessAudioProcessor& processor)
{
    return std::unique_ptr<LoudnessAudioProcessorEditor> (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
}

/** Remembers the editor pointer its manager last handed it. */
struct EditorWatcher : LoudnessInterfaceObserver
{
    EditorWatcher() : LoudnessInterfaceObserver ("EditorWatcher") {}
    void interfacesChanged() override { lastEditor = editor; ++changes; }
    LoudnessEditorServices* lastEditor = nullptr;
    int changes = 0;
};
} // namespace

TEST (LoudnessAudioProcessorEditor, FirstEditorOpensAtTheDefaultSizeAndRegistersWithItsProcessor)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    EXPECT_FALSE (processor.getLoudness().isEditorOpen());

    {
        const auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1024);
        EXPECT_EQ (editor->getHeight(), 576);
        EXPECT_EQ (processor.getNumEditors(), 1);
        EXPECT_TRUE (processor.getLoudness().isEditorOpen());
        ASSERT_NE (editor->getGui(), nullptr);
        EXPECT_EQ (editor->getGui()->getBounds(), editor->getLocalBounds());
    }

    EXPECT_EQ (processor.getNumEditors(), 0);
    EXPECT_FALSE (processor.getLoudness().isEditorOpen());
}

TEST (LoudnessAudioProcessorEditor, SavedSizeIsUsedAndMissingSizesFallBackToTheDefault)
{
    KorvoTestHome home;
    RecordingProcessor processor;

    const struct { int width, height, expectedWidth, expectedHeight; } cases[] = {
        { 1300, 700, 1300, 700 }, { -1, -1, 1024, 576 }, { 0, 0, 1024, 576 }, { -1, 700, 1024, 576 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        LoudnessAudioProcessorEditor editor (processor, c.width, c.height);
        EXPECT_EQ (editor.getWidth(), c.expectedWidth);
        EXPECT_EQ (editor.getHeight(), c.expectedHeight);
        // The GUI is attached exactly once, whatever the size: its frame timer runs.
        ASSERT_NE (editor.getGui(), nullptr);
        EXPECT_EQ (editor.getGui()->getAttachCount(), 1);
    }
}

TEST (LoudnessAudioProcessorEditor, ObserversKeepNoPointerToAClosedEditor)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    EditorWatcher watcher;

    {
        auto editor = openEditor (processor);
        editor->attachObserver (&watcher);
        EXPECT_EQ (watcher.lastEditor, editor.get());
        const auto before = watcher.changes;
        editor.reset();
        EXPECT_GT (watcher.changes, before);
    }

    EXPECT_EQ (watcher.lastEditor, nullptr);
    EXPECT_EQ (watcher.guiStandard, nullptr);
    EXPECT_EQ (watcher.engine, &processor.getLoudness());
}

TEST (LoudnessAudioProcessorEditor, RefreshRequestsFromManyThreadsGiveOneFullRefresh)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);
    auto* gui = editor->getGui();
    ASSERT_NE (gui, nullptr);
    korvoWaitFor ([] { return false; }, 50);   // deliver anything the opening posted
    const auto refreshesBefore = gui->getRefreshCount (false), fullBefore = gui->getRefreshCount (true);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&editor, t]
        {
            for (int i = 0; i < 100; ++i)
                editor->requestGuiRefresh (false);
            if (t == 3)
                editor->requestGuiRefresh (true);
        });
    for (auto& thread : threads)
        thread.join();

    korvoWaitFor ([] { return false; }, 100);
    EXPECT_EQ (gui->getRefreshCount (true) - fullBefore, 1);
    EXPECT_EQ (gui->getRefreshCount (false) - refreshesBefore, 0);
    EXPECT_FALSE (editor->isRefreshPending());
    EXPECT_FALSE (editor->isFullRefreshPending());

    // A later request is handled again.
    editor->requestGuiRefresh (false);
    korvoWaitFor ([] { return false; }, 50);
    EXPECT_EQ (gui->getRefreshCount (false) - refreshesBefore, 1);
}

// Host automation reaches the plug-in on the audio thread, one change per block: with the editor
// open, the refresh it asks for is only marked there (posting a message allocates), and the
// editor's timer brings the widgets up to date on the message thread.
TEST (LoudnessAudioProcessorEditor, HostAutomationOnTheAudioThreadAllocatesNothingWithTheEditorOpen)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    korvoWaitFor ([] { return false; }, 100);

    const struct { const char* name; juce::RangedAudioParameter* parameter; } automated[] = {
        { "FFT Window Size", processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE) },
        { "Shader param 1", processor.getFloatParameter (PLUGIN_PARAM_FLOAT_SHADER_PARAM1) },
        { "Input gain", processor.getFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2) },
    };

    for (const auto& [name, parameter] : automated)
    {
        SCOPED_TRACE (name);
        ASSERT_NE (parameter, nullptr);
        const auto refreshes = editor->getGui()->getRefreshCount (false) + editor->getGui()->getRefreshCount (true);
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        std::atomic<int64_t> allocations { -1 };
        std::thread audio ([&]
        {
            int64_t counted = 0;
            for (int block = 0; block < 200; ++block)
            {
                buffer.clear();
                const ScopedAllocationCounter counter;
                parameter->setValueNotifyingHost (block % 2 == 0 ? 0.25f : 0.75f);
                processor.processBlock (buffer, midi);
                counted += counter.getCount();
            }
            allocations = counted;
        });
        korvoWaitFor ([&allocations] { return allocations.load() >= 0; });
        audio.join();
        EXPECT_EQ (allocations.load(), 0);

        // The widgets follow all the same: refreshes run (some may while the blocks still come)
        // until none is left pending.
        EXPECT_TRUE (korvoWaitFor ([&]
        {
            return editor->getGui()->getRefreshCount (false) + editor->getGui()->getRefreshCount (true) > refreshes
                && ! editor->isRefreshPending() && ! editor->isFullRefreshPending();
        }));
    }
}

// A host may load programs on a thread of its own without pause while the editor is open (and
// the audio thread runs). Each load changes every widget and may change the palette: the editor
// must keep up without holding the message loop (the host's, for a plug-in), and each step of
// the loop must come back soon, whatever the rate of loads. Once they stop, the editor shows the
// last program: its name and its values. JUCE's loop on Linux returns only once its queue is
// empty, so work that asks for the next of its kind while it runs holds it for good when the
// message thread is slower than the loads: a slow machine is played by a widget over the whole
// editor that takes 40 ms to paint.
TEST (LoudnessAudioProcessorEditor, ProgramsLoadedWithoutPauseOnAHostThreadLeaveTheEditorResponsive)
{
    struct SlowWidget : juce::Component
    {
        explicit SlowWidget (int ms) : paintMs (ms) { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override { std::this_thread::sleep_for (std::chrono::milliseconds (paintMs)); }
        const int paintMs;
    };

    for (const auto slowPaintMs : { 0, 40 })
    {
        SCOPED_TRACE (testing::Message() << "a widget that paints for " << slowPaintMs << " ms");
        KorvoTestHome home;
        RecordingProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        const auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        auto* gui = editor->getGui();
        ASSERT_NE (gui, nullptr);
        SlowWidget slow (slowPaintMs);
        if (slowPaintMs > 0)
        {
            editor->addAndMakeVisible (slow);
            slow.setBounds (editor->getLocalBounds());
        }
        korvoWaitFor ([] { return false; }, 100);
        const auto programs = processor.getNumPrograms();
        ASSERT_GE (programs, 3);

        std::atomic<bool> stop { false };
        std::atomic<int> loads { 0 };
        std::thread host ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                processor.setCurrentProgram (1 + i % (programs - 1));
                ++loads;
            }
        });
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
            }
        });
        // A message loop that never comes back would hold this thread for good: the loads stop
        // after a while whatever happens, the loop then drains, and the time it was held fails
        // the test. A step takes 0.2-0.4 s here at most; a slower build or machine (the time
        // scale) gets longer steps and as much longer to deliver as many messages. A sanitizer
        // build does the editor's work ten times slower and more, on cores the loads and the
        // audio keep busy, and its steps grow with the machine's load beyond what the time scale
        // follows: the loads run twice as long there, and a step may take two thirds of them.
        const auto scale = korvoTestTimeScale();
       #if KORVO_SANITIZER_BUILD
        const auto loadsMs = 12000.0 * scale;
        const auto stepLimitMs = 8000.0 * scale;
       #else
        const auto loadsMs = 6000.0 * scale;
        const auto stepLimitMs = 2000.0 * scale;
       #endif
        std::thread watchdog ([&stop, loadsMs, stepLimitMs]
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + loadsMs + 4.0 * stepLimitMs;
            while (! stop.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            stop = true;
        });

        // The loop is stepped as a host's would be; a message posted now and then is delivered,
        // and the editor's own refreshes (its frame timer picks up what the loads asked for) go on.
        double longestStepMs = 0.0, longestStepAtMs = 0.0;
        int steps = 0;
        int delivered = 0;
        int posted = 0;
        const auto refreshesBefore = gui->getRefreshCount (false) + gui->getRefreshCount (true);
        const auto end = juce::Time::getMillisecondCounterHiRes() + loadsMs;
        for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end && ! stop.load(); now = juce::Time::getMillisecondCounterHiRes())
        {
            if (posted == delivered)
            {
                ++posted;
                juce::MessageManager::callAsync ([&delivered] { ++delivered; });
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (const auto stepMs = juce::Time::getMillisecondCounterHiRes() - now; stepMs > longestStepMs)
            {
                longestStepMs = stepMs;
                longestStepAtMs = now - (end - loadsMs);
            }
            ++steps;
        }
        const auto refreshesMeanwhile = gui->getRefreshCount (false) + gui->getRefreshCount (true) - refreshesBefore;
        const auto loadsMeanwhile = loads.load();
        const auto stoppedByWatchdog = stop.exchange (true);
        host.join();
        audio.join();
        watchdog.join();
        korvoWaitFor ([&] { return delivered == posted; });
        EXPECT_LT (longestStepMs, stepLimitMs) << "the message loop was held " << longestStepAtMs << " ms after the loads began; "
                                               << steps << " steps, " << delivered
                                               << " messages delivered, " << refreshesMeanwhile << " refreshes, " << loadsMeanwhile << " loads";
        EXPECT_FALSE (stoppedByWatchdog) << "the message loop was held until the loads stopped";
        EXPECT_GE (delivered, 20) << "messages posted meanwhile were not delivered";
        EXPECT_GE (refreshesMeanwhile, 10) << "the editor did not follow the loads";
        EXPECT_GT (loadsMeanwhile, 100);

        // One more program load on a host thread: the editor shows its name and its values.
        std::thread ([&processor] { processor.setCurrentProgram (2); }).join();
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        const auto name = processor.getProgramName (2);
        auto* standard = gui->getStandard();
        const auto& engine = processor.getLoudness();
        const auto showsTheProgram = [&]
        {
            if (editor->isRefreshPending() || editor->isFullRefreshPending() || standard->getPresetComboBox().getText() != name)
                return false;
            for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
                if (const auto* slider = standard->components.sliders[(size_t) i].get())
                {
                    const auto expected = slider->getRange().clipValue (engine.getFloat ((uint32_t) i));
                    if (std::abs (slider->getValue() - expected) > std::max (slider->getInterval(), 1.0e-3 * slider->getRange().getLength()))
                        return false;
                }
            for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
                if (const auto* toggle = standard->components.toggles[(size_t) i].get())
                    if (toggle->getToggleState() != engine.getBool ((uint32_t) i))
                        return false;
            return true;
        };
        EXPECT_TRUE (korvoWaitFor (showsTheProgram)) << "shows " << standard->getPresetComboBox().getText() << ", not " << name;
        editor->removeChildComponent (&slow);
    }
}

TEST (LoudnessAudioProcessorEditor, KeyTable)
{
    using Action = LoudnessAudioProcessorEditor::KeyAction;
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;

    const struct { int code; int modifiers; bool standalone; Action action; int type; } cases[] = {
        { 'z', ctrl, true, Action::UNDO, -1 },
        { 'Z', ctrl | alt, true, Action::UNDO, -1 },
        { 'z', ctrl | shift, true, Action::REDO, -1 },
        { 'y', ctrl, true, Action::REDO, -1 },
        { 'Y', ctrl | shift | alt, true, Action::REDO, -1 },
        { 'z', ctrl, false, Action::NONE, -1 },             // the plug-ins leave undo to the host
        { 'y', ctrl, false, Action::NONE, -1 },
        { 'z', 0, true, Action::NONE, -1 },
        { '1', ctrl, false, Action::TOGGLE_SNAPSHOT_ENABLE, 0 },
        { juce::KeyPress::numberPad2, ctrl, false, Action::TOGGLE_SNAPSHOT_ENABLE, 2 },
        { '3', ctrl, true, Action::TOGGLE_SNAPSHOT_ENABLE, 3 },
        { '2', ctrl | alt, false, Action::TOGGLE_SNAPSHOT_FILL, 2 },
        { juce::KeyPress::numberPad1, ctrl | alt, false, Action::TOGGLE_SNAPSHOT_FILL, 0 },
        { '3', ctrl | shift, false, Action::TOGGLE_SNAPSHOT_SHOW, 3 },
        { '1', ctrl | shift | alt, false, Action::NONE, -1 },
        { '1', 0, false, Action::NONE, -1 },
        { '4', ctrl, false, Action::NONE, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key " << c.code << ", modifiers " << c.modifiers << ", standalone " << c.standalone);
        const auto command = LoudnessAudioProcessorEditor::keyCommandFor (juce::KeyPress (c.code, juce::ModifierKeys (c.modifiers), 0), c.standalone);
        EXPECT_EQ (command.action, c.action);
        if (c.action != Action::NONE && c.type >= 0)
        {
            EXPECT_EQ (command.measurementType, c.type);
        }
    }
}

TEST (LoudnessAudioProcessorEditor, SnapshotKeysAreTheDigitKeysWhateverCharactersTheLayoutGivesThem)
{
    // What other keyboard layouts hand over for the digit keys, with the key held at the time.
    using Action = LoudnessAudioProcessorEditor::KeyAction;
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;
    const auto none = 0;

    const struct { int code; int modifiers; int held; Action action; int type; } cases[] = {
        { '&', ctrl, '1', Action::TOGGLE_SNAPSHOT_ENABLE, 0 },                     // French, unshifted
        { 0xe9, ctrl | alt, '2', Action::TOGGLE_SNAPSHOT_FILL, 2 },                // French: e acute
        { '"', ctrl | shift, '2', Action::TOGGLE_SNAPSHOT_SHOW, 2 },               // German, shifted
        { 0xa7, ctrl | shift, '3', Action::TOGGLE_SNAPSHOT_SHOW, 3 },              // German: section sign
        { 0x10d, ctrl, '3', Action::TOGGLE_SNAPSHOT_ENABLE, 3 },                   // Lithuanian: c caron
        { juce::KeyPress::endKey, ctrl | shift, juce::KeyPress::numberPad1, Action::TOGGLE_SNAPSHOT_SHOW, 0 },
        { juce::KeyPress::pageDownKey, ctrl, juce::KeyPress::numberPad3, Action::TOGGLE_SNAPSHOT_ENABLE, 3 },
        { '!', ctrl | shift | alt, '1', Action::NONE, -1 },
        { '!', shift, '1', Action::NONE, -1 },
        { '!', ctrl | shift, none, Action::NONE, -1 },                             // no digit key held
        { '$', ctrl | shift, '4', Action::NONE, -1 },
        { 'q', ctrl, '1', Action::NONE, -1 },                                      // another key while 1 is held
        { '5', ctrl, '2', Action::NONE, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key " << c.code << ", modifiers " << c.modifiers << ", held " << c.held);
        const auto isKeyDown = [&c] (int code) { return c.held != none && code == c.held; };
        const auto command = LoudnessAudioProcessorEditor::keyCommandFor (juce::KeyPress (c.code, juce::ModifierKeys (c.modifiers), 0),
                                                                          false, isKeyDown);
        EXPECT_EQ (command.action, c.action);
        EXPECT_EQ (command.measurementType, c.type);
    }

    // Two digit keys held: no telling which one the character came from.
    const auto both = [] (int code) { return code == '1' || code == '3'; };
    EXPECT_EQ (LoudnessAudioProcessorEditor::keyCommandFor (juce::KeyPress ('!', juce::ModifierKeys (ctrl | shift), 0), false, both).action,
               Action::NONE);
}

TEST (LoudnessAudioProcessorEditor, SnapshotKeysToggleTheirSwitches)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);
    auto& engine = processor.getLoudness();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;

    const auto enable = engine.getSnapshotEnableFor (0), fill = engine.getSnapshotFillFor (2), show = engine.getSnapshotShowFor (3);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('1', juce::ModifierKeys (ctrl), 0)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('2', juce::ModifierKeys (ctrl | juce::ModifierKeys::altModifier), 0)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('3', juce::ModifierKeys (ctrl | juce::ModifierKeys::shiftModifier), 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('1', juce::ModifierKeys(), 0)));

    EXPECT_NE (engine.getSnapshotEnableFor (0), enable);
    EXPECT_NE (engine.getSnapshotFillFor (2), fill);
    EXPECT_NE (engine.getSnapshotShowFor (3), show);
}

TEST (LoudnessAudioProcessorEditor, SnapshotKeysWorkAsTheKeyboardTypesThem)
{
    // Through the X server and the toolkit, as a user's keys come: with Shift the toolkit hands
    // over the layout's shifted character ('!' for 1 on the server's US layout), and the keypad's
    // digits arrive as digits or as navigation keys by NumLock and Shift.
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& engine = processor.getLoudness();

    enum Flag { ENABLE, FILL, SHOW };
    const auto flagsNow = [&engine]
    {
        std::vector<bool> flags;
        for (const auto t : { 0, 2, 3 })
            flags.insert (flags.end(), { engine.getSnapshotEnableFor (t), engine.getSnapshotFillFor (t), engine.getSnapshotShowFor (t) });
        return flags;
    };
    const auto indexOf = [] (int type, Flag flag) { return (type == 0 ? 0 : type == 2 ? 3 : 6) + (int) flag; };

    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;
    const struct { unsigned long key; int modifiers; bool numLock; Flag flag; int type; } cases[] = {
        { XK_1, ctrl, false, ENABLE, 0 },          { XK_2, ctrl, false, ENABLE, 2 },          { XK_3, ctrl, false, ENABLE, 3 },
        { XK_1, ctrl | alt, false, FILL, 0 },      { XK_2, ctrl | alt, false, FILL, 2 },      { XK_3, ctrl | alt, false, FILL, 3 },
        { XK_1, ctrl | shift, false, SHOW, 0 },    { XK_2, ctrl | shift, false, SHOW, 2 },    { XK_3, ctrl | shift, false, SHOW, 3 },
        { XK_KP_1, ctrl, true, ENABLE, 0 },        { XK_KP_2, ctrl, false, ENABLE, 2 },       { XK_KP_3, ctrl | alt, true, FILL, 3 },
        { XK_KP_1, ctrl | alt, false, FILL, 0 },   { XK_KP_2, ctrl | shift, true, SHOW, 2 },  { XK_KP_3, ctrl | shift, false, SHOW, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key 0x" << std::hex << c.key << std::dec << ", modifiers " << c.modifiers
                                         << (c.numLock ? ", NumLock" : ""));
        auto expected = flagsNow();
        const auto index = (size_t) indexOf (c.type, c.flag);
        expected[index] = ! expected[index];
        ASSERT_TRUE (korvoPressKey (*editor, c.key, c.modifiers, c.numLock));
        EXPECT_TRUE (korvoWaitFor ([&] { return flagsNow()[index] == expected[index]; }, 5000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (flagsNow(), expected);
    }

    // Keys the table leaves alone change nothing: once a later key has been handled, so have they.
    const auto before = flagsNow();
    ASSERT_TRUE (korvoPressKey (*editor, XK_1, ctrl | shift | alt));
    ASSERT_TRUE (korvoPressKey (*editor, XK_2, shift));
    ASSERT_TRUE (korvoPressKey (*editor, XK_3, 0));
    ASSERT_TRUE (korvoPressKey (*editor, XK_4, ctrl | shift));
    ASSERT_TRUE (korvoPressKey (*editor, XK_1, ctrl));
    const auto last = (size_t) indexOf (0, ENABLE);
    EXPECT_TRUE (korvoWaitFor ([&] { return flagsNow()[last] != before[last]; }, 5000));
    auto expected = before;
    expected[last] = ! expected[last];
    EXPECT_EQ (flagsNow(), expected);
}

TEST (LoudnessAudioProcessorEditor, FrequencyRangeTexts)
{
    const struct { float low, high; const char* text; } cases[] = {
        { 980.0f, 1000.0f, "[980 Hz, 1000 Hz)" },
        { 1000.0f, 1000.4f, "[1.0000 kHz, 1.0004 kHz)" },
        { 1000.0f, 1000.0f, "[1.0 kHz, 1.0 kHz)" },
        { 440.0f, 440.0f, "[440 Hz, 440 Hz)" },
        { 20.0f, 20.25f, "[20 Hz, 20.25 Hz)" },
        { 12000.0f, 15500.0f, "[12.0 kHz, 15.5 kHz)" },
        { 1234567.0f, 1234568.0f, "[1234.567 kHz, 1234.568 kHz)" },
        { 1.0f, std::nextafter (1.0f, 2.0f), "[1.000000 Hz, 1.000000 Hz)" },   // seven passes at most
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessAudioProcessorEditor::formatFrequencyRange (c.low, c.high), juce::String (c.text))
            << c.low << " .. " << c.high;
}

TEST (LoudnessAudioProcessorEditor, OneDroppedFileIsLoadedOnceOnTheMessageThread)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);

    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/music/a.wav" }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "/music/a.wav", "/music/b.wav" }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({}));

    // The same file dropped twice (the second time in other case) before the message thread
    // runs: one load of one file.
    editor->filesDropped ({ "/music/a.wav" }, 10, 10);
    editor->filesDropped ({ "/MUSIC/A.WAV" }, 20, 20);
    EXPECT_TRUE (processor.loads.empty());

    korvoWaitFor ([] { return false; }, 100);
    ASSERT_EQ (processor.loads.size(), 1u);
    EXPECT_EQ (processor.loads[0], juce::StringArray ("/music/a.wav"));
}

TEST (LoudnessAudioProcessorEditor, UnitTestModeHasNoOpenGLContext)
{
    KorvoTestHome home;
    const ScopedModes modes ({ true, false, false });
    RecordingProcessor processor;
    const auto editor = openEditor (processor);

    EXPECT_EQ (editor->getFrame(), nullptr);
    EXPECT_EQ (editor->getGui(), nullptr);
    EXPECT_FALSE (editor->isCaptureContextAttached());
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 240);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 120);

    // Without a frame to wait for it returns at once, not after a capture's time-out.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor->captureFrameAndWait();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, LoudnessOpenGLFrame::CAPTURE_TIMEOUT_MS / 2);
    EXPECT_FALSE (editor->getCaptureImage (0).isValid());

    // Without a saved size the test window opens at its minimum.
    const LoudnessAudioProcessorEditor unsized (processor, -1, -1);
    EXPECT_EQ (unsized.getWidth(), 240);
    EXPECT_EQ (unsized.getHeight(), 120);
}

TEST (LoudnessAudioProcessorEditor, ResizingSavesTheSizeUnlessInMiniMode)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);
    editor->addToDesktop (0);

    editor->setSize (1100, 650);
    EXPECT_EQ (processor.editorWidth.load(), 1100);
    EXPECT_EQ (processor.editorHeight.load(), 650);

    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true, 0);
    editor->setSize (1200, 700);
    EXPECT_EQ (processor.editorWidth.load(), 1100);
    EXPECT_EQ (processor.editorHeight.load(), 650);
}

TEST (LoudnessAudioProcessorEditor, AnotherUiScaleResizesToTheDefaultAndTheSameScaleChangesNothing)
{
    KorvoTestHome home;
    RecordingProcessor processor;
    const auto editor = openEditor (processor);
    const juce::ScopeGuard restore { []
    {
        PluginUiScale::setScaleText ("100%");
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    } };

    editor->setSize (1300, 700);
    PluginUiScale::setScaleText ("120%");
    editor->updateScaleAndSize (-1, -1);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.2f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    EXPECT_EQ (editor->getWidth(), 1024);
    EXPECT_EQ (editor->getHeight(), 576);

    editor->setSize (1300, 700);
    editor->updateScaleAndSize (-1, -1);
    EXPECT_EQ (editor->getWidth(), 1300);
}

TEST (LoudnessAudioProcessorEditor, CaptureOfALargeFormatRendersAtTwiceTheScale)
{
    KorvoTestHome home;
    const ScopedModes modes ({ false, true, false });
    const juce::ScopeGuard restore { [] { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); } };
    PluginUiScale::setScaleText ("120%");

    const struct { int type; float scale; } cases[] = { { 0, 1.0f }, { 1, 1.0f }, { 2, 2.0f }, { 3, 2.0f }, { 4, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        RecordingProcessor processor;
        processor.getCaptureSettings().types[(size_t) c.type] = true;
        const auto editor = openEditor (processor);
        EXPECT_FLOAT_EQ (editor->getUiScale(), c.scale);
    }
    PluginUiScale::setScaleText ("100%");
}

// A settings file that does not read hides the user's presets and themes: the first editor of
// the process says why, once, and the file stays as it is.
TEST (LoudnessAudioProcessorEditor, AnUnreadableSettingsFileIsExplainedOnceWhenTheFirstEditorOpens)
{
    // The explanation is an alert window over the editor.
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    const auto settings = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    const juce::String text = "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]>\n<PROPERTIES/>\n";
    ASSERT_TRUE (settings.replaceWithText (text, false, false, nullptr));

    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };
    const auto modalAlert = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    RecordingProcessor first, second;
    {
        const auto editor = openEditor (first);
        ASSERT_NE (editor, nullptr);
        pump();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Settings not read");
        const auto message = first.getLoudness().getSettingsProblem();
        EXPECT_TRUE (message.contains ("document type")) << message;
        EXPECT_TRUE (message.contains (settings.getFullPathName())) << message;
        EXPECT_EQ (alert->getDescription(), message);   // what screen readers read of it
        alert->exitModalState (1);
        pump();
    }

    // Other editors, of this instance or another one, do not ask again.
    for (auto* processor : { &first, &second })
    {
        const auto editor = openEditor (*processor);
        pump();
        EXPECT_EQ (modalAlert(), nullptr);
    }
    EXPECT_EQ (settings.loadFileAsString(), text);
}

// What a save left the user to know (here: saves that go on without the lock) is told by the
// next editor to open, once.
TEST (LoudnessAudioProcessorEditor, ASaveNoticeIsToldOnceByTheNextEditorToOpen)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    PluginSettingsFile::SaveLock::setLockCallForTesting ([] (int, int)
    {
        errno = ENOLCK;
        return -1;
    });
    const juce::ScopeGuard flockAgain { [] { PluginSettingsFile::SaveLock::setLockCallForTesting (nullptr); } };

    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };
    const auto modalAlert = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    RecordingProcessor processor;
    {
        LoudnessGlobals saver (nullptr);
        saver.openSettings();
        ASSERT_TRUE (saver.storeAndRefresh()) << saver.getStoreProblem();
    }
    {
        const auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        pump();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Settings file");
        EXPECT_TRUE (alert->getDescription().contains ("without the lock")) << alert->getDescription();
        alert->exitModalState (1);
        pump();
    }
    const auto editor = openEditor (processor);
    pump();
    EXPECT_EQ (modalAlert(), nullptr);
}
