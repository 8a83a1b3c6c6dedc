/*
 * Unregisters a destroyed listener from every engine holding it.
 */
#include "engine/LoudnessListener.h"

#include "engine/Loudness.h"

LoudnessListener::~LoudnessListener()
{
    Loudness::detachListenerFromAllEngines (this);
}
