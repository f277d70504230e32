// Reports every change to the windows right under the root, in the server's order, from the
// moment it prints "ready": a poll can miss a window's first frame, the notifications cannot.
//
//   create 0x200006 2095 752 209 16     (window, x, y, width, height; unmapped)
//   configure 0x200006 1071 752 209 16
//   map 0x200006
//   unmap 0x200006
//   gone 0x200006                       (destroyed, or reparented away from the root)
//
// Under a window manager the root's children are the frames, so a frame's first "map" is the
// first place its window was shown at. The windows there at the start are listed first.
//
//   xspy --ask-frame
//
// instead asks the window manager which frame it would give a new window and prints its answer
// (left right top bottom): once it has answered, it has handled all that was sent to it before.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

void created(Window w, int x, int y, int width, int height) {
    std::printf("create 0x%lx %d %d %d %d\n", w, x, y, width, height);
}

// Asks the window manager for the frame it would give a new window and waits for its answer:
// once it has answered, it has handled everything sent to it before. Prints the answer.
int askFrame(Display* dpy, Window root) {
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window w = XCreateWindow(dpy, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWEventMask, &attributes);
    XStoreName(dpy, w, "xspy");
    XClassHint hint{const_cast<char*>("xspy"), const_cast<char*>("Xspy")};
    XSetClassHint(dpy, w, &hint);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = w;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(dpy);
    const int fd = ConnectionNumber(dpy);
    for (int waited = 0; waited < 5000;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != PropertyNotify || e.xproperty.atom != extents) continue;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, w, extents, 0, 4, False, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                data && format == 32 && count == 4) {
                const auto* v = reinterpret_cast<const long*>(data);
                std::printf("%ld %ld %ld %ld\n", v[0], v[1], v[2], v[3]);
            }
            if (data) XFree(data);
            return 0;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval step{0, 50000};
        select(fd + 1, &fds, nullptr, nullptr, &step);
        waited += 50;
    }
    std::cerr << "xspy: the window manager did not answer\n";
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::cerr << "xspy: cannot open the display\n";
        return 1;
    }
    if (argc == 2 && std::string(argv[1]) == "--ask-frame")
        return askFrame(dpy, DefaultRootWindow(dpy));
    // A window may go between its listing and its reading.
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(dpy);

    // Grabbed, so nothing changes between the listing and the start of the notifications.
    XGrabServer(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> present;
    if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count) && children) {
        present.assign(children, children + count);
        XFree(children);
    }
    for (const Window w : present) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a)) continue;
        created(w, a.x, a.y, a.width, a.height);
        if (a.map_state != IsUnmapped) std::printf("map 0x%lx\n", w);
    }
    XUngrabServer(dpy);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        // Only the server's own notifications say what was shown.
        if (e.xany.send_event) continue;
        switch (e.type) {
            case CreateNotify: {
                const XCreateWindowEvent& c = e.xcreatewindow;
                if (c.parent == root) created(c.window, c.x, c.y, c.width, c.height);
                break;
            }
            case ReparentNotify: {
                const XReparentEvent& r = e.xreparent;
                if (r.parent == root) {
                    // Unmapped while it moves; a "map" follows if it was shown.
                    XWindowAttributes a;
                    if (XGetWindowAttributes(dpy, r.window, &a))
                        created(r.window, r.x, r.y, a.width, a.height);
                } else {
                    std::printf("gone 0x%lx\n", r.window);
                }
                break;
            }
            case ConfigureNotify: {
                const XConfigureEvent& c = e.xconfigure;
                std::printf("configure 0x%lx %d %d %d %d\n", c.window, c.x, c.y, c.width, c.height);
                break;
            }
            case GravityNotify:
                std::printf("move 0x%lx %d %d\n", e.xgravity.window, e.xgravity.x, e.xgravity.y);
                break;
            case MapNotify:
                std::printf("map 0x%lx\n", e.xmap.window);
                break;
            case UnmapNotify:
                std::printf("unmap 0x%lx\n", e.xunmap.window);
                break;
            case DestroyNotify:
                std::printf("gone 0x%lx\n", e.xdestroywindow.window);
                break;
            default:
                break;
        }
        std::fflush(stdout);
    }
}
