/*
 * Checks reading and writing of INI-style settings against tables of raw bytes. Parsing and
 * editing are tested in memory through profile::lookup, profile::update and a profile::Finder fed
 * in pieces, then through readString and writeString on a file in a temporary directory. The
 * lookup rows drive three tests and the update rows two, so the in-memory and on-disk paths must
 * give the same answers. The other tests cover what must be refused or left alone: names that
 * cannot be stored, characters that the file's encoding lacks, read-only files and mounts, and a
 * directory in the file's place. The directory is renewed before each test row, so no row depends
 * on the files of an earlier one.
 */
#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// The mask drops the file-type bits and keeps the permission, set-id and sticky bits, so the
// result compares directly with an octal mode such as 0640. A failed stat() also gives 0, the same
// as a file of mode 0000, so a test that expects 0 has to show by other means that the file
// exists.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// text as a UTF-16 file: its byte-order mark, then each code unit in the given order.
QByteArray utf16(QStringView text, bool bigEndian = false) {
    // The mark is U+FEFF in the file's own byte order, which is how a reader tells the two orders
    // apart. Empty text gives just these two bytes, and the "mark only" row relies on that.
    QByteArray bytes = bigEndian ? "\xFE\xFF"_ba : "\xFF\xFE"_ba;
    // The loop goes by code unit, not by character, so a character beyond U+FFFF comes out as its
    // two surrogates in turn. U+1F600 is D83D DE00 and becomes 3D D8 00 DE in little-endian order.
    for (const QChar unit : text) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xff);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// The fixture most write tests start from: a hand-edited file shared with another program.
const QByteArray kShared =
    "; Vornell settings, edited by hand\n"
    "\n"
    "[Other Program]\n"
    "Colour=red\n"
    "\n"
    "[Gauges]\n"
    "; refresh in ms\n"
    "Interval = 1000   \n"
    "Alarm1Message=Low memory\n"
    "a line without equals\n"
    "\n"
    "\n"
    "[Window]\n"
    "X=10"_ba;

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data and the special names
// init and cleanup. A slot x_data() fills the table for x(), which then runs once per row and
// picks up the columns by name with QFETCH, so a column's name and type must match in both places.
class TestProfile : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row, not just before each test function. If the directory cannot be
    // renewed, the failed QVERIFY here keeps the row from running.
    void init() { QVERIFY(dir_.renew()); }
    // Runs after each row, also when a check in the row failed and returned early, so tests need
    // not remove their files themselves.
    void cleanup() { dir_.clear(); }

    void lookup_data();
    void lookup();
    // Borrowing the table means a row added to lookup_data() must also hold when the same bytes
    // are read from a file and when they arrive in pieces of any size tried by finderPieces().
    void readFile_data() { lookup_data(); }
    void readFile();
    void finderPieces_data() { lookup_data(); }
    void finderPieces();

    void update_data();
    void update();
    // A row added to update_data() must therefore hold for writeString() on a real file too, and
    // must describe a write that succeeds, since both tests demand success.
    void writeFile_data() { update_data(); }
    void writeFile();

    void notRewritten_data();
    void notRewritten();

    void eightBitRefused_data();
    void eightBitRefused();
    void badNames_data();
    void badNames();

    void readMissingFile();
    void readEmptyValue();
    void readLongValueTruncated();
    void readCut_data();
    void readCut();
    void readDecodesBytes();
    void readAcrossChunks_data();
    void readAcrossChunks();
    void writeReadsBack_data();
    void writeReadsBack();

    void writeCreatesFile();
    void readOnlyFile_data();
    void readOnlyFile();
    void readOnlyMount();
    void pathIsDirectory();

private:
    // Both helpers name the same file by default. This form goes to Qt and the test helpers, while
    // the byte form below goes to readString() and writeString().
    QString path(const QString& name = u"vornell.ini"_s) const { return dir_.filePath(name); }
    QByteArray native(const QString& name = u"vornell.ini"_s) const {
        return dir_.nativePath(name);
    }
    QString dir() const { return dir_.path(); }

    TempDir dir_;
};

