#pragma once

#include <cstdint>

/** Receives parameter changes of a PluginParams store. Called on the thread of the change, while
    the store's listener lock is held shared: a handler must not add or remove listeners. The
    source tag is passed through unchanged (0 ordinary changes, 1 state restore and initial reset). */
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    virtual void floatParamChanged (int32_t /*index*/, float /*oldValue*/, float /*newValue*/, uint8_t /*source*/) {}
    virtual void intParamChanged (int32_t /*index*/, int32_t /*oldValue*/, int32_t /*newValue*/, uint8_t /*source*/) {}
    virtual void boolParamChanged (int32_t /*index*/, bool /*oldValue*/, bool /*newValue*/, uint8_t /*source*/) {}
    virtual void allParamsChanged() {}
};
