#include "platform/text/IniText.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <iterator>

namespace profile {
namespace {

// Spaces and tabs pad names and values, and so does a DOS end-of-file byte (^Z): files that
// went through DOS tools end with one.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\x1A';
}

QByteArrayView trimmed(QByteArrayView s) {
    while (!s.isEmpty() && isBlank(s.front())) s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back())) s.chop(1);
    return s;
}

const QByteArrayView kBom("\xEF\xBB\xBF", 3);
const QByteArrayView kUtf16LE("\xFF\xFE", 2);
const QByteArrayView kUtf16BE("\xFE\xFF", 2);
constexpr char16_t kReplacement = 0xFFFD;

// Whether text starts with a UTF-16 byte-order mark, and which.
std::optional<bool> utf16BigEndian(QByteArrayView text) {
    if (text.startsWith(kUtf16LE)) return false;
    if (text.startsWith(kUtf16BE)) return true;
    return std::nullopt;
}

QByteArray encodedUtf16(QByteArrayView utf8, bool bigEndian) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    out.reserve(2 + 2 * text.size());
    out.append(bigEndian ? kUtf16BE : kUtf16LE);
    for (const QChar unit : text) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xff);
        out.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return out;
}

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand for the C1 controls of
// the same number, so every byte has a character and comes back as itself. 0xA0 to 0xFF are
// U+00A0 to U+00FF.
constexpr char16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

char16_t cp1252Char(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252[byte - 0x80] : char16_t(byte);
}

// The UTF-8 bytes of the characters of 0x80 to 0xFF: files reach megabytes, so each byte costs
// a lookup, not a conversion.
struct Utf8Of {
    char bytes[3];
    int size;
};

const Utf8Of& utf8OfHigh(unsigned char byte) {
    static const auto table = [] {
        std::array<Utf8Of, 128> utf8{};
        for (int i = 0; i < 128; ++i) {
            const char16_t c = cp1252Char(static_cast<unsigned char>(0x80 + i));
            const auto part = [](int bits) { return static_cast<char>(bits); };
            if (c < 0x800) {
                utf8[i] = {{part(0xC0 | c >> 6), part(0x80 | (c & 0x3F)), 0}, 2};
            } else {
                utf8[i] = {
                    {part(0xE0 | c >> 12), part(0x80 | ((c >> 6) & 0x3F)), part(0x80 | (c & 0x3F))},
                    3};
            }
        }
        return utf8;
    }();
    return table[byte - 0x80];
}

QByteArray fromCp1252(QByteArrayView bytes) {
    QByteArray out(3 * bytes.size(), Qt::Uninitialized);
    char* to = out.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            *to++ = c;
        } else {
            const Utf8Of& utf8 = utf8OfHigh(byte);
            for (int i = 0; i < utf8.size; ++i) *to++ = utf8.bytes[i];
        }
    }
    out.truncate(to - out.constData());
    return out;
}

// Nothing when a character has no byte in Windows-1252 (U+FEFF at the start included: it is a
// character of the name or value, not a mark).
std::optional<QByteArray> toCp1252(QByteArrayView utf8) {
    const QString text = decoded(utf8);
    QByteArray out(text.size(), Qt::Uninitialized);
    char* to = out.data();
    const char16_t* from = QStringView(text).utf16();
    for (const char16_t* end = from + text.size(); from != end; ++from) {
        const char16_t c = *from;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *to++ = static_cast<char>(c);
            continue;
        }
        const char16_t* found = std::find(std::begin(kCp1252), std::end(kCp1252), c);
        if (found == std::end(kCp1252)) return std::nullopt;
        *to++ = static_cast<char>(0x80 + (found - std::begin(kCp1252)));
    }
    return out;
}

enum class Coding { Utf8, Utf16LE, Utf16BE, Cp1252 };

// A mark decides; without one, a text that UTF-8 allows throughout is UTF-8 (an empty or ASCII
// text is), any other an 8-bit file.
Coding codingOf(QByteArrayView text) {
    if (text.startsWith(kUtf16LE)) return Coding::Utf16LE;
    if (text.startsWith(kUtf16BE)) return Coding::Utf16BE;
    if (text.startsWith(kBom) || text.isValidUtf8()) return Coding::Utf8;
    return Coding::Cp1252;
}

