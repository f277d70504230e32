// Hostile settings files: 10 MB of entries, lines of 100 000 characters, binary garbage. Reads
// complete with the right answer, and a key near the start of a huge file is found without
// reading the rest of it.

#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"
#include "support/Files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <random>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

constexpr qsizetype kBig = 10 * 1024 * 1024;
constexpr qsizetype kLongLine = 100000;
// The reads that must cut a long value use the program's own buffer of 255 characters and a 0.
constexpr int kSmallBuffer = 256;

// Bytes this process has read so far, by the kernel's count; -1 where it is not offered.
long long bytesRead() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

}  // namespace

class TestProfileBadInput : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }
    void cleanupTestCase() { qInfo("bad inputs read: %d", reads_); }

    void hugeFile();
    void longLines();
    void garbage();

private:
    QString path() const { return dir_->filePath(u"vornell.ini"_s); }
    // Reads and reports how many bytes the read itself took from the file.
    QString countedRead(const QString& section, const QString& key, long long& taken);

    std::optional<QTemporaryDir> dir_;
    int reads_ = 0;
};

QString TestProfileBadInput::countedRead(const QString& section, const QString& key,
                                         long long& taken) {
    const long long before = bytesRead();
    const QString value = readBack(section, key, path());
    const long long after = bytesRead();
    taken = (before < 0 || after < 0) ? -1 : after - before;
    ++reads_;
    return value;
}

void TestProfileBadInput::hugeFile() {
    QByteArray text = "[Gauges]\nInterval=1000\nColour=red\n";
    for (int n = 0; text.size() < kBig; ++n) {
        if (n % 1000 == 0) text += "\n[Filler " + QByteArray::number(n / 1000) + "]\n";
        text += "key" + QByteArray::number(n) + " = some value " + QByteArray::number(n) + "\n";
    }
    text += "[Tail]\nLast=end\n";
    QVERIFY(putBytes(path(), text));

    long long nearStart = 0;
    QCOMPARE(countedRead(u"Gauges"_s, u"Interval"_s, nearStart), u"1000"_s);
    long long missingNearStart = 0;
    QCOMPARE(countedRead(u"Gauges"_s, u"Missing"_s, missingNearStart), u"<def>"_s);
    long long atEnd = 0;
    QCOMPARE(countedRead(u"Tail"_s, u"Last"_s, atEnd), u"end"_s);
    if (nearStart < 0) {
        qInfo("bytes read for a key near the start of a 10 MB file: not measured here");
    } else {
        qInfo("bytes read for a key near the start of a 10 MB file: %lld", nearStart);
        // The counter sees the whole file when the key is at its end, so it does count reads...
        QVERIFY(atEnd >= text.size());
        // ...and the reader stops at the answer, or at the end of the first matching section.
        QVERIFY(nearStart < 1024 * 1024);
        QVERIFY(missingNearStart < 1024 * 1024);
    }
    QCOMPARE(readBack(u"Filler 5"_s, u"key5001"_s, path()), u"some value 5001"_s);
    QCOMPARE(readBack(u"Nowhere"_s, u"key1"_s, path()), u"<def>"_s);
    reads_ += 2;

    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path())), 1);
    QByteArray expected = text;
    expected.replace(qsizetype(9), qsizetype(13), "Interval=500");
    QCOMPARE(fileBytes(path()), expected);
}

void TestProfileBadInput::longLines() {
    const QByteArray longValue(kLongLine, 'v');
    QVERIFY(putBytes(path(), "[Long]\nvalue=" + longValue + "\nafter=1\n"));
    QCOMPARE(readBack(u"Long"_s, u"value"_s, path(), kLongLine + 1),
             QString::fromLatin1(longValue));
    QCOMPARE(readBack(u"Long"_s, u"value"_s, path(), kSmallBuffer),
             QString::fromLatin1(longValue.first(255)));
    QCOMPARE(readBack(u"Long"_s, u"after"_s, path()), u"1"_s);

    // Long lines that are no entry, and a long section name, before the one looked for.
    const QByteArray junk(kLongLine, 'j');
    QVERIFY(putBytes(path(),
                     "[" + junk + "]\nkey=0\n[Long]\n" + junk + "\n;" + junk + "\nkey=found\n"));
    QCOMPARE(readBack(u"Long"_s, u"key"_s, path()), u"found"_s);
    QCOMPARE(readBack(QString::fromLatin1(junk), u"key"_s, path()), u"0"_s);

    // 10 MB on one line with no line break anywhere.
    QVERIFY(putBytes(path(), "[A]\nk=" + QByteArray(kBig, 'x')));
    QCOMPARE(readBack(u"A"_s, u"k"_s, path(), kSmallBuffer), QString(255, QChar(u'x')));
    QCOMPARE(readBack(u"A"_s, u"j"_s, path()), u"<def>"_s);
    reads_ += 7;

    // A write next to a long line keeps it whole.
    QVERIFY(putBytes(path(), "[Long]\nvalue=" + longValue + "\nafter=1\n"));
    QCOMPARE(profile::writeString(u"Long", u"after", u"2", QFile::encodeName(path())), 1);
    QCOMPARE(fileBytes(path()), "[Long]\nvalue=" + longValue + "\nafter=2\n");
}

void TestProfileBadInput::garbage() {
    // A fixed seed: the same garbage each run, so a failure can be replayed.
    std::mt19937 random(20240601);
    QByteArray noise(1024 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xff);
    QVERIFY(putBytes(path(), noise));
    const QString any = readBack(u"Gauges"_s, u"Interval"_s, path(), kSmallBuffer);
    QVERIFY(any != u"<bad count>"_s);
    QVERIFY(any.size() < 256);

    QVERIFY(putBytes(path(), noise + "\n[Gauges]\nInterval=7\n" + noise));
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path()), u"7"_s);
    reads_ += 2;

    // Writing into garbage appends a section of our own and keeps every byte of it.
    QVERIFY(putBytes(path(), noise));
    QCOMPARE(profile::writeString(u"Vornell", u"Saved", u"yes", QFile::encodeName(path())), 1);
    const QByteArray after = fileBytes(path());
    QVERIFY(after.startsWith(noise));
    QVERIFY(after.size() <= noise.size() + 32);
    QCOMPARE(profile::lookup(after, "Vornell", "Saved").value_or("<none>"), "yes"_ba);
}

QTEST_GUILESS_MAIN(TestProfileBadInput)
#include "profile_bad_input.moc"
