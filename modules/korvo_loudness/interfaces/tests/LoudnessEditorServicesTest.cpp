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

TEST (LoudnessEditorServices, StateSlotChangesPostEveryTime)
{
    EditorDouble editor;
    editor.notifyStateSlotsChanged();
    editor.notifyStateSlotsChanged();
    EXPECT_EQ (editor.posted, (std::vector<int32_t> { 3, 3 }));
}
