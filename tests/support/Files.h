#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <optional>

// Real files for the settings-file tests: the file is the contract, so they look at its bytes.
namespace files {

// The file's bytes, or "<unreadable>".
QByteArray fileBytes(const QString& path);

// Replaces the file's content with bytes; false when it could not.
bool putBytes(const QString& path, const QByteArray& bytes);

// Everything in dir but keep, hidden entries included: a write must leave no temporary behind.
QStringList strays(const QString& dir, const QString& keep);

// section/key read through profile::readString into a buffer of size characters: the value,
// "<def>" when it is missing, "<bad count>" when the count or the terminating 0 is wrong.
QString readBack(const QString& section, const QString& key, const QString& path, int size = 4096);

// Another user's id, for tests run as root; no account is needed.
constexpr uid_t kOtherUser = 4101;

// Someone else on the machine, for tests run as root; no account is needed.
struct User {
    uid_t uid;
    gid_t gid;
    QList<gid_t> groups;  // supplementary
};

// Runs program with arguments as user, through setpriv: what it printed, or nothing when it did
// not run and exit with 0.
std::optional<QByteArray> runAs(const User& user, const QString& program,
                                const QStringList& arguments);

// profile_tool (at tool) holding path with its locks ("file-write", "dir-flock-ex", ...), as
// user when given, until it is gone: the process and what it printed up to "holding". Going, it
// wakes the tool should it be stopped and closes its input, on which it lets go.
struct Holder {
    QProcess process;
    QByteArray said;
    int patienceMs = 5000;
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();
};
std::unique_ptr<Holder> hold(const QString& tool, const QString& path, const QStringList& locks,
                             const std::optional<User>& user = std::nullopt, int patienceMs = 5000);

// kill() for a process of the test's: an ended one has pid 0, and kill(0, ...) would signal the
// whole process group (ctest's, with every test running beside this one). -1 then.
int signalProcess(const QProcess& process, int signal);

// The inode of path itself (a link is not followed), 0 when it cannot be looked at: a file
// replaced by rename has a new one, one written in place keeps it.
ino_t inodeOf(const QString& path);

// The owner, group and permission bits of path itself (a link is not followed); all ones when
// it cannot be looked at.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    friend bool operator==(const Ownership&, const Ownership&) = default;
};
Ownership ownershipOf(const QString& path);
// For Qt Test's messages: "uid:gid mode".
char* toString(const Ownership& ownership);

}  // namespace files
