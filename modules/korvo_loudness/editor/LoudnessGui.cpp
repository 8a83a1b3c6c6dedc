/*
 * Builds the editor's header over the standard GUI and handles it. The constructor creates the
 * three slot buttons and the copy button through the standard GUI. Once a theme exists,
 * interfacesChanged rebuilds the row labels and the header row, and layoutHeader places the row
 * and keeps the page's tab bar clear of it. The button callbacks store and recall states on the
 * processor, and updateVisibility hides the header while the standard GUI is expanded.
 */
#include "editor/LoudnessGui.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginFonts.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "processor/LoudnessAudioProcessor.h"

namespace
{
// Entry i names slot i and is used in the button texts and tooltips.
const char* const slotTexts[3] = { "A", "B", "C" };
const juce::String copyAToB = juce::CharPointer_UTF8 ("A \xe2\x80\xba B");
const juce::String copyBToA = juce::CharPointer_UTF8 ("A \xe2\x80\xb9 B");
constexpr int headerHeight = 18;
constexpr int darkModeSwitchWidth = 100;
} // namespace

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& owningProcessor, LoudnessAudioProcessorEditor& owner)
    : LoudnessInterfaceObserver ("LoudnessGui"), audioProcessor (owningProcessor), editor (owner), m_standard (owningProcessor)
{
    // The component lies over the standard GUI without taking clicks itself; only its children
    // receive them.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (m_standard);
    m_standard.setBounds (0, 0, getWidth(), getHeight());

    // The slot buttons are one radio group: turning one on turns the others off first.
    const auto active = owningProcessor.getActiveState();
    // The button for the processor's active slot starts toggled on. This is set without
    // notification, so building the GUI does not switch slots.
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* button = m_standard.createTextButton (slotTexts[slot], "");
        button->setClickingTogglesState (true);
        button->setRadioGroupId (SLOT_RADIO_GROUP, juce::dontSendNotification);
        button->setToggleState (slot == active, juce::dontSendNotification);
        button->setTooltip (juce::String ("State slot ") + slotTexts[slot]);
        button->setSize (26, headerHeight);
        button->addListener (this);
        m_slotButtons[(size_t) slot] = button;
    }

    // This text holds only until updateCopyButton picks the one for the active slot.
    m_copyButton = m_standard.createTextButton (copyAToB, "");
    m_copyButton->setSize (48, headerHeight);
    m_copyButton->addListener (this);
    updateCopyButton();
}

LoudnessGui::~LoudnessGui()
{
    for (auto* button : m_slotButtons)
        if (button != nullptr)
            button->removeListener (this);
    if (m_copyButton != nullptr)
        m_copyButton->removeListener (this);

    // The row first, then the labels it points at; the standard GUI goes with the members.
    m_headerItems.reset();
    m_sourceLabel.reset();
    m_targetLabel.reset();
    m_outputLabel.reset();
}

juce::Label* LoudnessGui::getRowLabel (int index) const noexcept
{
    switch (index)
    {
        case 0: return m_sourceLabel.get();
        case 1: return m_targetLabel.get();
        case 2: return m_outputLabel.get();
        default: return nullptr;
    }
}

//==============================================================================
void LoudnessGui::interfacesChanged()
{
    if (theme == nullptr)
        return;

    // The row goes before the labels it holds, so that it never points at a freed label.
    m_headerItems.reset();

    const auto font = theme->getFont (13.0f);
    // Each row label is centred, not editable, coloured from the theme and sized 50 by
    // headerHeight.
    const auto makeLabel = [&] (std::unique_ptr<juce::Label>& label, const char* text, const char* labelName, int colour)
    {
        label = std::make_unique<juce::Label> (labelName, text);
        label->setFont (font);
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, theme->getColour (colour));
        label->setSize (50, headerHeight);
    };
    makeLabel (m_sourceLabel, "Source", "Source label", PluginTheme::COLOUR_SOURCE);
    makeLabel (m_targetLabel, "Target", "Target label", PluginTheme::COLOUR_TARGET);
    makeLabel (m_outputLabel, "Output", "Output label", PluginTheme::COLOUR_OUTPUT);

    m_headerItems = std::make_unique<GuiComponentManager::HeaderRow>();
    m_headerItems->parent = this;

    m_darkModeSwitch = &m_standard.getDarkModeSwitch();
    updateCopyButton();
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (m_darkModeSwitch))
        client->setTooltip ("switch between light/dark mode");
    m_darkModeSwitch->setSize (darkModeSwitchWidth, headerHeight);

    // Slot button A comes first, which layoutHeader relies on for the tab bar inset. The null
    // entries stay in the row for the layout and are skipped when adding children.
    m_headerItems->items = { m_slotButtons[0], m_slotButtons[1], m_slotButtons[2], m_copyButton, nullptr,
                             m_darkModeSwitch, nullptr, m_sourceLabel.get(), m_targetLabel.get(), m_outputLabel.get() };
    for (auto* item : m_headerItems->items)
        if (item != nullptr)
            addAndMakeVisible (item);

    layoutHeader();
    updateVisibility();

    auto& lf = theme->getLookAndFeel (1);
    theme->applyLookAndFeel (this, lf, 1, lf.changeCounter);
}

void LoudnessGui::managerAttached (LoudnessInterfaceManager* manager)
{
    // Every attach is counted. The standard GUI observes the same manager, and resized lays
    // everything out again.
    ++attachCount;
    if (manager != nullptr)
        manager->attachObserver (&m_standard);
    resized();
}

