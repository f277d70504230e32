#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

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
