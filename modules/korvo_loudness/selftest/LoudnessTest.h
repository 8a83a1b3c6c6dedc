#pragma once

#include "engine/Loudness.h"
#include "selftest/PluginTest.h"

class PluginTests;

/** The engine's self-test fixture: a complete engine with the framework's shared suites beside
    it. Each test body makes its own fixture on the thread that runs it. */
class LoudnessTest : public Loudness,
                     public PluginTest
{
public:
    LoudnessTest() = default;

    /** The starter the editor registers in unit-test mode: "Null test" first, then (unless the
        command line carries "--null-unit-tests") the shared suites. */
    static void queueAllTests (PluginTests* runner);

    /** "Null test" :: "Null": makes and destroys a fixture. */
    static void startNullTests (PluginTests* runner);
};
