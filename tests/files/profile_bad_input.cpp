// Hostile settings files: 10 MB of entries, lines of 100 000 characters, binary garbage. Reads
// complete with the right answer, and a key near the start of a huge file is found without
// reading the rest of it.

#include "Check.h"
#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"

#include <QTemporaryDir>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// Bytes this process has read so far, by the kernel's count; -1 where it is not offered.
long long bytesRead() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

QString readBack(const QString& section, const QString& key, const QString& path, int size = 256) {
    QList<QChar> buffer(size, QChar(u'X'));
    const int n = profile::readString(section, key, u"<def>", buffer.data(), size, path);
    CHECK(n >= 0 && n < size && buffer[n] == QChar(0));
    return QString(buffer.constData(), n);
}

int reads = 0;

// Reads and reports how many bytes the read itself took from the file.
QString countedRead(const QString& section, const QString& key, const QString& path,
                    long long& taken) {
    const long long before = bytesRead();
    const QString value = readBack(section, key, path);
    const long long after = bytesRead();
    taken = (before < 0 || after < 0) ? -1 : after - before;
    ++reads;
    return value;
}

constexpr qsizetype kBig = 10 * 1024 * 1024;
constexpr qsizetype kLongLine = 100000;

void hugeFile(const QString& path, long long& nearStart) {
    QByteArray text = "[Gauges]\nInterval=1000\nColour=red\n";
    for (int n = 0; text.size() < kBig; ++n) {
        if (n % 1000 == 0) text += "\n[Filler " + QByteArray::number(n / 1000) + "]\n";
        text += "key" + QByteArray::number(n) + " = some value " + QByteArray::number(n) + "\n";
    }
    text += "[Tail]\nLast=end\n";
    CHECK(check::putBytes(path, text));

    CHECK_EQ(countedRead(u"Gauges"_s, u"Interval"_s, path, nearStart), u"1000"_s);
    long long missingNearStart = 0;
    CHECK_EQ(countedRead(u"Gauges"_s, u"Missing"_s, path, missingNearStart), u"<def>"_s);
    long long atEnd = 0;
    CHECK_EQ(countedRead(u"Tail"_s, u"Last"_s, path, atEnd), u"end"_s);
    if (nearStart >= 0) {
        // The counter sees the whole file when the key is at its end, so it does count reads...
        CHECK(atEnd >= text.size());
        // ...and the reader stops at the answer, or at the end of the first matching section.
        CHECK(nearStart < 1024 * 1024);
        CHECK(missingNearStart < 1024 * 1024);
    }
    CHECK_EQ(readBack(u"Filler 5"_s, u"key5001"_s, path), u"some value 5001"_s);
    CHECK_EQ(readBack(u"Nowhere"_s, u"key1"_s, path), u"<def>"_s);
    reads += 2;

    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 1);
    QByteArray expected = text;
    expected.replace(qsizetype(9), qsizetype(13), "Interval=500");
    CHECK_EQ(check::fileBytes(path), expected);
}

void longLines(const QString& path) {
    const QByteArray longValue(kLongLine, 'v');
    CHECK(check::putBytes(path, "[Long]\nvalue=" + longValue + "\nafter=1\n"));
    CHECK_EQ(readBack(u"Long"_s, u"value"_s, path, kLongLine + 1), QString::fromLatin1(longValue));
    CHECK_EQ(readBack(u"Long"_s, u"value"_s, path), QString::fromLatin1(longValue.first(255)));
    CHECK_EQ(readBack(u"Long"_s, u"after"_s, path), u"1"_s);

    // Long lines that are no entry, and a long section name, before the one looked for.
    const QByteArray junk(kLongLine, 'j');
    CHECK(check::putBytes(
        path, "[" + junk + "]\nkey=0\n[Long]\n" + junk + "\n;" + junk + "\nkey=found\n"));
    CHECK_EQ(readBack(u"Long"_s, u"key"_s, path), u"found"_s);
    CHECK_EQ(readBack(QString::fromLatin1(junk), u"key"_s, path), u"0"_s);

    // 10 MB on one line with no line break anywhere.
    CHECK(check::putBytes(path, "[A]\nk=" + QByteArray(kBig, 'x')));
    CHECK_EQ(readBack(u"A"_s, u"k"_s, path), QString(255, QChar(u'x')));
    CHECK_EQ(readBack(u"A"_s, u"j"_s, path), u"<def>"_s);
    reads += 7;

    // A write next to a long line keeps it whole.
    CHECK(check::putBytes(path, "[Long]\nvalue=" + longValue + "\nafter=1\n"));
    CHECK_EQ(profile::writeString(u"Long", u"after", u"2", path), 1);
    CHECK_EQ(check::fileBytes(path), "[Long]\nvalue=" + longValue + "\nafter=2\n");
}

void garbage(const QString& path) {
    // A fixed seed: the same garbage each run, so a failure can be replayed.
    std::mt19937 random(20240601);
    QByteArray noise(1024 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xff);
    CHECK(check::putBytes(path, noise));
    const QString any = readBack(u"Gauges"_s, u"Interval"_s, path);
    CHECK(any.size() < 256);

    CHECK(check::putBytes(path, noise + "\n[Gauges]\nInterval=7\n" + noise));
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), u"7"_s);
    reads += 2;

    // Writing into garbage appends a section of our own and keeps every byte of it.
    CHECK(check::putBytes(path, noise));
    CHECK_EQ(profile::writeString(u"Vornell", u"Saved", u"yes", path), 1);
    const QByteArray after = check::fileBytes(path);
    CHECK(after.startsWith(noise));
    CHECK(after.size() <= noise.size() + 32);
    CHECK_EQ(profile::lookup(after, "Vornell", "Saved").value_or("<none>"), QByteArray("yes"));
}

}  // namespace

int main() {
    QTemporaryDir dir;
    CHECK(dir.isValid());
    const QString path = dir.filePath(u"vornell.ini"_s);
    long long nearStart = 0;
    hugeFile(path, nearStart);
    longLines(path);
    garbage(path);
    std::printf("bad inputs read: %d\n", reads);
    if (nearStart < 0) {
        std::printf("bytes read for a key near the start of a 10 MB file: not measured here\n");
    } else {
        std::printf("bytes read for a key near the start of a 10 MB file: %lld\n", nearStart);
    }
    return 0;
}
