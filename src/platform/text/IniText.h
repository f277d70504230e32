#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>

// The initialisation-file format as pure functions over bytes: "[Section]" lines, "key=value"
// entries, ";" comment lines. The text is UTF-16 when it starts with a UTF-16 byte-order mark
// (either order); UTF-8 when it starts with the UTF-8 mark, or is valid UTF-8 throughout (an
// empty or ASCII text is); otherwise it is an 8-bit file in Windows-1252, as files saved on the
// classic platform are. Names and values are given and returned as UTF-8. A line ends at LF, CRLF
// or a bare CR. Section and key names match without regard to case, blanks (space, tab,
// ^Z) around names and values are ignored, one matching pair of " or ' around a value is taken off,
// the first matching section and, within it, the first matching key win.
namespace profile {

// The value of section/key in text, or nothing when the section or key is missing.
std::optional<QByteArray> lookup(QByteArrayView text, QByteArrayView section, QByteArrayView key);

// text with section/key set to value, in the text's own encoding, every other byte kept; nothing
// when the names cannot be stored, the names or value are not UTF-8, the text is UTF-16 that would
// not be written back as the same bytes, or the text is an 8-bit file that cannot hold a character
// of the names or value (or would, changed, read as UTF-8 and so mean something else).
std::optional<QByteArray> update(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                                 QByteArrayView value);

// text followed by blank lines, in its own encoding and line ending, to exactly size bytes: it
// reads as text does. Nothing when size is smaller than text or UTF-16 text would need half a
// code unit.
std::optional<QByteArray> paddedWithBlankLines(QByteArrayView text, qsizetype size);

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
//
// Whether a text without a mark is UTF-8 or 8-bit is known only at its end, or at its first byte
// that UTF-8 does not allow. Up to its first byte beyond ASCII both readings are the same; from
// there on the finder follows both, and reads on to settle the question only when they give
// different answers.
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
    // The search over the lines of a text arriving in pieces, its names and value read as UTF-8
    // or as Windows-1252.
    class Lines {
    public:
        Lines(QByteArrayView section, QByteArrayView key) : section_(section), key_(key) {}
        // From now on names and the value read as Windows-1252.
        void readAsCp1252() { eightBit_ = true; }
        void feed(QByteArrayView piece, bool last);
        bool done() const { return done_; }
        const std::optional<QByteArray>& value() const { return value_; }

    private:
        void feedLine(QByteArrayView content);

        QByteArrayView section_;
        QByteArrayView key_;
        QByteArray pending_;     // the start of a line whose end has not arrived yet
        qsizetype scanned_ = 0;  // how much of pending_ is known to hold no line break
        bool first_ = true;
        bool inSection_ = false;
        bool eightBit_ = false;
        bool done_ = false;
        std::optional<QByteArray> value_;
    };

    // Whether the bytes so far are UTF-8; a sequence cut at the end of a piece waits for the next.
    class Utf8Check {
    public:
        void feed(QByteArrayView piece, bool last);
        bool valid() const { return valid_; }

    private:
        QByteArray carry_;
        bool valid_ = true;
    };

    enum class Coding { Undecided, Utf16, Utf8, Unmarked };

    void take(QByteArrayView piece, bool last);
    void takeUnmarked(QByteArrayView piece, bool last);
    void settle();
    const std::optional<QByteArray>& answer() const;

    Coding coding_ = Coding::Undecided;
    QByteArray head_;  // the first bytes, until they tell the coding
    std::optional<Utf16Decoder> utf16_;
    Lines utf8_;  // the text as UTF-8 (UTF-16 decoded into it)
    std::optional<Lines>
        cp1252_;  // the same text as Windows-1252, from its first byte beyond ASCII
    Utf8Check check_;
    bool done_ = false;
};

}  // namespace profile
