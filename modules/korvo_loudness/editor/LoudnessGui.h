#pragma once

#include "editor/GuiComponentManager.h"
#include "editor/LoudnessGuiStandard.h"
#include "interfaces/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
class LoudnessGuiComponents;
class LoudnessGuiRanges;

/** The editor's top component: holds the standard GUI and lays a header row over it with the
    state-slot buttons A, B, C and the slot copy button, the dark-mode switch and the labels of
    the three rows (Source, Target, Output) in their theme colours. A slot button turned on
    stores the live state into the active slot and recalls the chosen one.

    Message thread only. */
class LoudnessGui : public LoudnessInterfaceObserver,
                    public juce::Component,
                    public juce::Button::Listener
{
public:
    /** The radio group of the slot buttons. */
    static constexpr int SLOT_RADIO_GROUP = 0x51a7;

    LoudnessGui (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editor);
    ~LoudnessGui() override;

    /** The standard GUI and its parameter widgets and range sliders. */
    LoudnessGuiStandard* getStandard() noexcept { return &m_standard; }
    LoudnessGuiComponents* getComponents() noexcept { return &m_standard.components; }
    LoudnessGuiRanges* getRanges() noexcept { return &m_standard.ranges; }

    /** The row labels take their colours again; command 0 refreshes from the parameters,
        command 1 lays the GUI out again. */
    void handleCommandMessage (int commandId) override;
    /** The processor's state slots changed and activeSlot (0..2) is the active one: the slot
        buttons follow without notification, then the copy button and the layout. */
    void stateSlotsChanged (int32_t activeSlot);
    /** Slot A: "A › B"; slot B: "A ‹ B"; slot C: disabled. */
    void updateCopyButton();
    /** Header items and labels are shown unless the standard GUI is expanded. */
    void updateVisibility();

    /** Builds the header anew; nothing while there is no theme. */
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    void resized() override;

    //==============================================================================
    juce::Button* getSlotButton (int slot) const noexcept { return slot >= 0 && slot < 3 ? m_slotButtons[(size_t) slot] : nullptr; }
    juce::Button* getCopyButton() const noexcept { return m_copyButton; }
    juce::Component* getDarkModeSwitch() const noexcept { return m_darkModeSwitch; }
    /** 0 Source, 1 Target, 2 Output. */
    juce::Label* getRowLabel (int index) const noexcept;
    const GuiComponentManager::HeaderRow* getHeaderRow() const noexcept { return m_headerItems.get(); }

    /** GUI refreshes handled so far: (plain, full). */
    int getRefreshCount (bool full) const noexcept { return full ? fullRefreshes : refreshes; }
    /** How often the GUI was attached to a manager. */
    int getAttachCount() const noexcept { return attachCount; }

private:
    void switchSlots();
    void layoutHeader();

    LoudnessAudioProcessor& audioProcessor;
    LoudnessAudioProcessorEditor& editor;
    LoudnessGuiStandard m_standard;

    std::unique_ptr<juce::Label> m_sourceLabel, m_targetLabel, m_outputLabel;
    std::unique_ptr<GuiComponentManager::HeaderRow> m_headerItems;
    juce::Component* m_darkModeSwitch = nullptr;
    juce::Button* m_copyButton = nullptr;
    std::array<juce::Button*, 3> m_slotButtons {};

    int refreshes = 0;
    int fullRefreshes = 0;
    int attachCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGui)
};
