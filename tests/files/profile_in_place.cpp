// A file that can only be rewritten in place (its directory read-only, or the file bound over by a
// mount), killed in the middle of a write: whatever system call of the write the kill comes
// before, the file must hold the old text or the new one, the new one perhaps followed by blank
// lines. A write of the profile tool runs once under strace to list the calls it makes from its
// first look at the file on, then again once per call, killed by strace on entering it.

#include "platform/text/IniText.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// Settings files are far smaller. Many pages: a kill between the write's calls must be safe up
// to 16 MiB, one at any moment only within a single 4 KiB page.
constexpr qsizetype kSize = 64 * 1024;

// text in the given form: UTF-8 (LF or CRLF) or UTF-16 LE with CRLF.
QByteArray encoded(const QString& text, const QString& form) {
    if (form == u"UTF-8, LF") return text.toUtf8();
    QString crlf = text;
    crlf.replace(u'\n', u"\r\n"_s);
    if (form == u"UTF-8, CRLF") return crlf.toUtf8();
    QByteArray bytes = "\xFF\xFE"_ba;
    for (const QChar unit : crlf) {
        bytes.append(static_cast<char>(unit.unicode() & 0xff))
            .append(static_cast<char>(unit.unicode() >> 8));
    }
    return bytes;
}

// A settings file with the message of alarm 1 near its start, filled to about kSize in UTF-8.
QString seedText(const QString& message) {
    QString text = u"; settings\n[Options]\nAlwaysOnTop=0\n[Alarms]\nAlarm1Message="_s + message +
                   u"\nAlarm1Enabled=1\n[Notes]\n"_s;
    for (int i = 0; i < 1800; ++i) text += u"note%1=a line that only takes up room\n"_s.arg(i, 4);
    return text;
}

// Whether text is expected followed by nothing but line breaks, in the file's code units.
bool followedByBlankLines(const QByteArray& text, const QByteArray& expected, bool utf16) {
    if (!text.startsWith(expected)) return false;
    const qsizetype unit = utf16 ? 2 : 1;
    const QByteArrayView rest = QByteArrayView(text).sliced(expected.size());
    if (rest.size() % unit != 0) return false;
    for (qsizetype i = 0; i < rest.size(); i += unit) {
        if ((rest[i] != '\n' && rest[i] != '\r') || (utf16 && rest[i + 1] != '\0')) return false;
    }
    return true;
}

// One system call in strace's output: its name, and how many calls of that name the process
// had made up to and including it.
struct Call {
    QString name;
    int count;
};

// Calls that touch no file, and that a run makes a varying number of: memory for the allocator
// (the sanitizers' more so), random bits for the temporary's name, waits on threads. A kill
// before one leaves what a kill before the next call leaves.
bool touchesNoFile(const QString& name) {
    static const QStringList names = {u"mmap"_s,      u"munmap"_s,  u"mremap"_s,
                                      u"mprotect"_s,  u"madvise"_s, u"brk"_s,
                                      u"getrandom"_s, u"futex"_s,   u"sched_yield"_s};
    return names.contains(name);
}

// The calls of a trace that touch files, in order; the kill's own line and strace's notes are
// not calls.
QList<Call> callsIn(const QByteArray& trace, QStringList* lines = nullptr) {
    QList<Call> calls;
    QHash<QString, int> counts;
    for (const QByteArray& line : trace.split('\n')) {
        const qsizetype paren = line.indexOf('(');
        if (line.startsWith("+++") || line.startsWith("---") || paren <= 0) continue;
        const QString name = QString::fromLatin1(line.first(paren));
        if (touchesNoFile(name)) continue;
        calls.append({name, ++counts[name]});
        if (lines) lines->append(QString::fromLocal8Bit(line));
    }
    return calls;
}

// The first call of a trace whose name differs from the reference's, for the failure message.
QString firstDifference(const QStringList& reference, const QStringList& trace) {
    const auto name = [](const QString& line) { return line.left(line.indexOf(u'(')); };
    for (qsizetype i = 0; i < trace.size(); ++i) {
        if (i >= reference.size() || name(trace[i]) != name(reference[i])) {
            return u"#%1 %2, not %3"_s.arg(i).arg(trace[i],
                                                  i < reference.size() ? reference[i] : u"-"_s);
        }
    }
    return u"none"_s;
}

}  // namespace

