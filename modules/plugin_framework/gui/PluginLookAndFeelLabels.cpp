// PluginLookAndFeel: labels, combo-box text boxes and popup options, table header columns.

#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelShared.h"
#include "gui/PluginTheme.h"

using namespace PluginLookAndFeelShared;

namespace
{
/** A label that is the text box of a rotary slider or of one with its text box above or below,
    while that slider is drawn: it gets no panel of its own. */
bool isAttachedToSlider (juce::Label& label)
{
    // The label counts as a slider's text box only when its direct parent is a Slider. Any other
    // parent, or no parent, yields false, and the label is drawn as its own panel.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    if (slider == nullptr)
        return false;

    const auto style = slider->getSliderStyle();
    // All four rotary styles qualify whatever the text-box position. A linear style qualifies only
    // with its text box above or below.
    const bool rotary = style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
                        || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
    const auto position = slider->getTextBoxPosition();
    if (! rotary && position != juce::Slider::TextBoxAbove && position != juce::Slider::TextBoxBelow)
        return false;

    // The slider's own look and feel decides. A layout with empty sliderBounds means the box
    // stands alone and gets a panel. The "textboxOnly" layout from
    // PluginLookAndFeel::getSliderLayout is one such layout.
    const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
    return layout.sliderBounds.getWidth() > 0 && layout.sliderBounds.getHeight() > 0;
}
} // namespace

//==============================================================================
void PluginLookAndFeel::drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> textArea)
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();

    if (hasStyle (label, "wordWrap"))
    {
        const auto fontHeight = g.getCurrentFont().getHeight();
        // The line count is how many font heights fit in the area. For example, a 40-pixel area
        // with a 13-pixel font gives 3 lines. A zero font height falls back to 1, and the result
        // is never below 1.
        const auto lines = fontHeight > 0 ? (int) ((float) textArea.getHeight() / fontHeight) : 1;
        g.drawFittedText (text, textArea, justification, std::max (1, lines), label.getMinimumHorizontalScale());
        return;
    }

    // Text with a line break takes this path even without the "multiline" style. Empty text
    // becomes one empty line, so the division below never sees zero lines.
    if (hasStyle (label, "multiline") || text.containsChar ('\n'))
    {
        juce::StringArray lines;
        lines.addLines (text);
        if (lines.isEmpty())
            lines.add ({});

        // Each line gets an equal slice of the height, at least one pixel. For example, 3 lines in
        // 40 pixels gives 13 each, with tops at y, y + 13 and y + 26. Lines whose top falls at or
        // past the bottom are skipped.
        const auto lineHeight = std::max (1, textArea.getHeight() / std::max (1, lines.size()));
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto top = textArea.getY() + i * lineHeight;
            if (top >= textArea.getBottom())
                break;
            g.drawText (lines[i], textArea.getX(), top, textArea.getWidth(), lineHeight, justification, true);
        }
        return;
    }

    // The last argument lets text that is too wide end with an ellipsis.
    g.drawText (text, textArea, justification, true);
}

