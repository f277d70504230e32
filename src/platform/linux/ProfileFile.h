#pragma once

#include <QByteArray>
#include <QChar>
#include <QStringView>

// The initialisation file on disk, read and written through the text functions of
// platform/text/IniText.h. Paths are the file system's bytes.
namespace profile {

// Reads like the platform's private-profile reader: copies the value or def into buffer, at most
// size - 1 characters followed by a 0, and returns the number copied.
int readString(QStringView section, QStringView key, QStringView def, QChar* buffer, int size,
               const QByteArray& path);

// Writes like the platform's private-profile writer: 1 when the entry is stored, 0 when the
// file is left exactly as it was (read-only, a new file in an unwritable directory, full disk,
// not a file, held by another writer for longer than a short wait, a value its 8-bit encoding
// cannot hold).
int writeString(QStringView section, QStringView key, QStringView value, const QByteArray& path);

}  // namespace profile
