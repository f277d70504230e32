/*
 * Passes settings reads and writes to the store with one kept path, which is empty until
 * setPathFromProgramDirectory runs.
 */
#include "settings/Settings.h"

#include <array>

#include "platform/Dialogs.h"
#include "platform/ProfileStore.h"

namespace {
constexpr int kBufferSize = 255;
}

Settings::Settings(ProfileStore& store, Dialogs& dialogs) : store_(store), dialogs_(dialogs) {}

void Settings::setPathFromProgramDirectory() {
    path_ = store_.settingsPath();
}

QString Settings::read(QStringView section, QStringView key) const {
    std::array<QChar, kBufferSize> buffer{};
    const int n =
        store_.GetPrivateProfileString(section, key, u" ", buffer.data(), kBufferSize, path_);
    // The count is held to 0..254, so a negative or oversized result cannot reach outside the
    // buffer.
    return QString(buffer.data(), qBound(0, n, kBufferSize - 1));
}

void Settings::write(QStringView section, QStringView key, const QString& value) const {
    // Any result but 1 counts as a failure.
    if (store_.WritePrivateProfileString(section, key, value, path_) != 1)
        dialogs_.MsgBox(kWriteErrorMessage, MsgStyle::OkOnly, kProgramTitle);
}
