#include "selftest/PluginTest.h"

#include "selftest/PluginTests.h"

void PluginTest::queueCommonTests (PluginTests* runner)
{
    if (runner == nullptr)
        return;

    // The SQLite test runs at once, on this thread, before the pooled suites are queued.
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner);
    queueUpdateTests (runner);
}

// Each queue function queues its suite's tests with queueTest as their bodies join the
// framework; until then a function queues nothing.
void PluginTest::queueSQLiteTests (PluginTests*) {}
void PluginTest::queueParameterTests (PluginTests*) {}
void PluginTest::queueAudioProcessorStateTests (PluginTests*) {}
void PluginTest::queueDSPTests (PluginTests*) {}
void PluginTest::queueUpdateTests (PluginTests*) {}
