// PluginLookAndFeel: window backgrounds and title bars, tooltips, text editors, combo boxes and
// group components.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginFonts.h"
#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

#include <algorithm>
#include <cmath>

using namespace PluginLookAndFeelShared;

namespace
{
/** The display face of title bars, made on the first title bar drawn and kept for the run. */
const juce::Font& titleFont()
{
    // A function-local static: built on the first call and returned by reference afterwards.
    // Callers copy it before changing its height.
    static const juce::Font font = createTitleFont (13.0f);
    return font;
}

/** The tooltip text in the 13-point secondary font, wrapped at word boundaries. */
juce::TextLayout layoutTooltip (PluginTheme& theme, const juce::String& text, juce::Colour colour, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, theme.getSecondaryFont (13.0f), colour);

    juce::TextLayout layout;
    // A negative width is clamped to 0. The very large height lets the layout keep every wrapped
    // line, so its height measures the whole text.
    layout.createLayout (s, std::max (maxWidth, 0.0f), 10000000.0f);
    return layout;
}

/** Enabled, and focused or under the mouse. */
bool isEditorEngaged (juce::TextEditor& editor)
{
    // Focus counts when the editor or any child has it; the mouse counts only over the editor
    // itself.
    return editor.isEnabled() && (editor.hasKeyboardFocus (true) || editor.isMouseOver (false));
}
} // namespace

