/*
 * Checks whether a window can be shown, so that a failure becomes one line of text instead of an
 * abort inside the toolkit. The platforms the toolkit would try are gone through in order, and the
 * first without a problem ends the search; X and Wayland are tested by opening a connection and
 * closing it again, others by looking for their plugin. A separate check for those other platforms
 * starts a trial application in a child process to see whether it finds a screen. In the functions
 * that report problems, an empty string means none was found.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "platform/Display.h"

namespace {

// The platform names the toolkit tries, in its order: the option, else QT_QPA_PLATFORM, else
// its default on Linux (Wayland first in a Wayland session).
QStringList candidates(const QString& option) {
    // The order of the result matters, since problem settles on the first name that passes.
    const QString chosen = option.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : option;
    if (chosen.isEmpty()) {
        const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                             qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
        return wayland ? QStringList{QStringLiteral("wayland"), QStringLiteral("xcb")}
                       : QStringList{QStringLiteral("xcb")};
    }
    QStringList names;
    // "name:arguments;fallback:arguments"
    for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << entry.section(QLatin1Char(':'), 0, 0);
    return names;
}

bool hasPlugin(const QString& name, const QString& pluginPathOption) {
    QStringList dirs;
    const QString own = pluginPathOption.isEmpty()
                            ? qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                            : pluginPathOption;
    // This directory is searched itself, while each library path is searched in its "platforms"
    // subdirectory.
    if (!own.isEmpty()) dirs << own;
    for (const QString& path : QCoreApplication::libraryPaths())
        dirs << path + QStringLiteral("/platforms");
    for (const QString& dir : dirs) {
        const QDir d(dir);
        for (const QString& file : d.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // Read from the file's metadata; nothing is loaded.
            const QJsonArray keys = QPluginLoader(d.filePath(file))
                                        .metaData()
                                        .value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            // One plugin may serve several names; a file without plugin metadata gives no keys and
            // is passed over.
            for (const auto& key : keys)
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

bool xServerAnswers(const QByteArray& name) {
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object released either way.
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

QString xProblem(const QString& option) {
    const QByteArray name = option.isEmpty() ? qgetenv("DISPLAY") : option.toLocal8Bit();
    if (name.isEmpty()) return QStringLiteral("no X display (DISPLAY is not set)");
    if (!xServerAnswers(name))
        return QStringLiteral("cannot open X display \"%1\"").arg(QString::fromLocal8Bit(name));
    return {};
}

// Where libwayland-client connects: WAYLAND_DISPLAY, absolute or in XDG_RUNTIME_DIR, by
// default wayland-0.
QByteArray waylandSocket() {
    QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (socket.isEmpty()) socket = "wayland-0";
    // Example: "wayland-1" with XDG_RUNTIME_DIR set to /run/user/1000 gives
    // /run/user/1000/wayland-1.
    if (!socket.startsWith('/')) socket = qgetenv("XDG_RUNTIME_DIR") + '/' + socket;
    return socket;
}

bool compositorAnswers(const QByteArray& socketPath) {
    sockaddr_un address{};
    // A path that fills sun_path would leave no room for the closing 0, which the zeroed structure
    // otherwise provides.
    if (socketPath.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Being accepted is the whole test; nothing is sent, so this does not show that the compositor
    // handles requests.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

QString waylandProblem(const QString& name, const QString& pluginPathOption) {
    // Checked first, since without the plugin a running compositor is of no use.
    if (!hasPlugin(name, pluginPathOption))
        return QStringLiteral("no Wayland support (install qt6-wayland)");
    // A socket handed over by the compositor that started the program.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) return {};
    const QByteArray socket = waylandSocket();
    if (!compositorAnswers(socket))
        return QStringLiteral("no Wayland compositor at %1").arg(QString::fromLocal8Bit(socket));
    return {};
}

}  // namespace

namespace display {

// An empty result means no preference: a platform was named in the options, or there is no X
// display to prefer.
QByteArray defaultPlatform(const Options& options) {
    if (!options.platform.isEmpty()) return {};
    // Through XWayland the window manager centres the framed windows and draws no buttons the
    // windows do not have, as on X11.
    if (!options.xDisplay.isEmpty()) return "xcb";
    const QByteArray x = qgetenv("DISPLAY");
    if (x.isEmpty()) return {};
    if (xServerAnswers(x)) return "xcb";
    // A DISPLAY left over from another session.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET") || compositorAnswers(waylandSocket()))
        return "wayland";
    // Neither server answers; problem, asked about xcb, then names the display that cannot be
    // opened.
    return "xcb";
}

// Turns off the toolkit's own window decorations for any platform whose name starts with
// "wayland", so wayland-egl is covered too.
void prepare(const QString& platform) {
    // The user's own choice stays.
    if (platform.startsWith(QLatin1String("wayland")) &&
        !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

// With wayland and xcb both failing, the text reads "cannot show a window: " and then both
// reasons, in the order tried, parted by "; ".
QString problem(const Options& options, QString* chosen) {
    QStringList reasons;
    for (const QString& name : candidates(options.platform)) {
        QString reason;
        if (name == QLatin1String("xcb"))
            reason = xProblem(options.xDisplay);
        else if (name.startsWith(QLatin1String("wayland")))
            reason = waylandProblem(name, options.pluginPath);
        else if (!hasPlugin(name, options.pluginPath))
            reason = QStringLiteral("no Qt platform plugin \"%1\"").arg(name);
        if (reason.isEmpty()) {
            // Written only on success, so on failure the caller's string keeps its old value.
            if (chosen) *chosen = name;
            return {};
        }
        reasons << reason;
    }
    return QStringLiteral("cannot show a window: ") + reasons.join(QStringLiteral("; "));
}

QString screenProblem(const QString& platform, int argc, char** argv) {
    // These are checked already, or always have a screen.
    for (const char* known : {"xcb", "wayland", "offscreen", "minimal"})
        if (platform.startsWith(QLatin1String(known))) return {};
    QString none = QStringLiteral("cannot show a window: the Qt platform \"%1\" finds no screen")
                       .arg(platform);
    // The trial gets its own process because a platform that cannot start aborts the one it runs
    // in. Call this before other threads exist: fork copies only the calling thread, and a lock
    // held by another would stay locked in the child.
    const pid_t child = ::fork();
    // Without a child nothing is learnt, so no problem is reported.
    if (child < 0) return {};
    if (child == 0) {
        // The platform's own complaints would be more lines than the one the parent prints.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        // The toolkit removes the options it knows from argv; here that changes only the child's
        // copy.
        const QGuiApplication trial(argc, argv);
        // The exit status carries the verdict, 0 for a screen with an area. Leaving by _exit skips
        // the exit handlers and buffered output copied from the parent.
        const QScreen* screen = QGuiApplication::primaryScreen();
        ::_exit(screen && !screen->geometry().isEmpty() ? 0 : 1);
    }
    // A platform that takes longer than this to find its screen is not one to wait for.
    constexpr int kTrialMs = 10000;
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    for (;;) {
        // Does not block, so that the time limit below can take effect.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // An interrupted call is tried again; after any other error the child's result cannot be
        // had, and no problem is reported.
        if (done < 0 && errno != EINTR) return {};
        if (waited.elapsed() > kTrialMs) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // The killed child has been waited for by now, so it does not stay behind as a zombie.
            return none;
        }
        QThread::msleep(10);
    }
    // A child ended by a signal, as after an abort in the toolkit, has not exited normally and so
    // counts as finding no screen.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString() : none;
}

}  // namespace display
