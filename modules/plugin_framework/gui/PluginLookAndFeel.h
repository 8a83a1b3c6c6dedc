#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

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
        effective colours and increments changeCounter; nothing while those colours stay as they
        were. Message thread. */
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

    //==============================================================================
    // Sliders
    /** Starts from the V2 layout: "textboxOnly" gives the text box the whole slider; linear styles
        get a 22-pixel-high text box 90 wide (40 with "condensed") and a slider that leaves room for
        the thumb; sliders too small to draw get empty slider bounds. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    /** The V4 text box, centred, in the 13-point text font, themed with this look-and-feel. */
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
    /** The flat linear slider of the light theme; called by drawLinearSlider. */
    void drawLinearSliderLight (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                juce::Slider& slider);
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    //==============================================================================
    // Labels and combo-box text
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    /** Draws the label's text in the area with the current font and colour: fitted and wrapped
        with "wordWrap", line by line with "multiline" or a line feed, else one line with ellipsis. */
    void drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> area);

    /** A themed label without a panel ("noshadow"), centred-left in the 13-point text font. */
    juce::Label* createComboBoxTextBox (juce::ComboBox& comboBox) override;
    void positionComboBoxText (juce::ComboBox& comboBox, juce::Label& label) override;
    /** One column, 26-pixel items, shown inside the box's parent when that is at least 104 pixels high. */
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& comboBox, juce::Label& label) override;

    //==============================================================================
    // Tab bars and table headers
    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    /** The first min (w, 24) pixels of the text area; the text area keeps the rest. */
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& button,
                                                           juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComponent) override;
    /** Only a one-pixel line on the content side of the bar. */
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    //==============================================================================
    // Toggle buttons and tick boxes
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    /** The width drawToggleButton needs: the tick box, then the text in the 13-point text font. */
    void changeToggleButtonWidthToFitText (juce::ToggleButton& button) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    // Buttons
    /** Dark theme: buttons without "themed" get the V4 background; the others the leveler,
        segmented or standard style. "comboBoxLike" buttons get the combo-box body in both themes. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /** The flat button background of the light theme; called by drawButtonBackground. */
    void drawButtonBackgroundLight (juce::Graphics& g, juce::Button& button, bool shouldDrawButtonAsHighlighted,
                                    bool shouldDrawButtonAsDown);
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    /** A leveler mode button's active state: its toggle state when toggleable, else whether its
        trimmed text is a word other than "off", "byp", "bypass", "out", "disabled" or "none"
        (in any case); "levelerLimiterActive" or "levelerCompensationActionActive" override it. */
    static bool isLevelerButtonActive (const juce::Button& button);

    //==============================================================================
    // Windows, text editors, combo boxes, groups and tooltips
    /** Paints the whole window area, not only its border. */
    void drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow& window) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    /** Beside the mouse, away from the parent area's centre, at most 420 pixels wide, kept inside
        the parent area (a 400-pixel square round the mouse when the area is empty). */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    /** The alert's frame and text, with its icon inside the window in the column left of the
        text (the default lets a large icon run off the top left corner). */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& comboBox) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& comboBox, juce::Label& label) override;
    /** JUCE's layout, with the file name box moved right far enough for its label ("file:") to
        show its whole text in the theme's face, flush with the list above. */
    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* fileList,
                                     juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox, juce::TextEditor* filenameBox,
                                     juce::Button* goUpButton) override;
    /** Never a frame: a separator line for an empty text, else the upper-case title. */
    void drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                    const juce::Justification& justification, juce::GroupComponent& group) override;

    //==============================================================================
    // Popup menus
    /** Popup menu windows get no drop-shadow flag. */
    int getMenuWindowFlags() override { return 0; }
    /** A desktop menu window becomes non-opaque, so the margin round its body shows through. */
    void preparePopupMenuWindow (juce::Component& window) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    /** The menu body: inset by 2 pixels on the desktop, filling everything inside a parent component. */
    void drawMenuBackground (juce::Graphics& g, int width, int height, bool hasParentComponent) const;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    /** Where a popup menu item's parts go: the icon or tick column, the text, the shortcut text and
        the sub-menu arrow (empty when absent). */
    struct PopupMenuItemLayout
    {
        juce::Rectangle<int> iconArea, textArea, shortcutArea, arrowArea;
        juce::Font font;
    };
    PopupMenuItemLayout getPopupMenuItemLayout (juce::Rectangle<int> area, bool hasSubMenu,
                                                const juce::String& shortcutKeyText);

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

    /** Incremented by every updatePalette that changed the palette (and by the first);
        PluginTheme::applyLookAndFeel compares it with the component's "lookAndFeelChangeCounter". */
    int changeCounter = 0;

private:
    /** The theme's colours (ARGB) the palette was last computed from: accent, source,
        background, output. */
    std::array<juce::uint32, 4> paletteInputs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
