/*
 * Draws the spectrum panels in the editor's frame and repaints only when the picture would change.
 * A message-thread timer compares digests of spectra, status texts and pointer and asks the editor
 * for a frame. The frame then runs the passes in turn. drawRasterFX copies the history into
 * RowCopy buffers under its lock, updates the ranges, lays out axes and panels and emits histogram
 * rows. drawThresholds turns hover hits into readouts and publishes a FrameReport under textLock.
 * getGraphicsVersion, getGraphicsChange and drawGraphics then paint a cached static axis layer and
 * a dynamic layer. Geometry crosses threads in the Shared record under sharedLock; the pointer
 * crosses in one atomic word.
 */
#include "editor/LoudnessVisualizationComponent.h"

#include "engine/Loudness.h"
#include "engine/LoudnessDisplayRanges.h"
#include "gui/PluginFonts.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "visualization/LoudnessSpectrumBuckets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace
{
// Infinity marks the absence of a value throughout: no pointer, no crosshair coordinate, an empty
// measured range.
constexpr float infinity = std::numeric_limits<float>::infinity();
// The rows the engine's history feeds. MEASUREMENT_NORMAL is not among them, so its copy stays
// empty, drawView returns for it at once, and a normal panel shows only the other row it is paired
// with.
constexpr std::array<int32_t, 3> fedRows { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT };
// Indexed by the hit's row in the hover readouts.
const char* const rowLabels[MEASUREMENT_COUNT] = { "source", "normal", "target", "output" };

// Both floats are copied bit for bit into one word, with x in the high half, so the pointer
// crosses threads as a single atomic store. Infinity survives the trip unchanged, which is how
// noPointer is told apart from any real position.
uint64_t packPoint (float x, float y) noexcept
{
    uint32_t bitsX = 0, bitsY = 0;
    std::memcpy (&bitsX, &x, sizeof (float));
    std::memcpy (&bitsY, &y, sizeof (float));
    return ((uint64_t) bitsX << 32) | bitsY;
}

juce::Point<float> unpackPoint (uint64_t word) noexcept
{
    const auto bitsX = (uint32_t) (word >> 32), bitsY = (uint32_t) word;
    juce::Point<float> p;
    std::memcpy (&p.x, &bitsX, sizeof (float));
    std::memcpy (&p.y, &bitsY, sizeof (float));
    return p;
}

// Both halves infinite. drawView and layoutDynamicLayer read a non-finite pointer as no pointer at
// all.
const uint64_t noPointer = packPoint (infinity, infinity);

/** FNV-1a over 64-bit words: the digests the timer compares pictures by. */
struct Digest
{
    uint64_t value = 14695981039346656037ull;

    void add (uint64_t word) noexcept { value = (value ^ word) * 1099511628211ull; }

    void add (float f) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &f, sizeof (bits));
        add ((uint64_t) bits);
    }

    /** Adds count floats; true when any is not zero. */
    bool add (const float* data, int32_t count) noexcept
    {
        if (data == nullptr)
        {
            // A missing buffer adds one zero word. A row that loses its buffer therefore still
            // changes the digest, and it reports no energy.
            add ((uint64_t) 0);
            return false;
        }
        uint32_t any = 0;
        int32_t i = 0;
        // Two floats are read as one 64-bit word per step, halving the multiplications. With count
        // 5, the steps are floats 0–1, 2–3, and then float 4 alone.
        for (; i + 1 < count; i += 2)
        {
            uint64_t pair = 0;
            std::memcpy (&pair, data + i, sizeof (pair));
            // Both halves are or-ed into any, so one non-zero float anywhere leaves a set bit.
            any |= (uint32_t) pair | (uint32_t) (pair >> 32);
            add (pair);
        }
        if (i < count)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, data + i, sizeof (bits));
            any |= bits;
            add ((uint64_t) bits);
        }
        // -0.0 is zero too.
        return (any & 0x7fffffffu) != 0;
    }
};

// Formats into a fixed 128-byte buffer, so longer output is cut. Both doubles are always passed; a
// format with one conversion ignores the second.
juce::String printed (const char* format, double a, double b = 0.0)
{
    char text[128] = {};
    std::snprintf (text, sizeof (text), format, a, b);
    return text;
}

/** The colour with its saturation and brightness scaled (each at most 1) and the given alpha. */
juce::Colour shaded (juce::Colour colour, float saturation, float brightness, float alpha)
{
    // Hue is kept while saturation and brightness are multiplied and capped at 1. A saturation of
    // 0.5 scaled by 0.8 becomes 0.4; a brightness of 0.9 scaled by 1.3 gives 1.17, which is capped
    // to 1.
    return juce::Colour::fromHSV (colour.getHue(), std::min (1.0f, colour.getSaturation() * saturation),
                                  std::min (1.0f, colour.getBrightness() * brightness), alpha);
}

/** Keeps a vector's capacity: only ever grows. */
template <typename T>
void growTo (std::vector<T>& vector, size_t size)
{
    // Never shrinks, so inner vectors beyond the current count keep their buffers for later frames
    // with more channels.
    if (vector.size() < size)
        vector.resize (size);
}

void keepLongest (std::atomic<double>& longest, double value)
{
    auto current = longest.load();
    // On failure compare_exchange_weak reloads current, so the loop ends once the stored value is
    // at least value, even when several threads compete.
    while (value > current && ! longest.compare_exchange_weak (current, value)) {}
}

double steadyMs()
{
    // Milliseconds on the steady clock, which never goes backwards, for timing the history-lock
    // holds.
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

//==============================================================================
/** One row's copies: the live running sums, counts and peak holds, and the stored snapshot. The
    outer vectors only grow, so the inner buffers keep their memory between frames. */
struct LoudnessVisualizationComponent::RowCopy
{
    int32_t binCount = 0;
    int32_t channelCount = 0;
    std::vector<std::vector<float>> sums, peaks;
    // counts holds each channel's divisor for its sums, the frame total but at least 1. ones is
    // all 1, so the peak view, which holds values rather than sums, is divided by nothing.
    std::vector<float> counts, ones;
    // Null for a channel whose source buffer was missing or held a different number of bins.
    std::vector<const float*> sumPointers, peakPointers;

    int32_t storedBins = 0;
    int32_t storedChannels = 0;
    // A copy of the snapshot slot's stored spectrum, taken only while that snapshot is enabled and
    // shown.
    std::vector<std::vector<float>> stored;
    std::vector<float> storedCounts;
    std::vector<const float*> storedPointers;

    // The views point into this copy. They stay valid until the next stageRows or stageSnapshots
    // refills it.
    LoudnessSpectrumView live() const noexcept { return { binCount, channelCount, sumPointers.data(), counts.data() }; }
    LoudnessSpectrumView peak() const noexcept { return { binCount, channelCount, peakPointers.data(), ones.data() }; }
    LoudnessSpectrumView snapshot() const noexcept { return { storedBins, storedChannels, storedPointers.data(), storedCounts.data() }; }
};

/** A histogram of one frame: its levels and texels; the records are reused frame after frame,
    each keeping its layout's bucket bins while the layout holds. */
struct LoudnessVisualizationComponent::HistogramJob
{
    /** Everything the levels are made from. The views' data do not change within a frame, so
        within a frame the same inputs (the same views) give the same levels. */
    struct Inputs
    {
        LoudnessSpectrumView view;
        LoudnessSpectrumBuckets::Channels channels;
        float sampleRate = 0.0f;
        int32_t scaleType = 0, bucketCount = 0;
        bool skipNonFinite = false;

        // The view is compared by its pointers, not by its values, which is enough only within one
        // frame. The sample rate is compared by its bits, so a NaN equals itself and 0 differs
        // from -0.
        bool operator== (const Inputs& o) const noexcept
        {
            return view.binCount == o.view.binCount && view.channelCount == o.view.channelCount && view.data == o.view.data
                   && view.counts == o.view.counts && channels.first == o.channels.first && channels.count == o.channels.count
                   && sameBits (sampleRate, o.sampleRate) && scaleType == o.scaleType && bucketCount == o.bucketCount
                   && skipNonFinite == o.skipNonFinite;
        }
    };

    int32_t row = 0;
    Inputs inputs;
    // The texels' range: lower is the level at the bottom, unit is 1 / span. Both are compared by
    // bits to decide whether an earlier job's texels can be reused.
    float lower = 0.0f, unit = 0.0f;
    std::vector<float> levels, texels;
    LoudnessSpectrumBuckets::BucketBins bins;

    /** Makes the levels of the inputs and their texels over a range (lower end, 1 / span): taken
        from an earlier job of this frame with the same inputs (the same row drawn in two panels),
        or else worked out. */
    void make (const Inputs& newInputs, float newLower, float newUnit, const std::vector<std::unique_ptr<HistogramJob>>& frameJobs,
               size_t earlierCount)
    {
        inputs = newInputs;
        lower = newLower;
        unit = newUnit;
        const auto n = (size_t) inputs.bucketCount;
        levels.resize (n);
        // Four texel floats per bucket, as writeTexels fills them.
        texels.resize (n * 4);

        // Only the jobs already made this frame are searched. earlierCount stops the search before
        // this job itself and before records left over from an earlier frame.
        for (size_t k = 0; k < earlierCount; ++k)
        {
            const auto& other = *frameJobs[k];
            if (! (other.inputs == inputs))
                continue;
            std::copy (other.levels.begin(), other.levels.end(), levels.begin());
            // Same levels but a different range happens, for example, when one row is drawn in two
            // panels that each have their own range. The levels are then copied and the texels
            // written afresh.
            if (sameBits (other.lower, lower) && sameBits (other.unit, unit))
                std::copy (other.texels.begin(), other.texels.end(), texels.begin());
            else
                LoudnessSpectrumBuckets::writeTexels (levels.data(), inputs.bucketCount, lower, unit, texels.data());
            return;
        }

        // No earlier match: the bucket bins are prepared for this bin count, rate, scale and
        // bucket count, and then the levels and texels are worked out.
        bins.prepare (inputs.view.binCount, inputs.sampleRate, inputs.scaleType, inputs.bucketCount);
        LoudnessSpectrumBuckets::computeLevels (inputs.view, inputs.channels, bins, inputs.skipNonFinite, levels.data());
        LoudnessSpectrumBuckets::writeTexels (levels.data(), inputs.bucketCount, lower, unit, texels.data());
    }

    // Bitwise equality, unlike ==: NaN matches NaN, and 0 does not match -0.
    static bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
};

/** A bucket under the pointer, turned into its readout text in the threshold pass. */
struct LoudnessVisualizationComponent::HoverHit
{
    // Which row the bucket belongs to, the bucket's edges and centre in Hz, and its level in dB,
    // shown as "= x.xx dB" when it is finite.
    int32_t row = 0;
    float lowHz = 0.0f, highHz = 0.0f, centreHz = 0.0f, level = 0.0f;
};

//==============================================================================
LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* owner)
    : LoudnessInterfaceObserver ("LoudnessVisualizationComponent"),
      meter (owner),
      editor (owner),
      pointerWord (noPointer)
{
    // The copies are made once and never replaced. The snapshot store is given pointers into them,
    // which the destructor withdraws.
    for (auto& copy : rowCopies)
        copy = std::make_unique<RowCopy>();
    // The capacities reserved here also bound the per-frame records. drawView adds hover hits and
    // histogram draws only while size is below capacity, so each frame keeps at most what reserve
    // gave, at least 8 hits and RASTER_ROW_CAPACITY draws.
    jobs.reserve (16);
    histogramDraws.reserve (LoudnessOpenGLFrame::RASTER_ROW_CAPACITY);
    hoverHits.reserve (8);
    axisRecords.reserve (8);
    panelRects.reserve (4);
    ticks.reserve (64);
    // No crosshair until a hover hit sets one.
    crosshairFb = { infinity, infinity };

    // The observer is attached before the component becomes a renderer. The destructor undoes
    // these in reverse: renderer first, observer last.
    if (editor != nullptr)
        editor->attachObserver (this);
    setOpaque (true);
    setName ("LoudnessVisualizationComponent");

    if (editor != nullptr)
        editor->addRenderer (this);

    // The overlay never takes the pointer: every event reaches this component.
    overlay.setName ("LoudnessThresholdOverlay");
    overlay.setTarget (this);
    // The overlay refuses every hit test, so clicks and moves land on the components beneath it.
    overlay.hitTestHook = [] (juce::Point<float>) { return false; };
    overlay.mouseDownHook = [this] (const juce::MouseEvent& e) { storePointer (e); };
    overlay.mouseDoubleClickHook = [this] (const juce::MouseEvent& e) { storePointer (e); };
    overlay.mouseDragHook = [this] (const juce::MouseEvent& e) { mouseDrag (e); };
    overlay.mouseUpHook = [this] (const juce::MouseEvent& e) { mouseUp (e); };
    overlay.mouseMoveHook = [this] (const juce::MouseEvent& e)
    {
        mouseMove (e);
        // The overlay copies this component's cursor while the pointer moves, and returns to the
        // normal cursor when the pointer leaves.
        overlay.setMouseCursor (getMouseCursor());
    };
    overlay.mouseExitHook = [this] (const juce::MouseEvent& e)
    {
        mouseExit (e);
        overlay.setMouseCursor (juce::MouseCursor::NormalCursor);
    };
    // The overlay is added last and brought to the front, so it lies over the meter.
    addAndMakeVisible (meter);
    addAndMakeVisible (overlay);
    overlay.toFront (false);

    // Metrics are measured before the first tick, so the first publishGeometry already carries a
    // font.
    refreshLabelMetrics();
    startTimer (TIMER_INTERVAL_MS);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    // The timer stops first, so no tick reaches the engine or the editor while they are being
    // detached.
    stopTimer();
    // No frame uses this renderer once it is out of the list.
    if (editor != nullptr)
        editor->removeRenderer (this);

    // The snapshot store's live views point into the copies, which go with this component.
    if (engine != nullptr)
    {
        // Under the snapshots mutex, every channel of every fed row gets a null view with zero
        // bins. The store then drops its pointers into rowCopies before the copies are freed with
        // this component.
        const std::lock_guard<std::mutex> lock (engine->getSnapshotsMutex());
        auto& snapshots = engine->getSnapshots();
        for (const auto row : fedRows)
            for (int32_t c = 0; c < snapshots.getChannelCount(); ++c)
                snapshots.setChannel (row, c, 0, nullptr, 1.0f, false);
    }

    // Listening ends on the engine while it is still reachable, then the observer detaches, the
    // reverse of how they were set up.
    setWatchingParams (false);
    if (engine != nullptr)
        engine->removeListener (this);
    if (editor != nullptr)
        editor->detachObserver (this);
}

