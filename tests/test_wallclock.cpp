// The wall clock: the local time in the loaded zone, and the watch on the zone file.
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "platform/linux/WallClock.h"
#include "support/Files.h"

class WallClockTest : public QObject {
    Q_OBJECT
private slots:
    void wallClockInTheLoadedZone();
    void zoneWatchReportsChanges();
};

void WallClockTest::wallClockInTheLoadedZone() {
    const QByteArray saved = qgetenv("TZ");
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        wallclock::reloadZone();
    });
    // The same instant and wall time as the toolkit's own local clock, in each zone once it
    // is loaded; a zone named in TZ needs no file to be watched.
    for (const auto& [zone, offset] :
         {std::pair{"Asia/Kolkata", 19800}, {"UTC", 0}, {"Asia/Kathmandu", 20700}}) {
        qputenv("TZ", zone);
        wallclock::reloadZone();
        QVERIFY(wallclock::zoneFile().isEmpty());
        const QDateTime ours = wallclock::now();
        const QDateTime toolkit = QDateTime::currentDateTime();
        QVERIFY2(std::abs(toolkit.msecsTo(ours)) < 1000, zone);
        QCOMPARE(ours.offsetFromUtc(), offset);
        QCOMPARE(ours.offsetFromUtc(), toolkit.offsetFromUtc());
        QVERIFY(std::abs(ours.time().msecsTo(toolkit.time())) < 1000 ||
                ours.date() != toolkit.date());
    }
    qunsetenv("TZ");
    QCOMPARE(wallclock::zoneFile(), QByteArray("/etc/localtime"));
}

void WallClockTest::zoneWatchReportsChanges() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zoneA = dir.filePath(QStringLiteral("zoneA"));
    const QString zoneB = dir.filePath(QStringLiteral("zoneB"));
    const QString link = dir.filePath(QStringLiteral("localtime"));
    QVERIFY(files::putBytes(zoneA, "A"));
    QVERIFY(files::putBytes(zoneB, "B"));
    QVERIFY(QFile::link(zoneA, link));
    int reports = 0;
    wallclock::ZoneWatch watch(QFile::encodeName(link), [&reports] { ++reports; });
    QVERIFY(watch.active());
    // Nothing comes of a change the watch must ignore: a short wait cannot fail wrongly.
    const auto quiet = [&reports](int expected) {
        QTest::qWait(200);
        QCOMPARE(reports, expected);
    };

    QVERIFY(files::putBytes(dir.filePath(QStringLiteral("other")), "x"));
    quiet(0);
    QVERIFY(files::putBytes(zoneA, "A2"));  // written in place, through the link
    QTRY_COMPARE(reports, 1);
    QVERIFY(files::putBytes(zoneA, "A3"));  // and again: the watch stays on the same file
    QTRY_COMPARE(reports, 2);

    // A new link renamed over the old one, as zone tools do.
    const QString fresh = dir.filePath(QStringLiteral("localtime.new"));
    QVERIFY(QFile::link(zoneB, fresh));
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) ==
            0);
    QTRY_COMPARE(reports, 3);
    QVERIFY(files::putBytes(zoneA, "A4"));  // no longer the zone
    quiet(3);
    QVERIFY(files::putBytes(zoneB, "B2"));  // the zone it names now
    QTRY_COMPARE(reports, 4);

    QVERIFY(QFile::remove(link));
    QTRY_COMPARE(reports, 5);
    QVERIFY(QFile::link(zoneA, link));
    QTRY_COMPARE(reports, 6);

    const wallclock::ZoneWatch nowhere("/no/such/directory/localtime", [] {});
    QVERIFY(!nowhere.active());
}

QTEST_MAIN(WallClockTest)
#include "test_wallclock.moc"
