/*
 * Tracks which part of the editor a derived capture frame shows. update records named control
 * areas, each with a lifetime. advance ages and drops entries, asks bounds for a target around the
 * remaining areas, stretches it to the output aspect, and moves the current rectangle one
 * damped-spring step towards it. current and velocity persist between calls, so advance is meant
 * to be called once per frame with that frame's dt.
 */
#include "capture/PluginCaptureRegions.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Rectangle<float> grown (juce::Rectangle<float> r, float by)
{
    // Sizes never go below 0; a 10-wide rectangle shrunk by 8 gives 10 - 16 = -6, hence width 0.
    return { r.getX() - by, r.getY() - by, std::max (0.0f, r.getWidth() + 2.0f * by), std::max (0.0f, r.getHeight() + 2.0f * by) };
}
} // namespace

void PluginCaptureRegions::update (const std::string& name, float x, float y, float w, float h)
{
    // The negated comparisons also refuse NaN coordinates.
    if (! enabled || ! (x >= 0.0f) || ! (y >= 0.0f) || ! (w > 0.0f) || ! (h > 0.0f))
        return;

    // A known name is updated in place with its life restored, so each name keeps a single entry.
    for (auto& entry : entries)
        if (entry.name == name)
        {
            entry.area = { x, y, w, h };
            entry.life = holdTime;
            return;
        }

    entries.push_back ({ name, { x, y, w, h }, holdTime });
}

juce::Rectangle<float> PluginCaptureRegions::bounds (float x, float y, float w, float h) const
{
    const juce::Rectangle<float> base { x, y, w, h };
    if (entries.empty())
        return grown (base, basePadding);

    // Entries without an area count only when no entry has one.
    bool anyArea = false;
    for (const auto& entry : entries)
        anyArea = anyArea || (entry.area.getWidth() > 0.0f && entry.area.getHeight() > 0.0f);

    bool first = true;
    juce::Rectangle<float> united;
    for (const auto& entry : entries)
    {
        if (anyArea && ! (entry.area.getWidth() > 0.0f && entry.area.getHeight() > 0.0f))
            continue;
        united = first ? entry.area : united.getUnion (entry.area);
        first = false;
    }

    // The margin is added on every side of the union.
    const auto around = grown (united, margin);
    // A maxZoom below 1 counts as 1, so the minimum size never exceeds the base.
    const auto zoom = std::max (maxZoom, 1.0f);
    // For example, with a 1000-wide base and maxZoom 2, a 100-wide control with margin 20 gives
    // 140, raised to max(500, 256, 140) = 500.
    const auto width = std::max ({ w / zoom, minWidth, around.getWidth() });
    const auto height = std::max ({ h / zoom, 1.0f, around.getHeight() });
    // The result is centred on the union and may reach beyond the base rectangle.
    return juce::Rectangle<float> (width, height).withCentre (united.getCentre());
}

juce::Rectangle<float> PluginCaptureRegions::advance (double dt, float x, float y, float w, float h, float aspect)
{
    // The first call, or any call with an empty current, starts from the padded base, so the view
    // begins on the whole editor.
    if (current.getWidth() <= 0.0f || current.getHeight() <= 0.0f)
        current = grown ({ x, y, w, h }, basePadding);

    for (auto& entry : entries)
        entry.life -= dt;
    // With holdTime 2 and dt of 1/60, an area that is not reported again lasts 120 frames.
    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.life <= 0.0; }), entries.end());

    auto target = bounds (x, y, w, h);
    // Only one side grows, never shrinks: a 500 x 500 target at aspect 16/9 becomes about 889 x
    // 500.
    if (target.getWidth() > 0.0f && target.getHeight() > 0.0f && aspect > 0.0f)
    {
        const auto centre = target.getCentre();
        if (aspect < target.getWidth() / target.getHeight())
            target.setHeight (target.getWidth() / aspect);
        else
            target.setWidth (target.getHeight() * aspect);
        target.setCentre (centre);
    }

    // One semi-implicit Euler step: velocity first, from the spring force -ω²(x - goal) and
    // damping -2ζωv, then position from the new velocity.
    const auto omega = juce::MathConstants<float>::twoPi * springFrequency;
    const auto step = (float) dt;
    const std::array<float, 4> now { current.getX(), current.getY(), current.getWidth(), current.getHeight() };
    const std::array<float, 4> goal { target.getX(), target.getY(), target.getWidth(), target.getHeight() };
    std::array<float, 4> next {}, nextVelocity {};

    for (size_t i = 0; i < 4; ++i)
    {
        nextVelocity[i] = velocity[i] + (-omega * omega * (now[i] - goal[i]) - 2.0f * dampingRatio * omega * velocity[i]) * step;
        next[i] = now[i] + nextVelocity[i] * step;
    }

    // A non-finite result, for example from a huge dt, leaves both current and velocity untouched.
    for (const auto value : next)
        if (! std::isfinite (value))
            return current;

    velocity = nextVelocity;
    // Width and height stay at least 1, and their velocity is zeroed so the spring does not keep
    // pushing below that.
    if (next[2] < 1.0f)
    {
        next[2] = 1.0f;
        velocity[2] = 0.0f;
    }
    if (next[3] < 1.0f)
    {
        next[3] = 1.0f;
        velocity[3] = 0.0f;
    }

    current = { next[0], next[1], next[2], next[3] };
    return current;
}
