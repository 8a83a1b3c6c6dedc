/*
 * Implements the manager's registries. Each getter looks up a map by a name or by a joined pair of
 * strings. On the first miss it creates and configures the component, adds it as a visible child,
 * and from then on returns the same pointer while the map keeps ownership. The destructor empties
 * the maps in a fixed order. layoutHeaderButtonsRight places a row of components against its
 * parent's right edge.
 */
#include "editor/GuiComponentManager.h"

namespace
{
/** Text and name joined so that no two pairs share a key: ("ab", "c") and ("a", "bc") differ. */
std::string keyOf (const juce::String& first, const juce::String& second)
{
    // The embedded zero byte stays inside the std::string, so, for example, "ab\0c" and "a\0bc"
    // remain distinct keys.
    return first.toStdString() + '\0' + second.toStdString();
}

/** The font underlined. Font::withStyle would drop an embedded typeface for a system face. */
juce::Font underlined (juce::Font font)
{
    // The font is taken by value, so only the copy returned gets the underline.
    font.setUnderline (true);
    return font;
}
} // namespace

GuiComponentManager::GuiComponentManager() = default;

GuiComponentManager::~GuiComponentManager()
{
    // List boxes go first and labels last, each component deleted as its map is cleared.
    listBoxes.clear();
    hyperlinks.clear();
    buttons.clear();
    groupDividers.clear();
    groups.clear();
    labels.clear();
}

juce::Font GuiComponentManager::getDefaultFont()
{
    return juce::Font (13.0f);
}

void GuiComponentManager::styleComponent (juce::Component&, int) {}

juce::GroupComponent* GuiComponentManager::getGroup (const juce::String& name)
{
    // operator[] inserts an empty slot on the first lookup. A null slot means the component is not
    // made yet, so a construction that throws leaves it null and the next call tries again.
    auto& slot = groups[name.toStdString()];
    if (slot == nullptr)
    {
        // The name serves as both the component's name and its title.
        slot = std::make_unique<juce::GroupComponent> (name, name);
        addAndMakeVisible (*slot);
        // Styling runs after the group is a visible child, and the centred title is set after
        // styling, so it holds whatever the style does.
        styleComponent (*slot, STYLE_GROUP);
        slot->setTextLabelPosition (juce::Justification::centred);
    }
    return slot.get();
}

juce::Label* GuiComponentManager::getLabel (const juce::String& text, const juce::String& name)
{
    auto& slot = labels[keyOf (text, name)];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::Label> (name, text);
        slot->getProperties().set ("themed", true);
        slot->setFont (getDefaultFont());
        slot->setJustificationType (juce::Justification::left);
        // Neither a single nor a double click starts editing.
        slot->setEditable (false, false, false);
        addAndMakeVisible (*slot);
    }
    return slot.get();
}

juce::TextButton* GuiComponentManager::createTextButton (const juce::String& text, const juce::String& name)
{
    // Text and toggle buttons share one registry and one getRegistrySize count (3). Text buttons
    // are keyed by the joined text and name.
    auto& slot = buttons[keyOf (text, name)];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::TextButton> (name);
        slot->getProperties().set ("themed", true);
        // A text starting with '<' is marked symbolic and still set as the button text.
        if (text.startsWithChar ('<'))
            slot->getProperties().set ("symbolic", true);
        slot->setButtonText (text);
        addAndMakeVisible (*slot);
    }
    return slot.get();
}

juce::TextButton* GuiComponentManager::createToggleButton (const juce::String& name, const juce::String& icon)
{
    // Keyed by the name alone, so a later call with another icon returns the first button with its
    // first icon.
    auto& slot = buttons[name.toStdString()];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::TextButton> (name);
        slot->getProperties().set ("themed", true);
        slot->getProperties().set ("symbolic", true);
        slot->setClickingTogglesState (true);
        slot->setButtonText (icon);
        addAndMakeVisible (*slot);
    }
    return slot.get();
}

juce::HyperlinkButton* GuiComponentManager::createHyperlink (const juce::String& text, const juce::URL& url)
{
    // Keyed by the text and the URL including its parameters, so URLs that differ only in their
    // query give different hyperlinks.
    auto& slot = hyperlinks[keyOf (text, url.toString (true))];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::HyperlinkButton> (text, url);
        addAndMakeVisible (*slot);
        styleComponent (*slot, STYLE_HYPERLINK);
        // Set after styling, so the underlined default font wins, and the button keeps its size.
        slot->setFont (underlined (getDefaultFont()), false, juce::Justification::centred);
    }
    return slot.get();
}

juce::ListBox* GuiComponentManager::getListBox (const juce::String& first, const juce::String& second)
{
    auto& slot = listBoxes[keyOf (first, second)];
    if (slot == nullptr)
    {
        // Named after the first part only. The second part serves only in the key.
        slot = std::make_unique<juce::ListBox> (first);
        addAndMakeVisible (*slot);
        styleComponent (*slot, STYLE_LIST_BOX);
    }
    return slot.get();
}

void GuiComponentManager::detachListBoxModels()
{
    // The boxes stay registered and visible, only without a model.
    for (auto& [key, box] : listBoxes)
        box->setModel (nullptr);
}

int GuiComponentManager::getRegistrySize (int registry) const
{
    switch (registry)
    {
        case 0: return (int) labels.size();
        case 1: return (int) groups.size();
        case 2: return (int) groupDividers.size();
        case 3: return (int) buttons.size();
        case 4: return (int) hyperlinks.size();
        case 5: return (int) listBoxes.size();
        default: return 0;
    }
}

void GuiComponentManager::layoutHeaderButtonsRight (const HeaderRow& row)
{
    // With no parent, nothing is moved.
    if (row.parent == nullptr)
        return;

    int total = 0;
    // For example, a parent 300 wide with items 40, empty and 60 gives a total of 44 + 4 + 64 =
    // 112, so x starts at 188. The first item goes at 188, the empty entry moves x from 232 to
    // 236, and the last item ends at 296, 4 pixels from the edge.
    for (auto* item : row.items)
        total += item != nullptr ? item->getWidth() + 4 : 4;

    auto x = row.parent->getWidth() - total;
    for (auto* item : row.items)
    {
        if (item == nullptr)
        {
            x += 4;
            continue;
        }
        item->setTopLeftPosition (x, 5);
        // Raised above its siblings without taking keyboard focus.
        item->toFront (false);
        x += item->getWidth() + 4;
    }
}
