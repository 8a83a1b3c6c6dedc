#pragma once

class Loudness;

/** Marks a batch of parameter writes (a reset, a preset): on entry at the outermost level it
    waits for a block step in progress to end; nesting is counted. Message thread. */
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
