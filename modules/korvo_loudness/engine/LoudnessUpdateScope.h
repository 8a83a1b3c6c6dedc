#pragma once

class Loudness;

/** Marks a batch of parameter writes (a reset, a preset): on entry at the outermost level it
    waits for a block step in progress to end, without taking a lock the step takes; nesting is
    counted. The rebuilds the writes ask for gather meanwhile and run once as the outermost
    scope ends (the history's in the background). Any thread but the audio thread. */
class LoudnessUpdateScope
{
public:
    explicit LoudnessUpdateScope (Loudness& engine);
    ~LoudnessUpdateScope();

    LoudnessUpdateScope (const LoudnessUpdateScope&) = delete;
    LoudnessUpdateScope& operator= (const LoudnessUpdateScope&) = delete;

private:
    Loudness& engine;
};
