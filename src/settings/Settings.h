#pragma once

#include <QString>
#include <QStringView>

class Dialogs;
class System;

inline const QString kWriteErrorMessage =
    QStringLiteral("An error occured while writing to VORNELL.INI");

// The settings file: its program-wide path, the one read operation and the write rule.
class Settings {
public:
    Settings(System& system, Dialogs& dialogs);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Sets the path to the program's directory joined with "vornell.ini", as reported.
    void setPathFromProgramDirectory();
    const QString& path() const { return path_; }

    // The stored value, at most 254 characters; " " when the file, section or key is missing.
    QString read(QStringView section, QStringView key) const;

    // Writes one key; a failed write shows the write message once and the caller carries on.
    void write(QStringView section, QStringView key, const QString& value) const;

private:
    System& system_;
    Dialogs& dialogs_;
    QString path_;
};