// The text column holds raw file bytes in whatever encoding the row is about. Section, key and
// value are in UTF-8 even for 8-bit and UTF-16 files, because lookup() converts what it finds. The
// one exception is the marked file with a stray byte, whose value comes back with that byte as it
// was. Rows with found set to false leave value empty, and it is not compared.
void TestProfile::lookup_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");

    const QByteArray basic = "[Gauges]\nInterval=1000\n"_ba;
    QTest::newRow("plain") << basic << "Gauges"_ba
                           << "Interval"_ba << true << "1000"_ba;
    QTest::newRow("section case") << basic << "gAUGES"_ba
                                  << "Interval"_ba << true << "1000"_ba;
    QTest::newRow("key case") << basic << "Gauges"_ba
                              << "INTERVAL"_ba << true << "1000"_ba;
    QTest::newRow("non-ASCII case") << "[Größe]\nÄrger=1\n"_ba
                                    << "GRÖßE"_ba
                                    << "ärger"_ba << true << "1"_ba;
    // Blanks go at both ends of the line, inside the brackets, and around the key and the value.
    // The blank within "1 0" belongs to the value and stays.
    QTest::newRow("blanks trimmed") << " \t[ Gauges ]\t\n  Interval \t=  1 0  \t\n"_ba
                                    << "Gauges"_ba
                                    << "Interval"_ba << true << "1 0"_ba;
    // The names asked for are trimmed like the names in the text, so a caller's stray blanks do
    // not hide an entry.
    QTest::newRow("names trimmed") << basic << " Gauges\t"_ba
                                   << "\tInterval "_ba << true << "1000"_ba;
    QTest::newRow("empty value") << "[Alarms]\nAlarm1Message=\n"_ba
                                 << "Alarms"_ba
                                 << "Alarm1Message"_ba << true << ""_ba;
    QTest::newRow("blank value") << "[Alarms]\nAlarm1Message=  \t\n"_ba
                                 << "Alarms"_ba
                                 << "Alarm1Message"_ba << true << ""_ba;
    // The first equals sign splits the line, and later ones are part of the value: "k = a=b "
    // gives key k and value "a=b".
    QTest::newRow("value keeps later =") << "[A]\nk = a=b \n"_ba
                                         << "A"_ba
                                         << "k"_ba << true << "a=b"_ba;
    QTest::newRow("value keeps ;") << "[A]\nk=; not a comment\n"_ba
                                   << "A"_ba
                                   << "k"_ba << true << "; not a comment"_ba;
    QTest::newRow("comment is no entry") << "[A]\n ;k=1\nk=2\n"_ba
                                         << "A"_ba
                                         << "k"_ba << true << "2"_ba;
    QTest::newRow("line without = ignored") << "[A]\nk\nk=2\n"_ba
                                            << "A"_ba
                                            << "k"_ba << true << "2"_ba;
    // An entry above the first header belongs to no section, and the first header does not adopt
    // it.
    QTest::newRow("entry before any section") << "k=1\n[A]\n"_ba
                                              << "A"_ba
                                              << "k"_ba << false << ""_ba;
    QTest::newRow("CRLF") << "[A]\r\nk=1\r\nj=2\r\n"_ba
                          << "A"_ba
                          << "k"_ba << true << "1"_ba;
    QTest::newRow("CRLF last line") << "[A]\r\nk=1\r"_ba
                                    << "A"_ba
                                    << "k"_ba << true << "1"_ba;
    QTest::newRow("no final newline") << "[A]\nk=1"_ba
                                      << "A"_ba
                                      << "k"_ba << true << "1"_ba;
    QTest::newRow("BOM skipped") << "\xEF\xBB\xBF[A]\nk=1\n"_ba
                                 << "A"_ba
                                 << "k"_ba << true << "1"_ba;
    // Past the first byte of the file the mark is an ordinary character. It becomes part of the
    // key's name here, and that name is not k.
    QTest::newRow("BOM only at start") << "[A]\n\xEF\xBB\xBFk=1\n"_ba
                                       << "A"_ba
                                       << "k"_ba << false << ""_ba;
    QTest::newRow("first section wins") << "[A]\nk=1\n[a]\nk=2\n"_ba
                                        << "A"_ba
                                        << "k"_ba << true << "1"_ba;
    // The search settles on the first section with the right name even if the key is not in it.
    // The second [A] is not consulted, so its k=2 is not found. update() has to follow the same
    // rule, or it would store entries that cannot be read back.
    QTest::newRow("later duplicate unseen") << "[A]\nj=1\n[B]\n[A]\nk=2\n"_ba
                                            << "A"_ba
                                            << "k"_ba << false << ""_ba;
    QTest::newRow("first key wins") << "[A]\nk=1\nK=2\n"_ba
                                    << "A"_ba
                                    << "k"_ba << true << "1"_ba;
    QTest::newRow("key of the next section") << "[A]\n[B]\nk=1\n"_ba
                                             << "A"_ba
                                             << "k"_ba << false << ""_ba;
    QTest::newRow("missing section") << basic << "Window"_ba
                                     << "Interval"_ba << false << ""_ba;
    QTest::newRow("missing key") << basic << "Gauges"_ba
                                 << "Colour"_ba << false << ""_ba;
    QTest::newRow("empty text") << ""_ba
                                << "A"_ba
                                << "k"_ba << false << ""_ba;
    // The header ends at its closing bracket, and what follows on that line is ignored.
    QTest::newRow("text after header") << "[A] ; main\nk=1\n"_ba
                                       << "A"_ba
                                       << "k"_ba << true << "1"_ba;
    // The _ba literal takes its length from the compiler, so the NUL and the b after it are really
    // in the text. lookup() hands the NUL back, whereas update() ends a value at one.
    QTest::newRow("NUL in value") << "[A]\nk=a\0b\n"_ba
                                  << "A"_ba
                                  << "k"_ba << true << "a\0b"_ba;
    // Not UTF-8 and no mark: an 8-bit file, Windows-1252, where every byte is a character.
    QTest::newRow("8-bit value") << "[Alarms]\r\nAlarm1Message=Caf\xe9\r\n"_ba
                                 << "Alarms"_ba
                                 << "Alarm1Message"_ba << true << "Café"_ba;
    // Windows-1252 gives no character to 81, 8D, 8F, 90 and 9D. They read as the control
    // characters with the same numbers, while their neighbours map to real signs, such as 80 to
    // the euro and 99 to the trademark sign. No byte is lost, so each one can be written back
    // unchanged.
    QTest::newRow("8-bit, 0x80 to 0x9F")
        << "[A]\nk=\x80\x81\x8a\x8d\x8f\x90\x99\x9d\x9f\n"_ba
        << "A"_ba
        << "k"_ba << true << "€\u0081Š\u008D\u008F\u0090™\u009DŸ"_ba;
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows
    // it, and the next letter is an e.
    QTest::newRow("8-bit, names") << "[Gr\xf6\xdf"
                                     "e]\n\xc4rger=1\n"_ba
                                  << "GRÖßE"_ba
                                  << "ärger"_ba << true << "1"_ba;
    // One byte that is not valid UTF-8 makes the whole unmarked file 8-bit, even if it comes after
    // the entry. C3 A9 would be "é" in UTF-8, but the later E9 turns it into the two characters
    // "Ã©". A match in such a file is therefore not final until the bytes behind it have been
    // seen.
    QTest::newRow("8-bit, told only after the entry") << "[A]\nk=\xc3\xa9\n; caf\xe9\n"_ba
                                                      << "A"_ba
                                                      << "k"_ba << true << "Ã©"_ba;
    // A lead byte with nothing after it is a cut-off sequence, so the answer changes at the very
    // end of the text. The finder can learn this no earlier than finish().
    QTest::newRow("8-bit, told only at the last byte") << "[A]\nk=\xc3\xa9\n;\xc3"_ba
                                                       << "A"_ba
                                                       << "k"_ba << true << "Ã©"_ba;
    QTest::newRow("UTF-8 to the end") << "[A]\nk=\xc3\xa9\n; caf\xc3\xa9\n"_ba
                                      << "A"_ba
                                      << "k"_ba << true << "é"_ba;
    // Read as UTF-8, "\u212A" (Kelvin) folds to k; read as Windows-1252 it is three letters.
    QTest::newRow("8-bit, a name only UTF-8 would match") << "[A]\n\xe2\x84\xaa=1\nk=2\n; \xff\n"_ba
                                                          << "A"_ba
                                                          << "k"_ba << true << "2"_ba;
    // Without the FF byte of the row above, the file is UTF-8, the Kelvin sign matches k, and the
    // first match wins: 1 instead of 2.
    QTest::newRow("UTF-8, the same name") << "[A]\n\xe2\x84\xaa=1\nk=2\n"_ba
                                          << "A"_ba
                                          << "k"_ba << true << "1"_ba;
    // The UTF-8 mark decides: a stray byte in a marked file is a broken character.
    QTest::newRow("marked UTF-8 with a stray byte") << "\xEF\xBB\xBF[A]\nk=a\xff\n"_ba
                                                    << "A"_ba
                                                    << "k"_ba << true << "a\xff"_ba;
    QTest::newRow("bare CR ends a line") << "[A]\nk=1\rj=2\n"_ba
                                         << "A"_ba
                                         << "j"_ba << true << "2"_ba;
    QTest::newRow("CR-only file") << "[A]\rk=1\rj=2\r"_ba
                                  << "A"_ba
                                  << "j"_ba << true << "2"_ba;
    QTest::newRow("CR-only, no final break") << "; c\r[A]\rk=1"_ba
                                             << "A"_ba
                                             << "k"_ba << true << "1"_ba;
    // The first CR is a break by itself and the CRLF is a second one, with an empty line between
    // them. Taking CR CR LF in any other way must not spoil the line that follows.
    QTest::newRow("CR, then CRLF") << "[A]\r\r\nk=1\r\n"_ba
                                   << "A"_ba
                                   << "k"_ba << true << "1"_ba;
    QTest::newRow("CR-only sections") << "[A]\rk=1\r[B]\rk=2\r"_ba
                                      << "B"_ba
                                      << "k"_ba << true << "2"_ba;
    QTest::newRow("double quotes stripped") << "[Options]\nAlwaysOnTop=\"1\"\n"_ba
                                            << "Options"_ba
                                            << "AlwaysOnTop"_ba << true << "1"_ba;
    QTest::newRow("single quotes stripped") << "[A]\nk='a b'\n"_ba
                                            << "A"_ba
                                            << "k"_ba << true << "a b"_ba;
    QTest::newRow("blanks inside quotes kept") << "[A]\nk = \" x \" \n"_ba
                                               << "A"_ba
                                               << "k"_ba << true << " x "_ba;
    // Stripping happens once, from the outside: "'1'" in double quotes loses those and keeps the
    // single ones.
    QTest::newRow("one pair of quotes stripped") << "[A]\nk=\"'1'\"\n"_ba
                                                 << "A"_ba
                                                 << "k"_ba << true << "'1'"_ba;
    QTest::newRow("empty quotes") << "[A]\nk=\"\"\n"_ba
                                  << "A"_ba
                                  << "k"_ba << true << ""_ba;
    QTest::newRow("mismatched quotes kept") << "[A]\nk=\"1'\n"_ba
                                            << "A"_ba
                                            << "k"_ba << true << "\"1'"_ba;
    // One character cannot be both the opening and the closing quote, so a value of a single quote
    // mark stays whole.
    QTest::newRow("lone quote kept") << "[A]\nk=\"\n"_ba
                                     << "A"_ba
                                     << "k"_ba << true << "\""_ba;
    QTest::newRow("quotes inside kept") << "[A]\nk=say \"hi\"\n"_ba
                                        << "A"_ba
                                        << "k"_ba << true << "say \"hi\""_ba;
    // A DOS end-of-file byte, ^Z, is a blank.
    QTest::newRow("^Z ends the last value") << "[A]\r\nk=1\x1A"_ba
                                            << "A"_ba
                                            << "k"_ba << true << "1"_ba;
    QTest::newRow("^Z after a quoted value") << "[A]\r\nk=\"1\" \x1A"_ba
                                             << "A"_ba
                                             << "k"_ba << true << "1"_ba;
    // ^Z counts as a blank, so it is trimmed at the ends of a value and kept within it. The
    // literals are split because b is a hex digit and would join the escape.
    QTest::newRow("^Z inside a value kept") << "[A]\nk=a\x1A"
                                               "b\n"_ba
                                            << "A"_ba
                                            << "k"_ba << true
                                            << "a\x1A"
                                               "b"_ba;
    QTest::newRow("UTF-16 LE") << utf16(u"[A]\r\nk=1\r\n") << "A"_ba
                               << "k"_ba << true << "1"_ba;
    QTest::newRow("UTF-16 BE") << utf16(u"[A]\r\nk=1\r\n", true) << "A"_ba
                               << "k"_ba << true << "1"_ba;
    QTest::newRow("UTF-16, names and value beyond ASCII")
        << utf16(u"[Größe]\nÄrger = \"\U0001F600 ß\"\n") << "GRÖßE"_ba
        << "ärger"_ba << true << "\U0001F600 ß"_ba;
    QTest::newRow("UTF-16, CR-only and ^Z") << utf16(u"[A]\rj=0\rk=1\x1A", true) << "A"_ba
                                            << "k"_ba << true << "1"_ba;
    // The leftover byte is half a code unit. It reads as one U+FFFD behind the 1 rather than being
    // dropped or making the entry unreadable.
    QTest::newRow("UTF-16, odd last byte") << utf16(u"[A]\nk=1") + "\x00"_ba
                                           << "A"_ba
                                           << "k"_ba << true << "1\uFFFD"_ba;
    // The bytes 00 D8 are the unit D800, a high surrogate, and the next unit is a line feed rather
    // than its partner. The broken half turns into U+FFFD, and the line feed still ends the line.
    QTest::newRow("UTF-16, lone surrogate") << utf16(u"[A]\nk=a") + "\x00\xD8\n\x00"_ba
                                            << "A"_ba
                                            << "k"_ba << true << "a\uFFFD"_ba;
    // The text begins with plain bytes, so it is not UTF-16. The FF FE further on then becomes
    // part of the key's line, and no key named k is found.
    QTest::newRow("UTF-16 mark only at start") << "[A]\n"_ba + utf16(u"k=1\n") << "A"_ba
                                               << "k"_ba << false << ""_ba;
    // An empty name matches nothing, even where the text has an empty name to offer. The same
    // names are refused for writing.
    QTest::newRow("empty key never found") << "[A]\n=1\n"_ba
                                           << "A"_ba
                                           << ""_ba << false << ""_ba;
    QTest::newRow("empty section never found") << "[]\nk=1\n"_ba
                                               << ""_ba
                                               << "k"_ba << false << ""_ba;
}

