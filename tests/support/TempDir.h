#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <optional>

namespace files {

// The temporary directory the file tests work in, a fresh one for each test function: renew()
// in init(), clear() in cleanup().
class TempDir {
public:
    // Drops the last directory and makes a new one with mode (0755 lets other users reach what
    // is inside); false when it cannot be made.
    [[nodiscard]] bool renew(mode_t mode = 0700);
    // Removes the directory and all in it, also what a test left without write permission.
    void clear();

    QString path() const;
    QString filePath(const QString& name) const;
    // The same path as the file layer takes it.
    QByteArray nativePath(const QString& name) const;

private:
    std::optional<QTemporaryDir> dir_;
};

}  // namespace files
