#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginTheme;

/** The program's look-and-feel. A PluginTheme owns one per style index (0..3) and creates it on
    first request; the style index names the theme colour that becomes the accent of the palette.

    The palette of fifteen colours, the light/dark decision, the V4 colour scheme and the colour
    ids are derived from the theme's effective colours by updatePalette. The light theme (background
    brightness at least 0.5) draws flat fills and outlines; the dark theme draws gradients, bevels,
    shadows and textures.

    Everything here runs on the message thread: the theme calls updatePalette there, and the
    drawers read the palette there. */
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Made only by PluginTheme::getLookAndFeel, which runs updatePalette before handing it out. */
    PluginLookAndFeel (PluginTheme& theme, int styleIndex);

    /** Recomputes isLight, the palette, the V4 colour scheme and the colour ids from the theme's
        effective colours, then increments changeCounter. Message thread. */
    void updatePalette();

    /** Moves R, G and B towards the background side by amount (>= 0); alpha unchanged. */
    juce::Colour fadeTowardsBackground (float amount, juce::Colour colour) const;
    /** Moves R, G and B away from the background side by amount (>= 0); alpha unchanged. */
    juce::Colour fadeTowardsForeground (float amount, juce::Colour colour) const;

    /** The text area of a button drawn like a combo box: (7, 1, max (0, w - 30), max (0, h - 4)). */
    static juce::Rectangle<int> getComboBoxLikeTextArea (int width, int height);

    /** The text size for a control of height h: 13 when h <= 0, else h - 2 clamped to 3..13. */
    static float getFittedTextSize (int height);

    //==============================================================================
    // Fonts
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& comboBox) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label& label) override;

    /** Popup menu windows get no drop-shadow flag. */
    int getMenuWindowFlags() override { return 0; }

    //==============================================================================
    // Drawing helpers shared by the control drawers
    /** Each of x, y, width and height rounded to the nearest integer. */
    static juce::Rectangle<float> roundRect (juce::Rectangle<float> r);

    /** A blurred shadow of width radius around the rounded rectangle area moved by (dx, dy):
        seven layers of growing size and falling alpha. */
    static void drawSoftShadow (float baseCorner, juce::Graphics& g, juce::Colour colour, float radius,
                                juce::Rectangle<float> area, float dx, float dy);

    /** The shadow under raised surfaces (sliders, buttons, text editors). */
    void drawDropShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const;

    /** A soft glowing edge inside the path. */
    static void drawGlossHighlight (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float size,
                                    float dx, float dy);

    /** An up arrow above and a down arrow below the centre of the area. */
    static void drawArrowPair (juce::Graphics& g, juce::Colour a, juce::Colour b, float amount, juce::Rectangle<float> area);

    /** The arrows of a combo box, drawn twice for an embossed look. */
    void drawComboBoxArrows (float x, float y, juce::Graphics& g, float width, float height) const;

    /** The body of combo boxes and of buttons with the style property "comboBoxLike". */
    void drawComboBoxBody (juce::Graphics& g, juce::Colour colour, bool enabled, bool hot, bool down, bool highlight,
                           juce::Rectangle<float> area) const;

    /** Lays out a tab's text, blanks trimmed, centred, in the 13-point text font (underlined while
        the tab has the keyboard focus), at most length wide. */
    void drawTabButtonText (const juce::TabBarButton& button, juce::Colour colour, juce::TextLayout& layout,
                            float length) const;

    //==============================================================================
    PluginTheme* const theme;
    const int styleIndex;
    bool isLight = false;

    // The palette, in this order.
    juce::Colour accentColour;        // P0
    juce::Colour sourceColour;        // P1
    juce::Colour backgroundColour;    // P2
    juce::Colour textColour;          // P3
    juce::Colour panelColour;         // P4
    juce::Colour headerColour;        // P5
    juce::Colour widgetColour;        // P6
    juce::Colour trackColour;         // P7
    juce::Colour buttonOnColour;      // P8
    juce::Colour outlineColour;       // P9
    juce::Colour dividerColour;       // P10
    juce::Colour sourceTintColour;    // P11
    juce::Colour strongOutlineColour; // P12
    juce::Colour emphasisColour;      // P13
    juce::Colour headerTextColour;    // P14

    /** Incremented by every updatePalette; PluginTheme::applyLookAndFeel compares it with the
        component's "lookAndFeelChangeCounter". */
    int changeCounter = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
