#include "engine/LoudnessUpdateScope.h"

#include "engine/Loudness.h"

#include <thread>

LoudnessUpdateScope::LoudnessUpdateScope (Loudness& owner)
    : engine (owner)
{
    if (engine.updateScopeDepth.fetch_add (1) <= 0)
    {
        // Waits for a block step in progress to end without taking the processing lock: a
        // batch written on a host thread never keeps the audio thread waiting.
        if (const auto step = engine.blockSteps.load(); (step & 1u) != 0)
            while (engine.blockSteps.load() == step)
                std::this_thread::yield();
    }
}

LoudnessUpdateScope::~LoudnessUpdateScope()
{
    const auto depth = engine.updateScopeDepth.fetch_sub (1) - 1;
    if (depth < 0)
        engine.updateScopeDepth.store (0);
    if (depth <= 0)
        engine.updateScopeEnded();
}
