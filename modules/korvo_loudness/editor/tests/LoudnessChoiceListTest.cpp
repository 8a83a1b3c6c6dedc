/*
 * Tests that the choice lists from buildChoiceList and the combo boxes
 * PluginGuiParameterComponents makes from them agree with the processor's host parameters in item
 * count, texts, empty texts, tooltips and the highlight property. The fixture builds one combo per
 * int parameter into a parent component. The last test uses a standalone AudioParameterInt whose
 * range starts at 3, with a polled attachment. It checks that item index, item id and value name
 * the same number in both directions, even where a list entry has no text.
 */
#include "editor/LoudnessChoiceList.h"

#include "KorvoTestHome.h"
#include "editor/PluginGuiParameterComponents.h"
#include "editor/PluginPolledAttachments.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
/** The product's processor and every combo box made from its host parameters. */
struct ChoiceCombos : testing::Test
{
    // Runs in the body, after every member is constructed, so processor, parent and widgets all
    // exist here.
    ChoiceCombos() { widgets.createComboBoxes (processor, parent); }

    // Indexes by parameter index and dereferences without a check, so every index a test passes
    // must have a combo.
    juce::ComboBox& combo (int index) { return *widgets.comboBoxes[(size_t) index]; }

    // Declared first, so it is constructed before the processor and destroyed after it.
    KorvoTestHome home;
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    juce::Component parent;
    // Declared after parent, so it is destroyed before the parent it refers to.
    PluginGuiParameterComponents widgets { parent };
};

// Collects texts by item index, not item id; a combo with no items gives an empty array.
juce::StringArray itemTexts (const juce::ComboBox& combo)
{
    juce::StringArray texts;
    for (int i = 0; i < combo.getNumItems(); ++i)
        texts.add (combo.getItemText (i));
    return texts;
}
} // namespace

TEST_F (ChoiceCombos, EveryComboHoldsOneItemPerValueOfItsHostRange)
{
    int withHost = 0;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        SCOPED_TRACE (pluginParamIntId ((uint32_t) i));
        const auto list = buildChoiceList (i);

        if (const auto* parameter = processor.getIntParameter (i))
        {
            ++withHost;
            const auto range = parameter->getRange();
            // An inclusive range: a host range of 0..127 must give 128 items.
            EXPECT_EQ (combo (i).getNumItems(), range.getEnd() - range.getStart() + 1);
            // The list itself fits the host range: no value of it goes without its own text.
            if (! list.items.isEmpty())
            {
                // A list that is empty is allowed; the combo then falls back to the range's
                // numbers.
                EXPECT_EQ (list.items.size(), range.getEnd() - range.getStart() + 1);
            }
        }
        else
        {
            // Without a host parameter, the combo holds exactly the list's items, possibly none.
            EXPECT_EQ (combo (i).getNumItems(), list.items.size());
        }

        // An empty emptyText falls back to "default".
        EXPECT_EQ (combo (i).getTextWhenNothingSelected(), list.emptyText.isNotEmpty() ? list.emptyText : "default");
        EXPECT_EQ (combo (i).getTextWhenNoChoicesAvailable(), "(no choices)");
        // Only the calibration signal type combo carries the highlight property.
        EXPECT_EQ ((bool) combo (i).getProperties()["highlight"], i == PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2);
        EXPECT_EQ (combo (i).getTooltip(), juce::String::fromUTF8 (pluginParamIntDescription ((uint32_t) i)));
    }
    // The count of int parameters the processor exposes to the host.
    EXPECT_EQ (withHost, 15);

    // Indices just outside the valid range at either end give empty lists rather than failing.
    EXPECT_TRUE (buildChoiceList (-1).items.isEmpty());
    EXPECT_TRUE (buildChoiceList (PLUGIN_PARAM_INT_COUNT).items.isEmpty());
}