//==============================================================================
void LoudnessVisualizationComponent::interfacesWillChange()
{
    // Listening comes off the current engine. interfacesChanged puts it on whatever engine is
    // current then.
    setWatchingParams (false);
    if (engine != nullptr)
        engine->removeListener (this);
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    if (engine != nullptr)
        engine->addListener (this);
    setWatchingParams (true);
    // A new engine means new parameters and spectra: ask for the settle frames.
    changed = true;
}

void LoudnessVisualizationComponent::managerDetached (LoudnessInterfaceManager*)
{
    setWatchingParams (false);
    if (engine != nullptr)
        engine->removeListener (this);
}

void LoudnessVisualizationComponent::setWatchingParams (bool watching)
{
    if (engine != nullptr)
        engine->setListening (&paramsWatch, watching);
}

void LoudnessVisualizationComponent::ParamsWatch::floatParamChanged (int32_t index, float, float, uint8_t)
{
    // Parameters that PluginParams calls transient do not mark the watch.
    if (! PluginParams::isTransientParamFloat ((uint32_t) index))
        touched.store (true);
}

// Each request only sets the flag. The next tick turns it into SETTLE_FRAMES repaints.
void LoudnessVisualizationComponent::refreshRequested() { changed = true; }
void LoudnessVisualizationComponent::fullRefreshRequested() { changed = true; }
void LoudnessVisualizationComponent::enginePrepared (int, int, double, bool) { changed = true; }

//==============================================================================
void LoudnessVisualizationComponent::setHudRect (float x, float y, float width, float height)
{
    // Negative sizes are clamped to 0. The generation bump makes the static layer redraw at the
    // new size, and publishGeometry hands the rectangle to the frame.
    hudRect = { x, y, std::max (0.0f, width), std::max (0.0f, height) };
    staticGeneration.fetch_add (1);
    publishGeometry();

    if (editor != nullptr)
    {
        // hudRect is in this component's coordinates. The editor's HUD area is the same rectangle
        // moved by this component's origin in the editor: with the component at (10, 40), a HUD of
        // (0, 0, 300, 200) becomes (10, 40, 300, 200). The editor is set only when the result
        // differs.
        const auto inEditor = hudRect + (editor->getLocalPoint (this, juce::Point<int>())).toFloat();
        if (inEditor != editor->getHudArea())
            editor->setHudArea (inEditor);
    }
    // Geometry changed: repaint for a while even if nothing else changes.
    framesToSettle = SETTLE_FRAMES;
}

void LoudnessVisualizationComponent::resetHudRect()
{
    setHudRect (0.0f, 0.0f, (float) getWidth(), (float) getHeight());
}

juce::Rectangle<float> LoudnessVisualizationComponent::getHudRect() const
{
    return hudRect;
}

juce::Rectangle<float> LoudnessVisualizationComponent::getPlotArea (juce::Rectangle<float> area) const
{
    // No engine: the whole area. Otherwise the axis strips come off the right and the bottom, and
    // the top-left corner stays put.
    if (engine == nullptr)
        return area;

    const auto metrics = getLabelMetrics();
    const auto orientation = engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION);
    const auto axis = engine->getShowAxis(), altAxis = engine->getShowAltAxis();

    float lessWidth = 0.0f, lessHeight = 0.0f;
    // Orientation 0 puts the level labels on the right (labelWidth) and the frequency labels below
    // (two lines); orientation 1 swaps them; any other orientation reserves nothing. With
    // labelWidth 40 and twoLines 30, a 400 × 300 area with both axes shown becomes 360 × 270.
    if (orientation == 0)
    {
        lessWidth = axis ? metrics.labelWidth : 0.0f;
        lessHeight = altAxis ? metrics.twoLines : 0.0f;
    }
    else if (orientation == 1)
    {
        lessHeight = axis ? metrics.twoLines : 0.0f;
        lessWidth = altAxis ? metrics.labelWidth : 0.0f;
    }
    return area.withWidth (std::max (0.0f, area.getWidth() - lessWidth)).withHeight (std::max (0.0f, area.getHeight() - lessHeight));
}

void LoudnessVisualizationComponent::resetSpectrumPeak()
{
    if (engine == nullptr)
        return;
    // The peaks are reset under the history lock, which the audio thread also takes. changed makes
    // the reset show within the next frames.
    const std::lock_guard<std::mutex> lock (engine->getHistoryMutex());
    engine->getHistory().resetSpectrumPeaks();
    changed = true;
}

LoudnessLabelMetrics LoudnessVisualizationComponent::getLabelMetrics() const
{
    // The frame thread reads the metrics through shared, so the message thread reads and writes
    // them only under sharedLock.
    const std::lock_guard<std::mutex> lock (sharedLock);
    return shared.metrics;
}

void LoudnessVisualizationComponent::refreshLabelMetrics()
{
    // The secondary face at 13 points, in a typeface of this component's own: the OpenGL thread
    // draws with it without the message thread's lock, and the font library's typefaces are safe
    // only when one thread at a time loads their glyphs. Like every other text of the editor it is
    // sized in the editor's own units, which the UI scale (the desktop's scale) already enlarges
    // on the screen.
    const auto metrics = LoudnessLabelMetrics::forFont (createUnsharedTextFont (13.0f));
    {
        const std::lock_guard<std::mutex> lock (sharedLock);
        shared.metrics = metrics;
    }
    // A new font changes the label sizes, so the static layer must redraw.
    staticGeneration.fetch_add (1);
}

void LoudnessVisualizationComponent::publishGeometry()
{
    // The record is copied under the lock, rebuilt without it, and swapped back under it, so the
    // frame thread never waits on the channel-type lookups. Declared before the lock, next, which
    // holds the old record after the swap, is destroyed only once the lock is released.
    Shared next;
    {
        const std::lock_guard<std::mutex> lock (sharedLock);
        next = shared;
    }

    next.origin = editor != nullptr ? editor->getLocalPoint (this, juce::Point<int>()) : juce::Point<int>();
    next.hud = hudRect + next.origin.toFloat();
    // At least 1, because the frame divides the framebuffer size by these to get its scale.
    next.editorWidth = std::max (1, editor != nullptr ? editor->getWidth() : getWidth());
    next.editorHeight = std::max (1, editor != nullptr ? editor->getHeight() : getHeight());
    // With no editor or no frame, OpenGL counts as usable. Only a frame that reports otherwise
    // clears the flag.
    next.openGLUsable = editor == nullptr || editor->getFrame() == nullptr || editor->getFrame()->isUsable();

    // The readout of Channel-select names the selected channel by its layout's channel type.
    next.channelName = {};
    // Channel mode 1 selects one channel. An index outside the layout leaves the name empty, and
    // the readouts then go without a prefix.
    if (engine != nullptr && engine->getInt (PLUGIN_PARAM_INT_CHANNEL_MODE) == 1)
    {
        const auto types = engine->currentChannelTypes();
        const auto index = engine->getInt (PLUGIN_PARAM_INT_CHANNEL_INDEX);
        if (index >= 0 && index < (int) types.size())
            next.channelName = juce::AudioChannelSet::getChannelTypeName ((juce::AudioChannelSet::ChannelType) types[(size_t) index].type);
    }

    const std::lock_guard<std::mutex> lock (sharedLock);
    std::swap (shared, next);
}

//==============================================================================
void LoudnessVisualizationComponent::runPacedRefresh()
{
    // Nothing to refresh without an editor.
    if (editor == nullptr)
        return;
    // A refresh may close the editor, and this component with it: it times itself.
    const auto startMs = PluginWorkPacer::clockMs();
    const juce::Component::SafePointer<LoudnessVisualizationComponent> self (this);
    editor->runPendingRefresh();
    // The refresh may have deleted this component. Only a component that still exists records the
    // time the refresh took with its pacer.
    if (self != nullptr)
        refreshPacer.ran (startMs, PluginWorkPacer::clockMs());
}

void LoudnessVisualizationComponent::timerCallback()
{
    // A tick slower than its interval (a sanitizer build, a machine far behind) would have
    // JUCE's timer thread post the next tick while this one runs, and the loop, which returns
    // only once its queue is empty, would not come back: ticks then take at most a quarter of the
    // message thread, those held back returning at once.
    tickPacer.runIfAllowed ([this] { tick(); });
}

