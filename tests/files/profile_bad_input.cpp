// Hostile settings files: 10 MB of entries, lines of 100 000 characters, binary garbage. Reads
// complete with the right answer, and a key near the start of a huge file is found without
// reading the rest of it.

#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

constexpr qsizetype kBig = 10 * 1024 * 1024;
// The largest file a write takes on, as the README gives it.
constexpr qsizetype kWriteBound = 16 * 1024 * 1024;
// Far larger than any settings file; sparse, so it costs no disk.
constexpr qsizetype kHuge = 200 * 1024 * 1024;

const QByteArray kHead = "[Gauges]\nInterval=1000\n"_ba;

// kHead, then NUL bytes up to size: a file of that size on disk without the blocks.
bool putSparse(const QString& path, qsizetype size) {
    return putBytes(path, kHead) &&
           ::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(size)) == 0;
}

struct FileState {
    qint64 size = -1;
    ino_t inode = 0;
    timespec modified{};
    friend bool operator==(const FileState& a, const FileState& b) {
        return a.size == b.size && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

FileState stateOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_size, st.st_ino, st.st_mtim};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The profile tool with its address space capped to kCapMiB beyond its start: what it printed,
// or how it ended.
constexpr int kCapMiB = 24;  // one copy of a file within the bound, not the two a write needs

QString capped(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(VORNELL_PROFILE_TOOL),
               QStringList{u"--address-space-mib"_s, QString::number(kCapMiB)} + arguments);
    if (!tool.waitForFinished(120000)) return u"<did not finish>"_s;
    if (tool.exitStatus() != QProcess::NormalExit) return u"<crashed>"_s;
    if (tool.exitCode() != 0) return u"<exit %1>"_s.arg(tool.exitCode());
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QByteArray head(const QString& path, qsizetype size) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : "<unreadable>"_ba;
}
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
    void init() { QVERIFY(dir_.renew()); }
    void cleanup() { dir_.clear(); }
    void cleanupTestCase() { qInfo("bad inputs read: %d", reads_); }

    void hugeFile();
    void longLines();
    void garbage();
    void writeSizeBound_data();
    void writeSizeBound();
    void memoryCapped();

private:
    QString path() const { return dir_.filePath(u"vornell.ini"_s); }
    // Reads and reports how many bytes the read itself took from the file.
    QString countedRead(const QString& section, const QString& key, long long& taken);

    TempDir dir_;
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

void TestProfileBadInput::writeSizeBound_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("result");

    QTest::newRow("at the bound") << kWriteBound << 1;
    QTest::newRow("one byte over") << kWriteBound + 1 << 0;
    QTest::newRow("200 MB") << kHuge << 0;
}

void TestProfileBadInput::writeSizeBound() {
    QFETCH(qsizetype, size);
    QFETCH(int, result);

    // A write holds the file and its new text in memory; past the bound it refuses instead.
    QVERIFY(putSparse(path(), size));
    const FileState before = stateOf(path());
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path())),
             result);
    if (result == 0) {
        QVERIFY(stateOf(path()) == before);
        QCOMPARE(head(path(), kHead.size()), kHead);
        QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path()), u"1000"_s);
    } else {
        QCOMPARE(stateOf(path()).size, size - 1);  // "1000" became "500"
        QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path()), u"500"_s);
    }
    QCOMPARE(strays(dir_.path(), u"vornell.ini"_s), QStringList());
    ++reads_;
}

void TestProfileBadInput::memoryCapped() {
    if (kAddressSanitizer) {
        QSKIP("the address sanitizer reserves more address space than any cap would allow");
    }
    // Each call must come back, in a process whose memory runs out: the writes refused and the
    // files as they were, the reads with an answer.
    QVERIFY(putSparse(path(), kHuge));
    // One line of 200 MB: the reader would have to hold it whole to see where it ends.
    const QString oneLine = dir_.filePath(u"one-line.ini"_s);
    QVERIFY(putBytes(oneLine, "") &&
            ::truncate(QFile::encodeName(oneLine).constData(), static_cast<off_t>(kHuge)) == 0);
    const QString withinBound = dir_.filePath(u"within.ini"_s);
    QVERIFY(putSparse(withinBound, kWriteBound - 1024 * 1024));
    const FileState hugeBefore = stateOf(path());
    const FileState withinBefore = stateOf(withinBound);

    QCOMPARE(capped({u"write"_s, u"Gauges"_s, u"Interval"_s, u"500"_s, path()}), u"0"_s);
    QCOMPARE(capped({u"read"_s, u"Gauges"_s, u"Interval"_s, path()}), u"1000"_s);
    QCOMPARE(capped({u"read"_s, u"Gauges"_s, u"Interval"_s, oneLine}), u"<def>"_s);
    QCOMPARE(capped({u"write"_s, u"Gauges"_s, u"Interval"_s, u"500"_s, withinBound}), u"0"_s);
    QVERIFY(stateOf(path()) == hugeBefore);
    QVERIFY(stateOf(withinBound) == withinBefore);
    QCOMPARE(strays(dir_.path(), u"vornell.ini"_s),
             (QStringList{u"one-line.ini"_s, u"within.ini"_s}));
    // Uncapped, the same write within the bound goes through.
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(withinBound)),
             1);
    reads_ += 2;
}

QTEST_GUILESS_MAIN(TestProfileBadInput)
#include "profile_bad_input.moc"