void LoudnessGui::managerDetached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr)
        manager->detachObserver (&m_standard);
}

//==============================================================================
void LoudnessGui::handleCommandMessage (int commandId)
{
    if (theme != nullptr)
    {
        // The labels take the theme's current colours; labels not yet built are skipped.
        const std::pair<juce::Label*, int> labels[] = { { m_sourceLabel.get(), PluginTheme::COLOUR_SOURCE },
                                                        { m_targetLabel.get(), PluginTheme::COLOUR_TARGET },
                                                        { m_outputLabel.get(), PluginTheme::COLOUR_OUTPUT } };
        for (const auto& [label, colour] : labels)
            if (label != nullptr)
                label->setColour (juce::Label::textColourId, theme->getColour (colour));
    }

    updateVisibility();
    // Command 1 counts as a full refresh and any other id as a plain one, before the standard GUI
    // handles the command.
    if (commandId == 1)
        ++fullRefreshes;
    else
        ++refreshes;
    m_standard.handleCommandMessage (commandId);
    repaint();
}

void LoudnessGui::stateSlotsChanged (int32_t activeSlot)
{
    // Set without notification, so following the processor does not start a slot switch back into
    // it.
    for (int slot = 0; slot < 3; ++slot)
        if (auto* button = m_slotButtons[(size_t) slot])
            button->setToggleState (slot == activeSlot, juce::dontSendNotification);
    updateCopyButton();
    m_standard.resetSecondaryTabs();
}

void LoudnessGui::updateCopyButton()
{
    if (m_copyButton == nullptr)
        return;

    // Only slots A and B have a partner to copy to. With any other slot active the button is
    // disabled and keeps its last text.
    switch (audioProcessor.getActiveState())
    {
        case 0:
            m_copyButton->setButtonText (copyAToB);
            m_copyButton->setEnabled (true);
            break;
        case 1:
            m_copyButton->setButtonText (copyBToA);
            m_copyButton->setEnabled (true);
            break;
        default:
            m_copyButton->setEnabled (false);
            break;
    }
}

void LoudnessGui::updateVisibility()
{
    // The standard GUI stays visible either way; only the header hides while it is expanded.
    const auto shown = ! m_standard.isExpanded();
    m_standard.setVisible (true);

    for (auto* label : { m_sourceLabel.get(), m_targetLabel.get(), m_outputLabel.get() })
        if (label != nullptr)
            label->setVisible (shown);

    if (m_headerItems == nullptr)
        return;

    // Layout and raising run only when some header item actually changed visibility, so a call
    // that changes nothing leaves the layout alone.
    bool changed = false;
    for (auto* item : m_headerItems->items)
        if (item != nullptr && item->isVisible() != shown)
        {
            item->setVisible (shown);
            changed = true;
        }

    if (changed)
    {
        layoutHeader();
        // Shown items are raised above the standard GUI, which shares their area.
        if (shown)
            for (auto* item : m_headerItems->items)
                if (item != nullptr)
                    item->toFront (false);
    }
}

void LoudnessGui::layoutHeader()
{
    if (m_headerItems == nullptr)
        return;
    // The switch is a parameter toggle, fitted to its text whenever its look changes; the header
    // gives it a fixed width of its own.
    if (m_darkModeSwitch != nullptr)
        m_darkModeSwitch->setSize (darkModeSwitchWidth, headerHeight);
    // For the inset below: a width of 1000 with button A at x 700 keeps 1000 - 700 + 4 = 304
    // pixels clear.
    GuiComponentManager::layoutHeaderButtonsRight (*m_headerItems);

    // The page's tab bar keeps clear of the header.
    if (auto* first = m_headerItems->items.front())
        m_standard.setPageHeadRightInset (getWidth() - first->getX() + 4);
}

void LoudnessGui::resized()
{
    // The header first: the page's tab bar keeps clear of it.
    updateVisibility();
    layoutHeader();
    m_standard.setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
void LoudnessGui::buttonClicked (juce::Button* button)
{
    // The copy button hands the active slot's live state to the other one of A and B.
    if (button != m_copyButton)
        return;
    // With A active the state is stored into B, and with B active into A (1 - active); with any
    // other slot active nothing is copied.
    const auto active = audioProcessor.getActiveState();
    if (active == 0 || active == 1)
        audioProcessor.storeState (1 - active);
}

void LoudnessGui::buttonStateChanged (juce::Button* button)
{
    // Only the slot buttons lead to a switch; the copy button's state changes are ignored here.
    if (std::find (m_slotButtons.begin(), m_slotButtons.end(), button) != m_slotButtons.end())
        switchSlots();
}

void LoudnessGui::switchSlots()
{
    // The first toggled button decides. When it is already the active slot nothing happens, so
    // repeated state callbacks change nothing.
    const auto current = audioProcessor.getActiveState();
    for (int slot = 0; slot < 3; ++slot)
    {
        if (! m_slotButtons[(size_t) slot]->getToggleState())
            continue;
        if (slot == current)
            return;

        // The live state is stored into the slot being left before the chosen one is recalled, so
        // its edits are kept; only then does the new slot become active.
        audioProcessor.storeState (current);
        audioProcessor.recallState (slot);
        audioProcessor.setActiveState (slot);
        updateCopyButton();
        return;
    }
}
