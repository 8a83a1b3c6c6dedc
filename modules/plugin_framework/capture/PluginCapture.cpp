/*
 * Runs the capture window's parameter automation against a plugin processor. The constructor
 * parses the options from the stored command line; applyLeadingLoops takes "loop" ranges due at
 * time 0 early, so the loop count is set before the input files are read. processAutomation wraps
 * the processor's float, int and bool parameters in getter and setter callbacks for the parameter
 * store, handles the loop, terminate and sample-rate specials itself, and fills the store's value
 * caches from the processor before and after the ranges apply. limitsOf gives the range each
 * parameter's automation is clamped to.
 */
#include "capture/PluginCapture.h"

#include "params/PluginParams.h"
#include "processor/PluginAudioProcessor.h"
#include "util/PluginProduct.h"

#include <cmath>

PluginCapture::PluginCapture (const juce::ArgumentList& arguments)
    : juce::DocumentWindow (juce::String::fromUTF8 (getPluginProduct().name),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      args (arguments)
{
    // Parses the member copy of the arguments, which is already built because it is declared, and
    // so initialised, before the options.
    options.parse (args);
}

PluginCapture::~PluginCapture() = default;

// Empty here; processAutomation calls it right after storing a "sampleRate" special's value, so a
// subclass can react to the new rate.
void PluginCapture::setSampleRate (float) {}

void PluginCapture::applyLeadingLoops()
{
    // Only finite loop ranges starting at or before 0 qualify; marking them KIND_DONE keeps the
    // loop special in processAutomation from applying them a second time.
    for (auto& range : parameters.getRanges())
        if (range.kind == PluginCaptureAutomation::KIND_SPECIAL && range.index == PluginCaptureAutomation::SPECIAL_LOOP
            && range.start <= 0.0f && std::isfinite (range.value))
        {
            range.kind = PluginCaptureAutomation::KIND_DONE;
            // Clamped before the int cast so huge floats stay in range; the cast truncates, so 3.7
            // gives 3. A negative count is kept here, and readLooped treats it as zero loops.
            loopCount = (int) juce::jlimit (-1.0e9f, 1.0e9f, range.value);
        }
}

// Float and int limits come only from mirrored ranges; an end below the start collapses to
// start..start. Any other case, including a bad index, gives a default ValueLimits.
PluginCaptureAutomation::ValueLimits PluginCapture::limitsOf (const PluginParams& params, int32_t kind, int32_t index)
{
    switch (kind)
    {
        case PluginCaptureAutomation::KIND_FLOAT:
            if (index >= 0 && index < PLUGIN_PARAM_FLOAT_COUNT)
                if (const auto& range = params.getFloatRange ((uint32_t) index); range.mirrored)
                    return { range.start, std::max (range.start, range.end), false };
            break;
        case PluginCaptureAutomation::KIND_INT:
            if (index >= 0 && index < PLUGIN_PARAM_INT_COUNT)
                if (const auto& range = params.getIntRange ((uint32_t) index); range.mirrored)
                    return { (double) range.start, (double) std::max (range.start, range.end), true };
            break;
        case PluginCaptureAutomation::KIND_BOOL:
            return { 0.0, 1.0, true };
        default:
            break;
    }
    return {};
}

bool PluginCapture::processAutomation (PluginAudioProcessor& processor, float time, bool specialsEnabled,
                                       const PluginCaptureParameters::SpecialHandler& special)
{
    auto& params = processor.getParams();

    // Reads the live processor value as a float, with a bool as 1 or 0.
    const PluginCaptureParameters::Getter read = [&params] (int32_t kind, int32_t index) -> float
    {
        switch (kind)
        {
            case PluginCaptureAutomation::KIND_FLOAT: return params.getFloat ((uint32_t) index);
            case PluginCaptureAutomation::KIND_INT: return (float) params.getInt ((uint32_t) index);
            case PluginCaptureAutomation::KIND_BOOL: return params.getBool ((uint32_t) index) ? 1.0f : 0.0f;
            default: return 0.0f;
        }
    };

    const auto refreshCaches = [&]
    {
        for (const auto& [kind, index] : parameters.getAutomatable())
            parameters.storeCurrentValue (kind, index, read);
    };

    // Hands the store its own cached values instead of the live processor values.
    const PluginCaptureParameters::Getter cached = [this] (int32_t kind, int32_t index) { return parameters.getCachedValue (kind, index); };

    // Ints round to the nearest whole number and bools are true when the value rounds to non-zero,
    // so 0.4 gives false and 0.6 gives true. Every write uses change source 0.
    const PluginCaptureParameters::Setter write = [&params] (int32_t kind, int32_t index, float value)
    {
        switch (kind)
        {
            case PluginCaptureAutomation::KIND_FLOAT: params.setFloat ((uint32_t) index, value, 0); break;
            case PluginCaptureAutomation::KIND_INT: params.setInt ((uint32_t) index, (int32_t) std::round (value), 0); break;
            case PluginCaptureAutomation::KIND_BOOL: params.setBool ((uint32_t) index, std::round (value) != 0.0f, 0); break;
            default: break;
        }
    };

    // Each special it handles is marked KIND_DONE so it fires only once. Terminate returns false
    // to stop the run; unknown specials go to the caller's handler, or continue when there is
    // none.
    const PluginCaptureParameters::SpecialHandler specials = [this, &special] (PluginCaptureAutomation::Range& range, float t)
    {
        switch (range.index)
        {
            case PluginCaptureAutomation::SPECIAL_LOOP:
                range.kind = PluginCaptureAutomation::KIND_DONE;
                loopCount = (int) juce::jlimit (-1.0e9f, 1.0e9f, range.value);
                return true;
            case PluginCaptureAutomation::SPECIAL_TERMINATE:
                range.kind = PluginCaptureAutomation::KIND_DONE;
                return false;
            case PluginCaptureAutomation::SPECIAL_SAMPLE_RATE:
                range.kind = PluginCaptureAutomation::KIND_DONE;
                sampleRate = range.value;
                setSampleRate (sampleRate);
                return true;
            default:
                return special ? special (range, t) : true;
        }
    };

    refreshCaches();
    // A stopped run returns before the second refresh, so the caches keep the values from before
    // this step.
    if (! parameters.processAutomation (time, specialsEnabled, cached, write, specials))
        return false;
    refreshCaches();
    return true;
}
