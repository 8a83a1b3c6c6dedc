/*
 * Carries meter values from any thread into a painted LED column. feed and feedFromEngine store
 * one pending set under a mutex. applyPendingLevels, on the message thread, moves that set into
 * the displayed copy and repaints only when a value moved, and paint reads the displayed copy
 * alone. The meter attaches to the manager on construction, and the destructor detaches only from
 * a manager that has not already reported its own detachment. A click resets the engine's peak
 * tracking under the engine's history mutex.
 */
#include "visualization/PeakGRMeter.h"

#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"

#include <cmath>

namespace
{
// The dB span of both the LED column and the gain strip, top to bottom.
constexpr float scaleDb = 40.0f;

/** The hue and saturation of base with the brightness of the theme's source colour, opaque. */
juce::Colour withSourceBrightness (juce::Colour base, juce::Colour source)
{
    return juce::Colour::fromHSV (base.getHue(), base.getSaturation(), source.getBrightness(), 1.0f);
}

// Equal values count as near even when both are the same infinity, whose difference is NaN; a NaN
// value is never near anything, so it always counts as moved.
bool near (float a, float b)
{
    return a == b || std::abs (a - b) < 0.01f;
}
} // namespace

PeakGRMeter::PeakGRMeter (LoudnessInterfaceManager* owner)
    : LoudnessInterfaceObserver ("PeakGRMeter"), manager (owner)
{
    if (manager != nullptr)
        manager->attachObserver (this);
    setOpaque (true);
    setName ("PeakGRMeter");
    setTooltip (juce::StringArray { "Peak / gain reduction meter", "Main LEDs: output peak", "Red hold: peak hold (click to reset)",
                                    "Yellow strip: non-limiter gain delta",
                                    "Orange segment: gain reduction caused by the built-in limiter",
                                    "Bright output line when shown: limiter ceiling" }
                    .joinIntoString ("\n"));
}

PeakGRMeter::~PeakGRMeter()
{
    if (manager != nullptr)
        manager->detachObserver (this);
}

void PeakGRMeter::managerDetached (LoudnessInterfaceManager* detachedFrom)
{
    if (detachedFrom == manager)
        manager = nullptr;
}

void PeakGRMeter::feed (const Levels& levels)
{
    // Only the latest set is kept: a second feed before applyPendingLevels overwrites the first.
    const std::lock_guard<std::mutex> lock (pendingLock);
    pending = levels;
    hasPending = true;
}

void PeakGRMeter::feedFromEngine()
{
    if (engine == nullptr)
        return;
    Levels levels;
    levels.peak = engine->getOutputPeakDb();
    levels.hold = engine->getOutputHoldDb();
    levels.ceiling = engine->getLimiterCeilingDb();
    levels.delta = engine->getGainDeltaDb();
    // This path never reports limiter gain reduction, so the orange segment stays off.
    levels.reduction = 0.0f;
    feed (levels);
}

bool PeakGRMeter::applyPendingLevels()
{
    Levels next;
    {
        // The set is copied and the flag cleared under the lock, so the comparison and repaint
        // below run without holding it.
        const std::lock_guard<std::mutex> lock (pendingLock);
        if (! hasPending)
            return false;
        next = pending;
        hasPending = false;
    }

    // A hold of 0 dB or less, or NaN, becomes -infinity, which paint takes as no hold marker.
    if (! (next.hold > 0.0f))
        next.hold = -std::numeric_limits<float>::infinity();

    // Compared with the displayed set rather than the last one fed, so a slow drift is shown once
    // it adds up to 0.01 dB.
    if (near (next.peak, displayed.peak) && near (next.hold, displayed.hold) && near (next.ceiling, displayed.ceiling)
        && near (next.delta, displayed.delta) && near (next.reduction, displayed.reduction))
        return false;

    displayed = next;
    repaint();
    return true;
}

