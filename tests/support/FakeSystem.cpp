/*
 * Plays the operating system with values the tests set, and logs calls before acting on them.
 * Settings go through the real profile code to a file in a temporary directory, so tests can check
 * its actual bytes.
 */
#include "support/FakeSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "platform/linux/ProfileFile.h"

FakeSystem::FakeSystem() {
    directory = QFile::encodeName(dir_.path());
}

int FakeSystem::GetFreeSystemResources(int kind) {
    resourceQueries.push_back(kind);
    // Kinds outside 0 to 2 are logged too, but yield 0 instead of reading past the array.
    return kind >= 0 && kind <= 2 ? resources[kind] : 0;
}

std::uint64_t FakeSystem::GetFreeSpace(int) {
    return freeBytes;
}

int FakeSystem::ExitWindows(std::uint32_t code, int) {
    exitCodes.push_back(code);
    // The hook runs before the call returns, so the program sees its effects on return.
    if (onExitWindows) onExitWindows(code);
    return 0;
}

void FakeSystem::SetWindowPos(QWidget&, bool topmost) {
    topmostCalls.push_back(topmost);
}

int FakeSystem::GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                        QChar* buffer, int size, const QByteArray& path) {
    readKeys.push_back(key.toString());
    return profile::readString(section, key, def, buffer, size, path);
}

int FakeSystem::WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                          const QByteArray& path) {
    writtenKeys.push_back(key.toString());
    // The key is already logged, so failed attempts count in writtenKeys; the file stays
    // untouched.
    if (failWrites) return 0;
    return profile::writeString(section, key, value, path);
}

// Through descriptors, since a directory name that is not UTF-8 has no QString.
void FakeSystem::writeSettingsFile(const QByteArray& text) const {
    ::unlink(file().constData());
    // The old file is gone by now, so empty text leaves no file at all.
    if (text.isEmpty()) return;
    QFile f;
    const int fd = ::open(file().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) f.write(text);
}

QByteArray FakeSystem::settingsFile() const {
    QFile f;
    const int fd = ::open(file().constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty.
    return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? f.readAll()
                                                                                    : QByteArray();
}
