#pragma once

/** True in the standalone program: exactly when JUCE's application factory is set (the plug-ins
    have none). Cheap; may be called from any thread. */
bool pluginIsStandaloneProcess() noexcept;
