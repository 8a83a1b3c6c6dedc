#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

/** What the processor and the engine need of an open editor. The editor derives from it and
    turns posted commands into command messages on the message thread.

    Refresh requests are coalesced by two atomic flags: a request posts its command only when
    its flag was clear, and handling command 0 or 1 clears both. Posting allocates, so a request
    from any other thread than the message thread (the audio thread among them) only sets its
    flag, which costs one atomic exchange: the editor's timer polls the flags. A refresh that a
    refresh asks for is marked for the timer alone (requestRefreshAtNextFrame). */
class LoudnessEditorServices
{
public:
    /** Command messages to the editor. */
    enum EditorCommand : int32_t
    {
        EDITOR_COMMAND_REFRESH = 0,               // refresh the widgets from the parameters
        EDITOR_COMMAND_FULL_REFRESH = 1,          // refresh with a new layout
        EDITOR_COMMAND_STATE_SLOTS_CHANGED = 3,   // slot buttons follow the processor's active slot
        EDITOR_COMMAND_LOAD_DROPPED_FILES = 4     // hand the dropped files to the processor
    };

    /** Capture images, by value of the capture type (0 to 4). */
    static constexpr int32_t CAPTURE_TYPE_COUNT = 5;

    virtual ~LoudnessEditorServices() = default;

    /** Any thread; never allocates off the message thread. Marks command 0 (or 1 when full)
        pending unless it already is; on the message thread (or without a message loop) it then
        also posts it. Returns whether it marked it. */
    bool requestRefresh (bool full)
    {
        auto& pending = full ? m_fullRefreshPending : m_refreshPending;

        if (pending.exchange (true))
            return false;

        if (mayPost())
            postEditorCommand (full ? EDITOR_COMMAND_FULL_REFRESH : EDITOR_COMMAND_REFRESH);
        return true;
    }

    /** Any thread: marks command 0 (or 1 when full) pending without posting it; the editor's
        frame timer runs it (see runPendingRefresh). For a refresh that a refresh itself asks
        for: posted at once, each would ask for the next while a host keeps changing values,
        and the message loop, which runs until its queue is empty, would never come back. */
    void requestRefreshAtNextFrame (bool full) noexcept
    {
        (full ? m_fullRefreshAtFrame : m_refreshAtFrame).store (true);
    }

    /** Any thread; never allocates off the message thread. Marks command 3 pending; on the
        message thread (or without a message loop) it also posts it, every time. */
    void notifyStateSlotsChanged()
    {
        m_stateSlotsPending.store (true);
        if (mayPost())
            postEditorCommand (EDITOR_COMMAND_STATE_SLOTS_CHANGED);
    }

    /** Message thread: clears the mark of command 3 and answers whether it was set. */
    bool takeStateSlotsChanged() noexcept { return m_stateSlotsPending.exchange (false); }
    bool isStateSlotsChangePending() const noexcept { return m_stateSlotsPending.load(); }

    /** Message thread, on handling command 0 or 1: clears both flags and answers whether the
        full refresh was pending. */
    bool takePendingRefresh() noexcept
    {
        m_refreshPending.exchange (false);
        m_refreshAtFrame.exchange (false);
        const auto atFrame = m_fullRefreshAtFrame.exchange (false);
        return m_fullRefreshPending.exchange (false) || atFrame;
    }

    /** Message thread, on handling command 0 or 1: clears both flags and answers the GUI command
        they ask for: 1 when a full refresh was pending, else 0 when a refresh was, else -1. */
    int32_t takePendingRefreshCommand() noexcept
    {
        const auto refresh = m_refreshAtFrame.exchange (false) | m_refreshPending.exchange (false);
        const auto full = m_fullRefreshAtFrame.exchange (false) | m_fullRefreshPending.exchange (false);
        return full ? EDITOR_COMMAND_FULL_REFRESH : refresh ? EDITOR_COMMAND_REFRESH : -1;
    }

    bool isRefreshPending() const noexcept { return m_refreshPending.load() || m_refreshAtFrame.load(); }
    bool isFullRefreshPending() const noexcept { return m_fullRefreshPending.load() || m_fullRefreshAtFrame.load(); }

    /** Any thread: queue the command for the message thread (the editor's command message). */
    virtual void postEditorCommand (int32_t command) = 0;

    /** Whether the editor's OpenGL context is attached; capture frames are asked only then. */
    virtual bool isCaptureContextAttached() const = 0;

    /** Renders one capture frame into the capture images and returns once it is drawn, when the
        context goes away or after a time-out; at once when the context is not attached. Runs
        no message handler meanwhile, so it may be called from inside block processing. */
    virtual void captureFrameAndWait() = 0;

    /** The capture image of a capture type 0..4, by value; an invalid image for other types. */
    virtual juce::Image getCaptureImage (int32_t captureType) const = 0;

private:
    /** Posting is for the message thread: elsewhere it allocates, and may block. */
    static bool mayPost()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager == nullptr || messageManager->isThisTheMessageThread();
    }

    std::atomic<bool> m_refreshPending { false };
    std::atomic<bool> m_fullRefreshPending { false };
    // Marked for the frame timer only: they neither post nor keep a request from posting.
    std::atomic<bool> m_refreshAtFrame { false };
    std::atomic<bool> m_fullRefreshAtFrame { false };
    std::atomic<bool> m_stateSlotsPending { false };
};