void TestProfile::lookup() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);

    const std::optional<QByteArray> got = profile::lookup(text, section, key);
    // This must come before the dereference: if the entry is unexpectedly missing, QCOMPARE
    // returns from the test and *got is not reached.
    QCOMPARE(got.has_value(), found);
    if (found) QCOMPARE(*got, value);
}

void TestProfile::readFile() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);

    QVERIFY(putBytes(path(), text));
    // The expected "<def>" stands for an entry that was not found, which keeps it apart from an
    // entry found with an empty value. Both sides are compared as decoded text, so the stray FF
    // byte in the marked file counts as U+FFFD here.
    QCOMPARE(readBack(QString::fromUtf8(section), QString::fromUtf8(key), path()),
             found ? QString::fromUtf8(value) : u"<def>"_s);
}

void TestProfile::finderPieces() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);

    // Pieces of one to a few bytes cut every CRLF, code unit and surrogate pair somewhere.
    for (const qsizetype piece : {1, 2, 3, 7}) {
        // A finder carries its state from one feed() to the next, so each piece size needs a new
        // one.
        profile::Finder finder(section, key);
        // Feeding stops early once the finder reports that it is done. For empty text the loop
        // does not run at all, and finish() alone has to report that nothing was found.
        for (qsizetype at = 0; at < text.size() && !finder.done(); at += piece) {
            // The last piece is cut to what is left. The "plain" text has 23 bytes, so pieces of 7
            // start at 0, 7, 14 and 21, and the last one holds 2 bytes.
            finder.feed(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
        }
        const std::optional<QByteArray> got = finder.finish();
        QCOMPARE(got.has_value(), found);
        if (found) QCOMPARE(*got, value);
    }
}

