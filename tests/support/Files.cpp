/*
 * Helpers for tests that look at files from outside the program: raw bytes, leftovers, inodes and
 * ownership, and tools run as another user or kept running while they hold a file. Failures come
 * back as values to compare, not as exceptions.
 */
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>

#include <signal.h>
#include <sys/stat.h>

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
    // Hidden and System bring in dot files, broken links and sockets, which a plain listing leaves
    // out.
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
    // The count must leave room for the terminating 0: with size 4, at most 3 passes.
    if (n < 0 || n >= size || buffer[n] != QChar(0)) return u"<bad count>"_s;
    return QString(buffer.constData(), n);
}

namespace {

// setpriv's arguments for running program as user.
QStringList setprivFor(const User& user, const QString& program) {
    QStringList groups;
    for (const gid_t group : user.groups) groups.append(QString::number(group));
    QStringList setpriv = {u"--reuid=%1"_s.arg(user.uid), u"--regid=%1"_s.arg(user.gid)};
    // setpriv wants to be told about the supplementary groups when the group changes. Groups 4 and
    // 24 give --groups=4,24.
    setpriv.append(groups.isEmpty() ? u"--clear-groups"_s : u"--groups="_s + groups.join(u','));
    setpriv.append(u"--"_s);
    setpriv.append(program);
    return setpriv;
}

}  // namespace

std::optional<QByteArray> runAs(const User& user, const QString& program,
                                const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"setpriv"_s, setprivFor(user, program) + arguments);
    // A failed start, a timeout, a crash and a nonzero exit code all end as nullopt.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

Holder::~Holder() {
    // A stopped process could not react to its input closing, so it is woken first; kill follows
    // only if it outstays patienceMs.
    signalProcess(process, SIGCONT);
    process.closeWriteChannel();
    if (!process.waitForFinished(patienceMs)) process.kill();
    process.waitForFinished();
}

std::unique_ptr<Holder> hold(const QString& tool, const QString& path, const QStringList& locks,
                             const std::optional<User>& user, int patienceMs) {
    auto holder = std::make_unique<Holder>();
    holder->patienceMs = patienceMs;
    QProcess& process = holder->process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments = QStringList{u"hold"_s, path} + locks;
    if (user)
        process.start(u"setpriv"_s, setprivFor(*user, tool) + arguments);
    else
        process.start(tool, arguments);
    // Output may come in pieces, so it is gathered until the word is complete. A timeout or an
    // early exit also ends the loop, so the caller has to look at said.
    while (!holder->said.contains("holding\n") && process.waitForReadyRead(patienceMs)) {
        holder->said += process.readAllStandardOutput();
    }
    return holder;
}

int signalProcess(const QProcess& process, int signal) {
    const auto pid = static_cast<pid_t>(process.processId());
    // processId is 0 when nothing runs, and kill with 0 would signal the test's own process group.
    return pid > 0 ? ::kill(pid, signal) : -1;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    // lstat looks at a link itself, not its target; 0 stands for failure.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

Ownership ownershipOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), static_cast<mode_t>(-1)};
    }
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    return Ownership{st.st_uid, st.st_gid, st.st_mode & 07777};
}

char* toString(const Ownership& ownership) {
    // QTest prints this when a comparison fails, as in "1000:1000 0644", and frees it with
    // delete[], hence qstrdup.
    return qstrdup(QByteArray::number(ownership.uid) + ':' + QByteArray::number(ownership.gid) +
                   " 0" + QByteArray::number(ownership.mode, 8));
}

}  // namespace files
