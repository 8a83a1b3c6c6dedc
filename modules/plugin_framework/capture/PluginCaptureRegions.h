#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

/** The pan and zoom of a derived capture format: follows the areas of the GUI controls that
    were reported lately (each kept for holdTime seconds of frame time), with a margin around
    them and a zoom of at most maxZoom, and moves towards them with a damped spring.

    Used on the thread that composes capture frames; update comes from the GUI's reports on the
    message thread, which is the same thread in a capture run. */
class PluginCaptureRegions
{
public:
    bool enabled = false;
    double holdTime = 2.0;
    float margin = 20.0f;
    float basePadding = 0.0f;
    float minWidth = 256.0f;
    float maxZoom = 2.0f;
    float springFrequency = 1.0f;
    float dampingRatio = 0.9f;

    struct Entry
    {
        std::string name;
        juce::Rectangle<float> area;
        double life = 0.0;
    };

    /** Records a control's area (editor coordinates) under its name; ignored unless enabled,
        with x and y at least 0 and a positive size. */
    void update (const std::string& name, float x, float y, float w, float h);

    /** Where the tracker wants to be: the base rectangle grown by basePadding with no entries;
        otherwise the union of the entries grown by margin, at least base / maxZoom wide (and at
        least minWidth) and base / maxZoom high, around the union's centre. */
    juce::Rectangle<float> bounds (float x, float y, float w, float h) const;

    /** Ages the entries by dt seconds (dropping the expired ones), widens or heightens the target
        around its centre to the aspect (width / height), and moves the current rectangle one
        spring step towards it; returns the current rectangle. */
    juce::Rectangle<float> advance (double dt, float x, float y, float w, float h, float aspect);

    juce::Rectangle<float> getCurrent() const noexcept { return current; }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    juce::Rectangle<float> current;
    std::array<float, 4> velocity {};
    std::vector<Entry> entries;
};
