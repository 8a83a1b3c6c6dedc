/*
 * Checks StateMachine<Light>. It starts at OFF, and each real change reaches the listeners in the
 * order they were added, with the old and new state. Setting the current state again notifies
 * nobody. resetState returns to OFF through the same notification. A listener that was added twice
 * and removed once hears nothing further.
 */
#include "util/StateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // OFF is 0, the state a new machine reports, and the listener logs each state as its int.
    enum class Light : int32_t { OFF = 0, DIM = 1, BRIGHT = 2 };

    struct RecordingListener : StateMachine<Light>::StateMachineListener
    {
        RecordingListener (std::string nameToUse, std::vector<std::string>& logToUse) : name (std::move (nameToUse)), log (logToUse) {}

        void stateChanged (Light oldState, Light newState) override
        {
            // One entry per call, e.g. moving from OFF to BRIGHT logs "a:0->2".
            log.push_back (name + ":" + std::to_string ((int) oldState) + "->" + std::to_string ((int) newState));
        }

        std::string name;
        std::vector<std::string>& log;
    };
} // namespace

TEST (StateMachine, ChangesReachEveryListenerInOrderAndRepeatsReachNone)
{
    StateMachine<Light> machine;
    std::vector<std::string> log;
    RecordingListener first ("a", log), second ("b", log);
    machine.addListener (&first);
    machine.addListener (&second);

    EXPECT_EQ (machine.getState(), Light::OFF);

    machine.setState (Light::OFF);
    EXPECT_TRUE (log.empty());

    machine.setState (Light::BRIGHT);
    // The repeated BRIGHT adds nothing, so six entries come from three changes across two
    // listeners.
    machine.setState (Light::BRIGHT);
    machine.setState (Light::DIM);
    machine.resetState();

    const std::vector<std::string> expected { "a:0->2", "b:0->2", "a:2->1", "b:2->1", "a:1->0", "b:1->0" };
    EXPECT_EQ (log, expected);
    EXPECT_EQ (machine.getState(), Light::OFF);
}

TEST (StateMachine, RemovedListenerHearsNothing)
{
    StateMachine<Light> machine;
    std::vector<std::string> log;
    RecordingListener listener ("a", log);
    machine.addListener (&listener);
    // Added twice, then removed once, and afterwards no change is logged.
    machine.addListener (&listener);
    machine.removeListener (&listener);

    machine.setState (Light::DIM);
    EXPECT_TRUE (log.empty());
    // The state still changes with no listener left.
    EXPECT_EQ (machine.getState(), Light::DIM);
}
