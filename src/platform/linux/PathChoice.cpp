#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

#include "platform/Display.h"

namespace {

bool xServerAnswers(const QByteArray& name) {
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

// Where libwayland-client would connect: WAYLAND_DISPLAY, absolute or in XDG_RUNTIME_DIR, by
// default wayland-0.
bool compositorAnswers() {
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty()) path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

namespace display {

QByteArray defaultPlatform(const Options& options) {
    if (!options.platform.isEmpty()) return {};
    // Through XWayland the window manager centres the framed windows and draws no buttons the
    // windows do not have, as on X11.
    if (!options.xDisplay.isEmpty()) return "xcb";
    const QByteArray x = qgetenv("DISPLAY");
    if (x.isEmpty()) return {};
    if (xServerAnswers(x)) return "xcb";
    // A DISPLAY left over from another session.
    if (compositorAnswers()) return "wayland";
    return "xcb";
}

void prepare(const QString& platform) {
    // The user's own choice stays.
    if (platform.startsWith(QLatin1String("wayland")) &&
        !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

}  // namespace display
