// Drives top-level windows of an X server without a window manager, for the standalone
// program's shell tests:
//   hold                   create the window-manager atoms and keep the server from resetting
//                          until standard input closes
//   find <title> <seconds> wait for a mapped top-level window with that exact title; prints
//                          "<x> <y> <width> <height>"
//   click <x> <y>          press and release the left mouse button at screen coordinates
//   close <title>          ask the window to close, as a window manager does (WM_DELETE_WINDOW)
//   shade <title> <left> <top> <right> <bottom> <hue> <tolerance>
//                          count the pixels of a part of the window (edges as fractions of its
//                          size) that show a vivid colour of that hue (degrees, give or take
//                          tolerance), as read back from the screen; prints the count
//   startup <title> <seconds>
//                          from now (start the program right after), wait for the window to
//                          map and then for its first drawn frame (the window's picture shows
//                          more than a few colours); prints "<map ms> <first frame ms>"
// Exit code 0 on success, 1 on failure, 2 on wrong use.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Geometry
{
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

/** The window's title as UTF-8: _NET_WM_NAME, else the bytes of WM_NAME. */
bool titleOf (Display* display, Window window, std::string& title)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto netName = XInternAtom (display, "_NET_WM_NAME", False);
    if (XGetWindowProperty (display, window, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 8)
    {
        title.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
        return true;
    }
    if (data != nullptr)
        XFree (data);

    XTextProperty property;
    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return false;
    title.assign (reinterpret_cast<const char*> (property.value), property.nitems);
    XFree (property.value);
    return true;
}

bool findWindow (Display* display, const std::string& wanted, Geometry& found)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return false;

    bool ok = false;
    for (unsigned int i = 0; i < count && ! ok; ++i)
    {
        XWindowAttributes attributes {};
        std::string title;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && titleOf (display, children[i], title) && title == wanted)
        {
            found = { children[i], attributes.x, attributes.y, attributes.width, attributes.height };
            ok = true;
        }
    }
    if (children != nullptr)
        XFree (children);
    return ok;
}

int hold (Display* display)
{
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    XSync (display, False);
    std::cout << "ready" << std::endl;

    // The connection stays open until the caller closes our standard input.
    std::string line;
    while (std::getline (std::cin, line)) {}
    return 0;
}

int findTitle (Display* display, const std::string& title, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    Geometry found;
    while (! findWindow (display, title, found))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    std::cout << found.x << ' ' << found.y << ' ' << found.width << ' ' << found.height << std::endl;
    return 0;
}

int click (Display* display, int x, int y)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &event, &error, &major, &minor))
        return 1;
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XSync (display, False);
    // Let the window see the pointer arrive (menus highlight the item under it) before the press.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    return 0;
}

int closeWindow (Display* display, const std::string& title)
{
    Geometry found;
    if (! findWindow (display, title, found))
        return 1;

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = found.window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, found.window, False, NoEventMask, &event);
    XSync (display, False);
    return 0;
}

int countShade (Display* display, const std::string& title, const double (&edges)[4], double hue, double tolerance)
{
    Geometry found;
    if (! findWindow (display, title, found))
        return 1;

    const auto x0 = found.x + (int) (edges[0] * found.width), y0 = found.y + (int) (edges[1] * found.height);
    const auto x1 = found.x + (int) (edges[2] * found.width), y1 = found.y + (int) (edges[3] * found.height);
    if (x1 <= x0 || y1 <= y0)
        return 2;

    // From the screen, as a user sees it: the window's OpenGL drawing included.
    auto* image = XGetImage (display, DefaultRootWindow (display), x0, y0, (unsigned) (x1 - x0), (unsigned) (y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 1;

    long count = 0;
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            const auto r = (double) ((pixel >> 16) & 0xff) / 255.0, g = (double) ((pixel >> 8) & 0xff) / 255.0,
                       b = (double) (pixel & 0xff) / 255.0;
            const auto high = std::max ({ r, g, b }), low = std::min ({ r, g, b }), range = high - low;
            if (high <= 0.25 || range <= 0.35 * high)
                continue;
            auto h = high == r ? std::fmod ((g - b) / range, 6.0) : high == g ? (b - r) / range + 2.0 : (r - g) / range + 4.0;
            h = std::fmod (h * 60.0 + 360.0, 360.0);
            const auto distance = std::min (std::abs (h - hue), 360.0 - std::abs (h - hue));
            if (distance <= tolerance)
                ++count;
        }
    XDestroyImage (image);
    std::cout << count << std::endl;
    return 0;
}

/** The number of distinct colours among a grid of samples of the window's content (below its
    title bar, which the window draws before its content), as on the screen. */
int coloursShown (Display* display, Geometry window)
{
    constexpr int grid = 48;
    // The part on the screen: reading beyond it fails.
    const auto screen = DefaultScreen (display);
    window.x = std::max (0, window.x);
    window.y = std::max (0, window.y);
    window.width = std::min (window.width, DisplayWidth (display, screen) - window.x);
    window.height = std::min (window.height, DisplayHeight (display, screen) - window.y);
    if (window.width < grid || window.height < grid)
        return 0;
    std::vector<unsigned long> colours;
    auto* image = XGetImage (display, DefaultRootWindow (display), window.x, window.y, (unsigned) window.width, (unsigned) window.height,
                             AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    for (int gy = 0; gy < grid; ++gy)
        for (int gx = 0; gx < grid; ++gx)
            colours.push_back (XGetPixel (image, (2 * gx + 1) * window.width / (2 * grid),
                                          window.height / 8 + (2 * gy + 1) * (window.height * 7 / 8) / (2 * grid)) & 0xffffff);
    XDestroyImage (image);
    std::sort (colours.begin(), colours.end());
    return (int) (std::unique (colours.begin(), colours.end()) - colours.begin());
}

int startup (Display* display, const std::string& title, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double> (seconds);
    const auto since = [start] { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(); };

    Geometry found;
    while (! findWindow (display, title, found))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    const auto mapped = since();

    // Before its first frame the content shows one colour, or the few of a cleared background.
    while (coloursShown (display, found) < 12)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        findWindow (display, title, found);
    }
    std::cout << (long) std::lround (mapped) << ' ' << (long) std::lround (since()) << std::endl;
    return 0;
}

/** Windows come and go while they are looked at: an error about one that just went is no failure. */
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "no X display" << std::endl;
        return 1;
    }
    XSetErrorHandler (ignoreErrors);

    int result = 2;
    if (command == "hold" && argc == 2)
        result = hold (display);
    else if (command == "find" && argc == 4)
        result = findTitle (display, argv[2], std::atof (argv[3]));
    else if (command == "click" && argc == 4)
        result = click (display, std::atoi (argv[2]), std::atoi (argv[3]));
    else if (command == "close" && argc == 3)
        result = closeWindow (display, argv[2]);
    else if (command == "startup" && argc == 4)
        result = startup (display, argv[2], std::atof (argv[3]));
    else if (command == "shade" && argc == 9)
    {
        const double edges[4] = { std::atof (argv[3]), std::atof (argv[4]), std::atof (argv[5]), std::atof (argv[6]) };
        result = countShade (display, argv[2], edges, std::atof (argv[7]), std::atof (argv[8]));
    }
    else
        std::cerr << "usage: hold | find <title> <seconds> | click <x> <y> | close <title>"
                     " | shade <title> <left> <top> <right> <bottom> <hue> <tolerance> | startup <title> <seconds>" << std::endl;

    XCloseDisplay (display);
    return result;
}