void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The label's own text colour is replaced by "highlight", then by "accent". When both styles
    // are set, accent wins.
    auto tc = label.findColour (juce::Label::textColourId);
    if (hasStyle (label, "highlight"))
        tc = sourceColour.interpolatedWith (textColour, 0.5f);
    if (hasStyle (label, "accent"))
        tc = isLight ? sourceColour.darker (0.08f) : sourceColour;
    // "muted" scales the text alpha to 84 percent, on top of any disabled dimming.
    const auto m = hasStyle (label, "muted") ? 0.84f : 1.0f;
    const bool enabled = label.isEnabled();
    const auto outline = label.findColour (juce::Label::outlineColourId);

    // Unthemed labels get a flat background, the text and a square outline. While editing, the
    // text is left to the editor, and only an enabled label sets the outline colour.
    if (! hasStyle (label, "themed"))
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
        if (! label.isBeingEdited())
        {
            const auto e = enabled ? 1.0f : 0.5f;
            g.setColour (tc.withMultipliedAlpha (e * m));
            g.setFont (getLabelFont (label));
            drawLabelText (g, label, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()));
            g.setColour (outline.withMultipliedAlpha (e));
        }
        else if (enabled)
        {
            g.setColour (outline);
        }
        g.drawRect (label.getLocalBounds());
        return;
    }

    // The panel ends one pixel short of the right and bottom edges. The edge lies half a pixel
    // inside it, so one-pixel strokes land on whole pixels.
    const auto panel = controlArea (label.getWidth(), label.getHeight());
    const auto edge = inset (panel, 0.5f);
    const bool attached = isAttachedToSlider (label);
    // Passing true counts the label's children, so the label stays hot while its editor has focus
    // or the mouse.
    const bool hot = enabled && (label.hasKeyboardFocus (true) || label.isMouseOver (true));
    const auto e = enabled ? 1.0f : (isLight ? 0.45f : 0.5f);

    // The text is raised one pixel. The outline is drawn only for a label that stands alone and
    // whose outline colour is not fully transparent.
    const auto drawText = [&]
    {
        g.setColour (tc.withMultipliedAlpha (e * m));
        g.setFont (getLabelFont (label));
        drawLabelText (g, label, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).translated (0, -1));
        if (! attached && outline.getAlpha() != 0)
        {
            g.setColour (outline.withMultipliedAlpha (e));
            g.drawRoundedRectangle (edge, 6.0f, 1.0f);
        }
    };

    // While editing, only a frame is drawn: a rounded emphasis ring in the light theme and a
    // square outline in the dark theme. A disabled label gets no frame.
    if (label.isBeingEdited())
    {
        // The editor draws the text itself.
        if (enabled && isLight)
        {
            g.setColour (emphasisColour.withAlpha (0.44f));
            g.drawRoundedRectangle (edge, 6.0f, 1.5f);
        }
        else if (enabled)
        {
            g.setColour (outline);
            g.drawRect (label.getLocalBounds());
        }
        return;
    }

    // A slider's text box gets no panel, only a faint wash while hot.
    if (attached)
    {
        if (hot)
        {
            g.setColour (textColour.withAlpha (0.07f));
            g.fillRoundedRectangle (panel, 6.0f);
        }
        drawText();
        return;
    }

    const bool highlight = hasStyle (label, "highlight");
    // "noshadow" skips the panel entirely. createComboBoxTextBox sets it on every combo-box text
    // box.
    if (hasStyle (label, "noshadow"))
    {
        drawText();
        return;
    }

    if (isLight)
    {
        auto fill = highlight ? buttonOnColour : widgetColour;
        // The light panel is nudged 3.5 percent towards the emphasis colour while hot. Its edge is
        // chosen in order: hot, then highlight, then plain.
        if (hot)
            fill = fill.interpolatedWith (emphasisColour, 0.035f);
        g.setColour (fill.withMultipliedAlpha (e));
        g.fillRoundedRectangle (panel, 6.0f);

        const auto edgeColour = hot ? emphasisColour.withAlpha (0.34f)
                                    : (highlight ? emphasisColour.withAlpha (0.25f) : textColour.withAlpha (0.16f));
        g.setColour (edgeColour.withMultipliedAlpha (e));
        g.drawRoundedRectangle (edge, 6.0f, hot ? 1.5f : 1.0f);
        drawText();
        return;
    }

    // The dark panel is a vertical gradient from top-left to bottom-left with a middle stop at
    // 0.45. Texture and bevel edges are laid over it.
    auto base = backgroundColour;
    if (! enabled)
        base = base.withMultipliedAlpha (0.55f);

    const auto panelPath = roundedPath (panel, 6.0f);
    if (! panel.isEmpty())
    {
        g.setGradientFill (gradient (fadeTowardsBackground (0.65f, base), panel.getTopLeft(),
                                     fadeTowardsForeground (0.06f, base), panel.getBottomLeft(), false,
                                     0.45, fadeTowardsBackground (0.4f, base)));
        g.fillPath (panelPath);
        fillTextureClipped (g, *theme, panelPath, panel, (hot ? 0.16f : 0.2f) * 0.48f);
    }
    drawBevelEdges (g, panel, 6.0f, 5.0f, 76, 66, 15); // alphas 0.3, 0.26, 0.06

    // A ring is added for hot or highlighted enabled labels. Highlight uses the thicker stroke,
    // and hot uses the stronger alpha.
    if (enabled && (hot || highlight))
    {
        const auto ring = highlight ? sourceColour.interpolatedWith (textColour, 0.5f) : textColour;
        g.setColour (ring.withAlpha (hot ? 0.18f : 0.14f));
        g.drawRoundedRectangle (edge, 6.0f, highlight ? 1.5f : 1.0f);
    }
    drawText();
}

