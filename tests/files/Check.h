#pragma once

// Shared by the file-level scenario programs: each is a plain program that prints its figure and
// exits non-zero on the first failed check, so ctest shows where and what.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace check {

inline QByteArray shown(const QByteArray& bytes) {
    return bytes.size() > 200 ? bytes.first(200).toPercentEncoding(" =[];\n") + "..."
                              : bytes.toPercentEncoding(" =[];\n");
}
inline QByteArray shown(const QString& text) {
    return shown(text.toUtf8());
}
inline QByteArray shown(const QStringList& names) {
    return shown(names.join(u", "));
}
inline QByteArray shown(long long n) {
    return QByteArray::number(n);
}

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::exit(1);
}

template <typename A, typename B>
void equal(const A& actual, const B& expected, const char* what, const char* file, int line) {
    if (actual == expected) return;
    std::fprintf(stderr, "%s:%d: check failed: %s\n  actual:   %s\n  expected: %s\n", file, line,
                 what, shown(actual).constData(), shown(expected).constData());
    std::exit(1);
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool putBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Names in dir other than keep, hidden ones included.
inline QStringList strays(const QString& dir, const QString& keep) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(keep);
    return names;
}

}  // namespace check

#define CHECK(cond) ((cond) ? void() : check::fail(__FILE__, __LINE__, #cond))
#define CHECK_EQ(actual, expected) \
    check::equal((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