// The before and after columns are complete file contents as raw bytes, so a row also proves that
// nothing else in the file moved. Section, key and value are given in UTF-8, and update() has to
// convert them to the encoding of the file.
void TestProfile::update_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QByteArray shared = kShared;
    // What stands before the equals sign is kept, blank included, and all after it is replaced.
    // "Interval = 1000   " becomes "Interval =500", without the old blanks on either side of the
    // value.
    QTest::newRow("replace changes only its line")
        << kShared << "gauges"_ba
        << "interval"_ba
        << "500"_ba << shared.replace("Interval = 1000   \n", "Interval =500\n");
    // replace() edits this copy in place, so it still holds the previous row's change and has to
    // start again from the fixture.
    shared = kShared;
    // The new entry goes after the last line of the section that is not blank, here the one
    // without an equals sign. The two empty lines before [Window] stay where they are.
    QTest::newRow("entry added at end of its section")
        << kShared << "Gauges"_ba
        << "Alarm2Message"_ba
        << "Swap"_ba << shared.replace("equals\n", "equals\nAlarm2Message=Swap\n");
    // The fixture's last line has no line break, so one is added before the new header. The added
    // lines are terminated themselves.
    QTest::newRow("section added at end of file")
        << kShared << "Colours"_ba
        << "Free"_ba
        << "green"_ba << kShared + "\n[Colours]\nFree=green\n"_ba;
    shared = kShared;
    QTest::newRow("no final newline kept when untouched")
        << kShared << "Other Program"_ba
        << "Colour"_ba
        << "blue"_ba << shared.replace("Colour=red", "Colour=blue");
    // Replacing a value leaves the missing final line break missing. Adding an entry after such a
    // line, as the next row does, has to supply the break first.
    QTest::newRow("value of an unterminated last line") << "[A]\nk=1"_ba
                                                        << "A"_ba
                                                        << "k"_ba
                                                        << "22"_ba
                                                        << "[A]\nk=22"_ba;
    QTest::newRow("entry after an unterminated last line") << "[A]\nk=1"_ba
                                                           << "A"_ba
                                                           << "j"_ba
                                                           << "2"_ba
                                                           << "[A]\nk=1\nj=2\n"_ba;
    // A section without entries has its header as its last line that is not blank, so the entry
    // goes right below it and the empty line still separates it from [B].
    QTest::newRow("entry after the header of an empty section") << "[A]\n\n[B]\n"_ba
                                                                << "A"_ba
                                                                << "k"_ba
                                                                << "v"_ba
                                                                << "[A]\nk=v\n\n[B]\n"_ba;
    QTest::newRow("entry after a trailing comment") << "[A]\nk=1\n; end of A\n\n"_ba
                                                    << "A"_ba
                                                    << "j"_ba
                                                    << "2"_ba
                                                    << "[A]\nk=1\n; end of A\nj=2\n\n"_ba;
    QTest::newRow("key spelling kept") << "[gauges]\n  INTERVAL\t= 1\n"_ba
                                       << "Gauges"_ba
                                       << "interval"_ba
                                       << "2"_ba
                                       << "[gauges]\n  INTERVAL\t=2\n"_ba;
    QTest::newRow("non-ASCII names matched") << "[Größe]\nÄrger=1\n"_ba
                                             << "GRÖßE"_ba
                                             << "ärger"_ba
                                             << "2"_ba
                                             << "[Größe]\nÄrger=2\n"_ba;
    QTest::newRow("names trimmed") << "[A]\nk=1\n"_ba
                                   << " A\t"_ba
                                   << "\tk "_ba
                                   << "2"_ba
                                   << "[A]\nk=2\n"_ba;
    QTest::newRow("CRLF kept on replace") << "[A]\r\nk=1\r\n"_ba
                                          << "A"_ba
                                          << "k"_ba
                                          << "2"_ba
                                          << "[A]\r\nk=2\r\n"_ba;
    QTest::newRow("CRLF for a new entry") << "[A]\r\nk=1\r\n[B]\r\n"_ba
                                          << "A"_ba
                                          << "j"_ba
                                          << "2"_ba
                                          << "[A]\r\nk=1\r\nj=2\r\n[B]\r\n"_ba;
    QTest::newRow("CRLF for a new section") << "[A]\r\nk=1"_ba
                                            << "B"_ba
                                            << "j"_ba
                                            << "2"_ba
                                            << "[A]\r\nk=1\r\n[B]\r\nj=2\r\n"_ba;
    // New lines copy the first line break in the text, not the nearest one. The first is LF here,
    // so the new lines end in LF although the line just above them ends in CRLF.
    QTest::newRow("first line ending decides") << "[A]\nk=1\r\n"_ba
                                               << "B"_ba
                                               << "j"_ba
                                               << "2"_ba
                                               << "[A]\nk=1\r\n[B]\nj=2\n"_ba;
    // The closing CR counts as a line break, so no further break goes in before the entry. The
    // entry itself ends in LF, because that is the first break in the text.
    QTest::newRow("lone CR at end already ends the line") << "[A]\nk=1\r"_ba
                                                          << "A"_ba
                                                          << "j"_ba
                                                          << "2"_ba
                                                          << "[A]\nk=1\rj=2\n"_ba;
    QTest::newRow("CR-only: the key read is replaced") << "[A]\rk=1\rj=2\r"_ba
                                                       << "A"_ba
                                                       << "j"_ba
                                                       << "5"_ba
                                                       << "[A]\rk=1\rj=5\r"_ba;
    QTest::newRow("CR-only: new entry") << "[A]\rk=1\r\r[B]\r"_ba
                                        << "A"_ba
                                        << "j"_ba
                                        << "2"_ba
                                        << "[A]\rk=1\rj=2\r\r[B]\r"_ba;
    QTest::newRow("CR-only: new section") << "[A]\rk=1"_ba
                                          << "B"_ba
                                          << "j"_ba
                                          << "2"_ba
                                          << "[A]\rk=1\r[B]\rj=2\r"_ba;
    // Lines are split at a bare CR just as in reading. If writing saw "k=1\rj=2" as one line, it
    // would add a second j below while lookup() kept returning the old one.
    QTest::newRow("bare CR mid-file: key replaced in place") << "[A]\nk=1\rj=2\n"_ba
                                                             << "A"_ba
                                                             << "j"_ba
                                                             << "3"_ba
                                                             << "[A]\nk=1\rj=3\n"_ba;
    QTest::newRow("BOM kept on replace") << "\xEF\xBB\xBF[A]\nk=1\n"_ba
                                         << "A"_ba
                                         << "k"_ba
                                         << "2"_ba
                                         << "\xEF\xBB\xBF[A]\nk=2\n"_ba;
    // The mark is not a line, so the new header follows it directly with no break between them.
    QTest::newRow("BOM-only file") << "\xEF\xBB\xBF"_ba
                                   << "A"_ba
                                   << "k"_ba
                                   << "1"_ba
                                   << "\xEF\xBB\xBF[A]\nk=1\n"_ba;
    QTest::newRow("empty file") << ""_ba
                                << "A"_ba
                                << "k"_ba
                                << "1"_ba
                                << "[A]\nk=1\n"_ba;
    // The entry goes into the first [A], though the later [a] already has a j. Changing the later
    // one would have no effect for a reader, since lookup() stops at the first section.
    QTest::newRow("first duplicate section gets the entry") << "[A]\nk=1\n[B]\n[a]\nj=2\n"_ba
                                                            << "A"_ba
                                                            << "j"_ba
                                                            << "3"_ba
                                                            << "[A]\nk=1\nj=3\n[B]\n[a]\nj=2\n"_ba;
    QTest::newRow("first duplicate key replaced") << "[A]\nk=1\nK=2\n"_ba
                                                  << "A"_ba
                                                  << "k"_ba
                                                  << "3"_ba
                                                  << "[A]\nk=3\nK=2\n"_ba;
    QTest::newRow("entry before any section left alone") << "k=1\n[A]\n"_ba
                                                         << "A"_ba
                                                         << "k"_ba
                                                         << "2"_ba
                                                         << "k=1\n[A]\nk=2\n"_ba;
    QTest::newRow("commented-out key left alone") << "[A]\n;k=1\n"_ba
                                                  << "A"_ba
                                                  << "k"_ba
                                                  << "2"_ba
                                                  << "[A]\n;k=1\nk=2\n"_ba;
    // CR and LF are each replaced by one space, so a CRLF leaves two. Without this a value could
    // spill into lines of its own and be read as entries or headers.
    QTest::newRow("line breaks in a value become spaces") << "[A]\nk=1\n"_ba
                                                          << "A"_ba
                                                          << "k"_ba
                                                          << "one\r\ntwo\nthree\r"_ba
                                                          << "[A]\nk=one  two three \n"_ba;
    // A line of just ^Z counts as blank, so the entry goes above it and the end-of-file byte stays
    // last.
    QTest::newRow("new entry before a last line of ^Z") << "[A]\r\nk=1\r\n\x1A"_ba
                                                        << "A"_ba
                                                        << "j"_ba
                                                        << "2"_ba
                                                        << "[A]\r\nk=1\r\nj=2\r\n\x1A"_ba;
    QTest::newRow("8-bit: value stored in Windows-1252")
        << "[Alarms]\nAlarm1Message=Caf\xe9\n"_ba
        << "Alarms"_ba
        << "Alarm2Message"_ba
        << "€ 5, ½ off"_ba
        << "[Alarms]\nAlarm1Message=Caf\xe9\nAlarm2Message=\x80 5, \xbd off\n"_ba;
    // Bytes in other lines come through unchanged, including the five to which Windows-1252 gives
    // no character.
    QTest::newRow("8-bit: value replaced") << "[A]\r\nk=Caf\xe9\r\nj=\x81\x8d\x8f\x90\x9d\r\n"_ba
                                           << "A"_ba
                                           << "k"_ba
                                           << "Thé"_ba
                                           << "[A]\r\nk=Th\xe9\r\nj=\x81\x8d\x8f\x90\x9d\r\n"_ba;
    // A new key is converted like a value: "Übel=ü" becomes DC, "bel=", FC. Written as UTF-8 it
    // would be read back as different letters. The literals are split because e and b are hex
    // digits.
    QTest::newRow("8-bit: names in Windows-1252") << "[Gr\xf6\xdf"
                                                     "e]\nk=\xe9\n"_ba
                                                  << "größe"_ba
                                                  << "Übel"_ba
                                                  << "ü"_ba
                                                  << "[Gr\xf6\xdf"
                                                     "e]\nk=\xe9\n\xdc"
                                                     "bel=\xfc\n"_ba;
    // With the E9 gone the file is plain ASCII, which reads the same as UTF-8 and as Windows-1252.
    // That makes this change acceptable, unlike the refused one in eightBitRefused_data(), where
    // the remaining bytes would change their meaning.
    QTest::newRow("8-bit: its last such byte replaced") << "[A]\nk=\xe9\n"_ba
                                                        << "A"_ba
                                                        << "k"_ba
                                                        << "e"_ba
                                                        << "[A]\nk=e\n"_ba;
    QTest::newRow("UTF-8 stays UTF-8") << "[A]\nk=é\n"_ba
                                       << "A"_ba
                                       << "j"_ba
                                       << "€"_ba
                                       << "[A]\nk=é\nj=€\n"_ba;
    QTest::newRow("UTF-16 LE: value replaced") << utf16(u"[A]\r\nk=1\r\n") << "A"_ba
                                               << "k"_ba
                                               << "Größe"_ba << utf16(u"[A]\r\nk=Größe\r\n");
    QTest::newRow("UTF-16 BE: new section")
        << utf16(u"[A]\rk=1", true) << "B"_ba
        << "j"_ba
        << "\U0001F600"_ba << utf16(u"[A]\rk=1\r[B]\rj=\U0001F600\r", true);
    // There is no line to take a break from, so LF is used as in an empty file. The mark still
    // decides the encoding of what is added.
    QTest::newRow("UTF-16: mark only") << utf16(u"") << "A"_ba
                                       << "k"_ba
                                       << "1"_ba << utf16(u"[A]\nk=1\n");
    QTest::newRow("quoted value replaced whole") << "[Options]\nAlwaysOnTop = \"1\" \n"_ba
                                                 << "Options"_ba
                                                 << "AlwaysOnTop"_ba
                                                 << "0"_ba
                                                 << "[Options]\nAlwaysOnTop =0\n"_ba;
    QTest::newRow("value ends at NUL") << "[A]\n"_ba
                                       << "A"_ba
                                       << "k"_ba
                                       << "a\0b"_ba
                                       << "[A]\nk=a\n"_ba;
    // The blanks are stored although reading trims them, so this value does not read back as it
    // was given. Quotes around a value in the file are what keep its outer blanks.
    QTest::newRow("value stored as given") << "[A]\n"_ba
                                           << "A"_ba
                                           << "k"_ba
                                           << "  x  "_ba
                                           << "[A]\nk=  x  \n"_ba;
    QTest::newRow("blanks after = dropped") << "[A]\nk = 1 \n"_ba
                                            << "A"_ba
                                            << "k"_ba
                                            << "1"_ba
                                            << "[A]\nk =1\n"_ba;
    // Here before and after are equal, which sends writeFile() into its branch for a file that
    // must not be replaced.
    QTest::newRow("same value, same text") << "[A]\nk=1\n"_ba
                                           << "A"_ba
                                           << "k"_ba
                                           << "1"_ba
                                           << "[A]\nk=1\n"_ba;
}

