/*
 * Builds and writes the parameter-traits JSON file. dumpParameterTraits picks the target file and
 * creates its missing parent folder. It then asks floatRecords, intRecords and boolRecords for one
 * array each. Each of these goes through recordsOf, which walks a whole table, asks the processor
 * for the host parameter at each index and, when there is one, lets a per-type fill lambda add
 * texts, ranges and values. The arrays and per-table counts of registered parameters go under one
 * root object, serialised as a single line and handed to PluginOutputFile, with the outcome logged
 * and optionally returned as one message line.
 */
#include "processor/PluginParameterTraits.h"

#include "io/PluginOutputFile.h"
#include "params/PluginParams.h"
#include "processor/PluginAudioProcessor.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginProduct.h"

#include <cmath>

namespace
{
// Maps a JUCE parameter category to its enumerator's name for the parameterCategoryName key. Any
// value not listed here becomes "unknown" rather than failing.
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

// Texts from the parameter tables are read as UTF-8, so a label with non-ASCII characters keeps
// them instead of being taken byte by byte.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

/** The keys every record starts with. */
juce::DynamicObject::Ptr makeRecord (int index, bool supported, bool latency, bool latencyDeferred, const juce::var& cachedValue)
{
    // DynamicObject keeps properties in insertion order, which fixes the key order the tests
    // check. These five keys always come first, also for indices with no host parameter.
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
    // getDefaultValue is normalised and is called through the AudioProcessorParameter base.
    // Clamping keeps it inside 0..1 before it is mapped back; for example, on a 32..2048 range a
    // default of 1.0 gives 2048.
    const auto normalised = juce::jlimit (0.0f, 1.0f, static_cast<const juce::AudioProcessorParameter&> (parameter).getDefaultValue());
    // Snapping applies the range's interval and clamps to its ends, so the result is a value the
    // host parameter can actually take.
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

/** One record per index of a table: the common keys, then, for an index with a host
    parameter, what fill adds. */
template <typename HostParameter, typename CachedValue, typename Fill>
juce::var recordsOf (const PluginParams& params, int count, size_t flagOffset, int& supportedCount,
                     HostParameter&& hostParameter, CachedValue&& cachedValue, Fill&& fill)
{
    juce::Array<juce::var> records;
    // Every index of the table gets a record, registered or not, so a record's position in the
    // array equals its parameter index within its type.
    for (int i = 0; i < count; ++i)
    {
        // The latency flag arrays hold floats, then ints, then bools in one run, so flagOffset
        // moves a per-type index into that run. For example, int 3 reads flag
        // PLUGIN_PARAM_FLOAT_COUNT + 3.
        const auto flag = flagOffset + (size_t) i;
        // A null result means this index has no host parameter. Its record is marked unsupported,
        // keeps only the common keys, and does not raise supportedCount.
        auto* parameter = hostParameter (i);
        auto record = makeRecord (i, parameter != nullptr, params.getLatencyFlags()[flag], params.getLatencyDeferredFlags()[flag],
                                  cachedValue ((uint32_t) i));
        if (parameter != nullptr)
        {
            ++supportedCount;
            fill (*record, *parameter, (uint32_t) i);
        }
        // The array holds the object through a var with its own reference, so the record lives on
        // after the local Ptr goes out of scope.
        records.add (record.get());
    }
    return records;
}

juce::var floatRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    // Floats sit at flag offset 0. cachedValue is the store's value, which may differ from
    // currentValue, the host parameter's value. It passes through toTraitsJsonNumber because the
    // store can hold non-finite floats.
    return recordsOf (params, PLUGIN_PARAM_FLOAT_COUNT, 0, supportedCount,
                      [&] (int i) { return processor.getFloatParameter (i); },
                      [&] (uint32_t i) { return toTraitsJsonNumber (params.getFloat (i)); },
                      [&] (juce::DynamicObject& record, juce::AudioParameterFloat& parameter, uint32_t i)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto category = (int) parameter.getCategory();
        record.setProperty ("id", text (pluginParamFloatId (i)));
        record.setProperty ("name", text (pluginParamFloatName (i)));
        record.setProperty ("label", text (pluginParamFloatLabel (i)));
        record.setProperty ("description", text (pluginParamFloatDescription (i)));
        // The default is asked of the processor rather than the host parameter, with the store's
        // current float passed as the second argument.
        record.setProperty ("defaultValue", toTraitsJsonNumber (processor.getFloatParameterDefault ((int) i, params.getFloat (i))));
        record.setProperty ("currentValue", toTraitsJsonNumber (parameter.get()));
        record.setProperty ("parameterMin", toTraitsJsonNumber (range.start));
        record.setProperty ("parameterMax", toTraitsJsonNumber (range.end));
        record.setProperty ("parameterInterval", toTraitsJsonNumber (range.interval));
        record.setProperty ("parameterSkew", toTraitsJsonNumber (range.skew));
        record.setProperty ("parameterSymmetricSkew", range.symmetricSkew);
        record.setProperty ("parameterAutomatable", parameter.isAutomatable());
        record.setProperty ("parameterMeta", parameter.isMetaParameter());
        record.setProperty ("parameterCategory", category);
        record.setProperty ("parameterCategoryName", categoryName (category));
        // The meter flag uses the parameter state's own test, so it agrees with how that class
        // classifies meter categories.
        record.setProperty ("parameterMeterCategory", PluginAudioParameterState::isMeterCategory (parameter.getCategory()));
    });
}