void LoudnessVisualizationComponent::tick()
{
    // Refreshes asked for on other threads (host automation on the audio thread among them)
    // post nothing: they wait here for the message thread. Refreshes asked for without pause
    // (a host loading programs on a thread of its own) take at most a quarter of it, as the widget
    // layer's paints do. A refresh runs in a message of its own, not in this timer: JUCE's
    // timer thread posts its next message while a slow one still runs, and its loop, which
    // returns only once its queue is empty, would never come back while the refreshes keep it
    // busy; after a refresh, held-back ticks cost next to nothing and the queue runs dry.
    if (editor != nullptr && (editor->isRefreshPending() || editor->isFullRefreshPending() || editor->isStateSlotsChangePending())
        && refreshPacer.mayRun (PluginWorkPacer::clockMs()))
        refresher.triggerAsyncUpdate();

    // The meter and the geometry are updated on every tick, even when there is no engine or
    // editor.
    meter.feedFromEngine();
    meter.applyPendingLevels();
    publishGeometry();

    if (engine == nullptr || editor == nullptr)
        return;

    // Frames only while the picture changes: spectra that show otherwise than those shown last,
    // a range on its way, the pointer, the status texts, an animated delta field, or a while
    // after any other change. Audio alone asks for none: silence leaves the spectra as they
    // were, and with no panel shown (the Update and About pages) nothing of them is seen.
    bool wanted = false;

    // New samples start a window of ticks during which due spectra are released and compared.
    const auto samples = engine->getProcessedSamples();
    if (samples != lastProcessedSamples)
    {
        lastProcessedSamples = samples;
        // The last host block's spectra are presented over up to one host block after it came.
        const auto rate = std::max (1.0f, engine->getSampleRate());
        const auto delayMs = 1000.0 * (double) (engine->getProcessingDelay() + std::max (0, engine->getHostMaxBlockSize())) / (double) rate;
        // The window covers the processing delay, one host block and 500 ms more. At 48000 Hz with
        // a delay of 4800 and a block of 512, delayMs is 1000 × 5312 / 48000 ≈ 110.7, giving
        // ceil(610.7 / TIMER_INTERVAL_MS) ticks. The max keeps a longer window already running.
        spectraTicks = std::max (spectraTicks, (int) std::ceil ((delayMs + 500.0) / TIMER_INTERVAL_MS));
    }
    if (spectraTicks > 0)
    {
        --spectraTicks;
        // Not isShowing: a minimised window shows the spectra of now once it comes back.
        const auto panelsShown = isVisible() && ! hudRect.isEmpty();
        // The key is stored even when nothing is shown. A change made while hidden therefore does
        // not ask for a frame later, and the settle frames or other causes bring the picture up to
        // date.
        if (const auto key = releaseDueSpectra(); key != spectraKey)
        {
            spectraKey = key;
            wanted = panelsShown;
        }
    }

    // The status texts changed: bubble, parameter context, or buffer fill.
    if (const auto key = statusDigest(); key != statusKey)
    {
        statusKey = key;
        wanted = true;
    }

    // One request from any thread raises the settle count once. exchange clears the flag in the
    // same step, so a request made meanwhile is not lost.
    if (changed.exchange (false))
        framesToSettle = std::max (framesToSettle, SETTLE_FRAMES);

    // Any pointer move, including leaving (noPointer), asks for a frame so the highlight and
    // readout follow.
    const auto word = pointerWord.load();
    if (word != lastPointerWord)
    {
        lastPointerWord = word;
        wanted = true;
    }

    // Moving ranges, the delta field and the vibe check animate, so they ask for frames as long as
    // they last.
    wanted = wanted || rangesMoving.load() || engine->getDeltaField() || engine->getVibeCheck();
    if (framesToSettle > 0)
    {
        --framesToSettle;
        wanted = true;
    }

    if (wanted)
        editor->triggerRepaint();
}

uint64_t LoudnessVisualizationComponent::releaseDueSpectra()
{
    auto& loudness = *engine;
    const PluginParams& params = loudness;
    // Engine time in samples: 2000 ms at 48000 Hz gives 96000.
    const auto nowSamples = loudness.currentTimeMs() * (double) params.getSampleRate() / 1000.0;

    // One spectrum per hold of the history lock, as in a frame: the audio thread waits for it.
    std::unique_lock<std::mutex> lock (loudness.getHistoryMutex());
    // The lock is released and taken again after each released spectrum, so the audio thread can
    // get in between releases.
    while (loudness.getHistory().releaseOldestDueSpectrum (nowSamples))
    {
        lock.unlock();
        lock.lock();
    }

    // What the panels draw of the history: each fed row's running sums over their block count,
    // and its peak holds. A silent sum shows the same whatever the count.
    const auto& history = loudness.getHistory();
    Digest digest;
    for (const auto row : fedRows)
    {
        const auto* accumulator = history.getRow (row);
        const auto bins = accumulator != nullptr ? accumulator->getBinCount() : 0;
        // The channel count is the smaller of the history's and the row's, and never negative,
        // matching what stageRows copies.
        const auto channels = accumulator != nullptr ? std::min (std::max (0, history.getChannelCount()), accumulator->getChannelCount()) : 0;
        // The shape goes in as one word, so a change in bins or channels alters the digest even
        // when the data stay silent.
        digest.add ((uint64_t) (uint32_t) bins << 32 | (uint32_t) channels);
        for (int32_t c = 0; c < channels; ++c)
        {
            if (digest.add (accumulator->getSum (c), bins))
                digest.add (history.getFrameTotal (c, static_cast<SpectrumRow> (row)));
            digest.add (accumulator->getPeak (c), bins);
        }
    }
    return digest.value;
}

uint64_t LoudnessVisualizationComponent::statusDigest()
{
    // What collectStatusTexts reads, but for parameter values (watched apart).
    Digest digest;
    {
        // The bubble is written on other threads under textLock, so it is hashed under that lock.
        const std::lock_guard<std::mutex> lock (textLock);
        digest.add ((uint64_t) std::hash<std::string>() (textBubble));
    }

    // The expiry runs first, so the disappearance of the parameter context itself changes the
    // digest.
    engine->clearParamContextIfExpired (engine->currentTimeMs());
    digest.add ((uint64_t) engine->getShowParamContext());
    digest.add ((uint64_t) (uint32_t) engine->getContextKind() << 32 | (uint32_t) engine->getContextIndex());

    // The same condition and the same numbers as the buffer text in collectStatusTexts, so the
    // digest follows what that text would show.
    if (! editor->getModes().capture)
    {
        const PluginParams& params = *engine;
        const auto total = (int64_t) engine->getProcessingDelay();
        const auto filled = (int64_t) params.getBlockSizeSamples() + (int64_t) engine->getQueuedSamples();
        const auto offline = processor != nullptr && processor->isNonRealtime();
        digest.add ((uint64_t) offline);
        // The text is hashed rather than the numbers. A fill that moves by less than the shown
        // 0.01% leaves the text, and so the digest, unchanged.
        digest.add ((uint64_t) bufferFillingText (total, filled, (double) params.getSampleRate()).hashCode64());
    }
    return digest.value;
}

//==============================================================================
void LoudnessVisualizationComponent::paint (juce::Graphics&) {}

void LoudnessVisualizationComponent::resized()
{
    // A new size invalidates the static layer. The overlay always covers the whole component.
    staticGeneration.fetch_add (1);
    overlay.setBounds (getLocalBounds());
    publishGeometry();
    framesToSettle = SETTLE_FRAMES;
}

void LoudnessVisualizationComponent::storePointer (const juce::MouseEvent& event)
{
    // Whole pixels of the editor, where the frame's geometry lives.
    auto* relativeTo = editor != nullptr ? static_cast<juce::Component*> (editor) : static_cast<juce::Component*> (this);
    // The position is taken relative to the editor when there is one, because the frame's geometry
    // is in editor coordinates.
    const auto position = event.getEventRelativeTo (relativeTo).position;
    // Rounded to whole pixels: 12.6 becomes 13, so sub-pixel jitter does not change the word and
    // ask for frames.
    pointerWord.store (packPoint (std::round (position.x), std::round (position.y)));
}

void LoudnessVisualizationComponent::clearPointer()
{
    // Stores noPointer: the highlight, crosshair and readout go at the next frame.
    pointerWord.store (noPointer);
}

juce::Point<float> LoudnessVisualizationComponent::loadPointer() const noexcept
{
    return unpackPoint (pointerWord.load());
}

