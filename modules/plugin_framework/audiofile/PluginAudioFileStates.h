#pragma once

#include "util/StateMachine.h"

#include <cstdint>

/** The state of a processor's loaded audio file. */
enum AudioFileState : int32_t
{
    AUDIO_FILE_NONE = 0,      // no file loaded
    AUDIO_FILE_LOADING = 1,   // a load is reading or analysing a file
    AUDIO_FILE_LOADED = 2     // the file is in memory and its analysis completed
};

/** The fade of a file's playback: gain ramps of 0.15 s in and out around starts, seeks and stops. */
enum AudioFadeState : int32_t
{
    AUDIO_FADE_IDLE = 0,
    AUDIO_FADE_IN = 1,
    AUDIO_FADE_OUT = 2
};

using PluginAudioFileState = StateMachine<AudioFileState>;
