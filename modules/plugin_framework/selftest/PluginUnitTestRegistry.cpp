#include "selftest/PluginUnitTestRegistry.h"

#include "selftest/PluginTests.h"
#include "util/PluginProduct.h"

#include <algorithm>

void PluginUnitTestRegistry::addStarter (Starter starter)
{
    if (starter != nullptr && std::find (starters.begin(), starters.end(), starter) == starters.end())
        starters.push_back (starter);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* runner) const
{
    if (runner == nullptr)
        return;

    for (auto* starter : starters)
        starter (runner);

    // A run with nothing to run still reports, so that a build server sees a result.
    if (starters.empty())
        runner->queueTest (getPluginProduct().shortName, "No unit test suites registered", [] {}, true);

    runner->setTestsQueued();
}
