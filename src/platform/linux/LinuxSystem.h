#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

#include "platform/EveryRole.h"
#include "platform/linux/Fd.h"
#include "platform/linux/ProcParse.h"
#include "platform/linux/SettingsHome.h"
#include "platform/linux/SoundBell.h"
#include "platform/linux/WallClock.h"

class Dialogs;
class QScreen;
namespace session {
class SessionControl;
}
namespace wayland {
class LayerSurface;
}

// The services on Linux, every role in one object: /proc for resources and the program's own
// path, our profile reader/writer, the session bus for ending the session, the window system
// for stacking and the screen, and the desktop's sound server for the beep.
class LinuxSystem final : public platform::EveryRole {
public:
    // The kernel's figures come from meminfo, stat and self/exe under procRoot; tests give it a
    // directory of fixtures. dialogs tells the user of a session request that nothing could
    // carry out; without it that goes unsaid.
    explicit LinuxSystem(const QByteArray& procRoot = "/proc", Dialogs* dialogs = nullptr);
    ~LinuxSystem() override;
    // Where a request that nothing could carry out is told, when not given at construction.
    void tellFailuresThrough(Dialogs& dialogs) { dialogs_ = &dialogs; }

    int GetFreeSystemResources(int kind) override;
    std::uint64_t GetFreeSpace(int flags) override;
    std::uint64_t totalMemory() override;
    // The processors online, which are those /proc/stat's all-processor line adds up.
    int processorCount() override;
    // A request that nothing on the desktop could carry out is told in a message box; a refusal
    // is not, as the design has it.
    int ExitWindows(std::uint32_t code, int reserved) override;
    void SetWindowPos(QWidget& window, bool topmost) override;
    // A layer surface where the compositor offers one (asked once).
    bool placeAtEdge(QWidget& strip, const QSize& size, bool top, const QMargins& margins) override;
    int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                QChar* buffer, int size, const QByteArray& path) override;
    // A write to the file in the user's directory makes that directory first.
    int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                  const QByteArray& path) override;
    QDateTime now() override;
    // The sound theme's bell through the sound server; the X bell where no server answers.
    void beep() override;
    QRect screenTwips() override;
    void onScreenChange(std::function<void()> changed) override;
    QByteArray settingsPath() override;

    // The directory of self/exe as the kernel's bytes, "/" for a program at the root; empty when
    // the link cannot be read.
    QByteArray programDirectory() const;

private:
    // A /proc file kept open: read again from its start, it gives fresh figures without the
    // cost of opening it on every tick.
    struct ProcFile {
        QByteArray path;
        posix::Fd fd{};
    };
    static QByteArray readProc(ProcFile& file, qsizetype limit);
    static QRect workArea(const QScreen& screen);

    int memoryPercent();
    int cpuPercent();

    proc::CpuTimes lastCpu_{};
    int lastCpuPercent_ = 0;
    QElapsedTimer sinceCpuReading_;
    ProcFile meminfo_;
    ProcFile stat_;
    QByteArray exe_;
    std::optional<settingshome::Place> place_;
    SoundBell bell_;
    // Made at the first reading of the clock, once the event loop exists.
    std::unique_ptr<wallclock::ZoneWatch> zoneWatch_;
    // The connections that report screen changes.
    std::unique_ptr<QObject> screenWatch_;
    // Made at the first request, on the thread with the event loop that carries its calls.
    std::unique_ptr<session::SessionControl> session_;
    // What the pending or last request asked for.
    bool restarting_ = false;
    Dialogs* dialogs_;
    // The strip's own surface, and whether the compositor was asked for one.
    std::unique_ptr<wayland::LayerSurface> edge_;
    bool edgeAsked_ = false;
    // What SetWindowPos last asked for the strip, for a layer surface made after it.
    bool above_ = false;
};