void LoudnessVisualizationComponent::mouseMove (const juce::MouseEvent& event)
{
    storePointer (event);
    // The cursor stays normal over the whole component.
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessVisualizationComponent::mouseExit (const juce::MouseEvent&)
{
    clearPointer();
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessVisualizationComponent::mouseDown (const juce::MouseEvent& event) { storePointer (event); }
void LoudnessVisualizationComponent::mouseDrag (const juce::MouseEvent& event) { storePointer (event); }
void LoudnessVisualizationComponent::mouseDoubleClick (const juce::MouseEvent& event) { storePointer (event); }

void LoudnessVisualizationComponent::mouseUp (const juce::MouseEvent& event)
{
    // The release position is stored, then mouseMove stores it again and restores the cursor, as
    // for any move.
    storePointer (event);
    mouseMove (event);
}

//==============================================================================
void LoudnessVisualizationComponent::showTextBubble (std::string text)
{
    // The frame thread reads the bubble in collectStatusTexts, and the timer in statusDigest, both
    // under this lock.
    const std::lock_guard<std::mutex> lock (textLock);
    textBubble = std::move (text);
}

void LoudnessVisualizationComponent::glContextClosing()
{
    // The image belonged to the closing context's drawing, so the next drawGraphics makes a new
    // one and redraws it.
    staticImage = {};
    staticValid = false;
}

void LoudnessVisualizationComponent::drawOverlay()
{
    // The editor's frame has its own overlay pass and does not call this.
    auto* frame = editor != nullptr ? editor->getFrame() : nullptr;
    // Without a frame or a theme nothing is drawn.
    if (frame != nullptr && theme != nullptr)
        frame->drawOverlayQuad (theme->getColour (PluginTheme::COLOUR_SOURCE));
}

LoudnessVisualizationComponent::FrameReport LoudnessVisualizationComponent::getFrameReport() const
{
    // The report is copied out whole under the lock that drawThresholds and drawGraphics hold
    // while they write it.
    const std::lock_guard<std::mutex> lock (textLock);
    return report;
}

double LoudnessVisualizationComponent::takeLongestHistoryHoldMs()
{
    // Returns the longest hold since the last call and starts over at 0.
    return longestHistoryHoldMs.exchange (0.0);
}

double LoudnessVisualizationComponent::takeLongestHistoryCopyMs()
{
    return longestHistoryCopyMs.exchange (0.0);
}

juce::Rectangle<float> LoudnessVisualizationComponent::framebufferToEditor (juce::Rectangle<float> r) const noexcept
{
    // Framebuffer pixels have y going up; editor units have y going down. With bufferHeight 600
    // and scaleY 2, a rectangle at y 500 with height 100 becomes y (600 − 500 − 100) / 2 = 0 with
    // height 50.
    return { r.getX() / scaleX, ((float) bufferHeight - r.getY() - r.getHeight()) / scaleY, r.getWidth() / scaleX,
             r.getHeight() / scaleY };
}

//==============================================================================
// The raster pass

void LoudnessVisualizationComponent::drawRasterFX (uint32_t, uint32_t)
{
    auto* frame = editor != nullptr ? editor->getFrame() : nullptr;
    // The pass needs the frame, the engine and the theme; without them nothing is drawn.
    if (frame == nullptr || engine == nullptr || theme == nullptr)
        return;

    auto& loudness = *engine;
    const PluginParams& params = loudness;
    {
        const std::lock_guard<std::mutex> lock (sharedLock);
        // One copy for the whole frame, so every step of this frame sees the same geometry even if
        // the message thread publishes new geometry meanwhile.
        frameShared = shared;
    }

    bufferWidth = std::max (1, frame->getBufferWidth());
    bufferHeight = std::max (1, frame->getBufferHeight());
    // Framebuffer pixels per editor unit: a buffer 1600 wide for an editor 800 wide gives 2.
    scaleX = (float) bufferWidth / (float) frameShared.editorWidth;
    scaleY = (float) bufferHeight / (float) frameShared.editorHeight;

    // Raster type 1 draws histograms. With any other type nothing is staged or drawn, but axes,
    // ranges and texts are still laid out.
    const auto histograms = params.getInt (PLUGIN_PARAM_INT_RASTER_TYPE) == 1;

    // The per-frame records start empty. The crosshair is unset until a hover hit sets it.
    statusTexts.clear();
    hoverHits.clear();
    histogramDraws.clear();
    jobsUsed = 0;
    rasterRowsDrawn = 0;
    highlightFb = {};
    crosshairFb = { infinity, infinity };

    const auto& hud = frameShared.hud;
    // The HUD in framebuffer pixels with y going up. A HUD from y 0 to 300 in an editor 300 high,
    // at scaleY 2 in a buffer 600 high, gives y 0 to 600.
    plotFb = { hud.getX() * scaleX, (float) bufferHeight - (hud.getY() + hud.getHeight()) * scaleY, hud.getWidth() * scaleX,
               hud.getHeight() * scaleY };
    meter.feedFromEngine();
    // The panel layout is read from the parameters once per frame, for drawPanels and the ranges.
    layout = LoudnessPanelLayout::fromParams (params);

    // Under the history lock only for the release of due spectra and the copies; the audio
    // thread waits for it. Due spectra are released one per hold, so that a long wait between
    // frames (many spectra due) never becomes one long hold.
    {
        const auto nowSamples = loudness.currentTimeMs() * (double) params.getSampleRate() / 1000.0;
        std::unique_lock<std::mutex> history (loudness.getHistoryMutex());
        // Each hold is timed from its own start, so the longest hold measures one hold, not the
        // whole wait.
        auto start = steadyMs();
        while (loudness.getHistory().releaseOldestDueSpectrum (nowSamples))
        {
            history.unlock();
            keepLongest (longestHistoryHoldMs, steadyMs() - start);
            history.lock();
            start = steadyMs();
        }

        const auto copying = steadyMs();
        // The snapshots mutex is taken while the history lock is still held, so the order is
        // always history then snapshots.
        const std::lock_guard<std::mutex> snapshots (loudness.getSnapshotsMutex());
        if (histograms)
            stageRows (loudness, params);
        // The history lock is released before the snapshots are staged. The snapshot work then
        // holds only the snapshots mutex, and the audio thread can resume.
        history.unlock();

        const auto end = steadyMs();
        keepLongest (longestHistoryHoldMs, end - start);
        keepLongest (longestHistoryCopyMs, end - copying);

        // The snapshots are current only when they were staged this frame.
        snapshotsReady = histograms;
        if (histograms)
            stageSnapshots (loudness, params);
    }

    // The ranges, from the copies.
    LoudnessDisplayRangeTracker::Inputs inputs;
    inputs.rangeAuto = loudness.getRangeAuto();
    inputs.histograms = histograms;
    inputs.manual = { params.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), params.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX) };
    inputs.panelRows = layout.rows;
    // Row levels are measured only for auto ranges over histograms. Otherwise each row gets the
    // default range and ranges.update uses the manual range.
    for (const auto row : fedRows)
        inputs.rowLevels[(size_t) row] = histograms && inputs.rangeAuto ? measureRowRange (row, params) : LoudnessDisplayRange {};

    // The grid step is chosen with the labels that fit in the previous frame, since this frame's
    // strips are not laid out yet.
    const auto fit = labelsFit;
    ranges.update (loudness.currentTimeMs(), inputs, [fit] (const LoudnessDisplayRange& r) { return LoudnessAxes::chooseGridStep (r, fit); });
    rangesMoving = ranges.isMoving();

    axisRecords.clear();
    panelRects.clear();
    // The whole plot is laid out first as the normal panel. This takes off the shared bottom
    // strip, and drawPanels then divides what remains.
    auto plot = plotFb;
    layoutAxes (plot, MEASUREMENT_NORMAL, params);
    plotFb = plot;
    drawPanels (params);

    // The labels that fit this frame's strips choose the grid steps of the next update.
    labelsFit = LoudnessAxes::labelsThatFit (axisRecords, frameShared.metrics);
    frameGridStep = LoudnessAxes::chooseGridStep (ranges.getPanelRange (MEASUREMENT_NORMAL), labelsFit);
    collectStatusTexts (params);
    // Counts raster passes; the report shows it.
    ++frameCount;
}

void LoudnessVisualizationComponent::stageRows (Loudness& loudness, const PluginParams&)
{
    auto& history = loudness.getHistory();
    // Never negative, so a history without channels copies none.
    const auto channels = std::max (0, history.getChannelCount());

    for (const auto row : fedRows)
    {
        auto& copy = *rowCopies[(size_t) row];
        const auto* accumulator = history.getRow (row);
        // Exactly the history's bins: a history not yet rebuilt after a size change keeps its own.
        copy.binCount = accumulator != nullptr ? accumulator->getBinCount() : 0;
        copy.channelCount = accumulator != nullptr ? std::min (channels, accumulator->getChannelCount()) : 0;

        const auto n = (size_t) copy.channelCount;
        growTo (copy.sums, n);
        // Only grows: the copies keep their memory from frame to frame.
        growTo (copy.peaks, n);
        growTo (copy.counts, n);
        growTo (copy.ones, n);
        growTo (copy.sumPointers, n);
        growTo (copy.peakPointers, n);

        for (int32_t c = 0; c < copy.channelCount; ++c)
        {
            const auto* sum = accumulator->getSum (c);
            const auto* peak = accumulator->getPeak (c);
            auto& sumCopy = copy.sums[(size_t) c];
            auto& peakCopy = copy.peaks[(size_t) c];

            // A missing buffer leaves an empty copy, and its pointer below is then null unless the
            // row has no bins.
            if (sum != nullptr)
                sumCopy.assign (sum, sum + copy.binCount);
            else
                sumCopy.clear();
            if (peak != nullptr)
                peakCopy.assign (peak, peak + copy.binCount);
            else
                peakCopy.clear();

            // At least 1, so a row without frames yet divides by 1 and not by 0.
            copy.counts[(size_t) c] = std::max (1.0f, history.getFrameTotal (c, static_cast<SpectrumRow> (row)));
            copy.ones[(size_t) c] = 1.0f;
            // A copy whose size differs from the bin count is offered as null, so no view reads
            // past its end.
            copy.sumPointers[(size_t) c] = sumCopy.size() == (size_t) copy.binCount ? sumCopy.data() : nullptr;
            copy.peakPointers[(size_t) c] = peakCopy.size() == (size_t) copy.binCount ? peakCopy.data() : nullptr;
        }
    }
}

void LoudnessVisualizationComponent::stageSnapshots (Loudness& loudness, const PluginParams&)
{
    auto& snapshots = loudness.getSnapshots();

    for (const auto row : fedRows)
    {
        auto& copy = *rowCopies[(size_t) row];

        // The live view; an empty copy is never offered, so an armed slot waits for real data.
        for (int32_t c = 0; c < copy.channelCount; ++c)
            if (copy.binCount > 0 && copy.sumPointers[(size_t) c] != nullptr)
                snapshots.setChannel (row, c, copy.binCount, copy.sumPointers[(size_t) c], copy.counts[(size_t) c], false);

        // Cleared every frame, so a snapshot that is disabled or hidden shows nothing.
        copy.storedBins = 0;
        copy.storedChannels = 0;
        if (! (loudness.getSnapshotEnableFor (row) && loudness.getSnapshotShowFor (row)))
            continue;

        // The slot's stored view, read under the snapshots mutex the caller holds.
        const auto stored = snapshots.getSlot (row).stored();
        copy.storedBins = stored.binCount;
        copy.storedChannels = std::max (0, stored.channelCount);
        const auto n = (size_t) copy.storedChannels;
        growTo (copy.stored, n);
        growTo (copy.storedCounts, n);
        growTo (copy.storedPointers, n);

        for (size_t c = 0; c < n; ++c)
        {
            // A channel without data, or a snapshot without bins, gets a null pointer and a count
            // of 0.
            const auto* data = stored.data != nullptr ? stored.data[c] : nullptr;
            if (data != nullptr && stored.binCount > 0)
            {
                copy.stored[c].assign (data, data + stored.binCount);
                copy.storedPointers[c] = copy.stored[c].data();
                // Accumulations below 1 count as 1, as in the live copies.
                copy.storedCounts[c] = stored.accum != nullptr ? std::max (1.0f, stored.accum[c]) : 1.0f;
            }
            else
            {
                copy.storedPointers[c] = nullptr;
                copy.storedCounts[c] = 0.0f;
            }
        }
    }
}

LoudnessDisplayRange LoudnessVisualizationComponent::measureRowRange (int32_t row, const PluginParams& params) const
{
    const auto& copy = *rowCopies[(size_t) row];
    const auto type = params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    // Loudness types 0–4, 10 and 13 take the range over every channel. Any other type takes it
    // from the first channel only, or from none when there are no channels.
    const auto allChannels = (type >= 0 && type <= 4) || type == 10 || type == 13;
    const auto channels = allChannels ? copy.channelCount : std::min (1, copy.channelCount);

    // Extremes of the linear means; bins without energy have no level and are left out, or a
    // single silent bin would pull the range down to the floor.
    auto lowest = infinity, highest = 0.0f;
    for (int32_t c = 0; c < channels; ++c)
    {
        const auto* values = copy.sumPointers[(size_t) c];
        if (values == nullptr)
            continue;
        const auto divisor = copy.counts[(size_t) c];
        for (int32_t j = 0; j < copy.binCount; ++j)
        {
            const auto mean = values[j] / divisor;
            if (mean > 0.0f && std::isfinite (mean))
            {
                lowest = std::min (lowest, mean);
                highest = std::max (highest, mean);
            }
        }
    }

    // No positive mean at all gives the inverted empty range (+inf, −inf).
    if (! (highest > 0.0f))
        return { infinity, -infinity };
    // Linear means to dB: a mean of 0.01 gives −40 and a mean of 1 gives 0.
    return { 20.0f * std::log10 (lowest), 20.0f * std::log10 (highest) };
}

