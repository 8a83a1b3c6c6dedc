/*
 * Checks how command-line automation arguments become timed parameter ranges and how those ranges
 * are played back. PluginCaptureParameters parses arguments such as "--name=value,start,end" into
 * Range entries, or into refusals that quote the argument. processAutomation then moves each due
 * range's parameter through getter and setter callbacks, and passes specials to a handler whose
 * false answer stops the run. The Values store stands in for a processor's parameters and logs
 * every write, so tests can tell whether anything was written. The last tests drive PluginCapture
 * itself with a real PluginAudioProcessor, checking int rounding, the loop count, the sample rate
 * and terminate.
 */
#include "capture/PluginCapture.h"
#include "capture/PluginCaptureAutomation.h"
#include "params/PluginParamTables.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using Range = PluginCaptureAutomation::Range;

namespace
{
/** A store of values by (kind, index) standing in for a processor's parameters. */
struct Values
{
    // Keyed by (kind, index). The getter reads through operator[], so a pair that was never set
    // reads as 0 and is inserted then.
    std::map<std::pair<int32_t, int32_t>, float> values;
    // Holds every value the setter receives, in order. The tests count it to see how many steps
    // actually wrote, since a read through the getter never adds to it.
    std::vector<float> written;

    PluginCaptureParameters::Getter getter()
    {
        // Captures this, so the returned function is only valid while the store lives; each test
        // calls getter() afresh inside the store's scope.
        return [this] (int32_t kind, int32_t index) { return values[{ kind, index }]; };
    }

    PluginCaptureParameters::Setter setter()
    {
        return [this] (int32_t kind, int32_t index, float value)
        {
            values[{ kind, index }] = value;
            written.push_back (value);
        };
    }
};

// Keeps the last rate given to setSampleRate, so a test can see that a --sampleRate range reaches
// the override and not just the capture's own field.
struct RecordingCapture : PluginCapture
{
    using PluginCapture::PluginCapture;
    void setSampleRate (float rate) override { lastSampleRate = rate; }
    float lastSampleRate = 0.0f;
};
} // namespace

TEST (PluginCaptureAutomation, TimesAreSecondsOrHoursMinutesSeconds)
{
    // NaN marks a case that parseCaptureTime must refuse; it is tested with isnan because NaN
    // never compares equal to itself.
    const auto none = std::numeric_limits<float>::quiet_NaN();
    const struct { const char* text; float seconds; } cases[] = {
        { "0:1:30", 90.0f }, { "90", 90.0f }, { "1.5", 1.5f }, { "2:0:0", 7200.0f }, { "0:0:2.25", 2.25f }, { " 3 ", 3.0f },
        { "1e2", 100.0f },
        // Two parts are no clock time, and a text that only begins with a number is none: both
        // would have been read as another time than the one meant.
        { "1:30", none }, { "", none }, { "soon", none }, { "12s", none }, { "1:2:3:4", none }, { "0:x:1", none }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        if (std::isnan (c.seconds))
            EXPECT_TRUE (std::isnan (parseCaptureTime (c.text))) << parseCaptureTime (c.text);
        else
            EXPECT_FLOAT_EQ (parseCaptureTime (c.text), c.seconds);
    }
}

