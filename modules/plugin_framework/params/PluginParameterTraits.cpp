/*
 * Writes a JSON description of every parameter slot to a file. dumpParameterTraits resolves the
 * output path, creates its folder if needed, then builds one array per table with floatRecords,
 * intRecords and boolRecords. Each builder walks every enum index, starts each record with
 * makeRecord, and adds host-side details only where the processor returns a parameter object. Each
 * builder also bumps a counter passed by reference, which becomes the *SupportedCount key beside
 * the table size. Non-finite floats go through toTraitsJsonNumber, and report logs the outcome and
 * copies it into the optional message string.
 */
#include "params/PluginParameterTraits.h"

#include "params/PluginParams.h"
#include "processor/PluginAudioProcessor.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginProduct.h"

#include <cmath>

namespace
{
// Maps a parameter category to the text stored under parameterCategoryName; any value outside the
// listed enumerators yields "unknown" rather than failing.
const char* categoryName (int category) noexcept
{
    switch (category)
    {
        case juce::AudioProcessorParameter::genericParameter:                    return "genericParameter";
        case juce::AudioProcessorParameter::inputGain:                           return "inputGain";
        case juce::AudioProcessorParameter::outputGain:                          return "outputGain";
        case juce::AudioProcessorParameter::inputMeter:                          return "inputMeter";
        case juce::AudioProcessorParameter::outputMeter:                         return "outputMeter";
        case juce::AudioProcessorParameter::compressorLimiterGainReductionMeter: return "compressorLimiterGainReductionMeter";
        case juce::AudioProcessorParameter::expanderGateGainReductionMeter:      return "expanderGateGainReductionMeter";
        case juce::AudioProcessorParameter::analysisMeter:                       return "analysisMeter";
        case juce::AudioProcessorParameter::otherMeter:                          return "otherMeter";
        default:                                                                 return "unknown";
    }
}

// Builds a juce::String from the UTF-8 id, name, label and description tables read below.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

/** The keys every record starts with. */
juce::DynamicObject::Ptr makeRecord (int index, bool supported, bool latency, bool latencyDeferred, const juce::var& cachedValue)
{
    // Every record, supported or not, carries these five keys, so a reader can tell an enum slot
    // with no host parameter (supported false) from one that has one; cachedValue is the value
    // held by PluginParams, not by the host parameter.
    juce::DynamicObject::Ptr record (new juce::DynamicObject());
    record->setProperty ("index", index);
    record->setProperty ("supported", supported);
    record->setProperty ("latency", latency);
    record->setProperty ("latencyDeferred", latencyDeferred);
    record->setProperty ("cachedValue", cachedValue);
    return record;
}

/** The host default of a ranged parameter in its own units, snapped to a legal value. */
float hostDefaultOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // The default is normalised; clamping it to 0..1 keeps convertFrom0to1 inside the range, and
    // snapping moves it onto the interval grid, e.g. a linear 0..10 range with interval 1 and a
    // normalised 0.33 gives 3.3, snapped to 3.
    const auto normalised = juce::jlimit (0.0f, 1.0f, static_cast<const juce::AudioProcessorParameter&> (parameter).getDefaultValue());
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

juce::var floatRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    juce::Array<juce::var> records;
    // Latency flags live in one flat array, floats first, then ints, then bools, so float index i
    // reads slot i directly.
    const auto& latency = params.getLatencyFlags();
    const auto& deferred = params.getLatencyDeferredFlags();

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto* parameter = processor.getFloatParameter (i);
        // The cached value may be NaN or infinite, so it goes through toTraitsJsonNumber like
        // every other float written here.
        auto record = makeRecord (i, parameter != nullptr, latency[(size_t) i], deferred[(size_t) i],
                                  toTraitsJsonNumber (params.getFloat ((uint32_t) i)));
        if (parameter != nullptr)
        {
            // Counts only slots with a host parameter; the caller's counter must start at zero.
            ++supportedCount;
            const auto& range = parameter->getNormalisableRange();
            const auto category = (int) parameter->getCategory();
            record->setProperty ("id", text (pluginParamFloatId ((uint32_t) i)));
            record->setProperty ("name", text (pluginParamFloatName ((uint32_t) i)));
            record->setProperty ("label", text (pluginParamFloatLabel ((uint32_t) i)));
            record->setProperty ("description", text (pluginParamFloatDescription ((uint32_t) i)));
            // The default comes from the processor, which is handed the cached value as its second
            // argument, not from the host parameter's own default.
            record->setProperty ("defaultValue", toTraitsJsonNumber (processor.getFloatParameterDefault (i, params.getFloat ((uint32_t) i))));
            // currentValue reads the host parameter itself, so comparing it with cachedValue shows
            // whether the two stores agree.
            record->setProperty ("currentValue", toTraitsJsonNumber (parameter->get()));
            record->setProperty ("parameterMin", toTraitsJsonNumber (range.start));
            record->setProperty ("parameterMax", toTraitsJsonNumber (range.end));
            record->setProperty ("parameterInterval", toTraitsJsonNumber (range.interval));
            record->setProperty ("parameterSkew", toTraitsJsonNumber (range.skew));
            record->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
            record->setProperty ("parameterAutomatable", parameter->isAutomatable());
            record->setProperty ("parameterMeta", parameter->isMetaParameter());
            record->setProperty ("parameterCategory", category);
            record->setProperty ("parameterCategoryName", categoryName (category));
            record->setProperty ("parameterMeterCategory", PluginAudioParameterState::isMeterCategory (parameter->getCategory()));
        }
        records.add (record.get());
    }
    return records;
}

