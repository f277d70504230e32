#include "support/FakeSystem.h"

#include <QFile>

#include "platform/linux/ProfileFile.h"

FakeSystem::FakeSystem() {
    directory = dir_.path();
}

int FakeSystem::GetFreeSystemResources(int kind) {
    resourceQueries.push_back(kind);
    return kind >= 0 && kind <= 2 ? resources[kind] : 0;
}

std::uint64_t FakeSystem::GetFreeSpace(int) {
    return freeBytes;
}

int FakeSystem::ExitWindows(std::uint32_t code, int) {
    exitCodes.push_back(code);
    if (onExitWindows) onExitWindows(code);
    return 0;
}

void FakeSystem::SetWindowPos(QWidget&, bool topmost) {
    topmostCalls.push_back(topmost);
}

int FakeSystem::GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                        QChar* buffer, int size, const QString& path) {
    readKeys.push_back(key.toString());
    return profile::readString(section, key, def, buffer, size, path);
}

int FakeSystem::WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                          const QString& path) {
    writtenKeys.push_back(key.toString());
    if (failWrites) return 0;
    return profile::writeString(section, key, value, path);
}

void FakeSystem::writeSettingsFile(const QByteArray& text) const {
    QFile::remove(settingsPath());
    if (text.isEmpty()) return;
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly)) f.write(text);
}

QByteArray FakeSystem::settingsFile() const {
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
