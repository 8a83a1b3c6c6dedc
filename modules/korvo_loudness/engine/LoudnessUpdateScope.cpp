#include "engine/LoudnessUpdateScope.h"

#include "engine/Loudness.h"

LoudnessUpdateScope::LoudnessUpdateScope (Loudness& owner)
    : engine (owner)
{
    if (engine.updateScopeDepth.fetch_add (1) <= 0)
    {
        // Taking and releasing the processing lock twice: a block step that held it has ended.
        for (int i = 0; i < 2; ++i)
        {
            const std::lock_guard lock (engine.processingMutex);
        }
    }
}

LoudnessUpdateScope::~LoudnessUpdateScope()
{
    if (engine.updateScopeDepth.fetch_sub (1) - 1 < 0)
        engine.updateScopeDepth.store (0);
}
