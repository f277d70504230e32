// A hand editor that saves by truncating the file and writing it again in place, while a write
// is under way. The write must not rename a text built from what the editor had half-written
// over what it then finished: it notices that the file changed since it was read, and reads it
// again.
//
// The editor's save lands at a fixed point of the write: this program provides its own fsync(),
// which the write calls on its temporary after reading the file and before renaming.

#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// Runs inside the next fsync() calls while set.
std::function<void()> g_duringSync;

}  // namespace

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    // A copy: the hook may clear itself.
    if (const std::function<void()> hook = g_duringSync) hook();
    return real(fd);
}

namespace {

const QByteArray kEdited =
    "; edited by hand\n[Options]\nAlwaysOnTop=0\nHourlyChime=1\n[Alarms]\nAlarm1Message=tea\n"_ba;

// What an editor's save does: empties the file, then writes the text into it.
bool truncateFile(const QString& path) {
    return ::truncate(QFile::encodeName(path).constData(), 0) == 0;
}

bool writeInPlace(const QString& path, const QByteArray& text) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// The file as last saved an hour ago, so a save now shows in its modification time.
bool ageFile(const QString& path) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace

class TestProfileEditor : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.renew()); }
    void cleanup() {
        g_duringSync = nullptr;
        dir_.clear();
    }

    void editorSavesDuringWrite_data();
    void editorSavesDuringWrite();
    void editorSavesAgainAndAgain();

private:
    QString path() const { return dir_.filePath(u"vornell.ini"_s); }

    TempDir dir_;
};

void TestProfileEditor::editorSavesDuringWrite_data() {
    QTest::addColumn<QByteArray>("before");    // the file when the write starts
    QTest::addColumn<QByteArray>("finished");  // what the editor's save leaves

    QTest::newRow("emptied before the write, written during it") << QByteArray() << kEdited;
    QTest::newRow("rewritten during the write, other size")
        << "[Options]\nAlwaysOnTop=0\n"_ba << kEdited;
    QByteArray sameSize = kEdited;
    sameSize.replace("tea", "pie");
    QTest::newRow("rewritten during the write, same size") << kEdited << sameSize;
}

void TestProfileEditor::editorSavesDuringWrite() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, finished);

    QVERIFY(putBytes(path(), before));
    QVERIFY(ageFile(path()));
    // The editor finishes its save once, while the write syncs its temporary.
    const QString file = path();
    bool saved = false;
    g_duringSync = [&] {
        g_duringSync = nullptr;
        saved = truncateFile(file) && writeInPlace(file, finished);
    };
    QCOMPARE(profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path())), 1);
    QVERIFY(saved);
    QCOMPARE(fileBytes(path()), profile::update(finished, "Options", "AlwaysOnTop", "1").value());
    QCOMPARE(strays(dir_.path(), u"vornell.ini"_s), QStringList());
}

void TestProfileEditor::editorSavesAgainAndAgain() {
    QVERIFY(putBytes(path(), kEdited));
    QVERIFY(ageFile(path()));
    // A save during every sync: the write gives up rather than guess, and the editor's last
    // text stays.
    const QString file = path();
    int saves = 0;
    bool saved = true;
    QByteArray last;
    g_duringSync = [&] {
        last = kEdited + "; save " + QByteArray::number(++saves) + "\n";
        saved = saved && truncateFile(file) && writeInPlace(file, last);
    };
    QCOMPARE(profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path())), 0);
    g_duringSync = nullptr;
    QVERIFY(saved);
    QVERIFY(saves > 1);
    QCOMPARE(fileBytes(path()), last);
    QCOMPARE(strays(dir_.path(), u"vornell.ini"_s), QStringList());
}

QTEST_GUILESS_MAIN(TestProfileEditor)
#include "profile_editor.moc"
