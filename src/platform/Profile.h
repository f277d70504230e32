#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

// The initialisation-file format: "[Section]" lines, "key=value" entries, ";" comment lines.
// Section and key names match without regard to case, blanks around names and values are
// ignored, the first matching section and, within it, the first matching key win.
namespace profile {

// The trimmed value of section/key in text, or nothing when the section or key is missing.
std::optional<QByteArray> lookup(QByteArrayView text, QByteArrayView section, QByteArrayView key);

// text with section/key set to value, every other byte kept; nothing when a name cannot be
// stored (empty, or holding a line break, "=", "]" or a leading "[" or ";").
std::optional<QByteArray> update(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                                 QByteArrayView value);

// Reads like the platform's private-profile reader: copies the value or def into buffer, at most
// size - 1 characters followed by a 0, and returns the number copied.
int readString(QStringView section, QStringView key, QStringView def, QChar* buffer, int size,
               const QString& path);

// Writes like the platform's private-profile writer: 1 when the entry is stored, 0 when the
// file is left exactly as it was (read-only, unwritable directory, full disk, not a file).
int writeString(QStringView section, QStringView key, QStringView value, const QString& path);

}  // namespace profile