//==============================================================================
void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    // The light mode is a flat fill with 1.8% of the source colour mixed in, and no texture.
    if (isLight)
    {
        g.fillAll (backgroundColour.interpolatedWith (sourceColour, 0.018f));
        return;
    }

    g.fillAll (backgroundColour);
    // The panel texture is unrotated at 12% opacity and not scaled: it starts at the origin and is
    // clipped to the window.
    if (w > 0 && h > 0)
        theme->fillWithTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, false, 0.12f, PluginTheme::TEXTURE_PANEL,
                                PluginTheme::SHAPE_RECTANGLE, false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    // A zero-sized bar draws nothing at all.
    if (w <= 0 || h <= 0)
        return;

    if (isLight)
    {
        // The light background is pulled 24% toward white, then 1.8% toward the source colour. It
        // is closed by a 1 px line at the bottom in text colour at alpha 41.
        g.fillAll (backgroundColour.interpolatedWith (white, 0.24f).interpolatedWith (sourceColour, 0.018f));
        g.setColour (withAlphaByte (textColour, 41));
        g.fillRect (0, h - 1, w, 1);
    }
    else
    {
        // Restores the fill and opacity that fillWithTexture sets, so the icon and text below draw
        // with their own.
        juce::Graphics::ScopedSaveState saved (g);
        theme->fillWithTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, true, 0.12f, PluginTheme::TEXTURE_PANEL,
                                PluginTheme::SHAPE_ROUNDED_RECTANGLE, false);
    }

    if (static_cast<bool> (window.getProperties().getWithDefault ("hideDocumentWindowTitle", false)))
        return;

    // A copy of the cached font, so the height change stays local. The height is 65% of the bar: a
    // 24 px bar gives 15.6.
    auto font = titleFont();
    font.setHeight (0.65f * (float) h);
    g.setFont (font);

    const auto title = window.getName();
    auto textW = (int) std::ceil (font.getStringWidthFloat (title));

    const bool hasIcon = icon != nullptr && icon->getWidth() > 0 && icon->getHeight() > 0;
    const auto iconH = (int) font.getHeight();
    // The icon is scaled to the font height with its aspect kept, plus a 4 px gap: a 32x32 icon at
    // iconH 15 gives 19.
    const auto iconW = hasIcon ? icon->getWidth() * iconH / icon->getHeight() + 4 : 0;

    textW = std::min (titleSpaceW, textW + iconW);
    // Centred text is centred in the whole bar but not left of the title space, then pulled back
    // if it overruns the space's right end. Example: w 400, space 10..310, textW 300 gives x 50,
    // which overruns and moves to 10.
    auto textX = drawTitleTextOnLeft ? titleSpaceX : std::max (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (hasIcon)
    {
        // An inactive window's icon is drawn at 60% opacity.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // An explicit text colour on the window or this look-and-feel wins; otherwise the colour
    // scheme's default text colour is used.
    const auto specified = window.isColourSpecified (juce::DocumentWindow::textColourId)
                           || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (specified ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    // Clamped, since the icon can take more than the capped width.
    g.drawText (title, textX, 0, std::max (textW, 0), h, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // An empty parent area is replaced by a 400x400 square centred on the pointer.
    if (parentArea.getWidth() <= 0 || parentArea.getHeight() <= 0)
        parentArea = { screenPos.x - 200, screenPos.y - 200, 400, 400 };

    // Example: a 300 px parent gives a width of 288; a 100 px parent gives 120, the floor; any
    // parent over 432 px gives 420.
    const auto maxWidth = std::max (std::min ((float) parentArea.getWidth() - 12.0f, 420.0f), 120.0f);
    const auto layout = layoutTooltip (*theme, tipText, juce::Colours::black, maxWidth);

    // The 14 and 6 px of padding match drawTooltip's 6 px left and 2 px top text insets.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);
    // The tip goes to the side away from the pointer's half of the area. Example: centre x 500,
    // pointer x 700, width 200 gives x = 700 - 212 = 488.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (0, 0, std::max (width, 0), std::max (height, 0));
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds, 1);

    // The text is 12 px narrower than the tooltip and starts at (6, 2), matching getTooltipBounds'
    // padding.
    const auto textWidth = (float) std::max (width - 12, 0);
    layoutTooltip (*theme, text, findColour (juce::TooltipWindow::textColourId), textWidth)
        .draw (g, { 6.0f, 2.0f, textWidth, (float) std::max (height - 8, 0) });
}

//==============================================================================
void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    // The window lays its text out from this column and line on; the icon takes the column.
    constexpr int iconColumn = 80, textTop = 30, margin = 12;

    // The 2 px stroke is centred on the bounds' edge, so one pixel lies inside. The background
    // below fills from that pixel inward.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The clip stays reduced for the icon and text as well.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const auto type = alert.getAlertType();
    auto textLeft = bounds.getX();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        textLeft += iconColumn;
        // The icon side is the room left below the text top and above the buttons, clamped to
        // 0..56. Example: height 198 inside, button height 28 gives 128, so 56. The icon is
        // centred in its column.
        const auto below = bounds.getHeight() - textTop - getAlertWindowButtonHeight() - margin;
        const auto side = (float) juce::jlimit (0, iconColumn - 2 * margin, below);
        const juce::Rectangle<float> icon ((float) (bounds.getX() + margin) + ((float) (iconColumn - 2 * margin) - side) / 2.0f,
                                           (float) textTop, side, side);

        juce::Path shape;
        juce::String mark;
        juce::Colour colour;
        // Warnings get a rounded triangle with "!". Every other icon type gets a circle, with "i"
        // only for InfoIcon and "?" otherwise.
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            shape.addTriangle (icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(), icon.getX(), icon.getBottom());
            shape = shape.createPathWithRoundedCorners (0.08f * side);
            mark = "!";
            colour = juce::Colour (0xffe8a33a);
        }
        else
        {
            shape.addEllipse (icon);
            mark = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            colour = juce::Colour (0xff3fb6c6);
        }

        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (shape);
        // The mark is drawn in the background colour, so it reads as cut out of the shape.
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setFont (theme->getBoldFont (0.62f * side));
        // The warning mark is moved down by 30% of the side, into the triangle's wider lower part.
        const auto markArea = type == juce::MessageBoxIconType::WarningIcon ? icon.withTrimmedTop (0.3f * side) : icon;
        g.drawText (mark, markArea, juce::Justification::centred, false);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts after the icon column but keeps the full bounds' width. Its height leaves
    // the button height plus 20 px.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, textTop, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

//==============================================================================
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing false reads the editor's own colour, or its look-and-feel's, without inheriting from
    // parents.
    const auto own = editor.findColour (juce::TextEditor::backgroundColourId, false);
    // A "flat" editor gets a plain fill without shadow, gradient or texture.
    if (hasStyle (editor, "flat"))
    {
        g.fillAll (own);
        return;
    }

    // The background is darkened 1.2% in light mode or 28% in dark mode; a disabled editor drops
    // to 55% alpha.
    auto bg = own.interpolatedWith (black, isLight ? 0.012f : 0.28f);
    if (! editor.isEnabled())
        bg = bg.withMultipliedAlpha (0.55f);
    const bool engaged = isEditorEngaged (editor);
    const auto b = controlArea (width, height);

    if (isLight)
    {
        // Light mode mixes 78% of the widget colour in, and adds 2.5% of the emphasis colour while
        // engaged.
        auto c = bg.interpolatedWith (widgetColour, 0.78f);
        if (engaged)
            c = c.interpolatedWith (emphasisColour, 0.025f);
        g.setColour (c);
        g.fillRoundedRectangle (b, 6.0f);
        return;
    }

    // The shadow is drawn before the empty check.
    drawDropShadow (g, editor, b);
    if (b.isEmpty())
        return;

    const auto path = roundedPath (b, 6.0f);
    // The gradient runs diagonally, from 18% of the width at the top to 82% at the bottom.
    g.setGradientFill (gradient (fadeTowardsForeground (0.1f, bg), { b.getX() + 0.18f * b.getWidth(), b.getY() },
                                 fadeTowardsBackground (0.42f, bg), { b.getX() + 0.82f * b.getWidth(), b.getBottom() }, false,
                                 0.55, bg.interpolatedWith (accentColour, 0.04f).darker (0.1f)));
    g.fillPath (path);
    // The texture is at 4.8% opacity, or 5.52% while engaged.
    fillTextureClipped (g, *theme, path, b, 0.048f * (engaged ? 1.15f : 1.0f));
    // Gloss covers the top 55% of the area inset by 2 px.
    fillGloss (g, area (b.getX() + 2, b.getY() + 2, b.getWidth() - 4, 0.55f * std::max (b.getHeight() - 4, 0.0f)), 4.0f, 18);
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (hasStyle (editor, "flat"))
    {
        // A flat editor's 1 px rectangle is drawn only while it is enabled.
        if (editor.isEnabled())
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId, false));
            g.drawRect (0, 0, std::max (width, 0), std::max (height, 0), 1);
        }
        return;
    }

    const bool engaged = isEditorEngaged (editor);
    const auto b = controlArea (width, height);
    // Inset by half a pixel, so 1 px strokes land on whole pixels.
    const auto edge = inset (b, 0.5f);

    if (isLight)
    {
        // The outline is emphasis colour at alpha 102 when engaged, else text colour at 46.
        // Disabled multiplies the alpha by 0.42, and engaged strokes are 1.5 px wide.
        auto o = engaged ? withAlphaByte (emphasisColour, 102) : withAlphaByte (textColour, 46);
        if (! editor.isEnabled())
            o = o.withMultipliedAlpha (0.42f);
        g.setColour (o);
        g.drawRoundedRectangle (edge, 6.0f, engaged ? 1.5f : 1.0f);
        return;
    }

    drawBevelEdges (g, b, 6.0f, 5.0f, 87, 51, 15);

    if (engaged)
    {
        const auto a = accentColour.interpolatedWith (textColour, 0.35f);
        g.setColour (withAlphaByte (a, 36));
        g.drawRoundedRectangle (edge, 6.0f, 2.5f);
        g.setColour (withAlphaByte (a, 76));
        g.drawRoundedRectangle (edge, 6.0f, 1.5f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& comboBox)
{
    const bool enabled = comboBox.isEnabled();
    // The box is hot when enabled and hovered or focused (children included), or pressed.
    const bool hot = enabled && (comboBox.isMouseOver (true) || comboBox.hasKeyboardFocus (true) || isButtonDown);
    // The body is drawn over the component's own bounds.
    drawComboBoxBody (g, comboBox.findColour (juce::ComboBox::backgroundColourId, false), enabled, hot, isButtonDown,
                      hasStyle (comboBox, "highlight"),
                      { 0.0f, 0.0f, (float) comboBox.getWidth(), (float) comboBox.getHeight() });
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& comboBox, juce::Label& label)
{
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    g.setColour (findColour (juce::ComboBox::textColourId));
    // The label's bounds minus its border, raised by 1 px. The font comes from the label's own
    // look-and-feel.
    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getBounds()).translated (0, -1);
    g.drawText (comboBox.getTextWhenNothingSelected(), textArea, label.getJustificationType(), true);
}

