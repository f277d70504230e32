// Whatever the settings file holds (garbage, binary, 10 MB, lines of 100 000 characters), the
// program starts, every box shows what the file means for it, and a read stops once it has its
// answer. VORNELL_BADFILE_MB makes the large files smaller, as the quick dev run does: each key
// the program reads scans the whole file, so 10 MB of filler take seconds to start on.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"

namespace {

constexpr qsizetype kMegabyte = 1024 * 1024;

// The large files' size in MB: 10, or VORNELL_BADFILE_MB (1 to 10).
int largeMegabytes() {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("VORNELL_BADFILE_MB", &ok);
    return ok && asked >= 1 && asked <= 10 ? asked : 10;
}

// "10 MB of filler": the row's name with the size it was made with.
QByteArray sized(const char* name) {
    return QByteArray(name).replace("%1", QByteArray::number(largeMegabytes()));
}

const char* const kOptionKeys[] = {"AlwaysOnTop", "ShowDateAndTime", "EnableAlarm", "HourlyChime"};

// A file that gives every key of the program the same value.
QByteArray everyKey(const QByteArray& value) {
    QByteArray file = "[Options]\n";
    for (const char* key : kOptionKeys) file += key + QByteArray("=") + value + '\n';
    file += "[View]\nShowOnTop=" + value + "\n[Alarms]\n";
    for (int n = 1; n <= 4; ++n) {
        for (const char* what : {"Time", "Message", "Enabled"})
            file += "Alarm" + QByteArray::number(n) + what + '=' + value + '\n';
    }
    return file;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) c = char(random.bounded(256));
    return bytes;
}

// Lines of filler in a section of their own, about size bytes.
QByteArray filler(qsizetype size) {
    QByteArray text = "[Filler]\n";
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i)
        text += "key" + QByteArray::number(i) + "=a value that only takes up room\n";
    return text;
}

const QByteArray kAllOn =
    "[Options]\nAlwaysOnTop=1\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n"
    "[View]\nShowOnTop=1\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Enabled=1\n"
    "Alarm1Message=tea\n";

// Bytes this process has read through read() so far, as the kernel counts them.
std::optional<qint64> bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return std::nullopt;
}

bool fitsMask(const QString& content) {
    static const QRegularExpression mask(QStringLiteral("^[0-9_]{2}:[0-9_]{2} [A-Za-z_]{2}$"));
    return mask.match(content).hasMatch();
}

}  // namespace

class BadFileTest : public QObject {
    Q_OBJECT
private slots:
    void startUpCompletes_data();
    void startUpCompletes();
    void readStopsAtItsAnswer_data();
    void readStopsAtItsAnswer();
};

void BadFileTest::startUpCompletes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("boxes");   // the panel's Check1 to Check6
    QTest::addColumn<QList<int>>("alarms");  // the four editors' boxes
    const QList<int> zeros{0, 0, 0, 0, 0, 1};
    const QList<int> ones{1, 1, 1, 1, 1, 0};
    const QList<int> none{0, 0, 0, 0};
    const QList<int> first{1, 0, 0, 0};

    for (const char* value : {"yes", "-1", "1x", "01", "1.0", "0x1", "1 1", "99999999999999999999",
                              "\xef\xbc\x91", "=1", "[1]", ";1", "\x7f", "25:99 PM"})
        QTest::newRow(qPrintable(QStringLiteral("every key: ") + QString::fromUtf8(value)))
            << everyKey(value) << zeros << none;
    // Quotes around a value are the file's: "1" is 1.
    QTest::newRow("every key: \"1\"") << everyKey("\"1\"") << ones << QList<int>{1, 1, 1, 1};
    QTest::newRow("every key: blank") << everyKey("\t \t") << zeros << none;
    QTest::newRow("every key: NUL then 1") << everyKey(QByteArray("\0"
                                                                  "1",
                                                                  2))
                                           << zeros << none;

    QTest::newRow("blank values") << QByteArray("[Options]\nAlwaysOnTop= \nEnableAlarm=\n") << zeros
                                  << none;
    QTest::newRow("words and numbers")
        << QByteArray(
               "[Options]\nAlwaysOnTop=abc\nShowDateAndTime=7\nEnableAlarm=-1\n"
               "HourlyChime=99999999999999999999\n[View]\nShowOnTop=1.5\n")
        << zeros << none;
    QTest::newRow("300 characters") << "[Options]\nEnableAlarm=" + QByteArray(300, '1') + "\n"
                                    << zeros << none;
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary.append(char((i * 131 + 7) % 256));
    QTest::newRow("binary, 4 KB") << binary << zeros << none;
    QTest::newRow("binary in values")
        << QByteArray(
               "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Time=\x00\x01\xfe\n"
               "Alarm1Message=\xc3\x28\xff\nAlarm1Enabled=\x80\n",
               67)
        << QList<int>{0, 0, 1, 0, 0, 1} << none;

    QTest::newRow("binary, 64 KB") << randomBytes(64 * 1024, 1) << zeros << none;
    QByteArray keysWithBinary;
    for (int i = 0; i < 200; ++i)
        keysWithBinary += "[Options]\nAlwaysOnTop=" + randomBytes(20, quint32(i)) +
                          "\n[Alarms]\nAlarm1Time=" + randomBytes(12, quint32(1000 + i)) + "\r\n";
    QTest::newRow("binary values under real keys") << keysWithBinary << zeros << none;
    const qsizetype large = largeMegabytes() * kMegabyte;
    QTest::newRow(sized("binary, %1 MB without a line break"))
        << randomBytes(large, 2) << zeros << none;

    QTest::newRow(sized("%1 MB of filler, then the keys"))
        << filler(large) + kAllOn << ones << first;
    QTest::newRow(sized("the keys, then %1 MB of filler"))
        << kAllOn + filler(large) << ones << first;

    const QByteArray longLine(100000, 'z');
    QTest::newRow("100 000-character value")
        << "[Options]\nEnableAlarm=" + QByteArray(100000, '1') +
               "\n[Alarms]\nAlarm1Message=" + longLine + "\nAlarm1Time=" + longLine +
               "\nAlarm1Enabled=1\n"
        << zeros << first;
    QTest::newRow("100 000-character comment before the keys")
        << ";" + longLine + "\n" + kAllOn << ones << first;
    QTest::newRow("100 000-character key and section names")
        << "[" + longLine + "]\n" + longLine + "=1\n" + kAllOn << ones << first;
    QTest::newRow("100 000-character line without an ending")
        << kAllOn + "[Other]\n" + longLine << ones << first;
}

