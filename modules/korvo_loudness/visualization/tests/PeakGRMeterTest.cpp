/*
 * Tests the PeakGRMeter component by handing it level sets and reading pixels from a snapshot of a
 * 20 x 92 meter. The fixture builds a theme from default parameters and points an interface
 * manager at it, and the meter is built on that manager. Levels are queued by feed or
 * feedFromEngine and only reach the display after applyPendingLevels, so the tests always call
 * them in that order before reading pixels or displayed levels. Expected colours come from the
 * theme: warm, hold and strip colours keep a fixed hue and take the source colour's brightness.
 * The last test runs a processor on real audio so that a click on the meter can be checked against
 * the engine's hold.
 */
#include "visualization/PeakGRMeter.h"

#include "KorvoTestHome.h"
#include "engine/Loudness.h"
#include "engine/LoudnessParams.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Builds a single-click event at local point (5, 5) on the component, timed now, with the default
// pressure, orientation, rotation and tilt, to pass straight to mouseDown.
juce::MouseEvent clickOn (juce::Component& component)
{
    const juce::Point<float> p (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, p, now, 1, false };
}

/** Colours equal up to the rounding of one blend. */
bool nearlySame (juce::Colour a, juce::Colour b)
{
    // Each colour channel may differ by one step because a blend rounds, but alpha must match
    // exactly.
    return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
           && std::abs (a.getBlue() - b.getBlue()) <= 1 && a.getAlpha() == b.getAlpha();
}

/** A meter of 20 x 92 pixels on a theme of its own: 20 LEDs of 2 dB each (LED i stands for -2i dB,
    its row at y = 12 + 4i). */
struct MeterOnTheme : testing::Test
{
    PluginTheme theme;
    LoudnessInterfaceManager manager;
    std::unique_ptr<PeakGRMeter> meter;

    void SetUp() override
    {
        theme.setColoursFromParameters (LoudnessParams(), false);
        manager.theme = &theme;
        meter = std::make_unique<PeakGRMeter> (&manager);
        meter->setSize (20, 92);
    }

    // Feeding only queues the levels; applyPendingLevels moves them into what painting and
    // getDisplayedLevels use.
    void show (PeakGRMeter::Levels levels)
    {
        meter->feed (levels);
        meter->applyPendingLevels();
    }

    // Renders the whole meter again on each call, so every read reflects the levels last applied.
    juce::Colour pixel (int x, int y) { return meter->createComponentSnapshot (meter->getLocalBounds()).getPixelAt (x, y); }

    // Keeps the hue and saturation of base but takes the source colour's brightness at full alpha,
    // so pure orange (255, 165, 0) gives warm().
    juce::Colour fromOrange (juce::Colour base) const
    {
        return juce::Colour::fromHSV (base.getHue(), base.getSaturation(), theme.getColour (PluginTheme::COLOUR_SOURCE).getBrightness(), 1.0f);
    }
    juce::Colour warm() const { return fromOrange (juce::Colour (255, 165, 0)); }
    juce::Colour source() const { return theme.getColour (PluginTheme::COLOUR_SOURCE); }
    juce::Colour normal() const { return theme.getColour (PluginTheme::COLOUR_NORMAL); }
    // Unlit LEDs are the halfway blend of the normal and output colours.
    juce::Colour unlit() const { return normal().interpolatedWith (theme.getColour (PluginTheme::COLOUR_OUTPUT), 0.5f); }
};
} // namespace

TEST_F (MeterOnTheme, LedsLightUpToThePeakAndTheTopSixDecibelsAreWarm)
{
    // (peak) -> the first lit LED and the last warm one (-1 when none).
    const struct { float peak; int firstLit; int lastWarm; } cases[] = {
        { minusInfinity, 20, -1 }, { -6.0f, 3, 3 }, { -5.0f, 3, 3 }, { 0.0f, 0, 3 }, { -39.0f, 20, -1 }, { -38.0f, 19, -1 },
    };

    // With 2 dB per LED, LED i lights once the peak reaches -2i dB: a -5 or -6 dB peak first
    // lights LED 3, LEDs 0 to 3 lie in the top 6 dB and are warm, and -39 dB lights nothing
    // because LED 19 needs -38.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "peak " << c.peak);
        show ({ c.peak, minusInfinity, minusInfinity, 0.0f, 0.0f });
        const auto image = meter->createComponentSnapshot (meter->getLocalBounds());
        for (int i = 0; i < 20; ++i)
        {
            const auto expected = i < c.firstLit ? unlit() : (i <= c.lastWarm ? warm() : source());
            // Column 10 lies inside the LEDs; row 12 + 4i is LED i and row 14 + 4i the gap under
            // it, which keeps the normal colour whatever the peak.
            EXPECT_EQ (image.getPixelAt (10, 12 + 4 * i), expected) << "LED " << i;
            if (i < 19)   // the last gap is the border
            {
                EXPECT_EQ (image.getPixelAt (10, 14 + 4 * i), normal()) << "gap under LED " << i;
            }
        }
    }
}

TEST_F (MeterOnTheme, TheHoldMarkerShowsOnlyAboveZeroDecibels)
{
    const auto hold = fromOrange (juce::Colour (255, 0, 0));
    // A hold of exactly 0 dB shows as not finite and draws nothing in the marker rows 4 to 7; 0.1
    // dB fills them.
    show ({ -3.0f, 0.0f, minusInfinity, 0.0f, 0.0f });
    EXPECT_EQ (pixel (10, 4), normal());
    EXPECT_FALSE (std::isfinite (meter->getDisplayedLevels().hold));

    show ({ -3.0f, 0.1f, minusInfinity, 0.0f, 0.0f });
    EXPECT_EQ (pixel (10, 4), hold);
    EXPECT_EQ (pixel (10, 7), hold);
}

