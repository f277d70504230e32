#include "platform/linux/SettingsHome.h"

#include <sys/stat.h>
#include <unistd.h>

namespace settingshome {
namespace {

// A relative path would name a file wherever the program happened to start.
bool isAbsolute(const QByteArray& path) {
    return path.startsWith('/');
}

}  // namespace

QByteArray configHome(const QByteArray& xdgConfigHome, const QByteArray& home) {
    if (isAbsolute(xdgConfigHome)) return xdgConfigHome;
    if (isAbsolute(home)) return home + "/.config";
    return {};
}

const QList<QByteArray>& systemPrefixes() {
    static const QList<QByteArray> prefixes{"/usr", "/opt",   "/bin",   "/sbin",
                                            "/lib", "/lib32", "/lib64", "/libx32"};
    return prefixes;
}

bool underPrefix(const QByteArray& directory, const QList<QByteArray>& prefixes) {
    for (const QByteArray& prefix : prefixes) {
        if (prefix.isEmpty() || !directory.startsWith(prefix)) continue;
        // "/usr" holds "/usr/lib" but not "/usrdata".
        if (directory.size() == prefix.size() || directory.at(prefix.size()) == '/' ||
            prefix.endsWith('/'))
            return true;
    }
    return false;
}

Place choose(const QByteArray& programDirectory, const QByteArray& configHome,
             const QList<QByteArray>& prefixes) {
    const bool known = isAbsolute(programDirectory);
    // Joined as reported: a directory that ends in "/" gives two separators.
    const QByteArray beside = known ? programDirectory + "/vornell.ini" : QByteArray();
    struct stat st {};
    const bool there = known && ::lstat(beside.constData(), &st) == 0;
    // The user's own entry, or one they may write. Another user's file they may not write
    // (one that root's run left in a shared install) would lock them out of their settings.
    if (there && (st.st_uid == ::geteuid() || ::access(beside.constData(), W_OK) == 0))
        return {beside, {}};
    // What a write there needs: a new file in it, and the lock, which opens it for reading.
    // An installed program's directory is the package's, even where root may write it.
    if (known && !there && !underPrefix(programDirectory, prefixes) &&
        ::access(programDirectory.constData(), R_OK | W_OK | X_OK) == 0)
        return {beside, {}};
    if (isAbsolute(configHome)) return {configHome + "/vornell/vornell.ini", configHome};
    // No directory of the user's: the design's place, where writes fail with its messages.
    return {beside, {}};
}

void makeDirectories(const Place& place) {
    if (place.configHome.isEmpty()) return;
    // Directories already there keep their mode; a failure shows as the write's own failure.
    ::mkdir(place.configHome.constData(), 0700);
    ::mkdir((place.configHome + "/vornell").constData(), 0700);
}

}  // namespace settingshome
