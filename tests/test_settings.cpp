// The settings path, the read operation and the write rule, on a real file.
#include <QtTest>

#include "settings/Settings.h"
#include "support/FakeDialogs.h"
#include "support/FakeSystem.h"

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void pathJoinsDirectoryAsReported();
    void readOperation_data();
    void readOperation();
    void longValueStoredWholeReadCut();
    void writeRuleReportsEachFailedKeyOnce();
    void writeRuleSilentOnSuccess();
};

void SettingsTest::pathJoinsDirectoryAsReported() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    QVERIFY(settings.path().isEmpty());
    system.directory = "/opt/vornell";
    settings.setPathFromProgramDirectory();
    QCOMPARE(settings.path(), QStringLiteral("/opt/vornell/vornell.ini"));
    // No test for a separator already there: the root directory gives two.
    system.directory = "/";
    settings.setPathFromProgramDirectory();
    QCOMPARE(settings.path(), QStringLiteral("//vornell.ini"));
}

void SettingsTest::readOperation_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QByteArray file =
        "[Options]\nAlwaysOnTop=1\n[Alarms]\nAlarm1Message=\n"
        "Alarm2Message=  wake up  \n";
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
    QTest::newRow("any case") << file << "options"
                              << "ALWAYSONTOP"
                              << "1";
}

void SettingsTest::readOperation() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    settings.setPathFromProgramDirectory();
    system.writeSettingsFile(file);
    QTEST(settings.read(section, key), "value");
    QVERIFY(dialogs.shown.empty());  // reads report nothing
}

void SettingsTest::longValueStoredWholeReadCut() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    settings.setPathFromProgramDirectory();
    QString message;
    for (int i = 0; i < 300; ++i) message += QChar(u'a' + i % 26);
    settings.write(u"Alarms", u"Alarm1Message", message);
    QVERIFY(system.settingsFile().contains(message.toUtf8()));
    QCOMPARE(settings.read(u"Alarms", u"Alarm1Message"), message.left(254));
}

void SettingsTest::writeRuleReportsEachFailedKeyOnce() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    settings.setPathFromProgramDirectory();
    system.writeSettingsFile("[Options]\nAlwaysOnTop=1\n");
    QFile::setPermissions(system.settingsPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    settings.write(u"Options", u"AlwaysOnTop", QStringLiteral("0"));
    settings.write(u"Options", u"HourlyChime", QStringLiteral("1"));
    QCOMPARE(dialogs.shown.size(), std::size_t(2));
    for (const auto& box : dialogs.shown) {
        QCOMPARE(box.text, QStringLiteral("An error occured while writing to VORNELL.INI"));
        QCOMPARE(box.style, 0);
        QCOMPARE(box.title, QStringLiteral("Vornell v2.1"));
    }
    QCOMPARE(system.settingsFile(), QByteArray("[Options]\nAlwaysOnTop=1\n"));
}

void SettingsTest::writeRuleSilentOnSuccess() {
    FakeSystem system;
    FakeDialogs dialogs;
    Settings settings(system, dialogs);
    settings.setPathFromProgramDirectory();
    settings.write(u"View", u"ShowOnTop", QStringLiteral("1"));
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(settings.read(u"View", u"ShowOnTop"), QStringLiteral("1"));
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
