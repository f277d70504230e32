// The reader on arbitrary bytes: it must not crash, and must agree with the plain oracle, whether
// it gets the text whole or in pieces, for every name the text holds, spelled as found, in other
// case and with blanks around, and for names it does not hold.

#include "Oracle.h"
#include "platform/text/IniText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The file reader takes the text in pieces: cut anywhere, they must read as the whole.
std::optional<QByteArray> inPieces(const QByteArray& text, const QByteArray& section,
                                   const QByteArray& key) {
    const qsizetype piece = 1 + text.size() % 13;
    profile::Finder finder(section, key);
    for (qsizetype at = 0; at < text.size() && !finder.done(); at += piece) {
        finder.feed(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
    }
    return finder.finish();
}

void agree(const QByteArray& text, const oracle::Parsed& parsed, const QByteArray& section,
           const QByteArray& key) {
    const std::optional<QByteArray> expected = oracle::lookup(parsed, section, key);
    FUZZ_CHECK(profile::lookup(text, section, key) == expected);
    FUZZ_CHECK(inPieces(text, section, key) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const oracle::Parsed parsed = oracle::parse(text);

    constexpr int kMaxNames = 24;  // keeps large inputs from dominating the run
    for (int i = 0; i < parsed.entries.size() && i < kMaxNames; ++i) {
        const oracle::Entry& entry = parsed.entries[i];
        agree(text, parsed, entry.section, entry.key);
        agree(text, parsed, oracle::asciiUpper(entry.section),
              " " + oracle::asciiLower(entry.key) + "\t");
    }
    for (int i = 0; i < parsed.sections.size() && i < kMaxNames; ++i) {
        agree(text, parsed, parsed.sections[i], "Interval");
    }
    agree(text, parsed, "Gauges", "Interval");
    agree(text, parsed, "", "");
    return 0;
}
