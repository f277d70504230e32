#pragma once

#include <QByteArray>
#include <QList>

// Where the settings file lives. The design keeps it beside the program; an install the user
// cannot write to gets it in the user's configuration directory instead. Paths are bytes, as
// the file system names them.
namespace settingshome {

struct Place {
    // Empty only when there is no place at all: reads then find nothing and writes fail.
    QByteArray path;
    // Set when the file is in the user's directory, which the first write makes.
    QByteArray configHome;
};

// The user's configuration directory: xdgConfigHome when absolute, else home/.config; empty when
// home is not absolute either, since a relative one would depend on where the program started.
QByteArray configHome(const QByteArray& xdgConfigHome, const QByteArray& home);

// Where installed programs live, which no program writes to: /usr (with the administrator's
// /usr/local), /opt, and the root's program directories where they are not merged into /usr.
const QList<QByteArray>& systemPrefixes();

// Whether directory is one of prefixes or lies inside one, judged by whole names.
bool underPrefix(const QByteArray& directory, const QList<QByteArray>& prefixes);

// vornell.ini in programDirectory when an entry of that name is there that is the user's own or
// that they may write (so a file made read-only on purpose keeps the design's write messages),
// or when nothing of that name is there, the directory takes new files and is not under one of
// prefixes (so root's run of an installed copy leaves nothing there); else vornell/vornell.ini
// in configHome. An empty or relative programDirectory is unknown.
Place choose(const QByteArray& programDirectory, const QByteArray& configHome,
             const QList<QByteArray>& prefixes = systemPrefixes());

// Makes the place's configuration directory, mode 0700, where missing; nothing above configHome.
void makeDirectories(const Place& place);

}  // namespace settingshome
