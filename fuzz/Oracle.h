#pragma once

// A second, deliberately plain reading of the settings format to check Profile against: decode
// UTF-16 to UTF-8 if the text starts with its mark, Windows-1252 if it has no mark and is not
// UTF-8, split the whole text into lines (LF, CRLF, lone CR), classify each, list every entry,
// then search the lists. No offsets, no streaming, no shortcuts; slow and obvious on purpose.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace oracle {

// Space, tab and ^Z.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\x1A';
}

inline QByteArray trimBlanks(QByteArray s) {
    while (!s.isEmpty() && isBlank(s.front())) s.remove(0, 1);
    while (!s.isEmpty() && isBlank(s.back())) s.chop(1);
    return s;
}

// One pair of the same quote, " or ', around a value is not part of it.
inline QByteArray unquote(QByteArray s) {
    if (s.size() >= 2 && (s.startsWith('"') || s.startsWith('\'')) && s.back() == s.front()) {
        s = s.mid(1, s.size() - 2);
    }
    return s;
}

// Names are the same when their text is, ignoring case. A leading U+FEFF is text too.
inline bool sameName(const QByteArray& a, const QByteArray& b) {
    const auto text = [](const QByteArray& bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return QString(decoder.decode(bytes));
    };
    return text(a).compare(text(b), Qt::CaseInsensitive) == 0;
}

inline bool storable(const QByteArray& name) {
    if (name.isEmpty() || name.startsWith('[') || name.startsWith(';')) return false;
    for (const char bad : {'\r', '\n', '=', ']'}) {
        if (name.contains(bad)) return false;
    }
    return true;
}

struct Entry {
    int sectionIndex;  // which header, counting from 0
    QByteArray section;
    QByteArray key;
    QByteArray value;
};

struct Parsed {
    QList<QByteArray> sections;  // every header's name, in order
    QList<Entry> entries;        // every entry under a header, in order
};

// Lines end at LF, CRLF or a lone CR, one byte at a time.
inline QList<QByteArray> splitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line.append(c);
            continue;
        }
        lines.append(line);
        line.clear();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

inline bool isUtf16(const QByteArray& text) {
    return text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF");
}

// Windows-1252, byte by byte: the 27 bytes from 0x80 to 0x9F that stand for other characters,
// and every other byte, the five it leaves undefined included, for the character it numbers.
inline char16_t cp1252(unsigned char byte) {
    static const std::pair<unsigned char, char16_t> kOthers[] = {
        {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
        {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160},
        {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019},
        {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
        {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
        {0x9E, 0x017E}, {0x9F, 0x0178}};
    for (const auto& [from, to] : kOthers) {
        if (from == byte) return to;
    }
    return byte;
}

// Neither UTF-16 nor UTF-8: no mark, and a byte sequence UTF-8 does not allow.
inline bool isEightBit(const QByteArray& text) {
    return !isUtf16(text) && !text.startsWith("\xEF\xBB\xBF") && !text.isValidUtf8();
}

// A text as UTF-8: UTF-16 after its mark decoded unit by unit (a surrogate pair as one code
// point, anything left over as U+FFFD), an 8-bit text byte by byte, any other text as it is.
inline QByteArray plainText(const QByteArray& text) {
    if (isEightBit(text)) {
        QString decoded;
        for (const char c : text) decoded.append(QChar(cp1252(static_cast<unsigned char>(c))));
        return decoded.toUtf8();
    }
    if (!isUtf16(text)) return text;
    const bool bigEndian = text.startsWith("\xFE\xFF");
    QList<char16_t> units;
    for (qsizetype i = 2; i + 1 < text.size(); i += 2) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        units.append(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    QString decoded;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const QChar unit(units[i]);
        if (unit.isHighSurrogate() && i + 1 < units.size() &&
            QChar(units[i + 1]).isLowSurrogate()) {
            decoded.append(unit).append(QChar(units[i + 1]));
            ++i;
        } else if (unit.isSurrogate()) {
            decoded.append(QChar(0xFFFD));
        } else {
            decoded.append(unit);
        }
    }
    if (text.size() % 2 != 0) decoded.append(QChar(0xFFFD));
    return decoded.toUtf8();
}

// UTF-8 text written in Windows-1252; nothing when a character has no byte there.
inline std::optional<QByteArray> asCp1252(const QByteArray& utf8) {
    QByteArray out;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    for (const QChar c : QString(decoder.decode(utf8))) {
        bool found = false;
        for (int byte = 0; byte < 256 && !found; ++byte) {
            if (cp1252(static_cast<unsigned char>(byte)) == c.unicode()) {
                out.append(static_cast<char>(byte));
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return out;
}

inline bool isAscii(const QByteArray& s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// UTF-8 text written as UTF-16 with the given mark.
inline QByteArray asUtf16(const QByteArray& utf8, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar unit : QString::fromUtf8(utf8)) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xff);
        out.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return out;
}

inline Parsed parse(const QByteArray& file) {
    QByteArray text = plainText(file);
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    Parsed parsed;
    for (const QByteArray& line : splitLines(text)) {
        const QByteArray stripped = trimBlanks(line);
        if (stripped.isEmpty() || stripped.startsWith(';')) continue;
        if (stripped.startsWith('[')) {
            QByteArray name = stripped.mid(1);
            if (name.contains(']')) name = name.left(name.indexOf(']'));
            parsed.sections.append(trimBlanks(name));
            continue;
        }
        if (parsed.sections.isEmpty() || !line.contains('=')) continue;
        const qsizetype equals = line.indexOf('=');
        parsed.entries.append({static_cast<int>(parsed.sections.size() - 1), parsed.sections.back(),
                               trimBlanks(line.left(equals)),
                               unquote(trimBlanks(line.mid(equals + 1)))});
    }
    return parsed;
}

inline std::optional<QByteArray> lookup(const Parsed& parsed, QByteArray section, QByteArray key) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (!storable(section) || !storable(key)) return std::nullopt;
    int first = -1;
    for (int i = 0; i < parsed.sections.size() && first < 0; ++i) {
        if (sameName(parsed.sections[i], section)) first = i;
    }
    for (const Entry& entry : parsed.entries) {
        if (entry.sectionIndex == first && sameName(entry.key, key)) return entry.value;
    }
    return std::nullopt;
}

inline std::optional<QByteArray> lookup(const QByteArray& text, const QByteArray& section,
                                        const QByteArray& key) {
    return lookup(parse(text), section, key);
}

// The value as a write stores it: cut at NUL, line breaks as spaces.
inline QByteArray storedAs(QByteArray value) {
    if (value.contains('\0')) value.truncate(value.indexOf('\0'));
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

// The value as the reader gives it back after a write: as stored, blanks trimmed, one pair of
// quotes around it taken off.
inline QByteArray readBackAs(const QByteArray& value) {
    return unquote(trimBlanks(storedAs(value)));
}

inline QByteArray asciiUpper(QByteArray s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

inline QByteArray asciiLower(QByteArray s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace oracle
