#include "support/TempDir.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace files {

bool TempDir::renew(mode_t mode) {
    clear();
    dir_.emplace();
    return dir_->isValid() && ::chmod(QFile::encodeName(dir_->path()).constData(), mode) == 0;
}

void TempDir::clear() {
    if (!dir_) return;
    // A directory we may not write keeps its entries, so each gets its owner's rights back first.
    QDirIterator dirs(dir_->path(),
                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (dirs.hasNext()) ::chmod(QFile::encodeName(dirs.next()).constData(), 0700);
    dir_.reset();
}

QString TempDir::path() const {
    return dir_ ? dir_->path() : QString();
}

QString TempDir::filePath(const QString& name) const {
    return dir_ ? dir_->filePath(name) : QString();
}

QByteArray TempDir::nativePath(const QString& name) const {
    return QFile::encodeName(filePath(name));
}

}  // namespace files
