/*
 * Sends synthetic X key events to a JUCE component's native window. Xlib is loaded once per
 * process with dlopen and its entry points are looked up by name. Each call opens its own display
 * connection and reads NumLock's modifier bit from the server's modifier map. It then sends the
 * presses of the asked modifiers, the key's press and release, and the modifiers' releases in
 * reverse order, and syncs before closing. The result is true only when every one of those events
 * was sent.
 */
#include "KorvoTestKeyboard.h"

// Xlib's names (KeyPress among them) are macros that clash with JUCE's: they stay in this file.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <iterator>

bool korvoPressKey (juce::Component& component, unsigned long keySymbol, int modifiers, bool numLock)
{
    // Each pointer is null when the library or that symbol is missing, and usable() requires all
    // eight.
    struct Xlib
    {
        using Open = ::Display* (*) (const char*);
        using Close = int (*) (::Display*);
        using ToKeycode = ::KeyCode (*) (::Display*, KeySym);
        using Send = Status (*) (::Display*, ::Window, Bool, long, XEvent*);
        using Sync = int (*) (::Display*, Bool);
        using Root = ::Window (*) (::Display*);
        using ModifierMap = XModifierKeymap* (*) (::Display*);
        using FreeModifierMap = int (*) (XModifierKeymap*);

        // The library is declared first, so it is initialised before the pointers below, whose
        // initialisers call symbol() and read it.
        void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        Open open = reinterpret_cast<Open> (symbol ("XOpenDisplay"));
        Close close = reinterpret_cast<Close> (symbol ("XCloseDisplay"));
        ToKeycode toKeycode = reinterpret_cast<ToKeycode> (symbol ("XKeysymToKeycode"));
        Send send = reinterpret_cast<Send> (symbol ("XSendEvent"));
        Sync sync = reinterpret_cast<Sync> (symbol ("XSync"));
        Root root = reinterpret_cast<Root> (symbol ("XDefaultRootWindow"));
        ModifierMap modifierMap = reinterpret_cast<ModifierMap> (symbol ("XGetModifierMapping"));
        FreeModifierMap freeModifierMap = reinterpret_cast<FreeModifierMap> (symbol ("XFreeModifiermap"));

        void* symbol (const char* name) const { return library != nullptr ? dlsym (library, name) : nullptr; }
        bool usable() const
        {
            return open != nullptr && close != nullptr && toKeycode != nullptr && send != nullptr && sync != nullptr && root != nullptr
                   && modifierMap != nullptr && freeModifierMap != nullptr;
        }
    };
    // As a function-local static, this is built once, on the first call, and the library handle is
    // never closed.
    static const Xlib x;

    auto* peer = component.getPeer();
    if (! x.usable() || peer == nullptr)
        return false;
    // A null name makes Xlib open the display named by the DISPLAY environment variable.
    auto* display = x.open (nullptr);
    if (display == nullptr)
        return false;

    // NumLock's modifier bit: the one the server's modifier map gives the NumLock key.
    unsigned int numLockMask = 0;
    if (auto* map = x.modifierMap (display))
    {
        const auto numLockKey = x.toKeycode (display, XK_Num_Lock);
        // The modifier map has 8 rows of max_keypermod key codes each. For example, NumLock found
        // in row 4 gives a mask of 1 << 4 = 0x10. When NumLock has no key code, the mask stays 0
        // and numLock adds nothing.
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLockKey != 0 && map->modifiermap[modifier * map->max_keypermod + k] == numLockKey)
                    numLockMask = 1u << modifier;
        x.freeModifierMap (map);
    }

    // The peer's native handle holds the X Window id in a pointer-sized value.
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    // Times grow from event to event: the toolkit takes a release and a press of one key at the
    // same time for the keyboard's auto-repeat.
    static ::Time time = 1000;
    // State gains each modifier's mask after its press, so the key carries every held modifier and
    // each modifier press carries those pressed before it.
    unsigned int state = numLock ? numLockMask : 0;
    bool sent = true;
    const auto sendKey = [&] (KeySym key, bool down)
    {
        const auto code = x.toKeycode (display, key);
        // A key symbol with no key code in the current layout sends nothing and counts as a
        // failure.
        if (code == 0)
            return false;
        XEvent event {};
        event.xkey.type = down ? KeyPress : KeyRelease;
        event.xkey.send_event = True;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = x.root (display);
        // The time is static, so it keeps growing across calls: the first event ever gets 1010,
        // the next 1020.
        event.xkey.time = time += 10;
        event.xkey.x = event.xkey.y = 1;
        event.xkey.state = state;
        event.xkey.keycode = code;
        event.xkey.same_screen = True;
        // The mask passed to XSendEvent matches the event type, so the window's clients that
        // select key presses or releases receive it.
        return x.send (display, window, False, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
    };

    // Alt before Shift: with Shift held the layout turns the Alt key into Meta, which the toolkit
    // does not count as Alt.
    const struct { int flag; KeySym key; unsigned int mask; } held[] = {
        { juce::ModifierKeys::ctrlModifier, XK_Control_L, ControlMask },
        { juce::ModifierKeys::altModifier, XK_Alt_L, Mod1Mask },
        { juce::ModifierKeys::shiftModifier, XK_Shift_L, ShiftMask },
    };
    for (const auto& h : held)
        if ((modifiers & h.flag) != 0)
        {
            // sendKey comes before && so that every event is still attempted after an earlier
            // failure.
            sent = sendKey (h.key, true) && sent;
            state |= h.mask;
        }
    sent = sendKey (keySymbol, true) && sent;
    sent = sendKey (keySymbol, false) && sent;
    // Modifiers are released as Shift, Alt, Ctrl, and each mask is cleared only after its release,
    // so a release event still carries its own modifier.
    for (int i = (int) std::size (held); --i >= 0;)
        if ((modifiers & held[i].flag) != 0)
        {
            sent = sendKey (held[i].key, false) && sent;
            state &= ~held[i].mask;
        }

    // XSync waits until the server has processed the sent events before the connection closes.
    x.sync (display, False);
    x.close (display);
    return sent;
}
