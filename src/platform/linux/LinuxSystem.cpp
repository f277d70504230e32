#include "platform/linux/LinuxSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/WindowHints.h"
#include "platform/linux/LayerSurface.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/ScreenArea.h"
#include "platform/linux/SessionControl.h"
#include "platform/linux/WallClock.h"
#include "platform/linux/X11Desktop.h"

namespace {

// The figures the panel's readings must not disturb: a second reading this soon repeats the last.
constexpr qint64 kMinCpuIntervalMs = 250;

// HOME when it is absolute, else the password database's entry for the user.
QByteArray homeDirectory() {
    QByteArray home = qgetenv("HOME");
    if (home.startsWith('/')) return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return QByteArray(found->pw_dir);
}

}  // namespace

LinuxSystem::LinuxSystem(const QByteArray& procRoot, Dialogs* dialogs)
    : meminfo_{procRoot + "/meminfo"},
      stat_{procRoot + "/stat"},
      exe_(procRoot + "/self/exe"),
      bell_([] { QApplication::beep(); }),
      dialogs_(dialogs) {}

LinuxSystem::~LinuxSystem() = default;

// Reads the start of a /proc file; an empty result means it could not be read. The kernel
// builds the text afresh for a read at offset 0; a failed read closes the file, so the next
// reading opens it again.
QByteArray LinuxSystem::readProc(ProcFile& file, qsizetype limit) {
    QByteArray data;
    if (!file.fd) file.fd.reset(::open(file.path.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.fd) return data;
    data.resize(limit);
    qsizetype got = 0;
    while (got < limit) {
        const size_t wanted = static_cast<size_t>(limit - got);
        const ssize_t n =
            ::pread(file.fd.get(), data.data() + got, wanted, static_cast<off_t>(got));
        if (n < 0) file.fd.reset();
        if (n <= 0) break;
        got += n;
        // The kernel hands over the whole text it built in one read when it fits, so a short
        // read is the end; asking again would only cost a system call.
        if (static_cast<size_t>(n) < wanted) break;
    }
    data.truncate(got);
    return data;
}

int LinuxSystem::memoryPercent() {
    const auto m = proc::parseMemInfo(readProc(meminfo_, 8192));
    return m ? proc::memoryFreePercent(*m) : 0;
}

int LinuxSystem::cpuPercent() {
    if (sinceCpuReading_.isValid() && sinceCpuReading_.elapsed() < kMinCpuIntervalMs)
        return lastCpuPercent_;
    const auto now = proc::parseCpuTimes(readProc(stat_, 1024));
    if (!now) return lastCpuPercent_ = 0;
    lastCpuPercent_ = proc::cpuIdlePercent(lastCpu_, *now);
    lastCpu_ = *now;
    sinceCpuReading_.start();
    return lastCpuPercent_;
}

int LinuxSystem::GetFreeSystemResources(int kind) {
    switch (kind) {
        case 1:
            return memoryPercent();
        case 2:
            return cpuPercent();
        case 0:
            return std::min(memoryPercent(), cpuPercent());
        default:
            return 0;
    }
}

std::uint64_t LinuxSystem::GetFreeSpace(int) {
    const auto m = proc::parseMemInfo(readProc(meminfo_, 8192));
    return m ? proc::bytesOfKiB(m->availableKiB) : 0;
}

std::uint64_t LinuxSystem::totalMemory() {
    const auto m = proc::parseMemInfo(readProc(meminfo_, 8192));
    return m ? proc::bytesOfKiB(m->totalKiB) : 0;
}

int LinuxSystem::processorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int LinuxSystem::ExitWindows(std::uint32_t code, int) {
    // Back at once: the answer comes later, and a refusal changes nothing, so it is not waited
    // for. A press while a request is pending asks nothing more.
    if (!session_) {
        session_ = std::make_unique<session::SessionControl>();
        QObject::connect(
            session_.get(), &session::SessionControl::finished, session_.get(),
            [this](session::Outcome outcome) {
                if (outcome != session::Outcome::Unavailable || !dialogs_) return;
                dialogs_->MsgBox(restarting_
                                     ? QStringLiteral("Vornell could not restart the computer.")
                                     : QStringLiteral("Vornell could not end the session."),
                                 MsgStyle::OkOnly, kProgramTitle);
            },
            // Once the request's own calls are done with, so the box's wait holds none of them.
            Qt::QueuedConnection);
    }
    const bool restart = code == ExitCode::RestartWindows;
    if (!restart && code != ExitCode::EndWindows) return 0;
    if (session_->request(restart ? session::Request::Restart : session::Request::End))
        restarting_ = restart;
    return 0;
}

void LinuxSystem::SetWindowPos(QWidget& window, bool topmost) {
    // Kept for a layer surface made later: the window manager's state is not the window's flag.
    above_ = topmost;
    // On a layer surface, its layer; the window's own flag as well, for the toolkit's sake.
    if (edge_ && edge_->strip() == &window) edge_->setAbove(topmost);
    // Asked of the window manager every time, so an OK without a change repairs a state it lost.
    else if (windowhints::setAbove(window, topmost))
        return;
    QWindow* handle = window.windowHandle();
    if (!handle || !window.isVisible()) {
        // Not on screen yet: the flag goes with the window when it is first shown.
        window.setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        return;
    }
    // On the native window, so the shown window is neither hidden, moved nor activated;
    // the widget is told without re-creating it, so its flags stay in step.
    const Qt::WindowFlags flags = topmost ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                          : window.windowFlags() & ~Qt::WindowStaysOnTopHint;
    window.overrideWindowFlags(flags);
    handle->setFlags(flags);
}

bool LinuxSystem::placeAtEdge(QWidget& strip, const QSize& size, bool top,
                              const QMargins& margins) {
    if (!edgeAsked_) {
        edgeAsked_ = true;
        edge_ = wayland::LayerSurface::open(strip, above_);
    }
    if (!edge_ || edge_->strip() != &strip) return false;
    edge_->place(size, top, margins);
    return true;
}

int LinuxSystem::GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                         QChar* buffer, int size, const QByteArray& path) {
    return profile::readString(section, key, def, buffer, size, path);
}