constexpr bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

// One line of a text: where it starts, where the next one starts, and its content without the
// ending (LF, CRLF or a bare CR).
struct RawLine {
    QByteArrayView content;
    qsizetype begin = 0;
    qsizetype next = 0;
};

// Walks a text line by line; what follows the last line break is a line too, unless it is
// empty. The reader and the writer both split lines here, so they cannot disagree on where one
// ends. A text that is not whole may go on: its unended last line, or one ended by a CR that
// could be the first half of a CRLF, is left for later.
class LineCursor {
public:
    explicit LineCursor(QByteArrayView text, qsizetype from = 0, bool whole = true,
                        qsizetype searchFrom = 0)
        : text_(text), pos_(from), search_(std::max(from, searchFrom)), whole_(whole) {}

    std::optional<RawLine> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        const char* found = std::find_if(text_.begin() + search_, text_.end(), isBreak);
        const qsizetype at = found - text_.begin();
        qsizetype next = at + 1;
        if (at == text_.size()) {
            next = at;
        } else if (text_[at] == '\r' && at + 1 < text_.size()) {
            if (text_[at + 1] == '\n') ++next;
        }
        if (!whole_ && (at == text_.size() || (text_[at] == '\r' && at + 1 == text_.size()))) {
            search_ = at;
            return std::nullopt;
        }
        RawLine line{text_.sliced(pos_, at - pos_), pos_, next};
        pos_ = search_ = next;
        return line;
    }

    // Where the first line not yet returned starts, and how far it is known to hold no break.
    qsizetype position() const { return pos_; }
    qsizetype searched() const { return search_; }

private:
    QByteArrayView text_;
    qsizetype pos_;
    qsizetype search_;
    bool whole_;
};

bool isAscii(QByteArrayView s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared as text: one found in the text as its encoding reads it (UTF-8, or
// Windows-1252 when cp1252), the one given as UTF-8. Plain ASCII is by far the common case and
// reads and folds the same every way, so it skips the decoding.
bool sameName(QByteArrayView found, QByteArrayView given, bool cp1252 = false) {
    if (isAscii(found) && isAscii(given)) {
        return found.size() == given.size() &&
               std::equal(found.begin(), found.end(), given.begin(),
                          [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    }
    const QString text = cp1252 ? decoded(fromCp1252(found)) : decoded(found);
    return text.compare(decoded(given), Qt::CaseInsensitive) == 0;
}

// A name that, written out, reads back as the same name and nothing else. Names that could not
// be written are never found either, so the reader and the writer agree on what exists.
bool storable(QByteArrayView name) {
    if (name.isEmpty() || name.front() == '[' || name.front() == ';') return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '=' || c == ']'; });
}

// The bytes stored for a value: it ends at its first NUL, and a line break inside it must not
// start a new line (it would plant entries), so it becomes a space.
QByteArray storedValue(QByteArrayView value) {
    const qsizetype nul = value.indexOf('\0');
    QByteArray stored = (nul < 0 ? value : value.first(nul)).toByteArray();
    stored.replace('\r', ' ').replace('\n', ' ');
    return stored;
}

// One matching pair of quotes around a value belongs to the file, not to the value; what they
// enclose, blanks included, is the value.
QByteArrayView unquoted(QByteArrayView value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.sliced(1, value.size() - 2);
    }
    return value;
}

struct Line {
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    bool blank = true;
    QByteArrayView name;    // trimmed section or key name
    qsizetype equals = -1;  // offset of the entry's "=" in the line
    QByteArrayView value;   // trimmed, then one pair of quotes taken off
};

Line classify(QByteArrayView content) {
    Line line;
    const QByteArrayView text = trimmed(content);
    if (text.isEmpty()) return line;
    line.blank = false;
    if (text.front() == ';') return line;
    if (text.front() == '[') {
        const QByteArrayView rest = text.sliced(1);
        const qsizetype close = rest.indexOf(']');
        line.kind = Line::Kind::Section;
        line.name = trimmed(close < 0 ? rest : rest.first(close));
        return line;
    }
    const qsizetype equals = content.indexOf('=');
    if (equals < 0) return line;
    line.kind = Line::Kind::Entry;
    line.name = trimmed(content.first(equals));
    line.equals = equals;
    line.value = unquoted(trimmed(content.sliced(equals + 1)));
    return line;
}

}  // namespace

