#pragma once

#include "KorvoTestHome.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include <gtest/gtest.h>

#include <memory>

/** An open editor of the product's processor with settings of its own; the process-wide
    options and the UI scale are left as they were found. */
struct LoudnessEditorFixture : testing::Test
{
    void SetUp() override
    {
        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        *lockPluginUserOptions() = PluginUserOptions {};
        PluginUiScale::setScaleText ("100%");
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        standard = editor->getGui()->getStandard();
    }

    /** Runs the message loop long enough for posted commands and asynchronous updates. */
    static void pump (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    Loudness& engine() { return processor->getLoudness(); }
    LoudnessGuiComponents& components() { return standard->components; }
    LoudnessGuiRanges& ranges() { return standard->ranges; }

    KorvoTestHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* standard = nullptr;
};
