/*
 * Tests the gain-reduction report a processor gains by deriving from TessalyGainReductionReport:
 * which parameter it reads, how that parameter's normalised value becomes a reading in dB, and how
 * a host fetches the reading through the edit-controller query. MeterProcessor builds a processor
 * whose host parameters have the chosen categories, and hostReading asks for the interface as a
 * host does and then releases it. The last test builds the product's own processors through
 * createPluginFilter under a VST3 and a standalone wrapper type to see which of them carries the
 * report.
 */
#include "vst3/TessalyGainReductionReport.h"
#include "TessalyProduct.h"

#include "KorvoTestAudioProcessor.h"
#include "KorvoTestProduct.h"

// Warnings are silenced only around the plug-in SDK headers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/funknown.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

// createPluginFilter (the product's factory) is declared by juce_audio_processors.h.

namespace
{
/** A processor with the given host parameters and the gain-reduction report. */
struct MeterProcessor : KorvoTestAudioProcessor, TessalyGainReductionReport
{
    // Bases are built in declaration order, so the processor part exists before the report is
    // handed a reference to it.
    explicit MeterProcessor (std::initializer_list<juce::AudioProcessorParameter::Category> categories)
        : TessalyGainReductionReport (static_cast<juce::AudioProcessor&> (*this))
    {
        int n = 0;
        for (const auto category : categories)
        {
            // Ids run "p0", "p1", ... in the order of the categories, so getParameters()[i] is the
            // parameter of the i-th category.
            const auto id = "p" + juce::String (n++);
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                                         juce::AudioParameterFloatAttributes().withCategory (category)));
        }
    }

    const juce::String getName() const override { return "MeterProcessor"; }
};

/** Asks the way a host asks the edit controller; 0 dB when the interface is refused. */
double hostReading (juce::VST3ClientExtensions& extensions)
{
    void* object = nullptr;
    // A failed query, or one that yields no object, gives NaN, so a refusal can never pass for a
    // reading of 0 dB.
    if (extensions.queryIEditController (Presonus::IGainReductionInfo_iid, &object) != Steinberg::kResultOk || object == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    auto* info = static_cast<Presonus::IGainReductionInfo*> (object);
    const auto reading = info->getGainReductionValueInDb();
    // The query added a reference to the object; this release balances it.
    info->release();
    return reading;
}
} // namespace

TEST (TessalyGainReductionReport, MeterValueBecomesAReductionThatIsNeverPositive)
{
    using Category = juce::AudioProcessorParameter::Category;
    // Index 1 is the only gain-reduction meter.
    MeterProcessor processor { Category::genericParameter, Category::compressorLimiterGainReductionMeter, Category::inputGain };
    auto* meter = processor.getParameters()[1];

    // (v - 0.5) x 35 dB, without the positive half the formula alone would give.
    const struct { float normalised; double expectedDb; } cases[] = {
        { 0.0f, -17.5 }, { 0.25f, -8.75 }, { 0.5f, 0.0 }, { 0.75f, 0.0 }, { 1.0f, 0.0 } };
    // Each value is read both directly and through the host query, so the two paths must agree.
    for (const auto& c : cases)
    {
        meter->setValueNotifyingHost (c.normalised);
        EXPECT_DOUBLE_EQ (processor.getGainReductionValueInDb(), c.expectedDb) << c.normalised;
        EXPECT_DOUBLE_EQ (hostReading (processor), c.expectedDb) << c.normalised;
    }
}

TEST (TessalyGainReductionReport, TheLastMeterParameterIsReportedAndNoneReadsZero)
{
    using Category = juce::AudioProcessorParameter::Category;
    // Two meters, at indices 0 and 2; only the last one counts: 0.3 gives (0.3 - 0.5) x 35 = -7
    // dB, while index 0 at 0 would give -17.5. EXPECT_NEAR because 0.3f is not exact.
    MeterProcessor two { Category::inputMeter, Category::genericParameter, Category::otherMeter, Category::outputGain };
    two.getParameters()[0]->setValueNotifyingHost (0.0f);
    two.getParameters()[2]->setValueNotifyingHost (0.3f);
    EXPECT_NEAR (two.getGainReductionValueInDb(), -7.0, 1.0e-5);

    MeterProcessor none { Category::genericParameter, Category::inputGain };
    none.getParameters()[0]->setValueNotifyingHost (0.0f);
    // A generic parameter at 0 would read -17.5 dB as a meter; with no meter category the report
    // reads 0.
    EXPECT_DOUBLE_EQ (hostReading (none), 0.0);
}

TEST (TessalyGainReductionReport, OnlyTheGainReductionInterfaceIsAnswered)
{
    MeterProcessor processor { juce::AudioProcessorParameter::compressorLimiterGainReductionMeter };
    // The pointer starts out non-null, so the next checks show that a refusal clears it.
    void* object = reinterpret_cast<void*> (1);
    EXPECT_EQ (processor.queryIEditController (Steinberg::FUnknown_iid, &object), Steinberg::kNoInterface);
    EXPECT_EQ (object, nullptr);

    // The interface answers for itself as COM asks, and outlives the processor safely.
    ASSERT_EQ (processor.queryIEditController (Presonus::IGainReductionInfo_iid, &object), Steinberg::kResultOk);
    auto* info = static_cast<Presonus::IGainReductionInfo*> (object);
    void* again = nullptr;
    // Asking for FUnknown returns the same pointer and adds a reference, hence the two releases
    // below.
    EXPECT_EQ (info->queryInterface (Steinberg::FUnknown_iid, &again), Steinberg::kResultOk);
    EXPECT_EQ (again, object);
    info->release();
    {
        // The processor is destroyed at the end of the block while the interface still holds a
        // reference.
        MeterProcessor shortLived { juce::AudioProcessorParameter::outputMeter };
        shortLived.getParameters()[0]->setValueNotifyingHost (0.0f);
        ASSERT_EQ (shortLived.queryIEditController (Presonus::IGainReductionInfo_iid, &again), Steinberg::kResultOk);
    }
    auto* orphan = static_cast<Presonus::IGainReductionInfo*> (again);
    // Once its processor is gone the interface reads 0, although the meter was set to -17.5 dB.
    EXPECT_DOUBLE_EQ (orphan->getGainReductionValueInDb(), 0.0);
    orphan->release();
    info->release();
}

TEST (TessalyGainReductionReport, TheVst3ProcessorReportsZeroWithoutAMeterParameter)
{
    installTessalyProduct();
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    // The factory decides by the wrapper type, so setting it here makes createPluginFilter build
    // the VST3 processor, and the standalone one next.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    std::unique_ptr<juce::AudioProcessor> vst3 (createPluginFilter());
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    std::unique_ptr<juce::AudioProcessor> other (createPluginFilter());
    // The wrapper type and the test executable's product are restored, so later tests run as
    // before.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    KorvoTestProduct::install();

    // gainReduction is not a host parameter of this product, so there is nothing to report.
    auto* extensions = dynamic_cast<juce::VST3ClientExtensions*> (vst3.get());
    ASSERT_NE (extensions, nullptr);
    EXPECT_DOUBLE_EQ (hostReading (*extensions), 0.0);
    EXPECT_EQ (dynamic_cast<juce::VST3ClientExtensions*> (other.get()), nullptr);
}
