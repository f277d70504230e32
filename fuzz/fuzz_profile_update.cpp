// The writer on arbitrary text. The last few input bytes choose the names and the value; the
// rest is the file. After update() with valid names the entry reads back as written, every other
// entry reads as before, only one line's text changed or a few lines were added, UTF-16 stays
// UTF-16, an 8-bit file stays 8-bit (or becomes ASCII), writing the same again changes nothing,
// and blank lines padded on change nothing either. Invalid names are refused, and so are names or
// a value that are not UTF-8, UTF-16 that would not be written back as its own bytes, and what an
// 8-bit file cannot hold.

#include "Oracle.h"
#include "platform/text/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

qsizetype commonPrefix(QByteArrayView a, QByteArrayView b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

qsizetype commonSuffix(QByteArrayView a, QByteArrayView b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Integral values come off the end of the input, so seed files stay readable as files.
    const auto mode = input.ConsumeIntegral<std::uint8_t>();
    const auto pick = input.ConsumeIntegral<std::uint16_t>();
    const auto valueAt = input.ConsumeIntegral<std::uint16_t>();
    const auto valueSize = input.ConsumeIntegral<std::uint8_t>();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray text(rest.data(), static_cast<qsizetype>(rest.size()));
    const oracle::Parsed before = oracle::parse(text);

    QByteArray section = "Fz" + QByteArray::number(pick);
    QByteArray key = "k" + QByteArray::number(pick % 7);
    switch (mode % 4) {
        case 0:  // an existing entry, perhaps spelled differently
            if (!before.entries.isEmpty()) {
                const oracle::Entry& entry = before.entries[pick % before.entries.size()];
                section = (mode & 0x10) ? oracle::asciiUpper(entry.section) : entry.section;
                key = (mode & 0x20) ? " " + oracle::asciiLower(entry.key) + "\t" : entry.key;
            }
            break;
        case 1:  // a new key in an existing section
            if (!before.sections.isEmpty())
                section = before.sections[pick % before.sections.size()];
            break;
        case 2:  // a new section
            break;
        default:  // names cut from the raw bytes, often invalid
            section = text.mid(pick % (text.size() + 1), (mode >> 2) % 9);
            key = text.mid(valueAt % (text.size() + 1), (mode >> 5) + 1);
            break;
    }
    const QByteArray value = text.mid(valueAt % (text.size() + 1), valueSize);

    const std::optional<QByteArray> after = profile::update(text, section, key, value);
    // Names and value are text, whatever the file.
    bool valid = oracle::storable(oracle::trimBlanks(section)) &&
                 oracle::storable(oracle::trimBlanks(key)) && section.isValidUtf8() &&
                 key.isValidUtf8() && oracle::storedAs(value).isValidUtf8();
    // UTF-16 is rewritten whole: only text that comes back as its own bytes.
    const bool utf16 = oracle::isUtf16(text);
    if (utf16) {
        valid =
            valid && oracle::asUtf16(oracle::plainText(text), text.startsWith("\xFE\xFF")) == text;
    }
    // An 8-bit text takes the same change as its UTF-8 reading would, written back in
    // Windows-1252: refused when a character has no byte there, or when the result would read as
    // UTF-8 beyond ASCII.
    const bool eightBit = oracle::isEightBit(text);
    if (eightBit && valid) {
        const std::optional<QByteArray> edited =
            profile::update(oracle::plainText(text), section, key, value);
        FUZZ_CHECK(edited.has_value());
        const std::optional<QByteArray> back = oracle::asCp1252(*edited);
        valid = back && !(back->isValidUtf8() && !oracle::isAscii(*back));
        if (valid) FUZZ_CHECK(after == back);
    }
    FUZZ_CHECK(after.has_value() == valid);
    if (!valid) return 0;
    if (utf16) FUZZ_CHECK(after->startsWith(text.first(2)));
    if (eightBit) FUZZ_CHECK(oracle::isEightBit(*after) || oracle::isAscii(*after));

    const oracle::Parsed parsed = oracle::parse(*after);
    const QByteArray expected = oracle::readBackAs(value);
    FUZZ_CHECK(oracle::lookup(parsed, section, key) == expected);
    FUZZ_CHECK(profile::lookup(*after, section, key) == expected);

    // Every other entry that could be read before reads the same now.
    const QByteArray trimmedSection = oracle::trimBlanks(section);
    const QByteArray trimmedKey = oracle::trimBlanks(key);
    for (const oracle::Entry& entry : before.entries) {
        if (oracle::sameName(entry.section, trimmedSection) &&
            oracle::sameName(entry.key, trimmedKey)) {
            continue;
        }
        FUZZ_CHECK(oracle::lookup(parsed, entry.section, entry.key) ==
                   oracle::lookup(before, entry.section, entry.key));
    }

    // Outside one stretch the text is the old one (UTF-16 compared as UTF-8): a replaced value
    // stays within its line, an addition only inserts (a line ending, perhaps a header, the entry).
    const QByteArray oldText = oracle::plainText(text);
    const QByteArray newText = oracle::plainText(*after);
    const qsizetype prefix = commonPrefix(oldText, newText);
    const qsizetype suffix = commonSuffix(QByteArrayView(oldText).sliced(prefix),
                                          QByteArrayView(newText).sliced(prefix));
    const QByteArrayView removed =
        QByteArrayView(oldText).sliced(prefix, oldText.size() - prefix - suffix);
    const QByteArrayView added =
        QByteArrayView(newText).sliced(prefix, newText.size() - prefix - suffix);
    FUZZ_CHECK(!removed.contains('\n') && !removed.contains('\r'));
    if (oracle::lookup(before, section, key).has_value()) {
        FUZZ_CHECK(!added.contains('\n') && !added.contains('\r'));
    } else {
        // At most three line endings of the file's style: LF, CR or both.
        FUZZ_CHECK(removed.isEmpty());
        FUZZ_CHECK(added.count('\n') <= 3 && added.count('\r') <= 3);
    }

    // Storing the same again is a no-op.
    FUZZ_CHECK(profile::update(*after, section, key, value) == after);

    // Blank lines up to a longer size, as a shortened file rewritten in place has them until it
    // is cut: every entry reads as without them, and only line breaks follow the text.
    const qsizetype extra = (pick >> 8) % 9;
    const std::optional<QByteArray> padded =
        profile::paddedWithBlankLines(*after, after->size() + extra);
    FUZZ_CHECK(padded.has_value() == (!utf16 || extra % 2 == 0));
    if (padded) {
        FUZZ_CHECK(padded->size() == after->size() + extra && padded->startsWith(*after));
        const QByteArray tail = oracle::plainText(*padded).sliced(oracle::plainText(*after).size());
        FUZZ_CHECK(tail.count('\n') + tail.count('\r') == tail.size());
        const oracle::Parsed again = oracle::parse(*padded);
        FUZZ_CHECK(again.sections == parsed.sections);
        FUZZ_CHECK(again.entries.size() == parsed.entries.size());
        for (qsizetype i = 0; i < again.entries.size(); ++i) {
            FUZZ_CHECK(again.entries[i].key == parsed.entries[i].key &&
                       again.entries[i].value == parsed.entries[i].value);
        }
    }
    return 0;
}