void LoudnessVisualizationComponent::layoutAxes (juce::Rectangle<float>& rect, int32_t panelType, const PluginParams& params)
{
    // In milk mode there are no axes: the rect stays whole and no record is made.
    if (params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
        return;

    const auto& m = frameShared.metrics;
    const auto horizontalOrientation = params.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    const auto levelLabels = params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS), levelLines = params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES);
    const auto freqLabels = params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS), freqLines = params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES);

    // The bottom strip carries the levels in horizontal orientation, the frequencies otherwise;
    // the right strip the other axis.
    const auto bottomIsLevel = horizontalOrientation;
    const auto bottomLabels = bottomIsLevel ? levelLabels : freqLabels, bottomLines = bottomIsLevel ? levelLines : freqLines;
    const auto rightLabels = bottomIsLevel ? freqLabels : levelLabels, rightLines = bottomIsLevel ? freqLines : levelLines;

    // Only for panelType MEASUREMENT_NORMAL, as in drawRasterFX's call over the whole plot.
    if (panelType == MEASUREMENT_NORMAL && (bottomLabels || bottomLines))
    {
        const auto height = m.twoLines * scaleY;
        // Framebuffer y goes up, so the strip at the rect's low y is the bottom on screen. It is
        // at most the rect's height.
        const juce::Rectangle<float> strip (rect.getX(), rect.getY(), rect.getWidth(), std::min (height, rect.getHeight()));
        if (bottomLabels)
            rect = rect.withY (rect.getY() + strip.getHeight()).withHeight (std::max (0.0f, rect.getHeight() - strip.getHeight()));
        // Plot and strip are stored in editor units, where the 2-D pass draws them.
        axisRecords.push_back ({ framebufferToEditor (rect), framebufferToEditor (strip), panelType, true, bottomIsLevel });
    }

    const auto perPanel = params.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    // With ranges per panel, every panel other than normal gets its own right strip. Otherwise
    // only the call over the whole plot makes one.
    const auto wantsRight = perPanel ? panelType != MEASUREMENT_NORMAL : panelType == MEASUREMENT_NORMAL;
    if (wantsRight && (rightLabels || rightLines))
    {
        // At most the rect's width, so a narrow panel is never given a strip wider than itself.
        const auto width = std::min (m.labelWidth * scaleX, rect.getWidth());
        const juce::Rectangle<float> strip (rect.getRight() - width, rect.getY(), width, rect.getHeight());
        if (rightLabels)
            rect.setWidth (std::max (0.0f, rect.getWidth() - width));
        axisRecords.push_back ({ framebufferToEditor (rect), framebufferToEditor (strip), panelType, false, ! bottomIsLevel });
    }
}

void LoudnessVisualizationComponent::drawPanels (const PluginParams& params)
{
    // No shown panel: nothing to divide, nothing drawn.
    if (layout.shownCount <= 0)
        return;

    const auto histograms = params.getInt (PLUGIN_PARAM_INT_RASTER_TYPE) == 1;
    // Equal columns: a plot 900 px wide with 3 shown panels gives panels 300 px wide.
    const auto columnWidth = plotFb.getWidth() / (float) layout.shownCount;

    for (int32_t k = 0; k < layout.shownCount; ++k)
    {
        const auto panel = layout.shown[(size_t) k];
        // Each panel is its own column of the plot. layoutAxes may then take a right strip off it.
        auto rect = plotFb.withX (plotFb.getX() + columnWidth * (float) k).withWidth (columnWidth);
        layoutAxes (rect, panel, params);
        panelRects.push_back ({ panel, rect });

        if (! histograms)
            continue;

        // The panel's own row last, on top.
        const auto mode = layout.modes[(size_t) panel];
        // A negative row means the panel has no other row. The other row is drawn first, so it
        // lies behind.
        if (const auto other = LoudnessPanelLayout::otherRow (panel, mode); other >= 0)
            renderHistogram (panel, other, rect, params);
        renderHistogram (panel, panel, rect, params);
    }
}

void LoudnessVisualizationComponent::renderHistogram (int32_t panel, int32_t row, juce::Rectangle<float> rect,
                                                      const PluginParams& params)
{
    // The row index doubles as the theme's colour index.
    const auto colour = theme->getColour (row);
    if (engine->getSnapshotEnableFor (row) && engine->getSnapshotShowFor (row))
    {
        const auto fill = engine->getSnapshotFillFor (row);
        // The stored snapshot is drawn under the live spectrum, lighter and more saturated. Filled
        // it has alpha 0.65; otherwise it is an outline with alpha 0.8.
        drawView (panel, row, rect, params, true, shaded (colour, 0.8f, 1.3f, fill ? 0.65f : 0.8f), ! fill);
    }
    drawView (panel, row, rect, params, false, colour, false);
}

void LoudnessVisualizationComponent::drawView (int32_t panel, int32_t row, juce::Rectangle<float> rect, const PluginParams& params,
                                               bool snapshot, juce::Colour colour, bool outlineOnly)
{
    const auto& copy = *rowCopies[(size_t) row];
    const auto view = snapshot ? copy.snapshot() : copy.live();
    // Fewer than two bins cannot be bucketed. This covers the empty normal row and a missing
    // snapshot.
    if (view.binCount < 2)
        return;

    // Any orientation but 1 is vertical: frequency along x, level up y.
    const auto vertical = params.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) != 1;
    const auto frequencyExtent = vertical ? rect.getWidth() : rect.getHeight();
    const auto levelExtent = vertical ? rect.getHeight() : rect.getWidth();
    if (! (frequencyExtent > 0.0f) || ! (levelExtent > 0.0f))
        return;

    auto bucketSize = params.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE);
    // A bucket size that is not positive, or not finite, falls back to 1 px.
    if (! (bucketSize > 0.0f) || ! std::isfinite (bucketSize))
        bucketSize = 1.0f;
    // Never more buckets than a row of the raster texture buffer holds.
    const auto n = juce::jlimit (1, bufferWidth, (int) std::ceil (frequencyExtent / bucketSize));
    // With an extent of 300 px and a bucket size of 4 there are 75 buckets of 4 px. A size of 7
    // gives ceil(42.86) = 43 buckets of about 6.98 px.
    const auto thickness = frequencyExtent / (float) n;

    const auto sampleRate = params.getSampleRate();
    const auto scaleType = params.getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2);
    const auto channels = LoudnessSpectrumBuckets::channelsFor (params.getInt (PLUGIN_PARAM_INT_CHANNEL_MODE),
                                                                params.getInt (PLUGIN_PARAM_INT_CHANNEL_INDEX), view.channelCount);
    const auto perPanel = params.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    // Per panel, each panel has its own range; otherwise every panel uses the normal panel's
    // range.
    const auto range = ranges.getPanelRange (perPanel ? panel : MEASUREMENT_NORMAL).padded();
    const auto span = range.span();
    const auto usable = std::isfinite (span) && span > 0.0f;
    // An unusable span, infinite or not positive, gives a scale and unit of 0, so every bar has
    // length 0.
    const auto scale = usable ? levelExtent / span : 0.0f;
    const auto unit = usable ? 1.0f / span : 0.0f;

    HistogramJob::Inputs inputs;
    inputs.view = view;
    inputs.channels = channels;
    inputs.sampleRate = sampleRate;
    inputs.scaleType = scaleType;
    inputs.bucketCount = n;
    // The frame's next job, made for the inputs (or taking a matching job's work before it).
    const auto madeJob = [&]() -> HistogramJob&
    {
        // The record list only grows, and records are reused frame after frame.
        if (jobsUsed >= jobs.size())
            jobs.push_back (std::make_unique<HistogramJob>());
        auto& made = *jobs[jobsUsed];
        made.row = row;
        // jobsUsed as the count of earlier jobs: only this frame's earlier jobs are searched for a
        // match.
        made.make (inputs, range.lower, unit, jobs, jobsUsed);
        ++jobsUsed;
        return made;
    };
    auto& job = madeJob();

    // The bucket under the pointer: the pointer in framebuffer pixels, y upward.
    const auto hover = ! snapshot && ! params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE) && ! editor->getModes().capture;
    if (hover)
    {
        const auto pointer = loadPointer();
        // The pointer is in editor units with y going down; the panel rect is in framebuffer
        // pixels with y going up.
        const juce::Point<float> p (pointer.x * scaleX, (float) bufferHeight - pointer.y * scaleY);
        // A non-finite pointer, including noPointer, is never inside.
        const auto inside = std::isfinite (p.x) && std::isfinite (p.y) && p.x >= rect.getX() && p.x <= rect.getRight()
                            && p.y >= rect.getY() && p.y <= rect.getBottom();
        if (inside)
        {
            const auto along = vertical ? p.x - rect.getX() : p.y - rect.getY();
            const auto i = juce::jlimit (0, n - 1, (int) std::floor (along / thickness));
            // On a boundary between buckets, the bucket to the left is tried too. With a thickness
            // of 4 and along at 8, i is 2 and bucket 1, which ends at 8, is also a candidate. The
            // first candidate with a bar that reaches the pointer's bucket wins.
            for (const auto bucket : { i, along == (float) i * thickness && i > 0 ? i - 1 : i })
            {
                const auto height = usable ? LoudnessSpectrumBuckets::heightOf (job.levels[(size_t) bucket], range.lower, unit) : 0.0f;
                // span × scale equals levelExtent, so the bar length is heightOf's value in
                // level-extent units, capped at the extent.
                const auto barLength = std::min (height * span * scale, levelExtent);
                const auto start = (float) bucket * thickness;
                // Bars under 1 px are not hovered.
                if (! (barLength >= 1.0f) || along < start || along > start + thickness)
                    continue;

                // The whole panel is highlighted. The crosshair's level coordinate sits at the
                // bar's tip; its infinite frequency coordinate follows the pointer in
                // layoutDynamicLayer.
                highlightFb = rect;
                if (vertical)
                    crosshairFb = { infinity, rect.getY() + barLength };
                else
                    crosshairFb = { rect.getX() + barLength, infinity };

                const auto spanHz = LoudnessSpectrumBuckets::frequencySpan (sampleRate);
                HoverHit hit;
                hit.row = row;
                // Bucket edges and centre as fractions of the axis: bucket 2 of 75 spans 2/75 to
                // 3/75, with its centre at 2.5/75.
                hit.lowHz = normalizedToFrequency (spanHz, scaleType, (float) bucket / (float) n);
                hit.highHz = normalizedToFrequency (spanHz, scaleType, (float) (bucket + 1) / (float) n);
                hit.centreHz = normalizedToFrequency (spanHz, scaleType, ((float) bucket + 0.5f) / (float) n);
                hit.level = job.levels[(size_t) bucket];
                // Hits beyond the reserved capacity are dropped.
                if (hoverHits.size() < hoverHits.capacity())
                    hoverHits.push_back (hit);
                break;
            }
        }
    }

    LoudnessRasterPanelRecord record;
    // All three rects are the panel itself: no overscan or margin.
    record.overscanRect = record.innerRect = record.outerRect = rect;
    record.colour = colour;
    record.bucketCount = (float) n;
    record.texels = job.texels.data();
    record.rotate = ! vertical;
    record.outlineOnly = outlineOnly;
    editor->drawRasterPanel (record);
    // Each draw records its index among this frame's raster rows in rasterRowsDrawn.
    if (histogramDraws.size() < histogramDraws.capacity())
        histogramDraws.push_back ({ panel, row, n, rasterRowsDrawn, snapshot, false, outlineOnly, colour, rect });
    ++rasterRowsDrawn;

    // The peak hold over the live spectrum, as an outline.
    if (snapshot || ! params.getBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK))
        return;

    // The peak view may hold non-finite values, so they are skipped. Its job can match the same
    // row's peak job from another panel.
    inputs.view = copy.peak();
    inputs.skipNonFinite = true;
    auto& peakJob = madeJob();

    // An outline with alpha 242/255, less saturated and brighter than the live spectrum.
    record.colour = shaded (colour, 0.65f, 1.2f, 242.0f / 255.0f);
    record.texels = peakJob.texels.data();
    record.outlineOnly = true;
    editor->drawRasterPanel (record);
    if (histogramDraws.size() < histogramDraws.capacity())
        histogramDraws.push_back ({ panel, row, n, rasterRowsDrawn, false, true, true, record.colour, rect });
    ++rasterRowsDrawn;
}

