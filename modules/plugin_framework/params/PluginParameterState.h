#pragma once

#include "params/PluginParamTables.h"

#include <array>
#include <atomic>
#include <cstdint>

/** A value that any thread may read or write without a data race; relaxed ordering, so it costs
    what a plain load or store costs. Copying copies the current value. */
template <typename T>
class PluginRelaxedAtomic
{
public:
    constexpr PluginRelaxedAtomic (T initial = T {}) noexcept : value (initial) {}
    PluginRelaxedAtomic (const PluginRelaxedAtomic& other) noexcept : value (other.load()) {}
    PluginRelaxedAtomic& operator= (const PluginRelaxedAtomic& other) noexcept { store (other.load()); return *this; }
    PluginRelaxedAtomic& operator= (T newValue) noexcept { store (newValue); return *this; }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> value;
};

/** The plain values of one parameter set: 207 floats, 74 ints and 87 bools, all 0 at
    construction. Copyable; the processor's state slots keep copies of it. */
struct PluginParameterState
{
    std::array<PluginRelaxedAtomic<float>, PLUGIN_PARAM_FLOAT_COUNT> floatValues {};
    std::array<PluginRelaxedAtomic<int32_t>, PLUGIN_PARAM_INT_COUNT> intValues {};
    std::array<PluginRelaxedAtomic<bool>, PLUGIN_PARAM_BOOL_COUNT> boolValues {};
};
