#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStringView>
#include <cstdint>
#include <functional>

class QWidget;

// The two requests ExitWindows takes.
namespace ExitCode {
inline constexpr std::uint32_t EndWindows = 0;
inline constexpr std::uint32_t RestartWindows = 0x42;
}  // namespace ExitCode

// The operating-system services the program relies on, under the names its windows use.
class System {
public:
    System() = default;
    virtual ~System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Free share of a resource in percent, 0 to 100: kind 0 system, 1 GDI, 2 USER.
    virtual int GetFreeSystemResources(int kind) = 0;
    // Free memory in bytes; 64 bits, since 32 would wrap on any large machine.
    virtual std::uint64_t GetFreeSpace(int flags) = 0;
    // All of the machine's memory in bytes, of which GetFreeSpace is the free part; 0 when
    // unknown.
    virtual std::uint64_t totalMemory() = 0;
    // How many processors the USER figure is taken over.
    virtual int processorCount() = 0;
    // Asks to end or restart the session (an ExitCode); returns at once, and a refusal changes
    // nothing.
    virtual int ExitWindows(std::uint32_t code, int reserved) = 0;
    // Makes a window stay above ordinary windows or stop doing so, without moving or activating it.
    virtual void SetWindowPos(QWidget& window, bool topmost) = 0;
    // Shows the strip in a place the compositor keeps at the screen's right edge and its top or
    // bottom one, of size pixels, margins from those edges, clear of bars; false where there
    // is none and the strip is a window like any other.
    virtual bool placeAtEdge(QWidget& strip, const QSize& size, bool top, const QMargins& margins) {
        Q_UNUSED(strip);
        Q_UNUSED(size);
        Q_UNUSED(top);
        Q_UNUSED(margins);
        return false;
    }
    // Copies the stored value, or def, into buffer (at most size - 1 characters, then a 0);
    // returns the number of characters copied. Paths are the file system's bytes: a name need
    // not be valid UTF-8.
    virtual int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                        QChar* buffer, int size, const QByteArray& path) = 0;
    // Stores one entry; 1 on success, 0 when the file was left as it was.
    virtual int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                          const QByteArray& path) = 0;
    // The local date and time, read afresh at each call.
    virtual QDateTime now() = 0;
    // The system's short beep.
    virtual void beep() = 0;
    // The primary screen's work area (the screen less the desktop's panels and docks) in
    // twips, its position on the desktop included.
    virtual QRect screenTwips() = 0;
    // Calls back whenever the primary screen, its size or its work area changes.
    virtual void onScreenChange(std::function<void()> changed) = 0;
    // Where the settings file is: vornell.ini beside the program where one is there or can be
    // made, else in the user's own configuration directory. Decided once for the run.
    virtual QByteArray settingsPath() = 0;
};
