#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

}  // namespace files