void LoudnessVisualizationComponent::collectStatusTexts (const PluginParams& params)
{
    {
        const std::lock_guard<std::mutex> lock (textLock);
        // The bubble comes first, so it is the rightmost status text.
        if (! textBubble.empty())
            statusTexts.push_back (juce::String::fromUTF8 (textBubble.c_str()));
    }

    // The parameter context: shown for a while after a parameter is touched.
    engine->clearParamContextIfExpired (engine->currentTimeMs());
    // Only float parameters have a readout here. Other context kinds and other indices show none.
    if (engine->getShowParamContext() && engine->getContextKind() == LoudnessParams::CONTEXT_FLOAT)
    {
        switch (engine->getContextIndex())
        {
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS:
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS:
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE:
            {
                // Midpoint and width of the source range: a low of −20 and a high of −10 give
                // "avg: −15.00, rng: 10.00". The trailing newline is trimmed when the text is
                // placed.
                const auto low = getSourceRangeMin (params), high = getSourceRangeMax (params);
                statusTexts.push_back (printed ("source [avg: %.02f, rng: %.02f]\n", (high + low) / 2.0, high - low));
                break;
            }
            case PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS:
            case PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS:
            case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN: case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX:
            case PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS: case PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE:
            {
                const auto low = getTargetRangeMin (params), high = getTargetRangeMax (params);
                statusTexts.push_back (printed ("target [avg: %.02f, rng: %.02f]\n", (high + low) / 2.0, high - low));
                break;
            }
            case PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS: case PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS:
                statusTexts.push_back (printed ("threshold [%.02f]\n", getThresholdLevel (params)));
                break;
            default:
                break;
        }
    }

    // How full the engine's delay buffer is, while it fills.
    if (! editor->getModes().capture)
    {
        const auto total = (int64_t) engine->getProcessingDelay();
        const auto filled = (int64_t) params.getBlockSizeSamples() + (int64_t) engine->getQueuedSamples();
        const auto offline = processor != nullptr && processor->isNonRealtime();
        // An offline render never shows the buffer text.
        if (const auto text = bufferFillingText (total, filled, (double) params.getSampleRate()); text.isNotEmpty() && ! offline)
            statusTexts.push_back (text);
    }
}

juce::String LoudnessVisualizationComponent::bufferFillingText (int64_t total, int64_t filled, double sampleRate)
{
    // Shown only while both the filled part and the rest are at least 0.4 s of audio. At 48000 Hz
    // the limit is 19200 samples: a total of 96000 with 48000 filled gives "buffer 50.00% ...",
    // while 10000 filled gives nothing.
    const auto rest = std::max<int64_t> (0, total - filled);
    const auto limit = (int64_t) (0.4 * sampleRate);
    if (total <= 0 || rest <= 0 || filled < limit || rest < limit)
        return {};
    return printed ("buffer %.2f%% ...\n", 100.0 * (double) filled / (double) total);
}

//==============================================================================
// The threshold pass: the texts of the frame

void LoudnessVisualizationComponent::drawThresholds()
{
    hoverTexts.clear();
    if (! hoverHits.empty())
    {
        // Without an engine, channel mode 0 is assumed, and the readouts go without a channel
        // name.
        const auto channelMode = engine != nullptr ? engine->getInt (PLUGIN_PARAM_INT_CHANNEL_MODE) : 0;
        juce::StringArray readouts;
        for (const auto& hit : hoverHits)
        {
            juce::String text;
            // In channel mode 1 the readout starts with the selected channel's type name.
            if (channelMode == 1 && frameShared.channelName.isNotEmpty())
                text << frameShared.channelName << " ";
            text << rowLabels[(size_t) hit.row] << ": " << LoudnessAudioProcessorEditor::formatFrequencyRange (hit.lowHz, hit.highHz);
            // A non-finite level leaves the "= … dB" part out.
            if (std::isfinite (hit.level))
                text << " = " << printed ("%.2f", hit.level) << " dB";
            if (const auto note = LoudnessSpectrumBuckets::noteName (hit.centreHz); note.isNotEmpty())
                text << " @ " << note;
            // Two panels over the same row and bucket give the same text, and it is shown once.
            readouts.addIfNotAlreadyThere (text);
        }
        // All readouts become one text, one per line, placed as a single box above the pointer.
        hoverTexts.push_back (readouts.joinIntoString ("\n"));
    }

    // Every report field is written under textLock, which getFrameReport takes to copy it.
    const std::lock_guard<std::mutex> lock (textLock);
    report.frames = frameCount;
    report.status = statusTexts;
    report.hover = hoverTexts;
    for (int32_t i = 0; i < MEASUREMENT_COUNT; ++i)
    {
        report.panelRanges[(size_t) i] = ranges.getPanelRange (i);
        report.rowRanges[(size_t) i] = ranges.getRowRange (i);
    }
    report.axes = axisRecords;
    report.histograms = histogramDraws;
    report.panels = panelRects;
    report.highlight = highlightFb;
    report.crosshair = crosshairFb;
    report.gridStep = frameGridStep;
    report.rangesMoving = ranges.isMoving();
}

//==============================================================================
// The 2-D pass

void LoudnessVisualizationComponent::drawGraphics (juce::LowLevelGraphicsContext& context)
{
    // The pointer, the generation and the layout that getGraphicsVersion read, when it was asked
    // just before.
    const auto latched = std::exchange (graphicsLatched, false);
    // The change area counts only when it was asked for after this latch.
    const auto changeAsked = latched && std::exchange (graphicsChangeAsked, false);
    // Until the drawing completes, nothing is known of it, so early returns leave
    // getGraphicsChange and getGraphicsInk refusing.
    drawnKnown = drawnInkKnown = false;

    if (engine == nullptr || theme == nullptr)
        return;

    const PluginParams& params = *engine;
    const auto area = frameShared.hud;
    if (! (area.getWidth() > 0.0f) || ! (area.getHeight() > 0.0f))
        return;

    // Not latched: the dynamic layout is made now from the current pointer.
    if (! latched)
        layoutDynamicLayer (loadPointer(), graphicsLayout);

    juce::Graphics g (context);
    // Nothing is drawn outside the HUD.
    g.reduceClipRegion (area.getSmallestIntegerContainer());

    // The static layer: redrawn only when one of its inputs changed.
    const auto w = std::max (1, frameShared.editorWidth), h = std::max (1, frameShared.editorHeight);
    // A latched frame redraws with the generation that getGraphicsVersion hashed, so the version
    // and the picture agree.
    const auto generation = latched ? graphicsStaticGeneration : staticGeneration.load();
    // A missing image or a new editor size means a new, cleared image and a redraw.
    if (! staticImage.isValid() || staticImage.getWidth() != w || staticImage.getHeight() != h)
    {
        staticImage = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        staticValid = false;
        staticUntouched = true;
    }
    // Any generation bump (resize, HUD, metrics) forces a redraw even if the hash matched.
    if (generation != seenStaticGeneration)
    {
        seenStaticGeneration = generation;
        staticValid = false;
    }

    const auto hash = staticLayerHash (params);
    // The hash covers parameters, theme and ranges that change without a generation bump.
    if (! staticValid || hash != staticHash)
    {
        // An image just made is transparent already: its pages are first written where the
        // layer draws, rather than all of them by a clear.
        if (! std::exchange (staticUntouched, false))
            staticImage.clear (staticImage.getBounds());
        {
            juce::Graphics layer (staticImage);
            drawStaticLayer (layer, params);
        }
        staticHash = hash;
        staticValid = true;
        ++staticRedraws;
        // The ink and opaque areas are rescanned only after a redraw, since the image does not
        // change otherwise.
        inkScan.find (staticImage, staticInk, staticOpaque);
    }

    // With a change area asked for, only its rectangles are copied when the clip lies within them.
    drawStaticImage (g, changeAsked ? &graphicsChange : nullptr);

    drawDynamicLayer (g, graphicsLayout);

    {
        const std::lock_guard<std::mutex> lock (textLock);
        // Label boxes are published only after a static redraw, the only time drawStaticLayer
        // refills them.
        if (report.staticRedraws != staticRedraws)
            report.labels = labelBoxes;
        report.staticRedraws = staticRedraws;
        report.staticHash = staticHash;
    }

    // The status texts and the hover readout, inside the plot area.
    const auto textColour = theme->getColour (PluginTheme::COLOUR_OUTPUT);
    const auto fill = theme->getColour (PluginTheme::COLOUR_NORMAL);
    for (const auto& box : graphicsLayout.texts)
        LoudnessAxes::drawTextBox (g, box.text, box.anchor, box.mode, true, box.keepInside, true, frameShared.metrics.font, textColour,
                                   fill, graphicsLayout.textArea);

    // Drawn from what getGraphicsVersion read: the next frame can tell what changed since.
    if (latched)
    {
        // The fixed part of the key that was drawn with, for the next frame's getGraphicsChange to
        // compare.
        drawnFixedKey.reset();
        drawnFixedKey.write (graphicsKey.getData(), graphicsFixedKeySize);
    }
    // graphicsLayout now holds the older layout, and the next layout overwrites it.
    std::swap (drawnLayout, graphicsLayout);
    drawnKnown = latched;
    drawnInkKnown = true;
    // getGraphicsInk clips the static ink to this.
    drawnClip = area.getSmallestIntegerContainer();
}

