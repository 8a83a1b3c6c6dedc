// Makes the four default texture images of the theme (plugins/tessaly/data/textures):
//   background.jpg 1024 x 1024  fine grain
//   panel.jpg      1024 x 576   soft gradient
//   meter.jpg      1024 x 1024  smooth pattern
//   slider.jpg     1024 x 1024  brushed streaks
// The output depends only on this file: a fixed-seed generator of our own and fixed JPEG settings.
// Usage: tessaly_texture_generator <output folder>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** xorshift64*: small, fast and the same everywhere. */
class Noise
{
public:
    explicit Noise (uint64_t seed) : state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

    /** Uniform in [0, 1). */
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }

    /** Roughly normal, mean 0, deviation 1 (sum of four uniforms). */
    double nextBell()
    {
        return (next() + next() + next() + next() - 2.0) * std::sqrt (3.0);
    }

private:
    uint64_t state;
};

using Field = std::vector<double>;

/** Box blur along rows (horizontal) with wrap-around, radius r. */
void blurRows (Field& f, int w, int h, int r)
{
    std::vector<double> row ((size_t) w);
    for (int y = 0; y < h; ++y)
    {
        double* line = f.data() + (size_t) y * (size_t) w;
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += line[(k + w) % w];
        for (int x = 0; x < w; ++x)
        {
            row[(size_t) x] = sum / (2 * r + 1);
            sum += line[(x + r + 1) % w] - line[(x - r + w) % w];
        }
        std::copy (row.begin(), row.end(), line);
    }
}

/** Box blur along columns with wrap-around, radius r. */
void blurColumns (Field& f, int w, int h, int r)
{
    std::vector<double> column ((size_t) h);
    for (int x = 0; x < w; ++x)
    {
        auto at = [&] (int y) -> double& { return f[(size_t) ((y + h) % h) * (size_t) w + (size_t) x]; };
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += at (k);
        for (int y = 0; y < h; ++y)
        {
            column[(size_t) y] = sum / (2 * r + 1);
            sum += at (y + r + 1) - at (y - r);
        }
        for (int y = 0; y < h; ++y)
            at (y) = column[(size_t) y];
    }
}

Field noiseField (int w, int h, uint64_t seed)
{
    Noise noise (seed);
    Field f ((size_t) w * (size_t) h);
    for (auto& v : f)
        v = noise.nextBell();
    return f;
}

uint8_t toByte (double v)
{
    return (uint8_t) std::clamp ((int) std::lround (v), 0, 255);
}

/** Grey level g with a faint cool tint, so the textures stay neutral under any theme colour. */
juce::Colour grey (double g)
{
    return juce::Colour (toByte (g - 1.5), toByte (g), toByte (g + 2.0));
}

juce::Image render (int w, int h, const std::function<double (int, int)>& level)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.setPixelColour (x, y, grey (level (x, y)));
    return image;
}

juce::Image makeBackground()
{
    constexpr int w = 1024, h = 1024;
    // Fine grain: noise softened over a pixel, with a little coarser grain mixed in.
    auto fine = noiseField (w, h, 1001);
    blurRows (fine, w, h, 1);
    blurColumns (fine, w, h, 1);
    auto coarse = noiseField (w, h, 1002);
    blurRows (coarse, w, h, 6);
    blurColumns (coarse, w, h, 6);
    return render (w, h, [&] (int x, int y)
    {
        const auto i = (size_t) y * w + (size_t) x;
        return 118.0 + 9.0 * fine[i] + 30.0 * coarse[i];
    });
}

juce::Image makePanel()
{
    constexpr int w = 1024, h = 576;
    // Soft gradient: light towards the top left, darker towards the bottom right, barely any grain.
    auto grain = noiseField (w, h, 2001);
    blurRows (grain, w, h, 2);
    blurColumns (grain, w, h, 2);
    return render (w, h, [&] (int x, int y)
    {
        const double u = x / (double) (w - 1), v = y / (double) (h - 1);
        const double dx = u - 0.3, dy = v - 0.2;
        const double glow = std::exp (-(dx * dx + dy * dy) * 2.5);
        return 92.0 + 60.0 * glow - 24.0 * v + 3.0 * grain[(size_t) y * w + (size_t) x];
    });
}

juce::Image makeMeter()
{
    constexpr int w = 1024, h = 1024;
    // Smooth pattern: a few interfering waves, no noise.
    return render (w, h, [] (int x, int y)
    {
        const double u = x / (double) w, v = y / (double) h;
        const double a = std::sin (2.0 * pi * (3.0 * u + 2.0 * v));
        const double b = std::sin (2.0 * pi * (-2.0 * u + 4.0 * v) + 1.3);
        const double c = std::cos (2.0 * pi * 5.0 * std::hypot (u - 0.5, v - 0.5));
        return 128.0 + 22.0 * a + 16.0 * b + 12.0 * c;
    });
}

juce::Image makeSlider()
{
    constexpr int w = 1024, h = 1024;
    // Brushed streaks: noise stretched a long way along the rows, over a fine cross grain.
    auto streaks = noiseField (w, h, 4001);
    blurRows (streaks, w, h, 48);
    blurRows (streaks, w, h, 48);
    auto fine = noiseField (w, h, 4002);
    blurRows (fine, w, h, 3);
    return render (w, h, [&] (int x, int y)
    {
        const auto i = (size_t) y * w + (size_t) x;
        const double sheen = 10.0 * std::sin (2.0 * pi * (y / (double) h) * 1.5);
        return 132.0 + sheen + 260.0 * streaks[i] + 10.0 * fine[i];
    });
}

bool writeJpeg (const juce::Image& image, const juce::File& file, float quality)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    return jpeg.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tessaly_texture_generator <output folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const struct { const char* name; juce::Image (*make)(); float quality; } textures[] = {
        { "background.jpg", makeBackground, 0.5f },
        { "panel.jpg", makePanel, 0.6f },
        { "meter.jpg", makeMeter, 0.6f },
        { "slider.jpg", makeSlider, 0.6f },
    };

    for (const auto& t : textures)
    {
        const auto file = folder.getChildFile (t.name);
        if (! writeJpeg (t.make(), file, t.quality))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << " " << file.getSize() << " bytes\n";
    }
    return 0;
}