void TestProfile::update() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    const std::optional<QByteArray> got = profile::update(before, section, key, value);
    QVERIFY(got.has_value());
    QCOMPARE(*got, after);
}

void TestProfile::writeFile() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    QVERIFY(putBytes(path(), before));
    // Taken before the write, since the comparison below needs the number of the file that the
    // write may replace.
    const ino_t oldInode = inodeOf(path());
    // The result 1 means that the value is in the file afterwards. It is expected even for the row
    // where nothing had to change.
    QCOMPARE(profile::writeString(QString::fromUtf8(section), QString::fromUtf8(key),
                                  QString::fromUtf8(value), native()),
             1);
    QCOMPARE(fileBytes(path()), after);
    // The directory must hold no leftover next to the settings file, such as a temporary one that
    // was not renamed or removed.
    QCOMPARE(strays(dir(), u"vornell.ini"_s), QStringList());
    // A change arrives as a new file renamed over the old one, never written in place; no
    // change leaves the old file alone.
    if (after == before) {
        QCOMPARE(inodeOf(path()), oldInode);
    } else {
        // Both files exist until the rename, and two files that exist at once on a file system
        // cannot share an inode number, so a replaced file is sure to show a different one.
        QVERIFY(inodeOf(path()) != oldInode);
    }
}

