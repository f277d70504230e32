#pragma once

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace wallclock {

// The wall clock in the local zone. The C library keeps the zone it has loaded, so a reading
// touches no file; the toolkit's own local clock checks the zone file on every call.
QDateTime now();

// Has the C library load the zone again: for a change ZoneWatch reported.
void reloadZone();

// The file the C library takes the local zone from when TZ names none; empty when TZ does,
// as a zone named there does not change while the program runs.
QByteArray zoneFile();

// Reports a change of a zone file without polling it: the file written in place, or its name
// made, renamed over or removed in its directory (zone tools replace a link by renaming a
// new one over it). Several changes read at once are reported once.
class ZoneWatch {
public:
    ZoneWatch(const QByteArray& path, std::function<void()> changed);
    ~ZoneWatch();
    ZoneWatch(const ZoneWatch&) = delete;
    ZoneWatch& operator=(const ZoneWatch&) = delete;

    // False when the system gave no watch; the zone then stays as it was loaded.
    bool active() const { return fd_ >= 0 && dirWatch_ >= 0; }

private:
    void watchFile();
    void readEvents();

    QByteArray path_;
    QByteArray name_;
    std::function<void()> changed_;
    int fd_ = -1;
    int dirWatch_ = -1;
    int fileWatch_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace wallclock