void BadFileTest::startUpCompletes() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, boxes);
    auto p = TestProgram::started(file);
    QVERIFY(p->gauge().isVisible());
    QCOMPARE(p->writeErrors(), 0);

    QCOMPARE(p->panelBoxes(), boxes);
    QList<int> alarms;
    for (int n = 1; n <= 4; ++n) {
        AlarmEditor& e = p->editor(n);
        alarms << e.Check1->value();
        QVERIFY2(fitsMask(e.MaskedEdit1->content()), qPrintable(e.MaskedEdit1->content()));
        QVERIFY(e.Text1->text().size() <= 254);
    }
    QTEST(alarms, "alarms");

    // The program carries on: a tick, the panel and an editor, each with its OK, which stores
    // the options as the panel showed them.
    p->gauge().onTick();
    QCOMPARE(p->gauge().Label4->text(), QStringLiteral("User - 71%"));
    p->gauge().openControlPanel();
    p->panel().alarmMark(2)->trigger();
    p->editor(2).Command1->click();
    p->panel().Command1->click();
    TestProgram::settle();
    QCOMPARE(p->writeErrors(), 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(p->reg().settings().read(u"Options", QString::fromLatin1(kOptionKeys[i])),
                 QString::number(boxes[i]));
}

void BadFileTest::readStopsAtItsAnswer_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("wholeFile");  // the answer needs the whole file
    const QByteArray rest = filler(largeMegabytes() * kMegabyte);
    QTest::newRow("key near the start") << kAllOn + rest << "Options"
                                        << "EnableAlarm"
                                        << "1" << false;
    QTest::newRow("key missing from the first section") << kAllOn + rest << "Options"
                                                        << "NoSuchKey"
                                                        << " " << false;
    // The measure itself: it must see a read that goes to the end.
    QTest::newRow("key at the end") << rest + kAllOn << "Alarms"
                                    << "Alarm1Message"
                                    << "tea" << true;
}

void BadFileTest::readStopsAtItsAnswer() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, wholeFile);
    auto p = TestProgram::withSettingsPath(file);
    const std::optional<qint64> start = bytesRead();
    if (!start) QSKIP("no /proc/self/io to count the bytes read");
    const QString value = p->reg().settings().read(section, key);
    const qint64 used = *bytesRead() - *start;
    QTEST(value, "value");
    qInfo("bytes read for %s in a %lld-byte file: %lld", qPrintable(key), qlonglong(file.size()),
          qlonglong(used));
    if (wholeFile)
        QVERIFY(used >= file.size());
    else
        QVERIFY2(used < std::min(kMegabyte, file.size() / 4),
                 "read far more than the start of the file");
}

QTEST_MAIN(BadFileTest)
#include "test_badfile.moc"
