#pragma once

#include <vector>

class PluginTests;

/** The self-test's suite starters, in the order they were added: plain functions that queue
    their tests on the runner. A starter is held at most once. Message thread. */
class PluginUnitTestRegistry
{
public:
    using Starter = void (*) (PluginTests* runner);

    /** Adds the starter unless it is held already (or null). */
    void addStarter (Starter starter);

    const std::vector<Starter>& getStarters() const noexcept { return starters; }

    /** Calls every starter in order with the runner; with none, queues the passing test
        "No unit test suites registered" of the product's suite to run at once. Then tells the
        runner that everything is queued. */
    void startAllTests (PluginTests* runner) const;

private:
    std::vector<Starter> starters;
};
