#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

/** A component that owns the GUI's named child components: asked for a label, group, button,
    hyperlink or list box of a given key, it returns the same object every time, created and set
    up on the first request and kept for the manager's life. Subclasses choose the default font
    and the look of each kind of component.

    Message thread only. */
class GuiComponentManager : public juce::Component
{
public:
    /** The kinds styleComponent is asked to style. */
    enum StyleKind : int
    {
        STYLE_GROUP = 0,
        STYLE_GROUP_DIVIDER = 1,
        STYLE_HYPERLINK = 2,
        STYLE_LIST_BOX = 3
    };

    GuiComponentManager();
    /** Empties the registries in reverse order of creation (list boxes first, labels last). */
    ~GuiComponentManager() override;

    /** The font of new labels and hyperlinks; the base gives a font of height 13. */
    virtual juce::Font getDefaultFont();
    /** Gives a new component its look by kind; the base does nothing. */
    virtual void styleComponent (juce::Component& component, int kind);

    //==============================================================================
    // Registries: the key of each is given; a component is created only on the first request.

    /** Key name. A titled group, centred title, style 0. */
    juce::GroupComponent* getGroup (const juce::String& name);
    // Keys of two parts keep the parts apart: ("ab", "c") and ("a", "bc") are two keys.

    /** Key text + name. A themed, left-justified label in the default font, not editable. */
    juce::Label* getLabel (const juce::String& text, const juce::String& name);
    /** Key text + name. A themed button; symbolic as well when the text is an icon name ("<...>"). */
    juce::TextButton* createTextButton (const juce::String& text, const juce::String& name);
    /** Key name. A themed, symbolic button that toggles when clicked, with the icon as its text. */
    juce::TextButton* createToggleButton (const juce::String& name, const juce::String& icon);
    /** Key text + URL. A hyperlink in the default font, underlined, centred, style 2. */
    juce::HyperlinkButton* createHyperlink (const juce::String& text, const juce::URL& url);
    /** Key (first, second). A list box, style 3. */
    juce::ListBox* getListBox (const juce::String& first, const juce::String& second);
    /** Every registry list box loses its model (before the owner of the models goes). */
    void detachListBoxModels();

    /** The number of components a registry holds: 0 labels, 1 groups, 2 group dividers,
        3 buttons, 4 hyperlinks, 5 list boxes. */
    int getRegistrySize (int registry) const;

    //==============================================================================
    /** A line of components laid out against the right edge of their parent; an empty entry
        stands for a 4-pixel gap. */
    struct HeaderRow
    {
        juce::Component* parent = nullptr;
        std::vector<juce::Component*> items;
    };

    /** Lays the row in one line that ends at the parent's right edge: from x = parent width -
        sum (item width + 4) (4 for an empty entry), each item at (x, 5) with its own size,
        brought to the front; x then advances by its width + 4. */
    static void layoutHeaderButtonsRight (const HeaderRow& row);

private:
    template <typename Type>
    using Registry = std::map<std::string, std::unique_ptr<Type>>;

    Registry<juce::Label> labels;
    Registry<juce::GroupComponent> groups;
    Registry<juce::Component> groupDividers;
    Registry<juce::TextButton> buttons;
    Registry<juce::HyperlinkButton> hyperlinks;
    Registry<juce::ListBox> listBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiComponentManager)
};
