#pragma once

#include <QByteArray>
#include <QChar>
#include <QStringView>

// The settings file: where it is, and reading and writing its entries.
class ProfileStore {
public:
    ProfileStore() = default;
    virtual ~ProfileStore() = default;
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // Copies the stored value, or def, into buffer (at most size - 1 characters, then a 0);
    // returns the number of characters copied. Paths are the file system's bytes: a name need
    // not be valid UTF-8.
    virtual int GetPrivateProfileString(QStringView section, QStringView key, QStringView def,
                                        QChar* buffer, int size, const QByteArray& path) = 0;
    // Stores one entry; 1 on success, 0 when the file was left as it was.
    virtual int WritePrivateProfileString(QStringView section, QStringView key, QStringView value,
                                          const QByteArray& path) = 0;
    // Where the settings file is: vornell.ini beside the program where one is there or can be
    // made, else in the user's own configuration directory. Decided once for the run.
    virtual QByteArray settingsPath() = 0;
};
