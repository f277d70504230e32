// The settings file through the program's own windows, on a real file: an alarm message saved
// in an 8-bit code page through the alarm editor's OK, and the panel's OK while another writer
// is stopped with the file locked.

#include "support/Files.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// Every option the start-up writes back, so that the file is as the test wrote it when the
// editor opens.
const QByteArray kOptions =
    "[Options]\r\nAlwaysOnTop=0\r\nShowDateAndTime=0\r\nEnableAlarm=1\r\nHourlyChime=0\r\n"
    "[View]\r\nShowOnTop=0\r\n"_ba;

}  // namespace

class TestProfileWindows : public QObject {
    Q_OBJECT
private slots:
    void alarmEditorOnEightBitFile_data();
    void alarmEditorOnEightBitFile();
    void panelOkWhileAnotherWriterIsStopped();
};

void TestProfileWindows::alarmEditorOnEightBitFile_data() {
    QTest::addColumn<QString>("typed");      // the message typed over the stored one, if any
    QTest::addColumn<QByteArray>("stored");  // the message's bytes after OK
    QTest::addColumn<int>("errors");

    QTest::newRow("OK without an edit") << QString() << "Caf\xe9"_ba << 0;
    QTest::newRow("a character of the code page") << u"5 € off"_s << "5 \x80 off"_ba << 0;
    QTest::newRow("Greek, which it has not") << u"Ωmega"_s << "Caf\xe9"_ba << 1;
    QTest::newRow("an emoji, which it has not") << u"tea \U0001F375"_s << "Caf\xe9"_ba << 1;
}

void TestProfileWindows::alarmEditorOnEightBitFile() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(int, errors);

    // As a file carried over from the classic platform has it: Latin-1, CRLF.
    const auto file = [](const QByteArray& message) {
        return kOptions + "[Alarms]\r\nAlarm1Time=07:30 AM\r\nAlarm1Message=" + message +
               "\r\nAlarm1Enabled=1\r\n; d\xe9j\xe0 vu\r\n";
    };
    auto p = TestProgram::started(file("Caf\xe9"));
    QCOMPARE(p->system.settingsFile(), file("Caf\xe9"));
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    QCOMPARE(e->Text1->text(), u"Café"_s);
    if (!typed.isNull()) e->Text1->setText(typed);
    e->Command1->click();
    QCOMPARE(p->writeErrors(), errors);
    QCOMPARE(p->system.settingsFile(), file(stored));
}

void TestProfileWindows::panelOkWhileAnotherWriterIsStopped() {
    auto p = TestProgram::started(kOptions);
    const QString path = QFile::decodeName(p->system.settingsPath());
    const auto holder = files::hold(QStringLiteral(VORNELL_PROFILE_TOOL), path, {u"file-write"_s});
    QVERIFY2(holder->said.contains("file-write:held"), holder->said.constData());
    QCOMPARE(files::signalProcess(holder->process, SIGSTOP), 0);

    ControlPanel& c = p->openPanel();
    c.Check1->setValue(1);
    QElapsedTimer clock;
    clock.start();
    c.okCommand();
    const qint64 ms = clock.elapsed();
    qInfo("the panel's OK with the file held by a stopped writer: back after %lld ms", ms);
    // Five writes, each given up after a short wait: the window thread is back long before a
    // stopped writer would let go.
    QVERIFY(ms < 5000);
    QCOMPARE(p->writeErrors(), 5);
    QCOMPARE(p->system.settingsFile(), kOptions);

    files::signalProcess(holder->process, SIGCONT);
    holder->process.closeWriteChannel();
    QVERIFY(holder->process.waitForFinished(5000));
    p->openPanel().Check1->setValue(1);
    p->panel().okCommand();
    QCOMPARE(p->writeErrors(), 5);
    QVERIFY(p->system.settingsFile().contains("AlwaysOnTop=1\r\n"));
}

QTEST_MAIN(TestProfileWindows)
#include "profile_windows.moc"
