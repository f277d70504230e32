// The settings file or its directory fails while the program runs: every failed key shows the
// write message once, nothing on disk changes, the program carries on, and what cannot be read
// reads as " ".
#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>

#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"

namespace {

enum class Fault {
    ReadOnlyFile,
    ReadOnlyDirectory,
    FullDisk,
    FileIsDirectory,
    FileDeleted,
    DirectoryDeleted
};

const QByteArray kStored =
    "; kept as it is\n[Options]\nAlwaysOnTop=1\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n"
    "[View]\nShowOnTop=1\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=stored\nAlarm1Enabled=1\n";

// The program's directory inside a scratch directory, with whatever a fault did to it undone
// on the way out, failed test or not: mounts go, permissions come back.
class ProgramDirectory {
public:
    ProgramDirectory() : path_(scratch_.path() + QStringLiteral("/program")) {
        QDir().mkpath(path_);
    }
    ~ProgramDirectory() {
        QFile::setPermissions(
            path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (mounted_ && ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH) != 0)
            qWarning("could not unmount %s: %s", qPrintable(path_), strerror(errno));
    }
    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    const QString& path() const { return path_; }

    // A fresh tmpfs of the given size over the directory; false when not permitted.
    bool mountTmpfs(const char* size) {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0,
                           options.constData()) == 0;
        return mounted_;
    }
    bool remountReadOnly() {
        return ::mount(nullptr, QFile::encodeName(path_).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills the file system with one file until it refuses another byte.
    bool fill() {
        QFile filler(path_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
        return true;
    }

private:
    QTemporaryDir scratch_;
    QString path_;
    bool mounted_ = false;
};

// Everything in the directory, with modes and contents, or "absent".
QStringList snapshot(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return {QStringLiteral("absent")};
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = info.fileName() + u' ' + QString::number(int(info.permissions()), 16);
        QFile f(info.filePath());
        if (info.isFile() && info.fileName() != u"filler" && f.open(QIODevice::ReadOnly))
            line += u' ' + QString::fromLatin1(f.readAll().toHex());
        else if (info.isDir())
            line += QStringLiteral(" dir");
        entries << line;
    }
    entries.sort();
    return entries;
}

struct Case {
    bool readable;    // the file can still be read
    bool writesFail;  // no write can succeed
};

Case caseFor(Fault fault) {
    switch (fault) {
        case Fault::ReadOnlyFile:
        case Fault::ReadOnlyDirectory:
        case Fault::FullDisk:
            return {true, true};
        case Fault::FileIsDirectory:
        case Fault::DirectoryDeleted:
            return {false, true};
        case Fault::FileDeleted:
            return {false, false};
    }
    return {};
}

// Brings the fault about; an empty text when it holds, else why it cannot be made here.
QString inflict(Fault fault, ProgramDirectory& dir, TestProgram& p) {
    const QString file = p.system.settingsPath();
    switch (fault) {
        case Fault::ReadOnlyFile:
            QFile::setPermissions(
                file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            return {};
        case Fault::ReadOnlyDirectory:
            if (geteuid() == 0)
                return dir.remountReadOnly() ? QString() : QStringLiteral("remount");
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
            return {};
        case Fault::FullDisk:
            return dir.fill() ? QString() : QStringLiteral("could not fill the file system");
        case Fault::FileIsDirectory:
            QFile::remove(file);
            return QDir().mkdir(file) ? QString() : QStringLiteral("mkdir");
        case Fault::FileDeleted:
            return QFile::remove(file) ? QString() : QStringLiteral("remove");
        case Fault::DirectoryDeleted:
            return QDir(dir.path()).removeRecursively() ? QString() : QStringLiteral("rmdir");
    }
    return {};
}

// What a fault needs before the program starts: a file system of its own where it must be
// made read-only or full. An empty text when ready, else the reason to skip.
QString prepare(Fault fault, ProgramDirectory& dir) {
    const bool root = geteuid() == 0;
    if (fault == Fault::FullDisk && !root) return QStringLiteral("a full disk needs root (tmpfs)");
    if (fault == Fault::FullDisk || (fault == Fault::ReadOnlyDirectory && root)) {
        if (!dir.mountTmpfs(fault == Fault::FullDisk ? "64k" : "1m"))
            return QStringLiteral("cannot mount a tmpfs here: ") +
                   QString::fromLocal8Bit(strerror(errno));
    }
    return {};
}

// The tick still samples, draws and keeps the clock: a minute on, it shows the time given.
void ticksRun(TestProgram& p, const char* time) {
    p.system.resources[1] = 37;
    p.system.advance(60);
    p.gauge().onTick();
    QCOMPARE(p.gauge().Label3->text(), QStringLiteral("GDI - 37%"));
    QCOMPARE(p.gauge().Label1->text(), QLatin1String(time));
    QVERIFY(p.gauge().isVisible());
}

void addFaultRows() {
    QTest::addColumn<Fault>("fault");
    QTest::newRow("read-only file") << Fault::ReadOnlyFile;
    QTest::newRow("read-only directory") << Fault::ReadOnlyDirectory;
    QTest::newRow("full disk") << Fault::FullDisk;
    QTest::newRow("file replaced by a directory") << Fault::FileIsDirectory;
    QTest::newRow("file deleted") << Fault::FileDeleted;
    QTest::newRow("directory deleted") << Fault::DirectoryDeleted;
}

}  // namespace

Q_DECLARE_METATYPE(Fault)

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void whileRunning_data() { addFaultRows(); }
    void whileRunning();
    void atStartUp_data();
    void atStartUp();
};

void FaultsTest::whileRunning() {
    QFETCH(Fault, fault);
    const Case expect = caseFor(fault);
    ProgramDirectory dir;
    if (const QString why = prepare(fault, dir); !why.isEmpty()) QSKIP(qPrintable(why));
    TestProgram p;
    p.system.directory = QFile::encodeName(dir.path());
    p.system.writeSettingsFile(kStored);
    p.system.clock = QDateTime(QDate(2026, 6, 15), QTime(7, 0));
    p.start();
    QCOMPARE(p.writeErrors(), 0);

    if (const QString why = inflict(fault, dir, p); !why.isEmpty()) QFAIL(qPrintable(why));
    const QStringList before = snapshot(dir.path());

    // The panel's OK with every option changed, so no write can be skipped as unneeded.
    ControlPanel& panel = p.openPanel();
    QVERIFY(panel.isVisible());
    for (CheckBox* box : {panel.Check1, panel.Check2, panel.Check4}) box->setValue(2);
    for (CheckBox* box : {panel.Check3, panel.Check5}) box->setValue(0);
    panel.Command1->click();
    const int panelErrors = p.writeErrors();
    QCOMPARE(panelErrors, expect.writesFail ? 5 : 0);
    QVERIFY(!p.reg().exists(WindowId::Form2));
    if (expect.writesFail) QCOMPARE(snapshot(dir.path()), before);
    TestProgram::settle();
    QCOMPARE(p.reg().activeWindow(), WindowId::Form1);
    ticksRun(p, "7:01 AM");
    if (QTest::currentTestFailed()) return;

    // What the next panel reads: the old file, nothing, or what the OK stored afresh.
    Settings& s = p.reg().settings();
    if (fault == Fault::FileDeleted) {
        QCOMPARE(p.panelBoxes(), (QList<int>{2, 2, 0, 2, 0, 1}));
    } else if (expect.readable) {
        QCOMPARE(p.panelBoxes(), (QList<int>{1, 1, 1, 1, 1, 0}));
        QCOMPARE(s.read(u"Alarms", u"Alarm1Message"), QStringLiteral("stored"));
    } else {
        QCOMPARE(p.panelBoxes(), (QList<int>{0, 0, 0, 0, 0, 1}));
        for (const auto& [section, key] : {std::pair{u"Options", u"AlwaysOnTop"},
                                           {u"View", u"ShowOnTop"},
                                           {u"Alarms", u"Alarm1Time"},
                                           {u"Alarms", u"Alarm1Message"}})
            QCOMPARE(s.read(section, key), QStringLiteral(" "));
    }

    // An editor's OK: three keys, three messages; the editor still goes back to the panel.
    const int errorsBefore = p.writeErrors();
    const QStringList beforeEditor = snapshot(dir.path());
    p.openPanel().alarmMark(1)->trigger();
    AlarmEditor& editor = p.editor(1);
    QVERIFY(editor.isVisible());
    editor.MaskedEdit1->loadText(QStringLiteral("10:15 PM"));
    editor.Text1->setText(QStringLiteral("changed"));
    editor.Check1->setValue(0);
    editor.Command1->click();
    const int editorErrors = p.writeErrors() - errorsBefore;
    QCOMPARE(editorErrors, expect.writesFail ? 3 : 0);
    if (expect.writesFail) QCOMPARE(snapshot(dir.path()), beforeEditor);
    QVERIFY(!p.reg().exists(WindowId::Form3));
    QVERIFY(p.panel().isVisible());
    p.panel().Command1->click();
    TestProgram::settle();
    ticksRun(p, "7:02 AM");

    // The editor built again shows what can be read.
    AlarmEditor& again = p.editor(1);
    if (fault == Fault::FileDeleted) {
        QCOMPARE(again.MaskedEdit1->formattedText(), QStringLiteral("10:15 PM"));
        QCOMPARE(again.Text1->text(), QStringLiteral("changed"));
        QCOMPARE(again.Check1->value(), 0);
    } else if (expect.readable) {
        QCOMPARE(again.MaskedEdit1->formattedText(), QStringLiteral("07:30 AM"));
        QCOMPARE(again.Text1->text(), QStringLiteral("stored"));
        QCOMPARE(again.Check1->value(), 1);
    } else {
        QCOMPARE(again.MaskedEdit1->content(), QStringLiteral("__:__ __"));
        QCOMPARE(again.Text1->text(), QStringLiteral(" "));
        QCOMPARE(again.Check1->value(), 0);
    }
    if (expect.writesFail) QCOMPARE(snapshot(dir.path()), before);
    qInfo("write messages: panel OK %d, editor OK %d", panelErrors, editorErrors);
}

void FaultsTest::atStartUp_data() {
    QTest::addColumn<Fault>("fault");
    QTest::newRow("file is a directory") << Fault::FileIsDirectory;
    QTest::newRow("no directory") << Fault::DirectoryDeleted;
}

// Start-up reads nothing, writes nothing, says so five times and runs on defaults.
void FaultsTest::atStartUp() {
    QFETCH(Fault, fault);
    ProgramDirectory dir;
    TestProgram p;
    p.system.directory = QFile::encodeName(dir.path());
    p.system.writeSettingsFile(kStored);
    QVERIFY(inflict(fault, dir, p).isEmpty());
    const QStringList before = snapshot(dir.path());
    p.start();
    QCOMPARE(p.writeErrors(), 5);
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(p.panelBoxes(), (QList<int>{0, 0, 0, 0, 0, 1}));
    QVERIFY(!p.panel().mnuAlarms->menuAction()->isEnabled());
    ticksRun(p, "7:06 PM");  // the fake clock's own time, 7:05:09 PM, a minute on
}

QTEST_MAIN(FaultsTest)
#include "test_faults.moc"