//==============================================================================
juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& comboBox)
{
    // The caller takes ownership of the returned label.
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (theme->getFont (13.0f));
    theme->applyLookAndFeel (label, theme->getLookAndFeel (styleIndex), styleIndex, changeCounter);
    auto& properties = label->getProperties();
    // These flags send the label down drawLabel's text-only path. "highlight" is copied once here,
    // so a later change on the combo box shows only after the text box is created again.
    properties.set ("themed", true);
    properties.set ("noshadow", true);
    if (hasStyle (comboBox, "highlight"))
        properties.set ("highlight", true);
    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& comboBox, juce::Label& label)
{
    label.setJustificationType (comboBox.getJustificationType());
    label.setFont (getComboBoxFont (comboBox));
    // The label is inset 2 pixels on the left and 1 at the top, leaving 20 pixels free at the
    // right, with a minimum size of 1 by 1. For example, a 120 by 24 combo box gives a label at
    // (2, 1) sized 100 by 22.
    label.setBounds (2, 1, std::max (1, comboBox.getWidth() - 20), std::max (1, comboBox.getHeight() - 2));
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& comboBox, juce::Label& label)
{
    // The menu is at least as wide as the combo box, has one column and 26-pixel items, and opens
    // with the current selection marked.
    auto options = juce::PopupMenu::Options().withTargetComponent (&comboBox)
                                             .withInitiallySelectedItem (comboBox.getSelectedId())
                                             .withMinimumWidth (comboBox.getWidth())
                                             .withMaximumNumColumns (1)
                                             .withStandardItemHeight (26)
                                             .withItemThatMustBeVisible (0);

    // The font and the themed flag are applied again to the text box each time the popup is
    // prepared.
    label.setFont (theme->getFont (13.0f));
    label.getProperties().set ("themed", true);

    // Inside a parent of some height the menu stays in the editor's window.
    if (auto* parent = comboBox.getParentComponent(); parent != nullptr && parent->getHeight() >= 104)
        options = options.withParentComponent (parent);
    // With a parent set, drawPopupMenuBackgroundWithOptions draws the menu opaque and without its
    // margin.
    return options;
}

//==============================================================================
void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                               const juce::String& columnName, int /*columnId*/, int width, int height,
                                               bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);
    // A pressed column gets the full highlight; a hovered one gets it at 62.5 percent alpha.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    const auto textColourOfHeader = header.findColour (juce::TableHeaderComponent::textColourId);
    // The text keeps 4 pixels clear on each side. Widths and heights below zero clamp to 0.
    juce::Rectangle<int> textArea (4, 0, std::max (0, width - 8), std::max (0, height));

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // The arrow takes half the header height from the right of the text area, capped at the
        // text width, then shrinks by 2. For example, height 20 and width 100 give a 92-pixel text
        // area. The arrow takes 10 of it, leaving a 6 by 16 box.
        const auto arrowBox = textArea.removeFromRight (std::min (textArea.getWidth(), std::max (0, height) / 2)).reduced (2).toFloat();
        if (! arrowBox.isEmpty())
        {
            juce::Path triangle;
            // A negative y puts the apex above the base, so forwards points up and backwards
            // points down. The triangle is scaled to the box keeping its proportions.
            triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
            g.setColour (textColourOfHeader);
            g.fillPath (triangle, triangle.getTransformToScaleToFit (arrowBox, true));
        }
    }

    g.setColour (textColourOfHeader);
    // The font size comes from the header height through getFittedTextSize.
    g.setFont (theme->getBoldFont (getFittedTextSize (height)));
    g.drawText (columnName, textArea, juce::Justification::centredLeft, true);
}