void PeakGRMeter::paint (juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto normal = theme->getColour (PluginTheme::COLOUR_NORMAL);
    const auto output = theme->getColour (PluginTheme::COLOUR_OUTPUT);
    const auto source = theme->getColour (PluginTheme::COLOUR_SOURCE);

    // The orange, red and yellow keep their hue and saturation but take the source colour's
    // brightness, so they follow the theme.
    const auto unlit = normal.interpolatedWith (output, 0.5f);
    const auto warm = withSourceBrightness (juce::Colour (255, 165, 0), source);
    const auto holdColour = withSourceBrightness (juce::Colour (255, 0, 0), source);
    const auto strip = withSourceBrightness (juce::Colour (255, 255, 0), source);
    const auto reductionColour = warm;

    g.fillAll (normal);
    g.setColour (output.interpolatedWith (normal, 0.9f));
    g.drawRect (0, 0, w, h, 2);

    if (std::isfinite (displayed.hold))
    {
        g.setColour (holdColour);
        g.fillRect (4, 2, w - 8, 6);
    }

    // A meter too short for one LED draws none.
    const auto segments = (h - 12) / 4;
    if (segments <= 0)
        return;
    // Each LED covers step dB and sits 4 pixels below the previous one from y 12: h 172 gives (172
    // - 12) / 4 = 40 LEDs of 1 dB each.
    const auto step = scaleDb / (float) segments;

    for (int i = 0; i < segments; ++i)
    {
        const auto level = -(float) i * step;
        // LED i stands for -i x step dB and is lit once the peak reaches it; lit LEDs at -6 dB or
        // above take the warm colour.
        const auto lit = displayed.peak >= level;
        g.setColour (! lit ? unlit : (level >= -6.0f ? warm : source));
        g.fillRect (4, 12 + 4 * i, w - 8, 2);
    }

    const auto ceiling = displayed.ceiling;
    if (std::isfinite (ceiling) && ceiling > -scaleDb)
    {
        // Maps the ceiling onto the row of the LED with the same level: -6 dB at a 1 dB step gives
        // 12 + 24 = 36, LED 6's row.
        const auto y = 12.0f + (-ceiling) * 4.0f / step;
        if (y > 12.0f)
        {
            // Dims the LEDs above the ceiling; a ceiling at or above 0 dB gives y at or above 12,
            // so nothing is dimmed.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
            g.fillRect (4.0f, 12.0f, (float) (w - 8), y - 12.0f);
        }
        // Moves each channel a sixth of the way to white: 0 becomes 255 - 212 = 43.
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) * 0.8333333f)); };
        g.setColour (juce::Colour (lighten (output.getRed()), lighten (output.getGreen()), lighten (output.getBlue()), output.getAlpha()));
        g.fillRect (4.0f, y, (float) (w - 8), 2.0f);
    }

    // The gain strip: 40 dB over h - 12 pixels, 2 pixels wide at the right edge.
    const auto travel = (float) (h - 12);
    // Non-finite inputs count as 0; the strip shows reduction plus delta, clamped to ±40 dB.
    const auto reduction = juce::jlimit (0.0f, scaleDb, std::isfinite (displayed.reduction) ? displayed.reduction : 0.0f);
    const auto delta = juce::jlimit (-scaleDb, scaleDb, reduction + (std::isfinite (displayed.delta) ? displayed.delta : 0.0f));
    const auto reductionLength = (int) (reduction / scaleDb * travel);

    if (delta > 0.0f)
    {
        // A positive total grows upward from h - 4: h 172 gives a travel of 160, and 10 dB gives
        // 40 pixels.
        const auto length = (int) (delta / scaleDb * travel);
        g.setColour (strip);
        g.fillRect (w - 2, h - 4 - length, 2, length);
    }
    if (reductionLength > 0)
    {
        g.setColour (reductionColour);
        // The reduction segment hangs from the top edge at y 2.
        g.fillRect (w - 2, 2, 2, reductionLength);
    }
    if (delta < 0.0f)
    {
        // The negative total is cut to the travel left below the reduction segment.
        const auto length = std::min ((int) travel - reductionLength, (int) (-delta / scaleDb * travel));
        // Two pixels below the orange segment; from the top edge when there is none.
        g.setColour (strip);
        g.fillRect (w - 2, 2 + reductionLength + (reductionLength > 0 ? 2 : 0), 2, length);
    }
}

void PeakGRMeter::mouseDown (const juce::MouseEvent&)
{
    if (engine == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (engine->getHistoryMutex());
        engine->resetOutputPeaksLocked();
    }
    repaint();
}
