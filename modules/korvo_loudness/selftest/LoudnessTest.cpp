#include "selftest/LoudnessTest.h"

#include "selftest/PluginTests.h"
#include "settings/PluginCommandLine.h"

void LoudnessTest::queueAllTests (PluginTests* runner)
{
    if (runner == nullptr)
        return;

    static const bool nullTestsOnly = hasCommandLineArgument ("--null-unit-tests");

    startNullTests (runner);
    if (nullTestsOnly)
        return;

    queueCommonTests (runner);
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    runner->queueTest ("Null test", "Null", [] { const LoudnessTest fixture; }, false);
}