//==============================================================================
void PluginLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* fileList,
                                                    juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                    juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, fileList, preview, currentPathBox, filenameBox, goUpButton);
    // Without both boxes, the base layout stays as it is.
    if (filenameBox == nullptr || currentPathBox == nullptr)
        return;

    // JUCE leaves the label attached left of the file name box a fixed 40 pixels, which the
    // theme's face does not fit "file:" into: the label read "f...". The label sizes itself to its
    // text in the font it gets at the box's height, and stops at the box's left edge.
    for (auto* child : browser.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        if (label == nullptr || label->getAttachedComponent() != filenameBox || ! label->isAttachedOnLeft())
            continue;

        label->setSize (label->getWidth(), filenameBox->getHeight());
        // Example: a text width of 22.3 rounds 22.8 to 23, plus the border's left and right.
        const auto textWidth = juce::roundToInt (getLabelFont (*label).getStringWidthFloat (label->getText()) + 0.5f)
                               + getLabelBorderSize (*label).getLeftAndRight();
        // The box's left edge only moves right, and never past its right edge: path box x 10, text
        // 35 and box x 40 give 45.
        const auto left = std::max (filenameBox->getX(), currentPathBox->getX() + textWidth);
        filenameBox->setBounds (filenameBox->getBounds().withLeft (std::min (left, filenameBox->getRight())));
    }
}

