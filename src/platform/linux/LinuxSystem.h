#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include "platform/System.h"
#include "platform/linux/ProcParse.h"

// The services on Linux: /proc for resources, our profile reader/writer, the session bus for
// ending the session, and the window system for stacking.
class LinuxSystem final : public System {
public:
    // The kernel's figures come from meminfo and stat under procRoot; tests give it a directory
    // of fixtures.
    explicit LinuxSystem(QByteArray procRoot = "/proc");
    ~LinuxSystem() override;

    int GetFreeSystemResources(int kind) override;
    std::uint64_t GetFreeSpace(int flags) override;
    int ExitWindows(std::uint32_t code, int reserved) override;
    void SetWindowPos(QWidget& window, bool topmost) override;
    int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                QChar* buffer, int size, const QString& path) override;
    int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                  const QString& path) override;
    QDateTime now() override;
    void beep() override;
    QSize screenTwips() override;
    QString programDirectory() override;

private:
    // A /proc file kept open: read again from its start, it gives fresh figures without the
    // cost of opening it on every tick.
    struct ProcFile {
        QByteArray path;
        int fd = -1;
    };
    static QByteArray readProc(ProcFile& file, qsizetype limit);

    int memoryPercent();
    int cpuPercent();

    proc::CpuTimes lastCpu_{};
    int lastCpuPercent_ = 0;
    QElapsedTimer sinceCpuReading_;
    ProcFile meminfo_;
    ProcFile stat_;
};
