#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QList>

#include "platform/linux/ProfileFile.h"

using namespace Qt::StringLiterals;

namespace files {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>"_ba;
}

bool putBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QStringList strays(const QString& dir, const QString& keep) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(keep);
    return names;
}

QString readBack(const QString& section, const QString& key, const QString& path, int size) {
    // Filled beforehand, so a missing terminating 0 shows.
    QList<QChar> buffer(size, QChar(u'X'));
    const int n =
        profile::readString(section, key, u"<def>", buffer.data(), size, QFile::encodeName(path));
    if (n < 0 || n >= size || buffer[n] != QChar(0)) return u"<bad count>"_s;
    return QString(buffer.constData(), n);
}

}  // namespace files