class TestProfileInPlace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void killedAtEveryCall_data();
    void killedAtEveryCall();

private:
    // strace, run as the writer, over one write of the message into the file; its trace, and the
    // tool's output.
    struct Run {
        QByteArray trace;
        QByteArray output;
        bool killed;
    };
    Run traced(const QStringList& straceOptions, const QString& message);
    bool putSeed(const QByteArray& seed);

    QString strace_;
    TempDir dir_;
    QString path_;          // the settings path the writer is given
    QString content_;       // where its text is: the path itself, or the file bound over it
    bool asOther_ = false;  // the writer is kOtherUser, whom a read-only directory stops
    QList<QByteArray> mounts_;
    std::optional<bool> private_;
};

void TestProfileInPlace::initTestCase() {
    strace_ = QStandardPaths::findExecutable(u"strace"_s);
    if (strace_.isEmpty()) QSKIP("strace is not installed (scripts/deps.sh test installs it)");
}

void TestProfileInPlace::init() {
    QVERIFY(dir_.renew(0755));
}

void TestProfileInPlace::cleanup() {
    while (!mounts_.isEmpty()) ::umount2(mounts_.takeLast().constData(), MNT_DETACH);
    dir_.clear();
}

TestProfileInPlace::Run TestProfileInPlace::traced(const QStringList& straceOptions,
                                                   const QString& message) {
    QStringList command = QStringList{strace_, u"-qq"_s} + straceOptions +
                          QStringList{QStringLiteral(VORNELL_PROFILE_TOOL),
                                      u"write"_s,
                                      u"Alarms"_s,
                                      u"Alarm1Message"_s,
                                      message,
                                      path_};
    if (asOther_) {
        command = QStringList{u"setpriv"_s, u"--reuid=%1"_s.arg(kOtherUser),
                              u"--regid=%1"_s.arg(kOtherUser), u"--clear-groups"_s, u"--"_s} +
                  command;
    }
    QProcess process;
    // The tracer and the traced on one CPU: every call stops both, and a wake-up on another CPU
    // can cost a virtual machine several times the call (this test: 22 s instead of 5).
    const int cpu = ::sched_getcpu();
    process.setChildProcessModifier([cpu] {
        if (cpu < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    });
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray trace = process.readAllStandardError();
    return {trace, process.readAllStandardOutput(), trace.contains("+++ killed by SIGKILL +++")};
}

bool TestProfileInPlace::putSeed(const QByteArray& seed) {
    if (!putBytes(content_, seed)) return false;
    return !asOther_ ||
           ::chown(QFile::encodeName(content_).constData(), kOtherUser, kOtherUser) == 0;
}

void TestProfileInPlace::killedAtEveryCall_data() {
    QTest::addColumn<bool>("bound");      // a file bound over the path, else a read-only directory
    QTest::addColumn<QString>("form");    // the file's encoding and line ending
    QTest::addColumn<QString>("before");  // the message of alarm 1, before and after
    QTest::addColumn<QString>("after");

    const QString long300(300, u'o');
    const QString long3000(3000, u'n');
    QTest::newRow("read-only directory, shorter text")
        << false << u"UTF-8, LF"_s << long300 << u"tea"_s;
    QTest::newRow("read-only directory, longer text")
        << false << u"UTF-8, LF"_s << long300 << long3000;
    QTest::newRow("read-only directory, shorter, CRLF")
        << false << u"UTF-8, CRLF"_s << long300 << u"tea"_s;
    QTest::newRow("read-only directory, shorter, UTF-16")
        << false << u"UTF-16, CRLF"_s << long300 << u"tea"_s;
    QTest::newRow("bind-mounted file, shorter text")
        << true << u"UTF-8, LF"_s << long300 << u"tea"_s;
}

void TestProfileInPlace::killedAtEveryCall() {
#ifdef __SANITIZE_ADDRESS__
    // A kill is aimed at the Nth call of a name, counted from the start; the sanitizer's own
    // reads before the write vary from run to run, so the aim moves. The debug build runs it.
    QSKIP("the sanitizer's own calls move the kill points");
#endif
    QFETCH(bool, bound);
    QFETCH(QString, form);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const bool root = ::geteuid() == 0;
    const QString app = dir_.path() + u"/app"_s;
    QVERIFY(QDir().mkdir(app));
    path_ = app + u"/vornell.ini"_s;
    content_ = path_;
    asOther_ = false;
    if (bound) {
        if (!root) QSKIP("bind mounts need root");
        if (!private_) {
            private_ = ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }
        if (!*private_) QSKIP("no mount namespace of our own");
        const QString host = dir_.path() + u"/host"_s;
        QVERIFY(QDir().mkdir(host));
        content_ = host + u"/settings.ini"_s;
        QVERIFY(putBytes(content_, "") && putBytes(path_, ""));
        const QByteArray where = QFile::encodeName(path_);
        QCOMPARE(::mount(QFile::encodeName(content_).constData(), where.constData(), nullptr,
                         MS_BIND, nullptr),
                 0);
        mounts_.append(where);
    } else {
        // Root writes any directory; someone else, who owns only the file, may not.
        asOther_ = root;
        QVERIFY(putSeed({}));
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0);
    }

    const QByteArray seed = encoded(seedText(before), form);
    const QByteArray expected = encoded(seedText(after), form);
    QVERIFY(seed.size() >= kSize && seed.size() <= 3 * kSize);
    QCOMPARE(profile::update(seed, "Alarms", "Alarm1Message", after.toUtf8()), expected);

    // Once whole, to list the calls.
    QVERIFY(putSeed(seed));
    QStringList lines;
    const Run whole = traced({}, after);
    if (whole.output != "1" && whole.trace.contains("ptrace")) {
        QSKIP(qPrintable(u"strace cannot trace here: "_s + QString::fromLocal8Bit(whole.trace)));
    }
    QCOMPARE(whole.output, "1"_ba);
    QCOMPARE(fileBytes(content_), expected);
    const QList<Call> calls = callsIn(whole.trace, &lines);
    const QByteArray pathInTrace = '"' + QFile::encodeName(path_) + '"';
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size() && first < 0; ++i) {
        if (lines[i].contains(QString::fromLocal8Bit(pathInTrace))) first = i;
    }
    QVERIFY(first >= 0);

    int asOld = 0;
    int asNew = 0;
    int padded = 0;
    for (qsizetype at = first; at < calls.size(); ++at) {
        const Call& call = calls[at];
        QVERIFY(putSeed(seed));
        // A temporary a kill left beside a bound file would be removed, in calls of its own.
        for (const QString& name : strays(app, u"vornell.ini"_s)) QVERIFY(QDir(app).remove(name));
        const Run killed = traced(
            {u"-e"_s, u"inject=%1:signal=KILL:when=%2"_s.arg(call.name).arg(call.count)}, after);
        // Killed on entering that very call: the same calls went before it.
        QVERIFY2(killed.killed, qPrintable(lines[at]));
        QStringList killedLines;
        callsIn(killed.trace, &killedLines);
        QVERIFY2(killedLines.size() == at + 1,
                 qPrintable(u"%1 calls where %2 were expected; first difference: %3"_s
                                .arg(killedLines.size())
                                .arg(at + 1)
                                .arg(firstDifference(lines, killedLines))));

        const QByteArray text = fileBytes(content_);
        if (text == seed) {
            ++asOld;
        } else if (text == expected) {
            ++asNew;
        } else {
            QVERIFY2(followedByBlankLines(text, expected, form.startsWith(u"UTF-16")),
                     qPrintable(u"killed before "_s + lines[at]));
            ++padded;
        }
    }
    qInfo(
        "%lld calls from the first look at the file; killed before each, the file held the old "
        "text %d times, the new %d, the new with blank lines after it %d",
        calls.size() - first, asOld, asNew, padded);
    QVERIFY(asOld > 0 && asNew > 0);
    // The kill between writing the padded text and cutting the file off was among them.
    if (after.size() < before.size()) QVERIFY(padded > 0);
}

QTEST_GUILESS_MAIN(TestProfileInPlace)
#include "profile_in_place.moc"