juce::var intRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    // Ints follow the floats in the flag run, so their offset is the float count. The cached value
    // is the store's int as a JSON integer, which has no non-finite case.
    return recordsOf (params, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_FLOAT_COUNT, supportedCount,
                      [&] (int i) { return processor.getIntParameter (i); },
                      [&] (uint32_t i) { return juce::var ((int) params.getInt (i)); },
                      [&] (juce::DynamicObject& record, juce::AudioParameterInt& parameter, uint32_t i)
    {
        const auto& range = parameter.getNormalisableRange();
        // Range ends are floats, and truncating gives the integer bounds. parameterMax is raised
        // to at least the start, so a record never reports a max below its min.
        const auto start = (int) range.start;
        record.setProperty ("id", text (pluginParamIntId (i)));
        record.setProperty ("name", text (pluginParamIntName (i)));
        record.setProperty ("description", text (pluginParamIntDescription (i)));
        // Halves round away from zero.
        record.setProperty ("defaultValue", (int) std::lround (hostDefaultOf (parameter)));
        record.setProperty ("currentValue", parameter.get());
        record.setProperty ("parameterMin", start);
        record.setProperty ("parameterMax", juce::jmax (start, (int) range.end));
        record.setProperty ("parameterAutomatable", parameter.isAutomatable());
        record.setProperty ("parameterMeta", parameter.isMetaParameter());
    });
}

juce::var boolRecords (PluginParams& params, PluginAudioProcessor& processor, int& supportedCount)
{
    // Bools come after floats and ints in the flag run.
    return recordsOf (params, PLUGIN_PARAM_BOOL_COUNT, PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT, supportedCount,
                      [&] (int i) { return processor.getBoolParameter (i); },
                      [&] (uint32_t i) { return juce::var (params.getBool (i)); },
                      [&] (juce::DynamicObject& record, juce::AudioParameterBool& parameter, uint32_t i)
    {
        const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (parameter);
        record.setProperty ("id", text (pluginParamBoolId (i)));
        record.setProperty ("name", text (pluginParamBoolName (i)));
        record.setProperty ("label", text (pluginParamBoolLabel (i)));
        record.setProperty ("description", text (pluginParamBoolDescription (i)));
        // A default counts as true only above one half, while a current value counts as true from
        // one half up. So exactly 0.5 gives a false default but a true current value.
        record.setProperty ("defaultValue", asParameter.getDefaultValue() > 0.5f);
        record.setProperty ("currentValue", asParameter.getValue() >= 0.5f);
        record.setProperty ("parameterAutomatable", parameter.isAutomatable());
        record.setProperty ("parameterMeta", parameter.isMetaParameter());
    });
}

// Writes the line to the log and, when asked, to the caller's message. The failure paths below
// build their own message because they append the error detail.
void report (juce::String* message, const juce::String& line)
{
    juce::Logger::writeToLog (line);
    if (message != nullptr)
        *message = line;
}
} // namespace

juce::var toTraitsJsonNumber (double value)
{
    // NaN is tested first because it is neither finite nor infinite. Float inputs widen to double
    // exactly, so their sign and non-finiteness survive.
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";
    return value;
}

bool dumpParameterTraits (PluginParams& params, PluginAudioProcessor& processor, const juce::String& path, juce::String* message)
{
    // An empty path gives a file named after the product's state id in the working folder.
    // Otherwise resolvePath decides where a relative path is anchored.
    const auto& product = getPluginProduct();
    const auto file = path.isNotEmpty() ? PluginCommandLine::resolvePath (path)
                                        : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (product.stateId) + "-param-traits.json");

    const auto folder = file.getParentDirectory();
    // A parent with no path text is skipped, and an existing folder needs nothing. Otherwise every
    // missing level is created, so a/b/c/traits.json creates a, b and c. If the parent exists as a
    // plain file, creation fails and nothing is written.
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

    // The counts start at zero because recordsOf only increments them. Each count is written
    // beside its table's full size.
    int floatCount = 0, intCount = 0, boolCount = 0;
    const auto floats = floatRecords (params, processor, floatCount);
    const auto ints = intRecords (params, processor, intCount);
    const auto bools = boolRecords (params, processor, boolCount);

    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("version", 1);
    root->setProperty ("pluginName", text (product.name));
    root->setProperty ("pluginShortName", text (product.stateId));
    // The true argument adds milliseconds; the tests accept either a Z or a numeric offset at the
    // end.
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

    // One line: the writer escapes every line break inside texts.
    const auto json = juce::JSON::toString (juce::var (root.get()), true) + "\r\n";
    // writeFile returns an empty string on success and an error text otherwise. A regular file is
    // replaced only once all of it is written, so a failure leaves the old contents in place.
    if (const auto error = PluginOutputFile::writeFile (file, json); error.isNotEmpty())
    {
        const auto line = "Failed to write parameter traits to file: " + file.getFullPathName();
        juce::Logger::writeToLog (line);
        if (message != nullptr)
            *message = line + " (" + error + ")";
        return false;
    }

    // Success goes through report so that the caller's message names the full resolved path.
    report (message, "Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}
