// The settings path, the read operation and the write rule, on a real file.
#include <sys/stat.h>
#include <unistd.h>

#include <QScopeGuard>
#include <QtTest>

#include "settings/Settings.h"
#include "support/FakeDialogs.h"
#include "support/FakeSystem.h"

namespace {

// Settings on fake services, the path set as the panel's load step sets it.
struct SettingsOnFakes {
    FakeSystem system;
    FakeDialogs dialogs;
    // Must stay below system and dialogs: members are built in declaration order, and this one is
    // constructed from both.
    Settings settings{system, dialogs};
    // With the path set here, a test can read and write at once. Tests about the path itself build
    // the three objects on their own, because they need the moment before it is set.
    SettingsOnFakes() { settings.setPathFromProgramDirectory(); }
};

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void pathKeptUntilSetAgain();
    void directoryNameNotUtf8();
    void readOperation_data();
    void readOperation();
    void longValueStoredWholeReadCut();
    void writeRuleReportsEachFailedKeyOnce();
    void writeRuleSilentOnSuccess();
};

void SettingsTest::pathKeptUntilSetAgain() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    // Construction alone sets no path; it stays empty until the first setPathFromProgramDirectory.
    QVERIFY(settings.path().isEmpty());
    system.directory = "/opt/vornell";
    settings.setPathFromProgramDirectory();
    QCOMPARE(settings.path(), QByteArray("/opt/vornell/vornell.ini"));
    // The system is asked by the load step alone, not at each access.
    system.directory = "/srv/vornell";
    QCOMPARE(settings.path(), QByteArray("/opt/vornell/vornell.ini"));
    settings.setPathFromProgramDirectory();
    QCOMPARE(settings.path(), QByteArray("/srv/vornell/vornell.ini"));
}

// The path reaches the file as bytes: a directory name that is not UTF-8 has no QString.
void SettingsTest::directoryNameNotUtf8() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    // Declared before the cleanup guard, so destroyed after it: the guard first removes the file,
    // then the emptied subdirectory, and only then can this directory delete itself.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The single byte E9 with nothing after it is not valid UTF-8. The name is therefore joined as
    // bytes and created with mkdir, since QDir would need a QString.
    system.directory = QFile::encodeName(dir.path()) + "/caf\xe9";
    QCOMPARE(::mkdir(system.directory.constData(), 0755), 0);
    // QTemporaryDir cannot remove a name it cannot decode.
    const auto remove = qScopeGuard([&] {
        ::unlink((system.directory + "/vornell.ini").constData());
        ::rmdir(system.directory.constData());
    });
    // Has to follow the change of directory, because the path is worked out in this call and then
    // kept.
    settings.setPathFromProgramDirectory();
    settings.write(u"Alarms", u"Alarm1Message", QStringLiteral("Kaffee"));
    QVERIFY(dialogs.shown.empty());
    // Nothing wrote the file beforehand, so the write itself creates the file, the section header
    // and the key.
    QCOMPARE(system.settingsFile(), QByteArray("[Alarms]\nAlarm1Message=Kaffee\n"));
    QCOMPARE(settings.read(u"Alarms", u"Alarm1Message"), QStringLiteral("Kaffee"));
}

void SettingsTest::readOperation_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QByteArray file =
        "[Options]\nAlwaysOnTop=1\n[Alarms]\nAlarm1Message=\n"
        "Alarm2Message=  wake up  \n";
    // A value that cannot be found reads as one blank, not as an empty string. Callers can thus
    // tell a missing key from one stored with nothing after the equals sign, which reads as empty.
    QTest::newRow("no file") << QByteArray() << "Options"
                             << "AlwaysOnTop"
                             << " ";
    QTest::newRow("stored") << file << "Options"
                            << "AlwaysOnTop"
                            << "1";
    QTest::newRow("missing key") << file << "Options"
                                 << "HourlyChime"
                                 << " ";
    QTest::newRow("missing section") << file << "View"
                                     << "ShowOnTop"
                                     << " ";
    QTest::newRow("nothing after =") << file << "Alarms"
                                     << "Alarm1Message"
                                     << "";
    QTest::newRow("blanks trimmed") << file << "Alarms"
                                    << "Alarm2Message"
                                    << "wake up";
    // Section and key both differ in case from the file, so this row fails if either is compared
    // exactly.
    QTest::newRow("any case") << file << "options"
                              << "ALWAYSONTOP"
                              << "1";
}

void SettingsTest::readOperation() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    SettingsOnFakes f;
    // The names bind to the members of SettingsOnFakes by position, so adding or reordering
    // members there means changing this line in each test that has it.
    auto& [system, dialogs, settings] = f;
    system.writeSettingsFile(file);
    QTEST(settings.read(section, key), "value");
    QVERIFY(dialogs.shown.empty());  // reads report nothing
}

void SettingsTest::longValueStoredWholeReadCut() {
    SettingsOnFakes f;
    auto& [system, dialogs, settings] = f;
    QString message;
    // Plain ASCII letters, so 300 characters are also 300 bytes in the file, and the test does not
    // depend on which of the two the limit counts.
    for (int i = 0; i < 300; ++i) message += QChar(u'a' + i % 26);
    settings.write(u"Alarms", u"Alarm1Message", message);
    QVERIFY(system.settingsFile().contains(message.toUtf8()));
    // The cut happens on reading: the file holds all 300 characters, the read returns the first
    // 254 and drops the last 46.
    QCOMPARE(settings.read(u"Alarms", u"Alarm1Message"), message.left(254));
}

void SettingsTest::writeRuleReportsEachFailedKeyOnce() {
    SettingsOnFakes f;
    auto& [system, dialogs, settings] = f;
    system.writeSettingsFile("[Options]\nAlwaysOnTop=1\n");
    // Comes after the file is filled, since this mode leaves no write permission and the next two
    // writes are meant to fail.
    QFile::setPermissions(system.settingsPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    settings.write(u"Options", u"AlwaysOnTop", QStringLiteral("0"));
    settings.write(u"Options", u"HourlyChime", QStringLiteral("1"));
    // One key already exists and the other is new. Each failing write shows its own box, so two
    // calls give two boxes, not one for the file.
    QCOMPARE(dialogs.shown.size(), std::size_t(2));
    for (const auto& box : dialogs.shown) {
        QCOMPARE(box.text, QStringLiteral("An error occured while writing to VORNELL.INI"));
        QCOMPARE(box.style, 0);
        QCOMPARE(box.title, QStringLiteral("Vornell v2.1"));
    }
    // A failed write leaves the old content whole: AlwaysOnTop is still 1 and HourlyChime was not
    // added.
    QCOMPARE(system.settingsFile(), QByteArray("[Options]\nAlwaysOnTop=1\n"));
}

void SettingsTest::writeRuleSilentOnSuccess() {
    SettingsOnFakes f;
    auto& [system, dialogs, settings] = f;
    settings.write(u"View", u"ShowOnTop", QStringLiteral("1"));
    QVERIFY(dialogs.shown.empty());
    // Reading the value back shows that the silence above came from a write that worked, not from
    // a failure left unreported.
    QCOMPARE(settings.read(u"View", u"ShowOnTop"), QStringLiteral("1"));
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
