// SPDX-License-Identifier: MIT
// The benchmark's hands and eyes on the X display, so that times are taken where things happen
// rather than by polling tools:
//
//   bench_xdriver start RESULT -- PROGRAM [ARGS...]
//       starts PROGRAM and waits until its tray icon is docked (reparented out of the root window
//       and viewable); then writes "<pid> <exec ns> <docked ns> <icon window>" (CLOCK_MONOTONIC)
//       to RESULT and stays as the program's parent until it ends.
//   bench_xdriver menu WINDOW COUNT press|release
//       opens the menu of the tray icon WINDOW COUNT times with the right button and closes it with
//       Escape; prints, one a line, the microseconds from the press or the release (the gesture
//       that opens the menu) to the menu window mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

long long Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "bench_xdriver: %s\n", what);
    std::exit(2);
}

// The next event, or false once the deadline (monotonic ns) has passed.
bool NextEvent(Display *display, XEvent &event, long long deadline)
{
    while (!XPending(display)) {
        const long long left = (deadline - Now()) / 1000000;
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
    XNextEvent(display, &event);
    return true;
}

bool Viewable(Display *display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

int Start(const char *result, char **command)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        Fail("no display");
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    const Window root = XDefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const long long exec = Now();
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }

    // The tray takes the icon's window out of the root window into its own, then maps it.
    const long long deadline = Now() + 20000000000LL;
    Window icon = 0;
    long long docked = 0;
    XEvent event;
    while (!docked && NextEvent(display, event, deadline)) {
        if (!icon && event.type == ReparentNotify && event.xreparent.event == root &&
            event.xreparent.parent != root) {
            icon = event.xreparent.window;
            XSelectInput(display, icon, StructureNotifyMask);
            if (Viewable(display, icon))
                docked = Now();
        } else if (icon && event.type == MapNotify && event.xmap.window == icon) {
            if (Viewable(display, icon))
                docked = Now();
        }
    }
    if (!docked) {
        kill(pid, SIGKILL);
        Fail("the icon was not docked");
    }
    XCloseDisplay(display);

    const std::string partial = std::string(result) + ".part";
    FILE *file = std::fopen(partial.c_str(), "w");
    if (!file)
        Fail("cannot write the result");
    std::fprintf(file, "%d %lld %lld %lu\n", static_cast<int>(pid), exec, docked, icon);
    std::fclose(file);
    std::rename(partial.c_str(), result);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

// Qt marks its menus as normal windows, its tooltips as tooltips: a popup that is no tooltip is the
// menu.
bool IsMenu(Display *display, Window window)
{
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool menu = true;
    if (XGetWindowProperty(display, window, type, 0, 16, False, XA_ATOM, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        const auto *types = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i)
            menu = menu && types[i] != tooltip;
        XFree(data);
    }
    return menu;
}

int Menu(Window icon, int count, bool fromRelease)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        Fail("no display");
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        Fail("no XTest on the display");
    const Window root = XDefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);

    int x = 0, y = 0;
    Window child = 0;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, icon, &attributes) ||
        !XTranslateCoordinates(display, icon, root, attributes.width / 2, attributes.height / 2, &x,
                               &y, &child))
        Fail("no such icon window");
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);

    for (int i = 0; i < count; ++i) {
        // Two presses in a row at one place would make a double click, which opens no menu: each
        // opening is a few pixels away from the last.
        XTestFakeMotionEvent(display, -1, x + (i % 2 ? 6 : -6), y, CurrentTime);
        XSync(display, False);
        long long start = Now();
        XTestFakeButtonEvent(display, 3, True, CurrentTime);
        XSync(display, False);
        if (fromRelease)
            start = Now();
        XTestFakeButtonEvent(display, 3, False, CurrentTime);
        XFlush(display);

        const long long deadline = Now() + 5000000000LL;
        Window menu = 0;
        long long mapped = 0;
        XEvent event;
        while (!menu && NextEvent(display, event, deadline)) {
            if (event.type == MapNotify && event.xmap.event == root &&
                event.xmap.override_redirect) {
                const long long seen = Now();
                if (IsMenu(display, event.xmap.window)) {
                    menu = event.xmap.window;
                    mapped = seen;
                }
            }
        }
        if (!menu)
            Fail("the menu did not open");
        std::printf("%lld\n", (mapped - start) / 1000);
        std::fflush(stdout);

        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XFlush(display);
        bool closed = false;
        while (!closed && NextEvent(display, event, deadline))
            closed = event.type == UnmapNotify && event.xunmap.window == menu;
        if (!closed)
            Fail("the menu did not close on Escape");
    }
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc > 4 && std::string(argv[3]) == "--")
        return Start(argv[2], argv + 4);
    if (mode == "menu" && argc == 5)
        return Menu(std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]),
                    std::string(argv[4]) == "release");
    std::fprintf(stderr, "usage: bench_xdriver start RESULT -- PROGRAM [ARGS...]\n"
                         "       bench_xdriver menu WINDOW COUNT press|release\n");
    return 2;
}
