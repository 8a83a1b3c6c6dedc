#pragma once

#include <dlfcn.h>

#include <initializer_list>

/** A bare X server without a window manager lacks the window-manager atoms (WM_PROTOCOLS ...)
    that JUCE looks up without creating them, and creating a top-level window then fails. Create
    them on a connection of our own that stays open, so that the server keeps them, before JUCE
    opens its display. False when there is no X server. */
inline bool prepareBareXServer()
{
    static const bool prepared = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        auto* display = openDisplay != nullptr && internAtom != nullptr ? openDisplay (nullptr) : nullptr;
        if (display == nullptr)
            return false;
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);
        return true; // the connection stays open for the life of the process
    }();
    return prepared;
}