void TestProfile::notRewritten_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("value");

    // Text that would not come back as the same bytes, and a value UTF-16 cannot hold.
    QTest::newRow("odd length") << utf16(u"[A]\nk=1\n") + "\x00"_ba
                                << "2"_ba;
    QTest::newRow("lone high surrogate") << utf16(u"[A]\nk=1\n") + "\x00\xD8"_ba
                                         << "2"_ba;
    // The bytes 00 DC are the unit DC00, a low surrogate with no high one before it. It sits in a
    // comment line, so damage far from the entry is enough to refuse the write.
    QTest::newRow("lone low surrogate") << utf16(u"[A]\nk=1\n;") + "\x00\xDC\n\x00"_ba
                                        << "2"_ba;
    QTest::newRow("value not UTF-8") << utf16(u"[A]\nk=1\n") << "\xff"_ba;
    // Nor may such bytes go into a UTF-8 file: they would make all of it read as 8-bit.
    QTest::newRow("UTF-8, value not UTF-8") << "[A]\nk=1\nm=é\n"_ba
                                            << "\xff"_ba;
}

// Each text is tried twice, with a change to an existing entry and with a new section, because
// both have to copy the rest of the text. Reading stays tolerant: the same text that cannot be
// rewritten still yields k=1.
void TestProfile::notRewritten() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);

    QVERIFY(!profile::update(text, "A", "k", value).has_value());
    QVERIFY(!profile::update(text, "B", "j", value).has_value());
    QCOMPARE(profile::lookup(text, "A", "k"), std::optional<QByteArray>("1"));
    // writeString() takes UTF-16, and fromUtf8() would turn the bad byte into U+FFFD, an ordinary
    // character. The file part would then test another value than the row is about.
    if (!QByteArrayView(value).isValidUtf8()) return;  // not a value writeString can be given

    QVERIFY(putBytes(path(), text));
    QCOMPARE(profile::writeString(u"A", u"k", QString::fromUtf8(value), native()), 0);
    QCOMPARE(profile::writeString(u"B", u"j", QString::fromUtf8(value), native()), 0);
    // A refused write must leave the bytes exactly as they were, with no part of the change and no
    // file beside it.
    QCOMPARE(fileBytes(path()), text);
    QCOMPARE(readBack(u"A"_s, u"k"_s, path()), u"1"_s);
    QCOMPARE(strays(dir(), u"vornell.ini"_s), QStringList());
}

void TestProfile::eightBitRefused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    const QByteArray cafe = "[Alarms]\nAlarm1Message=Caf\xe9\n"_ba;
    QTest::newRow("Greek") << cafe << "Alarms"_ba
                           << "Alarm1Message"_ba
                           << "Ω"_ba;
    QTest::newRow("emoji") << cafe << "Alarms"_ba
                           << "Alarm2Message"_ba
                           << "tea \U0001F375"_ba;
    // The byte 80 already stands for the euro sign, so U+0080 has no byte of its own. U+0081 does
    // have one, as the rows with byte 81 show.
    QTest::newRow("a C1 control that 0x80 is not") << cafe << "Alarms"_ba
                                                   << "Alarm2Message"_ba
                                                   << "\u0080"_ba;
    // At the start of a value U+FEFF is a character too, not a mark to drop.
    QTest::newRow("U+FEFF first") << cafe << "Alarms"_ba
                                  << "Alarm1Message"_ba
                                  << "\uFEFFx"_ba;
    // The value would fit, but the section's name has no form in Windows-1252, so the whole write
    // is refused rather than storing a name that differs from the one asked for.
    QTest::newRow("name") << cafe << "Ωmega"_ba
                          << "k"_ba
                          << "1"_ba;
    // With k's byte gone, the rest would be UTF-8 and m would read as "é".
    QTest::newRow("rest would turn into UTF-8") << "[A]\nk=\xe9\nm=\xc3\xa9\n"_ba
                                                << "A"_ba
                                                << "k"_ba
                                                << "x"_ba;
}

void TestProfile::eightBitRefused() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    QVERIFY(!profile::update(text, section, key, value).has_value());
    // From here on the same refusal is checked on disk, where it shows as a result of 0 and an
    // untouched file.
    QVERIFY(putBytes(path(), text));
    // decoded(), since fromUtf8() would drop a leading U+FEFF.
    QCOMPARE(profile::writeString(profile::decoded(section), profile::decoded(key),
                                  profile::decoded(value), native()),
             0);
    QCOMPARE(fileBytes(path()), text);
    QCOMPARE(strays(dir(), u"vornell.ini"_s), QStringList());
}

void TestProfile::badNames_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    // One list serves both positions, so the rules are the same for sections and keys: an equals
    // sign is refused in a section and a closing bracket in a key. The leading bracket stands
    // behind a blank because trimming would bring it to the front. The trailing LF is refused
    // although it is at the end, so it is not trimmed away like a blank.
    const QList<std::pair<const char*, QString>> bad = {
        {"empty", u""_s},          {"blanks only", u" \t "_s},
        {"LF", u"a\nb"_s},         {"CR", u"a\rb"_s},
        {"=", u"a=b"_s},           {"]", u"a]b"_s},
        {"leading [", u" [a"_s},   {"leading ;", u";a"_s},
        {"trailing LF", u"a\n"_s},
    };
    // Each name is paired with a good one in the other position, so a refusal can come from the
    // bad name alone.
    for (const auto& [what, name] : bad) {
        QTest::addRow("section %s", what) << name << u"Key"_s;
        QTest::addRow("key %s", what) << u"Gauges"_s << name;
    }
}

void TestProfile::badNames() {
    QFETCH(QString, section);
    QFETCH(QString, key);

    QVERIFY(!profile::storableNames(section.toUtf8(), key.toUtf8()));
    QVERIFY(!profile::update(kShared, section.toUtf8(), key.toUtf8(), "v").has_value());
    // Written out naively the name would be found again; a name that cannot be stored is
    // never found either.
    const QByteArray naive = "[" + section.toUtf8() + "]\n" + key.toUtf8() + "=v\n";
    QVERIFY(!profile::lookup(naive, section.toUtf8(), key.toUtf8()).has_value());

    QVERIFY(putBytes(path(), kShared));
    QCOMPARE(profile::writeString(section, key, u"v"_s, native()), 0);
    QCOMPARE(fileBytes(path()), kShared);
    QCOMPARE(readBack(section, key, path()), u"<def>"_s);

    // A refused name must not leave a new file behind either, so the names have to be checked
    // before anything is created.
    const QString missing = path(u"missing.ini"_s);
    QCOMPARE(profile::writeString(section, key, u"v"_s, QFile::encodeName(missing)), 0);
    QVERIFY(!QFile::exists(missing));
}

