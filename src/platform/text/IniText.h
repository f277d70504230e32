#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>

// The initialisation-file format as pure functions over bytes: "[Section]" lines, "key=value"
// entries, ";" comment lines. The text is UTF-8, or UTF-16 when it starts with a UTF-16
// byte-order mark (either order); names and values are given and returned as UTF-8. A line ends at
// LF, CRLF or a bare CR. Section and key names match without regard to case, blanks (space, tab,
// ^Z) around names and values are ignored, one matching pair of " or ' around a value is taken off,
// the first matching section and, within it, the first matching key win.
namespace profile {

// The value of section/key in text, or nothing when the section or key is missing.
std::optional<QByteArray> lookup(QByteArrayView text, QByteArrayView section, QByteArrayView key);

// text with section/key set to value, every other byte kept; nothing when the names cannot be
// stored, or when text is UTF-16 that would not be written back as the same bytes or the names
// or value are not UTF-8.
std::optional<QByteArray> update(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                                 QByteArrayView value);

// Whether section and key, blanks around them ignored, can be written and read back as the same
// names: not empty, no line break, "=" or "]", no leading "[" or ";". Other names are never found.
bool storableNames(QByteArrayView section, QByteArrayView key);

// A name or value as text: UTF-8, where a leading U+FEFF stays a character (only the file's
// very first bytes are a byte-order mark).
QString decoded(QByteArrayView bytes);

// UTF-16 code units, in the byte order of a file's mark, turned into UTF-8 as they arrive. A unit
// or a surrogate pair cut at the end of a piece waits for the next piece unless it is the last;
// what cannot be decoded reads as U+FFFD.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
    QByteArray decode(QByteArrayView bytes, bool last);

private:
    bool bigEndian_;
    QByteArray carry_;
};

// lookup() over a text that arrives in pieces, so a reader can stop at the answer. The names
// are viewed, not copied: they must outlive the finder.
class Finder {
public:
    Finder(QByteArrayView section, QByteArrayView key);

    // True once the answer is known.
    bool done() const { return done_; }
    // Takes the next piece of the text, cut anywhere. True once the answer is known.
    bool feed(QByteArrayView piece);
    // Ends the text; the value, if the text has one.
    std::optional<QByteArray> finish();

private:
    void take(QByteArrayView piece, bool last);
    void feedLines(bool whole);
    void feedLine(QByteArrayView content);

    QByteArrayView section_;
    QByteArrayView key_;
    bool decided_ = false;  // whether the first bytes have told UTF-16 from UTF-8
    std::optional<Utf16Decoder> utf16_;
    QByteArray pending_;     // UTF-8: the start of a line whose end has not arrived yet
    qsizetype scanned_ = 0;  // how much of pending_ is known to hold no line break
    bool first_ = true;
    bool inSection_ = false;
    bool done_ = false;
    std::optional<QByteArray> value_;
};

}  // namespace profile
