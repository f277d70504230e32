#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "app/WindowRegistry.h"
#include "platform/Dialogs.h"
#include "platform/EveryRole.h"
#include "platform/linux/LinuxSystem.h"

// The real /proc sources, clock, screen and profile functions; the settings file in a
// temporary program directory, and no beep, session request or message box that could block
// or reach the desktop: those are only counted.
class BenchSystem final : public platform::EveryRole {
public:
    BenchSystem();

    // Ticks back to back: the CPU figure comes from a fresh LinuxSystem, so it reads /proc/stat
    // as a tick a second later would instead of repeating a reading under 250 ms old. The
    // fresh one must open /proc/stat, which a long-lived one keeps open: a little pessimistic.
    void freshCpuSource() { cpu_.emplace(); }

    int GetFreeSystemResources(int kind) override {
        if (cpu_ && kind == 2) return cpu_->GetFreeSystemResources(kind);
        return linux_->GetFreeSystemResources(kind);
    }
    std::uint64_t GetFreeSpace(int flags) override { return linux_->GetFreeSpace(flags); }
    std::uint64_t totalMemory() override { return linux_->totalMemory(); }
    int processorCount() override { return linux_->processorCount(); }
    int ExitWindows(std::uint32_t, int) override {
        ++exitRequests;
        return 0;
    }
    void SetWindowPos(QWidget& window, bool topmost) override {
        linux_->SetWindowPos(window, topmost);
    }
    int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                QChar* buffer, int size, const QByteArray& path) override {
        return linux_->GetPrivateProfileString(section, key, def, buffer, size, path);
    }
    int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                  const QByteArray& path) override {
        return linux_->WritePrivateProfileString(section, key, value, path);
    }
    QDateTime now() override { return linux_->now(); }
    void beep() override { ++beeps; }
    QRect screenTwips() override { return linux_->screenTwips(); }
    void onScreenChange(std::function<void()> changed) override {
        linux_->onScreenChange(std::move(changed));
    }
    QByteArray settingsPath() override { return file(); }

    void writeSettingsFile(const QByteArray& text) const;

    int beeps = 0;
    int exitRequests = 0;

private:
    QByteArray file() const { return QFile::encodeName(dir_.path()) + "/vornell.ini"; }

    QTemporaryDir dir_;
    std::optional<LinuxSystem> linux_;
    std::optional<LinuxSystem> cpu_;
};

// Message boxes answered at once with the default, and counted.
class CountingDialogs final : public Dialogs {
public:
    CountingDialogs() = default;
    int MsgBox(const QString&, int style, const QString& = {}) override {
        ++shown;
        return style == MsgStyle::YesNoStopDefaultNo ? MsgResult::No : MsgResult::Ok;
    }
    // Answered as soon as the event loop runs, as a user who closes it at once would.
    void openMsgBox(const QString&, int style, const QString&, QObject& receiver,
                    std::function<void(int)> answered) override {
        ++shown;
        const int answer = style == MsgStyle::YesNoStopDefaultNo ? MsgResult::No : MsgResult::Ok;
        QMetaObject::invokeMethod(
            &receiver, [answered = std::move(answered), answer] { answered(answer); },
            Qt::QueuedConnection);
    }
    int shown = 0;
};

// Every option on and four enabled alarms, so a tick does all the work it ever does; the alarm
// times are whole minutes in the night, so a box is unlikely, and counted if one comes.
extern const QByteArray kBusySettings;

// The program as main() builds it, on BenchSystem: settings written, start-up sequence run
// (gauge shown, panel and editors built), the gauge's own timer stopped so it never ticks
// inside a measurement.
struct BenchProgram {
    explicit BenchProgram(const QByteArray& settings = kBusySettings);
    ~BenchProgram();

    BenchSystem system;
    CountingDialogs dialogs;
    std::unique_ptr<WindowRegistry> registry;

    // Lets closed windows go and posted work (painting included) run.
    static void settle();
};

// main()'s application-wide font, so windows measure with the font they really get.
void applyProgramFont();