uint64_t LoudnessVisualizationComponent::getGraphicsVersion()
{
    // An early return leaves nothing latched, so the next drawGraphics lays out on its own and
    // getGraphicsChange refuses.
    graphicsLatched = graphicsChangeAsked = false;
    if (engine == nullptr || theme == nullptr)
        return 0;

    // Everything drawGraphics draws from: the pointer and the static generation are read once
    // here and drawn with; the rest changes only on this thread, in the passes before.
    graphicsPointer = loadPointer();
    graphicsStaticGeneration = staticGeneration.load();
    graphicsLatched = true;
    layoutDynamicLayer (graphicsPointer, graphicsLayout);

    const PluginParams& params = *engine;
    const auto& m = frameShared.metrics;
    auto& key = graphicsKey;
    key.reset();
    // Values are written as raw bytes, so floats compare by their bits.
    const auto add = [&key] (const auto& value) { key.write (&value, sizeof (value)); };
    const auto addRect = [&add] (juce::Rectangle<float> r) { add (r.getX()); add (r.getY()); add (r.getWidth()); add (r.getHeight()); };

    addRect (frameShared.hud);
    addRect (getPlotArea (frameShared.hud));
    add (frameShared.editorWidth);
    add (frameShared.editorHeight);
    add (m.fontHeight);
    add (m.font.getHeight());
    // The length goes before the text, so "ab" then "c" and "a" then "bc" give different keys.
    const auto addText = [&key, &add] (const juce::String& text)
    {
        add (text.getNumBytesAsUTF8());
        key << text;
    };
    addText (m.font.getTypefaceName());
    addText (m.font.getTypefaceStyle());
    add (graphicsStaticGeneration);
    add (staticValid);
    add (staticLayerHash (params));
    add (editor->getModes().capture);
    add (scaleX);
    add (scaleY);
    add (bufferHeight);
    add (theme->getColour (PluginTheme::COLOUR_OUTPUT).getARGB());
    add (theme->getColour (PluginTheme::COLOUR_NORMAL).getARGB());
    // Everything before this point describes the static layer, the clip and the colours;
    // everything after describes the dynamic layout. getGraphicsChange compares only the first
    // part.
    graphicsFixedKeySize = key.getDataSize();

    // What the dynamic layout is drawn from.
    add (graphicsPointer.x);
    add (graphicsPointer.y);
    addRect (highlightFb);
    add (crosshairFb.x);
    add (crosshairFb.y);
    for (const auto* texts : { &statusTexts, &hoverTexts })
    {
        add (texts->size());
        for (const auto& text : *texts)
            addText (text);
    }

    // The version moves only when the key's bytes differ, so an unchanged picture keeps its
    // version. The first call always moves it, so a drawable frame never returns 0, which means no
    // engine or theme.
    if (key.getDataSize() != lastGraphicsKey.getDataSize()
        || std::memcmp (key.getData(), lastGraphicsKey.getData(), key.getDataSize()) != 0
        || graphicsVersion == 0)
    {
        lastGraphicsKey.reset();
        lastGraphicsKey.write (key.getData(), key.getDataSize());
        ++graphicsVersion;
    }
    return graphicsVersion;
}

bool LoudnessVisualizationComponent::getGraphicsInk (juce::RectangleList<int>& area, juce::RectangleList<int>& opaque)
{
    // Nothing is known before a completed drawing.
    if (! drawnInkKnown)
        return false;
    // The static parts never overlap each other; merging is for what the dynamic parts cover.
    // Drawn over an opaque static pixel, the dynamic layer leaves it opaque.
    const auto addStatic = [this] (const juce::RectangleList<int>& parts, juce::RectangleList<int>& list)
    {
        const auto empty = list.isEmpty();
        for (const auto& r : parts)
        {
            const auto part = r.getIntersection (drawnClip);
            if (part.isEmpty())
                continue;
            if (empty)
                list.addWithoutMerging (part);
            else
                list.add (part);
        }
    };
    // The area gets the static ink and the dynamic layer's area. The opaque list gets only the
    // static opaque parts.
    addStatic (staticInk, area);
    addStatic (staticOpaque, opaque);
    area.add (drawnLayout.area);
    return true;
}

void LoudnessVisualizationComponent::InkScan::find (const juce::Image& image, juce::RectangleList<int>& translucent,
                                                    juce::RectangleList<int>& opaque)
{
    // Premultiplied: a transparent pixel is all zero.
    constexpr uint32_t alphaBits = 0xff000000u;
    // Both lists are refilled from scratch on every scan.
    translucent.clear();
    opaque.clear();
    if (! image.isValid())
        return;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Any pixel layout other than 4-byte ARGB counts as one translucent rectangle covering the
    // whole image.
    if (data.pixelStride != 4 || ! image.isARGB())
    {
        translucent.add (image.getBounds());
        return;
    }
    const auto w = data.width, h = data.height;
    rects.clear();
    above.clear();
    // Each row is split into runs of non-zero pixels of the same opacity. A run with the same
    // start, end and opacity as a run in the row above extends that run's rectangle down by one
    // row; any other run starts a rectangle 1 high. A 10 × 3 opaque block at x 5 gives one
    // rectangle (5, y, 10, 3).
    for (int y = 0; y < h; ++y)
    {
        const auto* line = data.getLinePointer (y);
        const auto pixelAt = [line] (int x)
        {
            uint32_t pixel;
            std::memcpy (&pixel, line + (size_t) x * 4, 4);
            return pixel;
        };
        here.clear();
        size_t next = 0;
        for (int x = 0; x < w;)
        {
            auto pixel = pixelAt (x);
            if (pixel == 0)
            {
                ++x;
                continue;
            }
            const auto start = x;
            const auto runOpaque = (pixel & alphaBits) == alphaBits;
            // The run ends at a transparent pixel, at a change in opacity, or at the row's end.
            while (++x < w && (pixel = pixelAt (x)) != 0 && ((pixel & alphaBits) == alphaBits) == runOpaque) {}

            // The runs above are in order of their start.
            while (next < above.size() && above[next].start < start)
                ++next;
            auto index = rects.size();
            if (next < above.size() && above[next].start == start && above[next].end == x && above[next].opaque == runOpaque)
            {
                index = above[next].rect;
                rects[index].first.setHeight (rects[index].first.getHeight() + 1);
            }
            else
            {
                rects.push_back ({ { start, y, x - start, 1 }, runOpaque });
            }
            here.push_back ({ start, x, runOpaque, index });
        }
        std::swap (above, here);
    }

    // Every pixel belongs to one run, so the rectangles never overlap and need no merging.
    for (const auto& [rect, isOpaque] : rects)
        (isOpaque ? opaque : translucent).addWithoutMerging (rect);
}

bool LoudnessVisualizationComponent::getGraphicsChange (juce::RectangleList<int>& area)
{
    // Only the dynamic layout may have changed since the last drawing: the static layer, the
    // clip and the colours are the same.
    if (! graphicsLatched || ! drawnKnown || drawnFixedKey.getDataSize() != graphicsFixedKeySize
        || std::memcmp (drawnFixedKey.getData(), graphicsKey.getData(), graphicsFixedKeySize) != 0)
        return false;
    // The old dynamic area and the new one: the old highlight and texts are painted over, and the
    // new ones drawn.
    graphicsChange = drawnLayout.area;
    graphicsChange.add (graphicsLayout.area);
    // Only a drawGraphics latched by the same getGraphicsVersion uses this area.
    graphicsChangeAsked = true;
    area.add (graphicsChange);
    return true;
}

void LoudnessVisualizationComponent::drawStaticImage (juce::Graphics& g, const juce::RectangleList<int>* change) const
{
    // With an empty clip there is nothing to draw.
    if (g.isClipEmpty())
        return;
    // Drawn at once, the image's every row is clipped. A clip within the changed area (never
    // overlapping rectangles) is drawn rectangle by rectangle instead, each over its own rows.
    if (change != nullptr)
    {
        // The clip is within the change when no part of it lies outside the changed rectangles.
        juce::RectangleList<int> outside (g.getClipBounds());
        outside.subtract (*change);
        const auto within = std::none_of (outside.begin(), outside.end(), [&g] (const auto& r) { return g.clipRegionIntersects (r); });
        if (within)
        {
            for (const auto& r : *change)
                if (g.clipRegionIntersects (r))
                    g.drawImage (staticImage, r.getX(), r.getY(), r.getWidth(), r.getHeight(), r.getX(), r.getY(), r.getWidth(), r.getHeight());
            return;
        }
    }
    // Otherwise the whole image is drawn at the origin.
    g.drawImageAt (staticImage, 0, 0);
}

uint32_t LoudnessVisualizationComponent::staticLayerHash (const PluginParams& params) const
{
    const auto& m = frameShared.metrics;
    LoudnessAxes::StateHash hash;
    // The hash covers every input of drawStaticLayer: buffer size, HUD, metrics, grid alpha, theme
    // colours, axis flags, scale type and the axis records.
    hash.add ((int32_t) bufferWidth);
    hash.add ((int32_t) bufferHeight);
    hash.add (frameShared.hud);
    hash.add (m.lineHeight6);
    hash.add (m.labelWidth);
    hash.add (m.labelWidth);
    hash.add (m.twoLines);
    // The grid alpha in use: it follows the dark mode.
    hash.add (params.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? 0.06f : 0.09f);
    for (int i = 0; i < PluginTheme::COLOUR_COUNT; ++i)
        hash.add ((uint32_t) theme->getColour (i).getARGB());
    hash.add (params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS));
    hash.add (params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS));
    hash.add (params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES));
    hash.add (params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES));
    hash.add ((int32_t) params.getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2));
    hash.add (frameShared.openGLUsable);
    // The record count goes in before the records, so a change in how many there are always
    // changes the hash.
    hash.add ((uint32_t) axisRecords.size());

    const auto perPanel = params.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const auto upperHz = LoudnessSpectrumBuckets::frequencySpan (params.getSampleRate()).high;
    for (const auto& record : axisRecords)
    {
        hash.add (record.plot);
        hash.add (record.strip);
        hash.add (record.panelType);
        hash.add (record.horizontal);
        hash.add (record.levelAxis);
        if (record.levelAxis)
        {
            // A bottom level strip repeats over the panels, each with its own range.
            for (const auto& [panel, rect] : panelRects)
            {
                // Bottom level strips repeat under each panel, with each panel's own range when
                // ranges are per panel. A right strip hashes only its own panel's range, then
                // stops.
                const auto type = record.horizontal ? (perPanel ? panel : MEASUREMENT_NORMAL) : record.panelType;
                const auto range = ranges.getPanelRange (type).paddedAndSnapped();
                hash.add (range.lower);
                hash.add (range.upper);
                // The grid step depends on labelsFit from the raster pass, so a change in which
                // labels fit also redraws the layer.
                hash.add (LoudnessAxes::chooseGridStep (range, labelsFit));
                if (! record.horizontal)
                    break;
            }
        }
        else
        {
            // Frequency strips hash a constant lower value and the sample rate's upper frequency,
            // the only frequency inputs of their ticks.
            hash.add (10.0f);
            hash.add (upperHz);
        }
    }
    // Panel positions move bottom-strip ticks, so they are hashed too.
    for (const auto& [panel, rect] : panelRects)
    {
        hash.add (panel);
        hash.add (rect);
    }
    return hash.get();
}