void TestProfile::readMissingFile() {
    QChar buffer[16];
    // The result counts the characters without the closing NUL, so the one-blank default gives 1.
    // The default is also returned as it is, not trimmed like a value from the file.
    QCOMPARE(profile::readString(u"Gauges", u"Interval", u" ", buffer, 16, native()), 1);
    QCOMPARE(QString(buffer), u" "_s);
    QVERIFY(!QFile::exists(path()));
}

void TestProfile::readEmptyValue() {
    QVERIFY(putBytes(path(), "[Alarms]\r\nAlarm1Message=\r\nAlarm2Message=Swap\r\n"));
    QChar buffer[16];
    // The filler shows that the NUL checked below was written by readString() and was not there
    // before.
    std::fill(std::begin(buffer), std::end(buffer), QChar(u'X'));
    // An entry that exists with an empty value gives 0 and an empty string, not the default. The
    // value of the next line must not be taken for it either.
    QCOMPARE(profile::readString(u"Alarms", u"Alarm1Message", u"default", buffer, 16, native()), 0);
    QCOMPARE(buffer[0], QChar(0));
}

void TestProfile::readLongValueTruncated() {
    QString value;
    for (int i = 0; i < 300; ++i) value.append(QChar(u'a' + i % 26));
    QCOMPARE(profile::writeString(u"Alarms", u"Alarm1Message", value, native()), 1);
    QVERIFY(fileBytes(path()).contains("Alarm1Message=" + value.toUtf8() + "\n"));

    QChar buffer[255];
    // The size includes the closing NUL, so 255 leaves room for 254 of the 300 characters, with
    // the NUL at index 254.
    QCOMPARE(profile::readString(u"Alarms", u"Alarm1Message", u"", buffer, 255, native()), 254);
    QCOMPARE(QStringView(buffer, 254), QStringView(value).first(254));
    QCOMPARE(buffer[254], QChar(0));
    // The whole value is still in the file and reads back, so the cut comes from the size of the
    // buffer and not from storing.
    QCOMPARE(readBack(u"Alarms"_s, u"Alarm1Message"_s, path()), value);
}

// The size column counts UTF-16 units including the closing NUL, so "abc" needs 4 and is cut to
// "ab" at 3. With the emoji a size of 4 leaves room for 3 units, which would end in the middle of
// the pair, so the result stops at 2. A size of 0 or less allows not even the NUL.
void TestProfile::readCut_data() {
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");

    const QString smile = u"ab\U0001F600"_s;  // a surrogate pair at 2..3
    for (const bool inFile : {true, false}) {
        const char* from = inFile ? "value" : "default";
        QTest::addRow("%s, size 0", from) << inFile << u"abc"_s << 0 << u""_s;
        QTest::addRow("%s, negative size", from) << inFile << u"abc"_s << -5 << u""_s;
        QTest::addRow("%s, size 1", from) << inFile << u"abc"_s << 1 << u""_s;
        QTest::addRow("%s, one short", from) << inFile << u"abc"_s << 3 << u"ab"_s;
        QTest::addRow("%s, exact fit", from) << inFile << u"abc"_s << 4 << u"abc"_s;
        QTest::addRow("%s, pair not split", from) << inFile << smile << 4 << u"ab"_s;
        QTest::addRow("%s, pair fits", from) << inFile << smile << 5 << smile;
    }
}

void TestProfile::readCut() {
    QFETCH(bool, inFile);
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, expected);

    // For the default rows no file is written, so readString() has to fall back on the default and
    // cut it by the same rules.
    if (inFile) QCOMPARE(profile::writeString(u"A", u"k", text, native()), 1);
    QChar buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), QChar(u'X'));
    // In the file rows the default is a text that none of them expects, so falling back on it by
    // mistake would show.
    const QString def = inFile ? u"zzzzzzz"_s : text;
    const int n = profile::readString(u"A", u"k", def, buffer, size, native());
    QCOMPARE(n, expected.size());
    QCOMPARE(QStringView(buffer, n), expected);
    // This is how much of the buffer may have changed: the text and its NUL, or nothing if the
    // size is 0 or less. For the unsplit pair n is 2, so index 3 must still hold the filler
    // although the size of 4 would have allowed writing there.
    const int touched = size > 0 ? n + 1 : 0;
    if (size > 0) QCOMPARE(buffer[n], QChar(0));
    for (int i = touched; i < 8; ++i) QCOMPARE(buffer[i], QChar(u'X'));
}

void TestProfile::readDecodesBytes() {
    // A U+FEFF inside the file is part of the value and must come through, as must the NUL. The
    // literals are split where the next letter, e or b, would be taken as another hex digit.
    QVERIFY(putBytes(path(),
                     "[A]\nutf8=Gr\xc3\xb6\xc3\x9f"
                     "e\nnul=a\0b\nbom=\xEF\xBB\xBFx\n"_ba));
    QCOMPARE(readBack(u"A"_s, u"utf8"_s, path()), u"Größe"_s);
    QCOMPARE(readBack(u"A"_s, u"nul"_s, path()), u"a\0b"_s);
    QCOMPARE(readBack(u"A"_s, u"bom"_s, path()), u"\uFEFFx"_s);
    // One byte that UTF-8 forbids makes it an 8-bit file, all of it.
    QVERIFY(putBytes(path(),
                     "[A]\nutf8=Gr\xc3\xb6\xc3\x9f"
                     "e\nbad=a\xff"
                     "b\n"_ba));
    QCOMPARE(readBack(u"A"_s, u"utf8"_s, path()), u"GrÃ¶ÃŸe"_s);
    QCOMPARE(readBack(u"A"_s, u"bad"_s, path()), u"aÿb"_s);
}

// A shift of s puts the first byte of the entry at 65536 + s. "k=value\r" has 8 bytes, so -8 puts
// its CR at 65535, the last byte of the first chunk, and the LF at 65536. At -9 the entry ends
// exactly with the chunk, which is also the end of the file. At -3 the chunk ends after "k=v".
void TestProfile::readAcrossChunks_data() {
    QTest::addColumn<int>("shift");       // where the entry starts, counted from the 64 KiB mark
    QTest::addColumn<QByteArray>("eol");  // ends the lines before the entry
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("value");

    // The reader takes the file 64 KiB at a time; a line cut there must read as one line.
    const QByteArray crlf = "k=value\r\n"_ba;
    QTest::newRow("line break last of the first chunk") << 0 << "\n"_ba << crlf << u"value"_s;
    QTest::newRow("line break first of the second chunk") << 1 << "\n"_ba << crlf << u"value"_s;
    QTest::newRow("key cut") << -1 << "\n"_ba << crlf << u"value"_s;
    QTest::newRow("CR and LF cut apart") << -8 << "\n"_ba << crlf << u"value"_s;
    QTest::newRow("entry ends the first chunk") << -9 << "\n"_ba << crlf << u"value"_s;
    QTest::newRow("unterminated last line cut") << -3 << "\n"_ba
                                                << "k=value"_ba << u"value"_s;
    // A CR at the end of a chunk may be half of a CRLF; only the next byte tells.
    QTest::newRow("CR-only: CR last of the first chunk") << 0 << "\r"_ba
                                                         << "k=value\r"_ba << u"value"_s;
    QTest::newRow("CR-only: entry ends the first chunk") << -8 << "\r"_ba
                                                         << "k=value\r"_ba << u"value"_s;
    // The two CRs land at 65535 and 65536. They are two separate breaks, so the reader must not
    // join them as it would a CR and an LF.
    QTest::newRow("CR-only: an empty line's two CRs cut apart") << 1 << "\r\r"_ba
                                                                << "k=value\r"_ba << u"value"_s;
}

