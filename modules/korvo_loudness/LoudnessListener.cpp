/*
 * On destruction, a listener detaches itself from every loudness engine.
 */
#include "LoudnessListener.h"

#include "Loudness.h"

LoudnessListener::~LoudnessListener()
{
    Loudness::detachListenerFromAllEngines (this);
}