void LoudnessVisualizationComponent::drawStaticLayer (juce::Graphics& g, const PluginParams& params)
{
    const auto& m = frameShared.metrics;
    const auto normal = theme->getColour (PluginTheme::COLOUR_NORMAL);
    const auto target = theme->getColour (PluginTheme::COLOUR_TARGET);
    const auto output = theme->getColour (PluginTheme::COLOUR_OUTPUT);
    // The same alpha the hash uses: 0.06 in dark mode, otherwise 0.09.
    const auto gridAlpha = params.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? 0.06f : 0.09f;
    const auto scaleType = params.getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2);
    const auto perPanel = params.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const auto upperHz = LoudnessSpectrumBuckets::frequencySpan (params.getSampleRate()).high;
    g.setFont (m.font);
    labelBoxes.clear();
    for (const auto& record : axisRecords)
    {
        // A strip squeezed to nothing draws nothing.
        if (record.strip.isEmpty())
            continue;

        const auto levelFlags = std::make_pair (params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS), params.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES));
        const auto freqFlags = std::make_pair (params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS), params.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES));
        // Level strips follow the level-axis flags; frequency strips follow the alternate-axis
        // flags.
        const auto [labels, lines] = record.levelAxis ? levelFlags : freqFlags;

        // Only labels get a background fill; lines alone draw over the plot.
        if (labels)
        {
            g.setColour (normal);
            g.fillRect (record.strip);
        }

        // The spans the ticks run over: a bottom strip repeats them under each panel, a right
        // strip runs along its own panel.
        struct Segment
        {
            float start, length;
            juce::Rectangle<float> plot;
            int32_t panel;
        };
        // At most four segments; panels beyond the fourth get no ticks on the bottom strip.
        Segment segments[4];
        int segmentCount = 0;
        if (record.horizontal)
        {
            for (const auto& [panel, rectFb] : panelRects)
            {
                const auto rect = framebufferToEditor (rectFb);
                if (segmentCount < 4)
                    segments[segmentCount++] = { rect.getX(), rect.getWidth(), rect.withBottom (record.plot.getBottom()), panel };
            }
        }
        else
        {
            // A right strip has one segment, starting at its bottom on screen, with ticks going
            // up.
            segments[segmentCount++] = { record.strip.getBottom(), record.strip.getHeight(), record.plot, record.panelType };
        }

        for (int s = 0; s < segmentCount; ++s)
        {
            const auto& segment = segments[s];
            LoudnessDisplayRange range;
            if (record.levelAxis)
            {
                const auto type = record.horizontal ? (perPanel ? segment.panel : MEASUREMENT_NORMAL) : record.panelType;
                range = ranges.getPanelRange (type).paddedAndSnapped();
                // Ticks are refilled for each segment, since each may have its own range.
                LoudnessAxes::levelTicks (range, LoudnessAxes::chooseGridStep (range, labelsFit), ticks);
            }
            else
            {
                LoudnessAxes::frequencyTicks (scaleType, upperHz, ticks);
            }

            // A label that would run into the one before it on the strip is left out.
            juce::Rectangle<float> lastLabel;
            // A label that fits is recorded in labelBoxes, which the report publishes.
            const auto fitsBesideLast = [this, &lastLabel] (juce::Rectangle<float> box)
            {
                if (! lastLabel.isEmpty() && box.expanded (2.0f, 0.0f).intersects (lastLabel))
                    return false;
                lastLabel = box;
                labelBoxes.push_back (box);
                return true;
            };

            for (const auto& tick : ticks)
            {
                // Three lines per tick: the first at twice the grid alpha in the normal colour,
                // the middle in output, the third in target. A 0 dB level line uses output for
                // both outer lines. With an alpha of 0.06, the alphas are 0.12, 0.06 and 0.06.
                const auto zeroDb = record.levelAxis && tick.value == 0.0f;
                const auto first = (zeroDb ? output : normal).withMultipliedAlpha (2.0f * gridAlpha);
                const auto second = output.withMultipliedAlpha (gridAlpha);
                const auto third = (zeroDb ? output : target).withMultipliedAlpha (gridAlpha);

                if (record.horizontal)
                {
                    // Rounded, so the three 1 px lines fall on whole pixels.
                    const auto x = std::round (segment.start + tick.position * segment.length);
                    if (lines)
                    {
                        // The lines run from the panel's top down to the strip's top.
                        const auto top = segment.plot.getY(), bottom = record.strip.getY();
                        g.setColour (first);
                        g.fillRect (x - 1.0f, top, 1.0f, bottom - top);
                        g.setColour (second);
                        g.fillRect (x, top, 1.0f, bottom - top);
                        g.setColour (third);
                        g.fillRect (x + 1.0f, top, 1.0f, bottom - top);
                    }
                    if (labels && tick.labelled)
                    {
                        const auto text = LoudnessAxes::formatLabel (record.levelAxis, true, scaleType, tick.value);
                        const juce::Point<float> anchor (x, record.strip.getY() + m.lineHeight6);
                        // A short tick mark hangs from the strip's top edge at each labelled tick.
                        LoudnessAxes::drawTextBox (g, "'", { x, record.strip.getY() }, LoudnessAxes::ANCHOR_BELOW, false, false, false,
                                                   m.font, output, normal, record.strip);
                        // The label is drawn only when its box clears the previous label by 2 px
                        // on each side.
                        if (fitsBesideLast (LoudnessAxes::textBoxBounds (text, anchor, LoudnessAxes::ANCHOR_BELOW, false, true, false, m.font, record.strip)))
                            LoudnessAxes::drawTextBox (g, text, anchor, LoudnessAxes::ANCHOR_BELOW, false, true, false, m.font, output, normal,
                                                       record.strip);
                    }
                }
                else
                {
                    // Upward from the segment's screen bottom.
                    const auto y = std::round (segment.start - tick.position * segment.length);
                    if (lines)
                    {
                        // The lines run from the panel's left edge to the strip.
                        const auto left = segment.plot.getX(), right = record.strip.getX();
                        g.setColour (first);
                        g.fillRect (left, y - 1.0f, right - left, 1.0f);
                        g.setColour (second);
                        g.fillRect (left, y, right - left, 1.0f);
                        g.setColour (third);
                        g.fillRect (left, y + 1.0f, right - left, 1.0f);
                    }
                    if (labels && tick.labelled)
                    {
                        const auto text = LoudnessAxes::formatLabel (record.levelAxis, false, scaleType, tick.value);
                        const juce::Point<float> anchor (record.strip.getRight(), y);
                        // A label centred on a tick near an end of the strip would be cut off there:
                        // it moves along the strip until it is whole. Across the strip, its blank
                        // margin may reach into the plot.
                        const auto centred = LoudnessAxes::textBoxBounds (text, anchor, LoudnessAxes::ANCHOR_LEFT, false, false, false,
                                                                          m.font, record.strip);
                        // The area stretches left only as far as the centred box reaches, so the
                        // label may use the plot's margin.
                        const auto area = record.strip.withLeft (std::min (record.strip.getX(), centred.getX()));
                        const auto box = LoudnessAxes::textBoxBounds (text, anchor, LoudnessAxes::ANCHOR_LEFT, false, true, false, m.font, area);
                        // Vertically, labels clear each other by their own height.
                        if (fitsBesideLast (box.withSizeKeepingCentre (box.getWidth(), m.fontHeight)))
                            LoudnessAxes::drawTextBox (g, text, anchor, LoudnessAxes::ANCHOR_LEFT, false, true, false, m.font, output,
                                                       normal, area);
                    }
                }
            }
        }
    }
}

void LoudnessVisualizationComponent::layoutDynamicLayer (juce::Point<float> pointer, DynamicLayout& dynamic) const
{
    // Rebuilt from nothing on each layout.
    dynamic.highlightShown = dynamic.crosshairShown = false;
    dynamic.texts.clear();
    dynamic.area.clear();

    // No highlight, crosshair or readout while capturing or without a pointer.
    const auto pointerShown = ! editor->getModes().capture && std::isfinite (pointer.x) && std::isfinite (pointer.y);
    // Antialiased edges reach into the pixels beside a shape.
    const auto addArea = [&dynamic] (juce::Rectangle<float> r) { dynamic.area.add (r.expanded (1.0f).getSmallestIntegerContainer()); };

    if (pointerShown && ! highlightFb.isEmpty())
    {
        const auto highlight = framebufferToEditor (highlightFb);
        dynamic.highlightShown = true;
        dynamic.highlight = highlight;

        // Stored positions are framebuffer pixels; an infinite one follows the pointer.
        dynamic.crosshairShown = std::isfinite (crosshairFb.x) || std::isfinite (crosshairFb.y);
        // With crosshairFb at (inf, 250), bufferHeight 600 and scaleY 2, the crosshair's y is (600
        // − 250) / 2 = 175, and its x is the pointer's x, rounded.
        dynamic.crosshairX = std::round (std::isfinite (crosshairFb.x) ? crosshairFb.x / scaleX : pointer.x);
        dynamic.crosshairY = std::round (std::isfinite (crosshairFb.y) ? ((float) bufferHeight - crosshairFb.y) / scaleY : pointer.y);
        if (dynamic.crosshairShown)
        {
            // 3 px wide areas cover the 1 px line and its faint neighbours on both sides.
            addArea ({ dynamic.crosshairX - 1.0f, highlight.getY(), 3.0f, highlight.getHeight() });
            addArea ({ highlight.getX(), dynamic.crosshairY - 1.0f, highlight.getWidth(), 3.0f });
        }
        // The two outlines, two pixels wide along each edge.
        addArea (highlight.withHeight (2.0f));
        addArea (highlight.withTop (highlight.getBottom() - 2.0f));
        addArea (highlight.withWidth (2.0f));
        addArea (highlight.withLeft (highlight.getRight() - 2.0f));
    }

    auto textArea = getPlotArea (frameShared.hud);
    // An 8 px inset, or half the size when that is less, so the area never turns negative: a width
    // of 10 gives an inset of 5.
    textArea = textArea.reduced (std::min (8.0f, textArea.getWidth() / 2.0f), std::min (8.0f, textArea.getHeight() / 2.0f));
    dynamic.textArea = textArea;
    const auto& font = frameShared.metrics.font;
    const auto place = [&] (const juce::String& text, juce::Point<float> anchor, int mode, bool keepInside)
    {
        dynamic.texts.push_back ({ text, anchor, mode, keepInside });
        // Measured with the same flags drawGraphics draws with, so the area covers exactly what is
        // drawn.
        const auto box = LoudnessAxes::textBoxBounds (text, anchor, mode, true, keepInside, true, font, textArea);
        if (! box.isEmpty())
            dynamic.area.add (box.expanded (2.0f).getSmallestIntegerContainer());
        return box;
    };

    // The status texts leftwards from the right, the hover readout above the pointer.
    auto x = textArea.getRight();
    // Status texts are placed right to left, 12 px below the top, each 12 px left of the previous
    // one.
    for (const auto& text : statusTexts)
        x -= place (text.trimEnd(), { x, textArea.getY() + 12.0f }, LoudnessAxes::ANCHOR_STATUS, false).getWidth() + 12.0f;

    if (pointerShown)
        for (const auto& text : hoverTexts)
            place (text, pointer, LoudnessAxes::ANCHOR_ABOVE, true);
}

void LoudnessVisualizationComponent::drawDynamicLayer (juce::Graphics& g, const DynamicLayout& dynamic)
{
    if (! dynamic.highlightShown)
        return;

    const auto& highlight = dynamic.highlight;
    const auto colour = theme->getColour (PluginTheme::COLOUR_OUTPUT);
    // The strong colour at alpha 0x66 for the main lines, the faint one at 0x1A for their
    // neighbours.
    const auto strong = colour.withAlpha ((juce::uint8) 0x66), faint = colour.withAlpha ((juce::uint8) 0x1A);
    const auto x = dynamic.crosshairX, y = dynamic.crosshairY;

    // A 1 px strong cross with a faint pixel on each side, both across the whole highlighted
    // panel.
    if (dynamic.crosshairShown)
    {
        g.setColour (strong);
        g.fillRect (x, highlight.getY(), 1.0f, highlight.getHeight());
        g.fillRect (highlight.getX(), y, highlight.getWidth(), 1.0f);
        g.setColour (faint);
        g.fillRect (x - 1.0f, highlight.getY(), 1.0f, highlight.getHeight());
        g.fillRect (x + 1.0f, highlight.getY(), 1.0f, highlight.getHeight());
        g.fillRect (highlight.getX(), y - 1.0f, highlight.getWidth(), 1.0f);
        g.fillRect (highlight.getX(), y + 1.0f, highlight.getWidth(), 1.0f);
    }

    g.setColour (strong);
    // A strong outer outline and a faint inner one 1 px in, matching the 2 px edges of the dynamic
    // area.
    g.drawRect (highlight, 1.0f);
    g.setColour (faint);
    g.drawRect (highlight.reduced (1.0f), 1.0f);
}