juce::var intRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    juce::Array<juce::var> records;
    const auto& latency = params.getLatencyFlags();
    const auto& deferred = params.getLatencyDeferredFlags();

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        // Int flags start after all float flags: int index i reads slot PLUGIN_PARAM_FLOAT_COUNT +
        // i.
        const auto flag = (size_t) (PLUGIN_PARAM_FLOAT_COUNT + i);
        auto* parameter = processor.getIntParameter (i);
        auto record = makeRecord (i, parameter != nullptr, latency[flag], deferred[flag], (int) params.getInt ((uint32_t) i));
        if (parameter != nullptr)
        {
            ++supportedCount;
            const auto& range = parameter->getNormalisableRange();
            // The range bounds are floats; the casts truncate toward zero, so an end of 3.9
            // becomes 3.
            const auto start = (int) range.start;
            record->setProperty ("id", text (pluginParamIntId ((uint32_t) i)));
            record->setProperty ("name", text (pluginParamIntName ((uint32_t) i)));
            record->setProperty ("description", text (pluginParamIntDescription ((uint32_t) i)));
            // Halves round away from zero.
            record->setProperty ("defaultValue", (int) std::lround (hostDefaultOf (*parameter)));
            record->setProperty ("currentValue", parameter->get());
            record->setProperty ("parameterMin", start);
            // parameterMax is raised to parameterMin when the truncated end would lie below it, so
            // the pair never describes an inverted range.
            record->setProperty ("parameterMax", juce::jmax (start, (int) range.end));
            record->setProperty ("parameterAutomatable", parameter->isAutomatable());
            record->setProperty ("parameterMeta", parameter->isMetaParameter());
        }
        records.add (record.get());
    }
    return records;
}

