#pragma once

#include <QElapsedTimer>

#include "platform/System.h"
#include "platform/linux/ProcParse.h"

// The services on Linux: /proc for resources, our profile reader/writer, the session bus for
// ending the session, and the window system for stacking.
class LinuxSystem final : public System {
public:
    LinuxSystem() = default;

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
    int memoryPercent();
    int cpuPercent();

    proc::CpuTimes lastCpu_{};
    int lastCpuPercent_ = 0;
    QElapsedTimer sinceCpuReading_;
};