TEST_F (MeterOnTheme, TheCeilingDrawsALineAndDimsTheLedsAboveIt)
{
    // -12 dB lies 6 LEDs down: y = 12 + 12 x 4 / 2 = 36.
    show ({ 0.0f, minusInfinity, -12.0f, 0.0f, 0.0f });
    const auto output = theme.getColour (PluginTheme::COLOUR_OUTPUT);
    // Moves each channel a sixth of the way toward white: 255 - (255 - c) x 5/6.
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) * 0.8333333f)); };
    const juce::Colour line (lighten (output.getRed()), lighten (output.getGreen()), lighten (output.getBlue()));

    EXPECT_EQ (pixel (10, 36), line);
    EXPECT_EQ (pixel (10, 37), line);
    EXPECT_TRUE (nearlySame (pixel (10, 12), warm().overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x66))));   // dimmed, above
    EXPECT_EQ (pixel (10, 40), source());                                                                     // not below

    // A ceiling at the bottom of the 40 dB span or lower, or minus infinity, draws no line and
    // dims nothing: y = 12 stays warm and y = 36 stays source.
    for (const auto ceiling : { -40.0f, -60.0f, minusInfinity })
    {
        show ({ 0.0f, minusInfinity, ceiling, 0.0f, 0.0f });
        EXPECT_EQ (pixel (10, 12), warm()) << ceiling;
        EXPECT_EQ (pixel (10, 36), source()) << ceiling;
    }
}

TEST_F (MeterOnTheme, TheGainStripGrowsUpForGainAndDownForLoss)
{
    const auto strip = fromOrange (juce::Colour (255, 255, 0));
    // 3 dB of 40 over 80 pixels: 6 pixels.
    show ({ minusInfinity, minusInfinity, minusInfinity, 3.0f, 0.0f });
    auto image = meter->createComponentSnapshot (meter->getLocalBounds());
    // A gain grows up from y = 88 in the rightmost column, so rows 82 to 87 carry the strip and 81
    // and 88 do not.
    for (int y = 82; y < 88; ++y)
        EXPECT_EQ (image.getPixelAt (19, y), strip) << y;
    EXPECT_NE (image.getPixelAt (19, 81), strip);
    EXPECT_NE (image.getPixelAt (19, 88), strip);

    show ({ minusInfinity, minusInfinity, minusInfinity, -3.0f, 0.0f });
    image = meter->createComponentSnapshot (meter->getLocalBounds());
    // A loss grows down from the top instead, through rows 2 to 7.
    for (int y = 2; y < 8; ++y)
        EXPECT_EQ (image.getPixelAt (19, y), strip) << y;
    EXPECT_NE (image.getPixelAt (19, 8), strip);
}

TEST_F (MeterOnTheme, AMeterTooShortForOneLedDrawsNone)
{
    // A height of 15 leaves no room for one LED, so even a 0 dB peak leaves y = 12 in the normal
    // colour.
    meter->setSize (20, 15);
    show ({ 0.0f, minusInfinity, -12.0f, 3.0f, 0.0f });
    EXPECT_EQ (pixel (10, 12), normal());
}

TEST_F (MeterOnTheme, ChangesBelowOneHundredthOfADecibelRepaintNothing)
{
    show ({ -10.0f, 2.0f, minusInfinity, 0.0f, 0.0f });
    // Every field is within 0.01 dB of what is shown, so applying reports no change; -10.02 is
    // 0.02 dB away and does.
    meter->feed ({ -10.005f, 2.004f, minusInfinity, 0.001f, 0.0f });
    EXPECT_FALSE (meter->applyPendingLevels());
    meter->feed ({ -10.02f, 2.0f, minusInfinity, 0.0f, 0.0f });
    EXPECT_TRUE (meter->applyPendingLevels());
    EXPECT_FALSE (meter->applyPendingLevels());   // nothing pending
}

TEST (PeakGRMeter, AClickResetsTheEnginesHold)
{
    KorvoTestHome home;
    LoudnessAudioProcessor processor ("KorvoTestbench");
    processor.prepareToPlay (44100.0, 512);
    processor.getLoudness().setEditorOpen (true);   // the block step analyses while an editor is open

    // Two seconds at +6 dBFS: the output peak hold lies above 0 dB.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Integer division gives 172 blocks; the sample index n x 512 + i keeps the sine's phase
    // running across blocks on both channels.
    for (int n = 0; n < 2 * 44100 / 512; ++n)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, 2.0f * std::sin (0.05f * (float) (n * 512 + i)));
        processor.processBlock (block, midi);
    }

    LoudnessInterfaceManager manager;
    // Pointing the manager at the processor's engine and theme lets feedFromEngine read the
    // analysed levels.
    manager.engine = &processor.getLoudness();
    manager.theme = &processor.getLoudness().getTheme();
    PeakGRMeter meter (&manager);
    meter.setSize (20, 92);

    meter.feedFromEngine();
    meter.applyPendingLevels();
    ASSERT_GT (meter.getDisplayedLevels().hold, 0.0f);

    // The click clears the engine's hold, so after feeding and applying again both hold and peak
    // show as not finite.
    meter.mouseDown (clickOn (meter));
    meter.feedFromEngine();
    meter.applyPendingLevels();
    EXPECT_FALSE (std::isfinite (meter.getDisplayedLevels().hold));
    EXPECT_FALSE (std::isfinite (meter.getDisplayedLevels().peak));
}
