// The standalone program's window, as the program makes it, hearing a generated signal through
// its own audio path (device, holder, processor): the spectrum shows the signal's tones in the
// Source colour where their frequencies are, and nothing near that height between them.

#include "KorvoBareXServer.h"
#include "KorvoSignalDevice.h"
#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "standalone/PluginStandaloneFilterWindow.h"
#include "visualization/LoudnessSpectrumBuckets.h"
#include "editor/LoudnessVisualizationComponent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace juce::gl;

TEST (TessalyStandaloneSpectrum, TheWindowShowsTheTonesItHearsInTheSourceColour)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    juce::PropertySet settings;
    PluginStandaloneFilterWindow window ("Korvo Tessaly", juce::Colours::black, &settings, nullptr, nullptr);
    window.setVisible (true);

    auto* holder = window.getPluginHolder();
    ASSERT_NE (holder, nullptr);
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (holder->processor.get());
    ASSERT_NE (processor, nullptr);
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);

    // Two tones at -12 dBFS, at 200 Hz and 5 kHz.
    holder->deviceManager.addAudioDeviceType (std::make_unique<KorvoSignalDeviceType> (KorvoSignalDevice::sines ({ { 200.0, 0.25 }, { 5000.0, 0.25 } })));
    holder->deviceManager.setCurrentAudioDeviceType (KorvoSignalDeviceType::TYPE_NAME, true);
    holder->getMuteInputValue().setValue (false);
    ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);

    auto& frame = *editor->getFrame();
    ASSERT_TRUE (korvoWaitFor ([&] { return frame.isContextAlive() && frame.getStatistics().frames > 2; }));
    // Two seconds of the signal fill the history.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    korvoWaitFor ([&] { return juce::Time::getMillisecondCounterHiRes() - start > 2500.0 * korvoTestTimeScale(); }, 10000);

    const auto w = frame.getBufferWidth(), h = frame.getBufferHeight();
    std::vector<uint8_t> pixels ((size_t) w * (size_t) h * 4);
    ASSERT_TRUE (korvoRunOnGLThread (frame.getContext(), [&]
    {
        frame.renderFrameNow();
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }));

    auto* visualization = editor->getGui()->getStandard()->getVisualization();
    ASSERT_NE (visualization, nullptr);
    const auto report = visualization->getFrameReport();
    ASSERT_EQ (report.panels.size(), 1u);
    const auto panel = report.panels[0].second;   // framebuffer pixels, y upward, as read back

    const auto source = processor->getLoudness().getTheme().getColour (PluginTheme::COLOUR_SOURCE);
    const auto pixelAt = [&] (int x, int y)
    {
        const auto* p = pixels.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
        return juce::Colour (p[0], p[1], p[2]);
    };
    const auto isSpectrum = [&] (juce::Colour c)
    {
        auto hueDistance = std::abs (c.getHue() - source.getHue());
        hueDistance = std::min (hueDistance, 1.0f - hueDistance);
        return hueDistance < 0.06f && c.getSaturation() > 0.35f && c.getBrightness() > 0.25f;
    };

    // The height (0 bottom, 1 top of the panel) of the highest spectrum-coloured pixel near a
    // frequency, on the log scale of the panel.
    const auto span = LoudnessSpectrumBuckets::frequencySpan (44100.0f);
    const auto heightAt = [&] (float frequency)
    {
        const auto x = (int) std::round (panel.getX() + frequencyToNormalized (span, FREQUENCY_SCALE_LOG10, frequency) * panel.getWidth());
        for (int y = (int) panel.getBottom() - 1; y >= (int) panel.getY(); --y)
            for (int dx = -3; dx <= 3; ++dx)
                if (isSpectrum (pixelAt (juce::jlimit (0, w - 1, x + dx), y)))
                    return (float) (y - panel.getY()) / panel.getHeight();
        return 0.0f;
    };

    // -12 dB in the manual range -90 .. 20 dB, padded to -101 .. 31: 89 / 132 of the height.
    const auto expected = (20.0f * std::log10 (0.25f) + 101.0f) / 132.0f;
    EXPECT_NEAR (heightAt (200.0f), expected, 0.03f);
    EXPECT_NEAR (heightAt (5000.0f), expected, 0.03f);
    EXPECT_LT (heightAt (1000.0f), 0.35f);
    EXPECT_LT (heightAt (15000.0f), 0.35f);

    holder->deviceManager.closeAudioDevice();
}