int LinuxSystem::WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                           const QByteArray& path) {
    // Made by a write only, so reading or choosing the place leaves no trace.
    if (place_ && path == place_->path) settingshome::makeDirectories(*place_);
    return profile::writeString(section, key, value, path);
}

QDateTime LinuxSystem::now() {
    // The zone is loaded again when its file changes, not looked up on every reading.
    if (!zoneWatch_ && QCoreApplication::instance()) {
        zoneWatch_ = std::make_unique<wallclock::ZoneWatch>(wallclock::zoneFile(),
                                                            [] { wallclock::reloadZone(); });
    }
    return wallclock::now();
}

void LinuxSystem::beep() {
    bell_.ring();
}

// The primary screen less the desktop's panels.
QRect LinuxSystem::workArea(const QScreen& screen) {
    const QRect whole = screen.geometry();
    const QRect available = screen.availableGeometry();
    // The window manager is asked only where the toolkit has no work area of its own.
    const std::optional<QRect> published =
        available == whole ? x11::workArea() : std::optional<QRect>();
    return screenarea::workArea(whole, available, published, screen.devicePixelRatio());
}

QRect LinuxSystem::screenTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screenarea::inTwips(workArea(*screen)) : QRect();
}

void LinuxSystem::onScreenChange(std::function<void()> changed) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // A fresh context drops what an earlier call connected.
    screenWatch_ = std::make_unique<QObject>();
    QObject* context = screenWatch_.get();
    // Queued: a change comes as several signals, and the figures are all new once they are in.
    auto notify = [changed = std::move(changed)] { changed(); };
    auto follow = [context, notify](QScreen* screen) {
        if (!screen) return;
        QObject::connect(screen, &QScreen::geometryChanged, context, notify, Qt::QueuedConnection);
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, notify,
                         Qt::QueuedConnection);
    };
    // Every screen is followed, so one that becomes primary later is already watched.
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(
        app, &QGuiApplication::screenAdded, context,
        [follow, notify](QScreen* s) {
            follow(s);
            notify();
        },
        Qt::QueuedConnection);
    QObject::connect(app, &QGuiApplication::screenRemoved, context, notify, Qt::QueuedConnection);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, notify,
                     Qt::QueuedConnection);
}

QByteArray LinuxSystem::settingsPath() {
    // Decided once: a file that appears beside the program later, or a directory whose rights
    // change, must not move the settings to another file in the middle of a run.
    if (!place_)
        place_ = settingshome::choose(
            programDirectory(),
            settingshome::configHome(qgetenv("XDG_CONFIG_HOME"), homeDirectory()));
    return place_->path;
}

// The link's bytes as they are: a name that is not UTF-8 would not survive a text round trip.
QByteArray LinuxSystem::programDirectory() const {
    // The kernel names the link in at most PATH_MAX - 1 bytes.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n =
        ::readlink(exe_.constData(), target.data(), static_cast<size_t>(target.size()));
    if (n <= 0 || n >= target.size()) return {};
    target.truncate(n);
    if (!target.startsWith('/')) return {};
    const qsizetype slash = target.lastIndexOf('/');
    return slash == 0 ? QByteArray("/") : target.first(slash);
}
