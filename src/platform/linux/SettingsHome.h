#pragma once

#include <QByteArray>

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

// vornell.ini in programDirectory when an entry of that name is there that is the user's own or
// that they may write (so a file made read-only on purpose keeps the design's write messages),
// or when nothing of that name is there and the directory takes new files; else
// vornell/vornell.ini in configHome. An empty or relative programDirectory is unknown.
Place choose(const QByteArray& programDirectory, const QByteArray& configHome);

// Makes the place's configuration directory, mode 0700, where missing; nothing above configHome.
void makeDirectories(const Place& place);

}  // namespace settingshome
