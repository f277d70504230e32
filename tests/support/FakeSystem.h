#pragma once

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/EveryRole.h"

// A system for tests: a clock they set and advance, resources they choose, and a record of
// beeps, session requests and stacking changes. The settings file is a real file in a
// temporary program directory, since the file is the contract; the directory counts as one the
// file may be made in, so the file is always beside the program. It serves every role.
class FakeSystem final : public platform::EveryRole {
public:
    FakeSystem();

    int GetFreeSystemResources(int kind) override;
    std::uint64_t GetFreeSpace(int flags) override;
    std::uint64_t totalMemory() override { return totalBytes; }
    int processorCount() override { return processors; }
    int ExitWindows(std::uint32_t code, int reserved) override;
    void SetWindowPos(QWidget& window, bool topmost) override;
    int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                QChar* buffer, int size, const QByteArray& path) override;
    int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                  const QByteArray& path) override;
    QDateTime now() override { return clock; }
    void beep() override { ++beeps; }
    QRect screenTwips() override { return screen; }
    void onScreenChange(std::function<void()> changed) override { screenChanged = changed; }
    // The settings file the program uses with this system.
    QByteArray settingsPath() override { return file(); }
    // Replaces the settings file with text; an empty text removes it.
    void writeSettingsFile(const QByteArray& text) const;
    QByteArray settingsFile() const;
    void advance(int seconds) { clock = clock.addSecs(seconds); }

    QDateTime clock{QDate(1996, 1, 5), QTime(19, 5, 9)};
    int resources[3] = {63, 58, 71};  // system, GDI, USER
    std::uint64_t freeBytes = 512 * 1024;
    std::uint64_t totalBytes = 4 * 1024 * 1024;
    int processors = 4;
    QRect screen{0, 0, 9600, 7200};
    // What the program asked to hear of screen changes; a test calls it after changing screen.
    std::function<void()> screenChanged;
    QByteArray directory;  // the program's, as the file system names it
    bool failWrites = false;

    int beeps = 0;
    std::vector<std::uint32_t> exitCodes;
    std::vector<bool> topmostCalls;
    std::vector<int> resourceQueries;
    std::vector<QString> readKeys;
    std::vector<QString> writtenKeys;
    // Runs inside an ExitWindows call, to act as a session that did or did not end.
    std::function<void(std::uint32_t)> onExitWindows;

private:
    QByteArray file() const { return directory + "/vornell.ini"; }

    QTemporaryDir dir_;
};