TEST (PluginCaptureAutomation, ArgumentsGiveValueStartAndEnd)
{
    // With added false, addRange must return false and store nothing. One time sets both start and
    // end ("10,1" gives 1 and 1). Times may be h:m:s, so 0:1:0 is 60 s and 0:2:0 is 120 s.
    const struct { const char* argument; bool added; float value, start, end; } cases[] = {
        { "--gain=10", true, 10.0f, 0.0f, 0.0f },
        { "--gain=10,1", true, 10.0f, 1.0f, 1.0f },
        { "--gain=-6.5,1,3", true, -6.5f, 1.0f, 3.0f },
        { "--gain=2,0:1:0,0:2:0", true, 2.0f, 60.0f, 120.0f },
        { "--gain= 2.5e-1 ,1,2", true, 0.25f, 1.0f, 2.0f },
        { "--gain", false, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        PluginCaptureParameters parameters;
        // Index 7 is arbitrary; the test only checks that it is copied into the range unchanged.
        EXPECT_EQ (parameters.addRange (c.argument, PluginCaptureAutomation::KIND_FLOAT, 7), c.added);
        if (! c.added)
        {
            EXPECT_TRUE (parameters.getRanges().empty());
            continue;
        }
        ASSERT_EQ (parameters.getRanges().size(), 1u);
        const auto& range = parameters.getRanges().front();
        EXPECT_EQ (range.index, 7);
        EXPECT_FLOAT_EQ (range.value, c.value);
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        // A fresh range is expected to hold minus infinity as its startValue until playback first
        // reads the parameter's current value.
        EXPECT_EQ (range.startValue, -std::numeric_limits<float>::infinity());
    }
}

TEST (PluginCaptureAutomation, ValuesAndTimesAnArgumentDoesNotTakeAreRefusedNamingIt)
{
    // fftWindowSize stands for an int from 0 to 9, inputGainV2 for a float from -24 to 24, the
    // bool for 0 or 1.
    const PluginCaptureParameters::Limits limits = [] (int32_t kind, int32_t) -> PluginCaptureAutomation::ValueLimits
    {
        // The three fields are lower bound, upper bound and whether only whole numbers pass; int
        // and bool set it, which the refusal texts echo.
        return kind == PluginCaptureAutomation::KIND_INT   ? PluginCaptureAutomation::ValueLimits { 0.0, 9.0, true }
             : kind == PluginCaptureAutomation::KIND_FLOAT ? PluginCaptureAutomation::ValueLimits { -24.0, 24.0, false }
                                                           : PluginCaptureAutomation::ValueLimits { 0.0, 1.0, true };
    };
    // A null refusal means the argument is taken as one range. sampleRate, special:8, loop, zoom,
    // startPlayback, terminate and textBubble are not names from the callback, so their bounds do
    // not come from limits. Both sampleRate and special:8 refuse with 8000 to 768000, which
    // suggests the same special. 1e300 and 1e39 lie past float's range, and 1e999 is refused even
    // where any number is allowed.
    const struct { const char* argument; const char* refusal; } cases[] = {
        { "--fftWindowSize=9", nullptr },
        { "--fftWindowSize=-5", "Invalid value for --fftWindowSize: -5 (a whole number from 0 to 9)" },
        { "--fftWindowSize=2.5", "Invalid value for --fftWindowSize: 2.5 (a whole number from 0 to 9)" },
        { "--inputGainV2=-24", nullptr },
        { "--inputGainV2=1e300", "Invalid value for --inputGainV2: 1e300 (a number from -24 to 24)" },
        { "--inputGainV2=nan", "Invalid value for --inputGainV2: nan (a number from -24 to 24)" },
        { "--inputGainV2=6dB", "Invalid value for --inputGainV2: 6dB (a number from -24 to 24)" },
        { "--inputGainV2=", "Invalid value for --inputGainV2:  (a number from -24 to 24)" },
        { "--flag=2", "Invalid value for --flag: 2 (0 or 1)" },
        { "--sampleRate=48000,1", nullptr },
        { "--sampleRate=-48000", "Invalid value for --sampleRate: -48000 (a number from 8000 to 768000)" },
        { "--special:8=0", "Invalid value for --special:8: 0 (a number from 8000 to 768000)" },
        { "--loop=2.5", "Invalid value for --loop: 2.5 (a whole number from 0 to 1e+06)" },
        { "--zoom=2", "Invalid value for --zoom: 2 (0 or 1)" },
        { "--startPlayback=-2", "Invalid value for --startPlayback: -2 (a whole number from -1 to 1e+15)" },
        { "--terminate=1e999,0", "Invalid value for --terminate: 1e999 (a number)" },
        { "--textBubble='any text, 1e999',1,2", nullptr },
        // Without quotes a comma ends the text.
        { "--textBubble=Hello, world,4,5", "Invalid value for --textBubble: Hello, world,4,5 (a value, then at most a start and an end time)" },
        { "--inputGainV2=1,-1", "Invalid start time for --inputGainV2: -1 (seconds from 0 on, or h:m:s)" },
        { "--inputGainV2=1,1e39", "Invalid start time for --inputGainV2: 1e39 (seconds from 0 on, or h:m:s)" },
        { "--inputGainV2=1,0:1:0,1:30", "Invalid end time for --inputGainV2: 1:30 (seconds from 0 on, or h:m:s)" },
        { "--inputGainV2=1,3,1", "Invalid end time for --inputGainV2: 1 (not before the start time 3)" },
        { "--inputGainV2=1,1,2,3", "Invalid value for --inputGainV2: 1,1,2,3 (a value, then at most a start and an end time)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        PluginCaptureParameters parameters;
        juce::StringArray unknown;
        // Every parameter is automatable, and each kind has one index, 0. The name depends only on
        // the kind, so "fftWindowSize" is the int, "inputGainV2" the float and "flag" the bool.
        parameters.addAutomationParameters (
            { c.argument }, [] (int32_t, int32_t) { return true; },
            [] (int32_t kind, int32_t) -> juce::String
            {
                return kind == PluginCaptureAutomation::KIND_INT ? "fftWindowSize" : kind == PluginCaptureAutomation::KIND_FLOAT ? "inputGainV2" : "flag";
            },
            [] (int32_t) { return 1; }, [&] (const juce::String& argument) { unknown.add (argument); }, limits);

        // A refused argument still counts as recognised: it lands in refusals, never in the
        // unknown list.
        EXPECT_TRUE (unknown.isEmpty());
        // Refusal and range are exclusive: an accepted argument adds one range and no text, and a
        // refused one the reverse.
        EXPECT_EQ (parameters.getRanges().size(), c.refusal == nullptr ? 1u : 0u);
        EXPECT_EQ (parameters.getRefusals(), c.refusal == nullptr ? juce::StringArray() : juce::StringArray (c.refusal));
    }
}

TEST (PluginCaptureAutomation, EveryParametersBoundsAsARefusalPrintsThemAreTaken)
{
    // A user types back what "Invalid value for --blockSizeMs: 0 (a number from 0.1 to 40)"
    // offers: the bounds are floats (0.1f lies above the decimal 0.1), printed short.
    // The processor's host parameters give the store its ranges.
    PluginAudioProcessor processor;
    const auto& params = processor.getParams();
    // Bounds come from the processor's real host parameters through PluginCapture::limitsOf, so
    // every float and int parameter is checked, not a hand-made table.
    const PluginCaptureParameters::Limits limits = [&params] (int32_t kind, int32_t index) { return PluginCapture::limitsOf (params, kind, index); };
    const struct { int32_t kind, count; } kinds[] = { { PluginCaptureAutomation::KIND_FLOAT, PLUGIN_PARAM_FLOAT_COUNT },
                                                      { PluginCaptureAutomation::KIND_INT, PLUGIN_PARAM_INT_COUNT } };
    auto ranges = 0;
    for (const auto& kind : kinds)
        for (int32_t index = 0; index < kind.count; ++index)
        {
            const auto text = PluginCaptureAutomation::describeLimits (limits (kind.kind, index));
            SCOPED_TRACE (testing::Message() << "kind " << kind.kind << ", index " << index << ": " << text);
            // Descriptions without " from ", such as "0 or 1", have no printed numeric bounds to
            // feed back.
            if (! text.contains (" from "))
                continue;
            ++ranges;
            // The lower bound sits between " from " and " to ", the upper one after the last " to
            // ". For "a number from 0.1 to 40" this gives "0.1" and "40".
            for (const auto& bound : { text.fromFirstOccurrenceOf (" from ", false, false).upToFirstOccurrenceOf (" to ", false, false),
                                       text.fromLastOccurrenceOf (" to ", false, false) })
            {
                PluginCaptureParameters parameters;
                // Only the parameter under test is automatable, and each is named "p", so "--p="
                // can match just that index. The other kind reports a count of 0, so it is never
                // scanned.
                parameters.addAutomationParameters ({ "--p=" + bound }, [&kind, index] (int32_t k, int32_t i) { return k == kind.kind && i == index; },
                                                    [] (int32_t, int32_t) -> juce::String { return "p"; },
                                                    [&kind] (int32_t k) { return k == kind.kind ? kind.count : 0; }, nullptr, limits);
                EXPECT_EQ (parameters.getRefusals(), juce::StringArray()) << bound;
                ASSERT_EQ (parameters.getRanges().size(), 1u) << bound;
                EXPECT_EQ (parameters.getRanges()[0].index, index);
            }
        }
    // Guards against a pass with nothing tested, which would happen if every description lacked "
    // from ".
    EXPECT_GT (ranges, 40) << "the host parameters' ranges were not found";
}

TEST (PluginCaptureAutomation, TextBubblesKeepQuotedCommasByNameOrIndex)
{
    // Single or double quotes keep commas, and '=', inside the text; the quotes are dropped but
    // spaces within them stay. special:7 reaches the same text special as textBubble, and a text
    // special's value is expected to be 0.
    const struct { const char* argument; const char* text; float start, end; } cases[] = {
        { "--textBubble='Hello, world',1,3", "Hello, world", 1.0f, 3.0f },
        { "--special:7='Hello, world',1,3", "Hello, world", 1.0f, 3.0f },
        { "--textBubble=\"a=b, c\",2", "a=b, c", 2.0f, 2.0f },
        { "--textBubble=plain", "plain", 0.0f, 0.0f },
        { "--captureView=' Theme '", " Theme ", 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        PluginCaptureParameters parameters;
        ASSERT_TRUE (parameters.addSpecialRange (c.argument));
        const auto& range = parameters.getRanges().front();
        EXPECT_EQ (range.kind, PluginCaptureAutomation::KIND_SPECIAL);
        EXPECT_EQ (range.text, c.text);
        EXPECT_EQ (range.value, 0.0f);
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
    }

    PluginCaptureParameters parameters;
    // The name must match whole, so "textBubbles" is refused. special:12 is refused as well, while
    // special:6 is accepted and is the terminate special.
    EXPECT_FALSE (parameters.addSpecialRange ("--textBubbles=x"));
    EXPECT_FALSE (parameters.addSpecialRange ("--special:12=1"));
    EXPECT_TRUE (parameters.addSpecialRange ("--special:6=1,10"));
    EXPECT_EQ (parameters.getRanges().back().index, PluginCaptureAutomation::SPECIAL_TERMINATE);
}

TEST (PluginCaptureAutomation, ParameterNamesMatchWholeIdsAndTheRestIsUnknown)
{
    PluginCaptureParameters parameters;
    juce::StringArray unknown;
    // "--inputGain=2" must reach index 0 only and not be read as a prefix of inputGainV2. "--zoom"
    // is a special, and "--inputPath" matches no parameter.
    const juce::StringArray arguments { "--inputGainV2=-6,1,3", "--inputGain=2", "--inputPath=a.wav", "--zoom=1,2", "--flag=1" };

    // Every parameter is automatable except bool 1, named "flag". No ints exist and there are two
    // floats and two bools, so the automatable count is 2 + 2 - 1 = 3.
    parameters.addAutomationParameters (
        arguments,
        [] (int32_t kind, int32_t index) { return ! (kind == PluginCaptureAutomation::KIND_BOOL && index == 1); },
        [] (int32_t kind, int32_t index) -> juce::String
        {
            if (kind == PluginCaptureAutomation::KIND_FLOAT)
                return index == 0 ? "inputGain" : "inputGainV2";
            return kind == PluginCaptureAutomation::KIND_BOOL && index == 1 ? "flag" : "other";
        },
        [] (int32_t kind) { return kind == PluginCaptureAutomation::KIND_INT ? 0 : 2; },
        [&] (const juce::String& argument) { unknown.add (argument); });

    EXPECT_EQ (parameters.getAutomatable().size(), 3u);   // two floats and bool 0; bool 1 is not automatable
    ASSERT_EQ (parameters.getRanges().size(), 3u);
    EXPECT_EQ (parameters.getRanges()[0].index, 1);        // inputGainV2 only
    EXPECT_FLOAT_EQ (parameters.getRanges()[0].value, -6.0f);
    EXPECT_EQ (parameters.getRanges()[1].index, 0);
    EXPECT_EQ (parameters.getRanges()[2].kind, PluginCaptureAutomation::KIND_SPECIAL);
    // "--flag=1" names a parameter that is not automatable, so it goes to unknown just like
    // "--inputPath".
    EXPECT_EQ (unknown, (juce::StringArray { "--inputPath=a.wav", "--flag=1" }));
}

TEST (PluginCaptureAutomation, AFloatMovesAlongASmoothstepAndHoldsItsTarget)
{
    PluginCaptureParameters parameters;
    Values store;
    store.values[{ 0, 3 }] = 2.0f;
    parameters.addRange ("--x=10,1,3", PluginCaptureAutomation::KIND_FLOAT, 3);

    // The ramp runs from 2 to 10 between 1 s and 3 s along 3t² - 2t³. At 1.5 s, t = 0.25 gives
    // 0.1875 - 0.03125 = 0.15625, so 2 + 8 × 0.15625 = 3.25. At 2 s, t = 0.5 gives exactly half,
    // 6.
    const struct { float time, value; } steps[] = {
        { 0.5f, 2.0f },      // not started: untouched (nothing written)
        { 1.0f, 2.0f },      // starts from the value it finds
        { 1.5f, 2.0f + 8.0f * 0.15625f },
        { 2.0f, 6.0f },      // half-way
        { 3.0f, 10.0f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.time);
        // True tells the caller to keep running; only a special handler's false answer turns it
        // false.
        EXPECT_TRUE (parameters.processAutomation (step.time, false, store.getter(), store.setter(), nullptr));
        EXPECT_NEAR ((store.values[{ 0, 3 }]), step.value, 1.0e-5f);
    }
    // Four writes, not five: the step at 0.5 s lies before the start and writes nothing.
    EXPECT_EQ (store.written.size(), 4u);
    EXPECT_EQ (parameters.getRanges().size(), 1u);

    // Once past its end the range is gone and the parameter keeps its target.
    parameters.processAutomation (3.1f, false, store.getter(), store.setter(), nullptr);
    // The range is dropped once 3.1 s is past its end of 3 s.
    EXPECT_TRUE (parameters.getRanges().empty());
    EXPECT_FLOAT_EQ ((store.values[{ 0, 3 }]), 10.0f);

    // Without an end a range jumps to its target at its start; without a start it applies at 0.
    parameters.addRange ("--x=4", PluginCaptureAutomation::KIND_FLOAT, 3);
    // "--x=4" has no start, so it starts at 0 and jumps straight to 4 on the first call at 0.
    parameters.processAutomation (0.0f, false, store.getter(), store.setter(), nullptr);
    EXPECT_FLOAT_EQ ((store.values[{ 0, 3 }]), 4.0f);
}

TEST (PluginCaptureAutomation, SpecialsRunOnlyWhenEnabledAndAFalseAnswerStopsAtOnce)
{
    PluginCaptureParameters parameters;
    Values store;
    parameters.addSpecialRange ("--zoom=1");
    // An infinite value (no argument gives one) is never carried out.
    Range endless;
    endless.kind = PluginCaptureAutomation::KIND_SPECIAL;
    endless.index = PluginCaptureAutomation::SPECIAL_TERMINATE;
    // An infinite value is never carried out, so the handler below never sees this range, even
    // once its time has come.
    endless.value = std::numeric_limits<float>::infinity();
    parameters.getRanges().push_back (endless);
    parameters.addSpecialRange ("--special:6=1,2");
    parameters.addRange ("--x=5,2", PluginCaptureAutomation::KIND_FLOAT, 0);

    std::vector<int32_t> carried;
    // Logs each special passed in and answers false for terminate, which must stop
    // processAutomation at once.
    const PluginCaptureParameters::SpecialHandler special = [&] (Range& range, float)
    {
        carried.push_back (range.index);
        return range.index != PluginCaptureAutomation::SPECIAL_TERMINATE;
    };

    // At time 0 with specials disabled (before any audio) nothing special runs.
    EXPECT_TRUE (parameters.processAutomation (0.0f, false, store.getter(), store.setter(), special));
    EXPECT_TRUE (carried.empty());

    // Specials are now enabled, and at time 0 only the zoom is due; the special:6 terminate starts
    // at 2 s.
    EXPECT_TRUE (parameters.processAutomation (0.0f, true, store.getter(), store.setter(), special));
    EXPECT_EQ (carried, (std::vector<int32_t> { PluginCaptureAutomation::SPECIAL_ZOOM }));

    // The terminate at 2 s stops before the parameter range after it; nothing is removed (the
    // handler here leaves the zoom a special, so it runs again).
    carried.clear();
    // At 2.5 s the zoom runs again and the terminate answers false. The float range at 2 s comes
    // after it in the list, so it is never reached and nothing is written; no range is removed
    // either.
    EXPECT_FALSE (parameters.processAutomation (2.5f, true, store.getter(), store.setter(), special));
    EXPECT_EQ (carried, (std::vector<int32_t> { PluginCaptureAutomation::SPECIAL_ZOOM, PluginCaptureAutomation::SPECIAL_TERMINATE }));
    EXPECT_TRUE (store.written.empty());
    EXPECT_EQ (parameters.getRanges().size(), 4u);
}

TEST (PluginCaptureAutomation, TheCaptureRoundsIntsAndBoolsAndRunsItsOwnSpecials)
{
    PluginAudioProcessor processor;
    // The empty argument list leaves the capture with default options and no automation.
    RecordingCapture capture (juce::ArgumentList ({}, juce::StringArray()));
    auto& params = processor.getParams();
    // Sets the int to 0 first, so the ramp below starts from a known value.
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 0, 0);

    auto& parameters = capture.getAutomation();
    // Only the FFT window type is automatable and named. "--loop" and "--sampleRate" are taken as
    // specials starting at 0.5 s, which the capture runs through its own handler because nullptr
    // is passed below.
    parameters.addAutomationParameters ({ "--fftWindowType=3,0,1", "--loop=3,0.5", "--sampleRate=48000,0.5" },
                                        [] (int32_t kind, int32_t index) { return kind == PluginCaptureAutomation::KIND_INT && index == PLUGIN_PARAM_INT_FFT_WINDOW_TYPE; },
                                        [] (int32_t kind, int32_t index) { return juce::String (kind == PluginCaptureAutomation::KIND_INT ? pluginParamIntId ((uint32_t) index) : ""); },
                                        [] (int32_t kind) { return kind == PluginCaptureAutomation::KIND_INT ? (int32_t) PLUGIN_PARAM_INT_COUNT : 0; });

    // 0 to 3 over a second: the smoothstep 0, 0.104, 0.352, 0.648, 0.896, 1 times 3, rounded.
    const struct { float time; int value; } steps[] = { { 0.0f, 0 }, { 0.2f, 0 }, { 0.4f, 1 }, { 0.6f, 2 }, { 0.8f, 3 }, { 1.0f, 3 } };
    // The smoothstep at 0.4 s is 0.48 - 0.128 = 0.352, and 3 × 0.352 = 1.056 rounds to 1. At 0.8
    // s, 3 × 0.896 = 2.688 rounds to 3.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.time);
        EXPECT_TRUE (capture.processAutomation (processor, step.time, true, nullptr));
        EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE), step.value);
    }
    // Both specials fell due at 0.5 s. The sample rate is expected both in the capture's field and
    // in the setSampleRate override.
    EXPECT_EQ (capture.getLoopCount(), 3);
    EXPECT_FLOAT_EQ (capture.getCaptureSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (capture.lastSampleRate, 48000.0f);

    // A terminate stops the run; it is carried out once.
    parameters.addSpecialRange ("--terminate=1,2,3");
    // At 1.5 s the terminate, which starts at 2 s, is not yet due.
    EXPECT_TRUE (capture.processAutomation (processor, 1.5f, true, nullptr));
    EXPECT_FALSE (capture.processAutomation (processor, 2.0f, true, nullptr));
    // Once carried out, the terminate is marked KIND_DONE, so the call at 2.5 s does not stop the
    // run again.
    EXPECT_EQ (parameters.getRanges().back().kind, PluginCaptureAutomation::KIND_DONE);
    EXPECT_TRUE (capture.processAutomation (processor, 2.5f, true, nullptr));
}

TEST (PluginCaptureAutomation, ALoopAtTimeZeroCountsBeforeTheInputIsRead)
{
    RecordingCapture capture (juce::ArgumentList ({}, juce::StringArray()));
    // This loop starts at 1 s, so it is not a leading loop and the count is expected to stay 1.
    // "--loop=3" below has no time, starts at 0 and is applied.
    capture.getAutomation().addSpecialRange ("--loop=2,1");
    capture.applyLeadingLoops();
    EXPECT_EQ (capture.getLoopCount(), 1);

    capture.getAutomation().addSpecialRange ("--loop=3");
    capture.applyLeadingLoops();
    EXPECT_EQ (capture.getLoopCount(), 3);
}