TEST_F (ChoiceCombos, ListsTakeTheirOwnTextsOrTheirLabelsWithPrefixes)
{
    // An empty emptyText in a row means the list itself has none, not the combo's fallback.
    const struct { int index; std::vector<const char*> items; const char* emptyText; } cases[] = {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, { "Samples", "Time (ms)", "Beats" }, "samples" },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, { "Samples", "Time (secs)", "Time (mins)", "Beats" }, "time (secs)" },
        { PLUGIN_PARAM_INT_RATE_MODE, { "Linear rate: OFF", "Linear rate: Peak", "Linear rate: Fixed" }, "Disabled" },
        { PLUGIN_PARAM_INT_ADAPTIVE_TYPE, { "Silence", "Threshold" }, "" },
        { PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE, { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" }, "" },
        { PLUGIN_PARAM_INT_GATE_ATTACK_MODE, { "Gate attack: sync", "Gate attack: ms", "Gate attack: ms-soft" }, "" },
        { PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, { "Compensation: None", "Compensation: Average", "Compensation: Integrated" }, "" },
        { PLUGIN_PARAM_INT_FFT_SCALE_TYPE, { "0", "1", "2" }, "" },   // no list: the host range's numbers
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE, {}, "" },                   // no list, no host parameter
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (pluginParamIntId ((uint32_t) c.index));
        juce::StringArray expected;
        for (const auto* text : c.items)
            expected.add (text);
        EXPECT_EQ (itemTexts (combo (c.index)), expected);
        EXPECT_EQ (buildChoiceList (c.index).emptyText, juce::String (c.emptyText));
    }

    // The look-ahead modes show "Disabled" while nothing is selected, and the ten FFT sizes put
    // the label of value 3 at the fourth item.
    EXPECT_EQ (buildChoiceList (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2).emptyText, "Disabled");
    EXPECT_EQ (combo (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE).getNumItems(), 10);
    EXPECT_EQ (combo (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE).getItemText (3), "1024");

    const auto channels = itemTexts (combo (PLUGIN_PARAM_INT_CHANNEL_INDEX));
    // ASSERT stops the test here, so channels[127] is never read from a shorter array.
    ASSERT_EQ (channels.size(), 128);
    EXPECT_EQ (channels[0], "0");
    EXPECT_EQ (channels[127], "127");
}

TEST (LoudnessChoiceList, TheRowSeparatorIsWrittenAsUtf8)
{
    const auto first = buildChoiceList (PLUGIN_PARAM_INT_DYNAMICS_TYPE).items[0];
    const std::string bytes (first.toRawUTF8());
    EXPECT_EQ (bytes, std::string ("Source \xe2\x80\xba Target"));
    // "Source " is 7 characters, the separator 1 and " Target" 7, giving 15, with the separator at
    // index 7.
    EXPECT_EQ (first.length(), 15);
    EXPECT_EQ (first[7], (juce::juce_wchar) 0x203a);
}

TEST (PluginGuiParameterComponents, ItemsAndValuesAgreeForAnyRangeStartAndForTextlessValues)
{
    // A host range 3..7 whose list has no text for the value 4: the attachment maps the item
    // index onto the range, the widget code maps the item id; both must name the same value.
    juce::AudioParameterInt parameter (juce::ParameterID { "p", 1 }, "p", 3, 7, 5);
    juce::Component parent;
    PluginGuiParameterComponents widgets (parent);
    LoudnessChoiceList list;
    // The empty second entry stands for value 4 and must show as its number.
    list.items = { "three", "", "five", "six", "seven" };

    widgets.createComboBox (PLUGIN_PARAM_INT_RATE_MODE, list, &parameter, parent);
    auto& box = *widgets.comboBoxes[PLUGIN_PARAM_INT_RATE_MODE];
    EXPECT_EQ (itemTexts (box), juce::StringArray ({ "three", "4", "five", "six", "seven" }));

    // Constructed after the combo is filled; it shows the parameter's default 5, the third item.
    PluginComboBoxAttachment attachment (parameter, box);
    EXPECT_EQ (box.getText(), "five");
    EXPECT_EQ (widgets.selectedComboValue (PLUGIN_PARAM_INT_RATE_MODE), 5);

    for (const int value : { 3, 4, 7 })
    {
        SCOPED_TRACE (value);
        // Sets the value through its normalized form; poll then pulls it into the box.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) value));
        attachment.poll();
        EXPECT_EQ (widgets.selectedComboValue (PLUGIN_PARAM_INT_RATE_MODE), value);
        EXPECT_EQ (box.getSelectedId(), widgets.comboItemIdOf (PLUGIN_PARAM_INT_RATE_MODE, value));
    }

    // The other way round: an item chosen in the widget sets the value it stands for.
    widgets.selectComboValue (PLUGIN_PARAM_INT_RATE_MODE, 6, juce::sendNotificationSync);
    EXPECT_EQ (parameter.get(), 6);
    // Values outside 3..7 have no item, so their item id is 0.
    EXPECT_EQ (widgets.comboItemIdOf (PLUGIN_PARAM_INT_RATE_MODE, 2), 0);
    EXPECT_EQ (widgets.comboItemIdOf (PLUGIN_PARAM_INT_RATE_MODE, 8), 0);
}
