#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class Dialogs;
class ProfileStore;

inline const QString kWriteErrorMessage =
    QStringLiteral("An error occured while writing to VORNELL.INI");

// The settings file: its program-wide path, the one read operation and the write rule.
class Settings {
public:
    // The file is read and written through store; a failed write is told through dialogs.
    Settings(ProfileStore& store, Dialogs& dialogs);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Sets the path to where the system says the file is: beside the program where it can be.
    // The path then stays as it is until the next call.
    void setPathFromProgramDirectory();
    const QByteArray& path() const { return path_; }

    // The stored value, at most 254 characters; " " when the file, section or key is missing.
    QString read(QStringView section, QStringView key) const;

    // Writes one key; a failed write shows the write message once and the caller carries on.
    void write(QStringView section, QStringView key, const QString& value) const;

private:
    ProfileStore& store_;
    Dialogs& dialogs_;
    QByteArray path_;
};