void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                   const juce::Justification& justification, juce::GroupComponent& group)
{
    // Disabled groups draw at half alpha throughout.
    const auto f = group.isEnabled() ? 1.0f : 0.5f;
    g.setColour (textColour.withAlpha ((isLight ? 0.1f : 0.08f) * f));

    if (text.isEmpty())
    {
        // Without text: a 1 px horizontal line through the middle when shorter than 40, else a
        // vertical one when narrower than 40. Larger boxes draw nothing.
        if (h < 40)
            g.fillRect (juce::Rectangle<float> (2.0f, std::floor ((float) h / 2), (float) std::max (w - 4, 0), 1.0f));
        else if (w < 40)
            g.fillRect (juce::Rectangle<float> (std::floor ((float) w / 2), 2.0f, 1.0f, (float) std::max (h - 4, 0)));
        return;
    }

    // The "groupDivider" style adds a vertical line at the left edge.
    if (hasStyle (group, "groupDivider"))
        g.fillRect (juce::Rectangle<float> (0.0f, 2.0f, 1.0f, (float) std::max (h - 2, 0)));

    auto font = theme->getFont (12.0f);
    font.setExtraKerningFactor (0.12f);
    g.setFont (font);

    const auto title = text.toUpperCase();
    // The title width is the measured width plus 2, capped so that 7 px margins remain on each
    // side. Centred and right justification move x accordingly.
    const auto tw = std::min (font.getStringWidthFloat (title) + 2.0f, (float) std::max (w - 14, 0));
    auto x = 7.0f;
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = ((float) w - tw) / 2;
    else if (justification.testFlags (juce::Justification::right))
        x = (float) w - 7.0f - tw;

    g.setColour (group.findColour (juce::GroupComponent::textColourId, false).withMultipliedAlpha (0.62f * f));
    // The title box starts 1 px above the top and is 15 px tall.
    g.drawText (title, juce::Rectangle<float> (x, -1.0f, tw, 15.0f), juce::Justification::centredLeft, true);
}
