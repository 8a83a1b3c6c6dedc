#include "interfaces/LoudnessEditorServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    /** Stands in for the editor: records the commands it would post. */
    struct EditorDouble : LoudnessEditorServices
    {
        void postEditorCommand (int32_t command) override { posted.push_back (command); }
        bool isCaptureContextAttached() const override { return false; }
        void captureFrameAndWait() override {}
        juce::Image getCaptureImage (int32_t) const override { return {}; }

        std::vector<int32_t> posted;
    };
} // namespace

TEST (LoudnessEditorServices, RefreshRequestsAreCoalescedUntilHandled)
{
    EditorDouble editor;

    EXPECT_TRUE (editor.requestRefresh (false));
    EXPECT_FALSE (editor.requestRefresh (false));
    EXPECT_TRUE (editor.requestRefresh (true));
    EXPECT_FALSE (editor.requestRefresh (true));
    EXPECT_EQ (editor.posted, (std::vector<int32_t> { 0, 1 }));

    EXPECT_TRUE (editor.takePendingRefresh());   // the full refresh was pending
    EXPECT_FALSE (editor.isRefreshPending());
    EXPECT_FALSE (editor.takePendingRefresh());

    editor.requestRefresh (false);
    EXPECT_EQ (editor.posted, (std::vector<int32_t> { 0, 1, 0 }));
}

// A refresh that a refresh asks for waits for the frame timer: it posts nothing, keeps a later
// request from elsewhere from posting nothing, and the next handling takes it with the rest.
TEST (LoudnessEditorServices, RefreshesMarkedForTheNextFramePostNothingAndBlockNoRequest)
{
    EditorDouble editor;
    editor.requestRefreshAtNextFrame (true);
    editor.requestRefreshAtNextFrame (false);
    EXPECT_TRUE (editor.posted.empty());
    EXPECT_TRUE (editor.isRefreshPending());
    EXPECT_TRUE (editor.isFullRefreshPending());

    EXPECT_TRUE (editor.requestRefresh (false));
    EXPECT_EQ (editor.posted, (std::vector<int32_t> { 0 }));

    EXPECT_EQ (editor.takePendingRefreshCommand(), LoudnessEditorServices::EDITOR_COMMAND_FULL_REFRESH);
    EXPECT_FALSE (editor.isRefreshPending());
    EXPECT_FALSE (editor.isFullRefreshPending());
    EXPECT_EQ (editor.takePendingRefreshCommand(), -1);
}

TEST (LoudnessEditorServices, StateSlotChangesPostEveryTime)
{
    EditorDouble editor;
    editor.notifyStateSlotsChanged();
    editor.notifyStateSlotsChanged();
    EXPECT_EQ (editor.posted, (std::vector<int32_t> { 3, 3 }));
}