juce::var boolRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    juce::Array<juce::var> records;
    const auto& latency = params.getLatencyFlags();
    const auto& deferred = params.getLatencyDeferredFlags();

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        // Bool flags follow both other tables: bool index i reads slot PLUGIN_PARAM_FLOAT_COUNT +
        // PLUGIN_PARAM_INT_COUNT + i.
        const auto flag = (size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i);
        auto* parameter = processor.getBoolParameter (i);
        auto record = makeRecord (i, parameter != nullptr, latency[flag], deferred[flag], params.getBool ((uint32_t) i));
        if (parameter != nullptr)
        {
            ++supportedCount;
            // The cast reaches the base-class getDefaultValue and getValue, which work on
            // normalised values.
            const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (*parameter);
            record->setProperty ("id", text (pluginParamBoolId ((uint32_t) i)));
            record->setProperty ("name", text (pluginParamBoolName ((uint32_t) i)));
            record->setProperty ("label", text (pluginParamBoolLabel ((uint32_t) i)));
            record->setProperty ("description", text (pluginParamBoolDescription ((uint32_t) i)));
            // Only a normalised default strictly above 0.5 counts as true, while currentValue
            // below counts 0.5 itself as true.
            record->setProperty ("defaultValue", asParameter.getDefaultValue() > 0.5f);
            record->setProperty ("currentValue", asParameter.getValue() >= 0.5f);
            record->setProperty ("parameterAutomatable", parameter->isAutomatable());
            record->setProperty ("parameterMeta", parameter->isMetaParameter());
        }
        records.add (record.get());
    }
    return records;
}

// Logs the line and, when the caller passed a message string, replaces its contents with that same
// line.
void report (juce::String* message, const juce::String& line)
{
    juce::Logger::writeToLog (line);
    if (message != nullptr)
        *message = line;
}
} // namespace

// JSON has no literal for NaN or infinity, so those become the strings "nan", "inf" or "-inf";
// finite values stay numbers, e.g. -3.5 passes through unchanged.
juce::var toTraitsJsonNumber (double value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";
    return value;
}

bool dumpParameterTraits (PluginParams& params, PluginAudioProcessor& processor, const juce::String& path, juce::String* message)
{
    const auto& product = getPluginProduct();
    // An empty path writes <stateId>-param-traits.json into the current working directory; any
    // other path goes through the command-line resolver.
    const auto file = path.isNotEmpty() ? PluginCommandLine::resolvePath (path)
                                        : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (product.stateId) + "-param-traits.json");

    const auto folder = file.getParentDirectory();
    // The folder is created only when it is named and missing; a failed creation is logged with
    // the system error and returns before any record is built.
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory())
    {
        if (const auto created = folder.createDirectory(); created.failed())
        {
            const auto line = "Failed to create parameter trait output directory: " + folder.getFullPathName();
            juce::Logger::writeToLog (line);
            juce::Logger::writeToLog (created.getErrorMessage());
            if (message != nullptr)
                *message = created.getErrorMessage().isNotEmpty() ? line + " (" + created.getErrorMessage() + ")" : line;
            return false;
        }
    }

    // Each builder adds to its own counter, so all three start at zero here.
    int floatCount = 0, intCount = 0, boolCount = 0;
    const auto floats = floatRecords (params, processor, floatCount);
    const auto ints = intRecords (params, processor, intCount);
    const auto bools = boolRecords (params, processor, boolCount);

    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("version", 1);
    root->setProperty ("pluginName", text (product.name));
    root->setProperty ("pluginShortName", text (product.stateId));
    root->setProperty ("generatedAtUtc", juce::Time::getCurrentTime().toISO8601 (true));
    root->setProperty ("floatEnumCount", (int) PLUGIN_PARAM_FLOAT_COUNT);
    root->setProperty ("floatSupportedCount", floatCount);
    root->setProperty ("floatParams", floats);
    root->setProperty ("intEnumCount", (int) PLUGIN_PARAM_INT_COUNT);
    root->setProperty ("intSupportedCount", intCount);
    root->setProperty ("intParams", ints);
    root->setProperty ("boolEnumCount", (int) PLUGIN_PARAM_BOOL_COUNT);
    root->setProperty ("boolSupportedCount", boolCount);
    root->setProperty ("boolParams", bools);

    // Written with a trailing newline, CRLF line endings and no byte-order mark; replaceWithText
    // replaces the whole file, so an older dump is overwritten, not appended to.
    const auto json = juce::JSON::toString (juce::var (root.get()), true) + "\n";
    if (! file.replaceWithText (json, false, false, "\r\n"))
    {
        report (message, "Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    // On success the message carries the full output path.
    report (message, "Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}