QByteArray Utf16Decoder::decode(QByteArrayView bytes, bool last) {
    carry_.append(bytes);
    QString text(carry_.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(carry_[2 * i]);
        const auto second = static_cast<unsigned char>(carry_[2 * i + 1]);
        text[i] = QChar(bigEndian_ ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    qsizetype keep = carry_.size() % 2;
    if (!last && !text.isEmpty() && text.back().isHighSurrogate()) {
        text.chop(1);
        keep += 2;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar(kReplacement);
        }
    }
    if (last && keep > 0) {
        text.append(QChar(kReplacement));
        keep = 0;
    }
    carry_ = carry_.last(keep);
    return text.toUtf8();
}

// Plain UTF-8 decoding, except that ConvertInitialBom keeps a leading U+FEFF.
QString decoded(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool storableNames(QByteArrayView section, QByteArrayView key) {
    return storable(trimmed(section)) && storable(trimmed(key));
}

Finder::Finder(QByteArrayView section, QByteArrayView key) : utf8_(trimmed(section), trimmed(key)) {
    done_ = !storableNames(section, key);
}

bool Finder::feed(QByteArrayView piece) {
    if (!done_) take(piece, false);
    return done_;
}

std::optional<QByteArray> Finder::finish() {
    if (!done_) take({}, true);
    done_ = true;
    std::optional<QByteArray> value = answer();
    utf8_ = Lines({}, {});
    cp1252_.reset();
    return value;
}

// The first bytes tell UTF-16 and marked UTF-8 from a text without a mark; until they are in, the
// text waits in head_.
void Finder::take(QByteArrayView piece, bool last) {
    if (coding_ == Coding::Undecided) {
        head_.append(piece);
        const std::optional<bool> bigEndian = utf16BigEndian(head_);
        if (!bigEndian && head_.size() < kBom.size() && !last) return;
        QByteArray head = std::exchange(head_, {});
        if (bigEndian) {
            coding_ = Coding::Utf16;
            utf16_.emplace(*bigEndian);
            piece = QByteArrayView(head).sliced(2);
        } else {
            coding_ = head.startsWith(kBom) ? Coding::Utf8 : Coding::Unmarked;
            piece = head;
        }
        take(piece, last);
        return;
    }
    if (coding_ == Coding::Utf16) {
        utf8_.feed(utf16_->decode(piece, last), last);
    } else if (coding_ == Coding::Utf8) {
        utf8_.feed(piece, last);
    } else {
        takeUnmarked(piece, last);
    }
    settle();
}

void Finder::takeUnmarked(QByteArrayView piece, bool last) {
    if (!cp1252_) {
        // Plain ASCII reads the same either way: one search will do until a byte beyond it.
        const char* const begin = piece.data();
        const char* high = begin;
        const char* const end = begin + piece.size();
        while (high != end && static_cast<unsigned char>(*high) < 0x80) ++high;
        const qsizetype at = high - begin;
        if (high == end) {
            utf8_.feed(piece, last);
            return;
        }
        utf8_.feed(piece.first(at), false);
        if (utf8_.done()) return;
        cp1252_ = utf8_;
        cp1252_->readAsCp1252();
        piece = piece.sliced(at);
    }
    const bool wasValid = check_.valid();
    check_.feed(piece, last);
    if (!check_.valid() && wasValid) utf8_ = Lines({}, {});  // never the answer now
    if (check_.valid() && !utf8_.done()) utf8_.feed(piece, last);
    if (!cp1252_->done()) cp1252_->feed(piece, last);
}

// Done once the answer cannot depend on what is still to come.
void Finder::settle() {
    if (!cp1252_) {
        done_ = utf8_.done();
    } else if (!check_.valid()) {
        done_ = cp1252_->done();
    } else {
        done_ = utf8_.done() && cp1252_->done() && utf8_.value() == cp1252_->value();
    }
}

const std::optional<QByteArray>& Finder::answer() const {
    return cp1252_ && !check_.valid() ? cp1252_->value() : utf8_.value();
}

void Finder::Utf8Check::feed(QByteArrayView piece, bool last) {
    if (!valid_) return;
    QByteArray joined;
    QByteArrayView bytes = piece;
    if (!carry_.isEmpty()) {
        joined = carry_ + piece.toByteArray();
        bytes = joined;
    }
    // A valid text splits into valid parts at any byte that starts a character, so the part up to
    // the last such byte is checked now, the rest when more is known.
    qsizetype split = bytes.size();
    if (!last) {
        for (qsizetype i = bytes.size() - 1; i >= std::max<qsizetype>(0, bytes.size() - 4); --i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if ((byte & 0xC0) != 0x80) {
                if (byte >= 0x80) split = i;
                break;
            }
        }
    }
    valid_ = bytes.first(split).isValidUtf8();
    carry_ = bytes.sliced(split).toByteArray();
}

// Only whole lines are looked at. The bytes already searched are not searched again, so a long
// line arriving in many pieces costs its length once.
void Finder::Lines::feed(QByteArrayView piece, bool last) {
    if (done_) return;
    pending_.append(piece);
    LineCursor cursor(pending_, 0, last, scanned_);
    while (!done_) {
        const std::optional<RawLine> line = cursor.next();
        if (!line) break;
        feedLine(line->content);
    }
    if (done_) {
        pending_.clear();
        return;
    }
    pending_.remove(0, cursor.position());
    scanned_ = cursor.searched() - cursor.position();
}

void Finder::Lines::feedLine(QByteArrayView content) {
    if (first_ && content.startsWith(kBom)) content = content.sliced(kBom.size());
    first_ = false;
    const Line line = classify(content);
    if (line.kind == Line::Kind::Section) {
        // A later section of the same name is never seen: the first one ends the search.
        if (inSection_) done_ = true;
        inSection_ = sameName(line.name, section_, eightBit_);
    } else if (inSection_ && line.kind == Line::Kind::Entry &&
               sameName(line.name, key_, eightBit_)) {
        value_ = eightBit_ ? fromCp1252(line.value) : line.value.toByteArray();
        done_ = true;
    }
}

std::optional<QByteArray> lookup(QByteArrayView text, QByteArrayView section, QByteArrayView key) {
    Finder finder(section, key);
    finder.feed(text);
    return finder.finish();
}

namespace {

// New lines follow the file's own style, judged by its first line ending.
QByteArrayView lineEnding(QByteArrayView text) {
    const char* firstBreak = std::find_if(text.begin(), text.end(), isBreak);
    if (firstBreak == text.end() || *firstBreak == '\n') return "\n";
    return (firstBreak + 1 != text.end() && firstBreak[1] == '\n') ? "\r\n" : "\r";
}

// An entry to set: its names as given, UTF-8, to find them by, and its names and value as the
// text's own bytes, to write.
struct Change {
    QByteArrayView section;
    QByteArrayView key;
    bool cp1252 = false;  // how the text's names read
    QByteArrayView sectionBytes;
    QByteArrayView keyBytes;
    QByteArrayView valueBytes;
};

// The structure (line breaks, blanks, brackets, "=", ";", quotes) is ASCII, the same bytes in
// UTF-8 and in Windows-1252, so either text is edited as its own bytes.
QByteArray updateLines(QByteArrayView text, const Change& change) {
    const QByteArrayView section = change.section;
    const QByteArrayView key = change.key;
    const QByteArrayView stored = change.valueBytes;
    const QByteArrayView eol = lineEnding(text);

    const qsizetype bodyStart = text.startsWith(kBom) ? kBom.size() : 0;
    bool inSection = false;
    qsizetype insertAt = -1;  // just past the section's last non-blank line
    LineCursor cursor(text, bodyStart);
    while (const std::optional<RawLine> at = cursor.next()) {
        const Line line = classify(at->content);
        if (line.kind == Line::Kind::Section) {
            if (inSection) break;
            if (sameName(line.name, section, change.cp1252)) {
                inSection = true;
                insertAt = at->next;
            }
        } else if (inSection && !line.blank) {
            if (line.kind == Line::Kind::Entry && sameName(line.name, key, change.cp1252)) {
                // Keep the key as spelled, through the "=", and the line's own ending.
                const qsizetype valueAt = at->begin + line.equals + 1;
                const qsizetype valueEnd = at->begin + at->content.size();
                QByteArray out;
                out.reserve(text.size() - (valueEnd - valueAt) + stored.size());
                out.append(text.first(valueAt)).append(stored).append(text.sliced(valueEnd));
                return out;
            }
            insertAt = at->next;
        }
    }

    QByteArray added;
    const QByteArrayView before = text.first(inSection ? insertAt : text.size());
    // Appending after a last line that has no ending: end it first.
    if (before.size() > bodyStart && !isBreak(before.back())) added.append(eol);
    if (!inSection) added.append('[').append(change.sectionBytes).append(']').append(eol);
    added.append(change.keyBytes).append('=').append(stored).append(eol);

    QByteArray out;
    out.reserve(text.size() + added.size());
    out.append(before).append(added).append(text.sliced(before.size()));
    return out;
}

}  // namespace

std::optional<QByteArray> update(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                                 QByteArrayView value) {
    if (!storableNames(section, key)) return std::nullopt;
    section = trimmed(section);
    key = trimmed(key);
    const QByteArray stored = storedValue(value);
    // Whatever the file's encoding, what goes in is text: bytes that are not UTF-8 would change
    // how the rest of a UTF-8 file reads.
    if (!section.isValidUtf8() || !key.isValidUtf8() || !QByteArrayView(stored).isValidUtf8()) {
        return std::nullopt;
    }
    const Coding coding = codingOf(text);
    const Change asGiven{section, key, false, section, key, stored};
    if (coding == Coding::Utf8) return updateLines(text, asGiven);

    if (coding == Coding::Cp1252) {
        // A name or value with a character the file cannot hold fails here: it could not be in
        // the file either, so it would have had to be written.
        const std::optional<QByteArray> sectionBytes = toCp1252(section);
        const std::optional<QByteArray> keyBytes = toCp1252(key);
        const std::optional<QByteArray> valueBytes = toCp1252(stored);
        if (!sectionBytes || !keyBytes || !valueBytes) return std::nullopt;
        QByteArray out =
            updateLines(text, {section, key, true, *sectionBytes, *keyBytes, *valueBytes});
        // With its last byte that UTF-8 forbids replaced, a file could turn into UTF-8 beyond
        // ASCII, and all of it would read differently.
        if (out.isValidUtf8() && !isAscii(out)) return std::nullopt;
        return out;
    }

    // UTF-16 is edited as UTF-8 and written back whole, so only text that comes back as the same
    // bytes may be rewritten.
    const bool bigEndian = coding == Coding::Utf16BE;
    const QByteArray utf8 = Utf16Decoder(bigEndian).decode(text.sliced(2), true);
    if (encodedUtf16(utf8, bigEndian) != text) return std::nullopt;
    return encodedUtf16(updateLines(utf8, asGiven), bigEndian);
}

std::optional<QByteArray> paddedWithBlankLines(QByteArrayView text, qsizetype size) {
    if (size < text.size()) return std::nullopt;
    const Coding coding = codingOf(text);
    const bool utf16 = coding == Coding::Utf16LE || coding == Coding::Utf16BE;
    const qsizetype unit = utf16 ? 2 : 1;
    if (text.size() % unit != 0 || (size - text.size()) % unit != 0) return std::nullopt;
    const QByteArray plain =
        utf16 ? Utf16Decoder(coding == Coding::Utf16BE).decode(text.sliced(2), true)
              : text.toByteArray();
    const QByteArrayView eol = lineEnding(plain);

    QByteArray breaks;
    const qsizetype count = (size - text.size()) / unit;
    breaks.reserve(count);
    while (breaks.size() + eol.size() <= count) breaks.append(eol);
    while (breaks.size() < count) breaks.append('\n');
    QByteArray out = text.toByteArray();
    out.reserve(size);
    for (const char c : breaks) {
        if (!utf16) {
            out.append(c);
        } else if (coding == Coding::Utf16BE) {
            out.append('\0').append(c);
        } else {
            out.append(c).append('\0');
        }
    }
    return out;
}

}  // namespace profile
