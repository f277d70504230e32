// Replaces the RandR monitors that clients made on the X screen by a new layout, in one step
// (the server is grabbed), so a program sees one change of screens, not a monitor at a time.
//
//   monitors left:1280x768+0+0 right:1024x768+1280+0*
//
// A trailing '*' marks the primary monitor, which takes the screen's outputs, so the server's own
// monitor for them gives way (toolkits that go by outputs, GDK among them, see that one only).
// Under a server started with -noreset the monitors outlive this client.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Layout {
    std::string name;
    int width = 0, height = 0, x = 0, y = 0;
    bool primary = false;
};

bool parse(const std::string& word, Layout& s) {
    const auto colon = word.find(':');
    if (colon == 0 || colon == std::string::npos) return false;
    s.name = word.substr(0, colon);
    char mark = '\0';
    const int fields = std::sscanf(word.c_str() + colon + 1, "%dx%d+%d+%d%c", &s.width, &s.height,
                                   &s.x, &s.y, &mark);
    s.primary = fields == 5 && mark == '*';
    return fields == 4 || s.primary;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Layout> layouts;
    for (int i = 1; i < argc; ++i) {
        Layout s;
        if (!parse(argv[i], s)) {
            std::cerr << "monitors: not a monitor: " << argv[i] << "\n";
            return 3;
        }
        layouts.push_back(s);
    }
    if (layouts.empty()) {
        std::cerr << "usage: monitors NAME:WxH+X+Y[*]...\n";
        return 3;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::cerr << "monitors: cannot open the display\n";
        return 1;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5)) {
        std::cerr << "monitors: RandR 1.5 is missing\n";
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
    // Millimetres at 96 dpi, so nothing takes the monitors for dense ones.
    const double mmPerPixel = 25.4 / 96.0;

    XGrabServer(dpy);
    int count = 0;
    XRRMonitorInfo* present = XRRGetMonitors(dpy, root, False, &count);
    for (int i = 0; i < count; ++i)
        if (!present[i].automatic) XRRDeleteMonitor(dpy, root, present[i].name);
    if (present) XRRFreeMonitors(present);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const int outputs = layouts[i].primary && resources ? resources->noutput : 0;
        XRRMonitorInfo* m = XRRAllocateMonitor(dpy, outputs);
        m->name = XInternAtom(dpy, layouts[i].name.c_str(), False);
        m->primary = layouts[i].primary;
        m->automatic = False;
        m->x = layouts[i].x;
        m->y = layouts[i].y;
        m->width = layouts[i].width;
        m->height = layouts[i].height;
        m->mwidth = static_cast<int>(layouts[i].width * mmPerPixel + 0.5);
        m->mheight = static_cast<int>(layouts[i].height * mmPerPixel + 0.5);
        for (int k = 0; k < outputs; ++k) m->outputs[k] = resources->outputs[k];
        XRRSetMonitor(dpy, root, m);
        XRRFreeMonitors(m);
    }
    XUngrabServer(dpy);
    XSync(dpy, False);
    if (resources) XRRFreeScreenResources(resources);
    XCloseDisplay(dpy);
    return 0;
}