void TestProfile::readAcrossChunks() {
    QFETCH(int, shift);
    QFETCH(QByteArray, eol);
    QFETCH(QByteArray, entry);
    QFETCH(QString, value);

    constexpr qsizetype kMark = 64 * 1024;
    // The filler goes into a comment line, so it cannot be taken for an entry however long it is.
    const QByteArray head = "[A]" + eol + ";";
    // The filler takes up whatever is left before the mark. With LF and a shift of 0 the head has
    // 5 bytes, so 65530 bytes of x follow, the line break takes 65535, and the entry starts at
    // 65536.
    const QByteArray text =
        head + QByteArray(kMark - head.size() - eol.size() + shift, 'x') + eol + entry;
    // Checks the arithmetic itself. If the entry were elsewhere, the row could pass without a
    // chunk boundary cutting anything.
    QCOMPARE(text.indexOf(entry), kMark + shift);
    QVERIFY(putBytes(path(), text));
    QCOMPARE(readBack(u"A"_s, u"k"_s, path()), value);
}

void TestProfile::writeReadsBack_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readAs");

    QTest::newRow("plain") << u"Low memory"_s << u"Low memory"_s;
    QTest::newRow("unicode") << u"Größe \U0001F600"_s << u"Größe \U0001F600"_s;
    QTest::newRow("blanks trimmed on read") << u" \tx y\t "_s << u"x y"_s;
    QTest::newRow("line break") << u"two\nlines"_s << u"two lines"_s;
    // The line feeds become spaces, so the text stays one value. writeReadsBack() then confirms
    // that the real Interval in [Gauges] is still 1000.
    QTest::newRow("planted entry") << u"x\n[Gauges]\nInterval=0"_s << u"x [Gauges] Interval=0"_s;
    QTest::newRow("cut at NUL") << u"kept\0dropped"_s << u"kept"_s;
    // Quotes around a value are the file's, not the value's: typed around a message, they go.
    QTest::newRow("typed in double quotes") << u"\"tea\""_s << u"tea"_s;
    QTest::newRow("typed in single quotes") << u"' tea '"_s << u" tea "_s;
    QTest::newRow("quotes not around the value") << u"\"tea\" time"_s << u"\"tea\" time"_s;
    QTest::newRow("empty") << u""_s << u""_s;
}

void TestProfile::writeReadsBack() {
    QFETCH(QString, value);
    QFETCH(QString, readAs);

    QVERIFY(putBytes(path(), kShared));
    QCOMPARE(profile::writeString(u"Alarms", u"Alarm1Message", value, native()), 1);
    QCOMPARE(readBack(u"Alarms"_s, u"Alarm1Message"_s, path()), readAs);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path()), u"1000"_s);
    // The fixture has no [Alarms], so the new section goes at the end and every byte before it
    // must be the same as before.
    QVERIFY(fileBytes(path()).startsWith(kShared));
}

void TestProfile::writeCreatesFile() {
    const mode_t old = ::umask(027);
    // A new file starts from 0666 less the umask: with 027 that leaves 0640, the mode checked
    // below.
    const int stored = profile::writeString(u"Gauges", u"Interval", u"1000", native());
    ::umask(old);
    // Comes after the umask is restored, because a failed check returns at once and the umask
    // belongs to the whole process, so later tests would inherit it.
    QCOMPARE(stored, 1);
    QCOMPARE(fileBytes(path()), "[Gauges]\nInterval=1000\n"_ba);
    QCOMPARE(modeOf(path()), mode_t(0640));
}

void TestProfile::readOnlyFile_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0444") << 0444;
    QTest::newRow("0400") << 0400;
    QTest::newRow("0000") << 0000;
    QTest::newRow("0555") << 0555;
}

// The directory stays writable, so renaming a new file over this one would succeed in spite of its
// mode. writeString() is expected to respect the missing write permission and return 0, for an
// existing entry as well as for a new section, and to leave the mode as it is.
void TestProfile::readOnlyFile() {
    QFETCH(int, mode);
    QVERIFY(putBytes(path(), kShared));
    QCOMPARE(::chmod(QFile::encodeName(path()).constData(), static_cast<mode_t>(mode)), 0);
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"5", native()), 0);
    QCOMPARE(profile::writeString(u"New", u"Key", u"5", native()), 0);
    QCOMPARE(modeOf(path()), static_cast<mode_t>(mode));
    QCOMPARE(strays(dir(), u"vornell.ini"_s), QStringList());
    // Mode 0000 would keep a user other than root from reading the file, so it is opened up again
    // before the contents are compared.
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0600) == 0);
    QCOMPARE(fileBytes(path()), kShared);
}

void TestProfile::readOnlyMount() {
    // Only a read-only mount stops root; a directory without write permission for others is
    // rewritten in place (see the files suite).
    if (::geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString mount = path(u"ro"_s);
    QVERIFY(QDir().mkdir(mount));
    const QByteArray where = QFile::encodeName(mount);
    const QString file = mount + u"/vornell.ini"_s;
    // Being root is not always enough, for example in a container without the right to mount, so a
    // failure here skips the test instead of failing it.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m") != 0) {
        QSKIP(qPrintable(
            u"cannot mount a tmpfs (%1)"_s.arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    // Set up before the first check that could return early, so the mount is taken down on every
    // way out and before cleanup() clears the directory. MNT_DETACH removes it from the tree even
    // if something still has it open.
    const auto cleanup = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });
    QVERIFY(putBytes(file, kShared));
    // The file has to be in place first, since nothing can be created once the mount is read-only.
    // A remount keeps the contents and changes just the flags.
    QCOMPARE(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // The owner's write bit is still set, so the refusals below come from the mount and not from
    // the check that readOnlyFile() covers.
    QCOMPARE(modeOf(file) & 0200, mode_t(0200));  // the file itself says writable
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"5", QFile::encodeName(file)), 0);
    // Creating a file must fail in the same quiet way as changing one: a result of 0.
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"5",
                                  QFile::encodeName(mount + u"/new.ini"_s)),
             0);
    QCOMPARE(fileBytes(file), kShared);
    QCOMPARE(strays(mount, u"vornell.ini"_s), QStringList());
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, file), u"1000"_s);
}

// A directory in the file's place makes writing return 0 and reading fall back on the default. It
// must remain a directory and stay empty, and hidden entries are counted so that a leftover with a
// dot in front would show as well.
void TestProfile::pathIsDirectory() {
    QVERIFY(QDir().mkdir(path()));
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"5", native()), 0);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path()), u"<def>"_s);
    QVERIFY(QFileInfo(path()).isDir());
    QVERIFY(QDir(path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The guiless form starts the tests with a QCoreApplication, so no display is needed. The
// generated moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
