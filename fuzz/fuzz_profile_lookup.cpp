// The reader on arbitrary bytes: it must not crash, and must agree with the plain oracle for
// every name the text holds, spelled as found, in other case and with blanks around, and for
// names it does not hold.

#include "Oracle.h"
#include "platform/text/IniText.h"

#include <cstddef>
#include <cstdint>

namespace {

void agree(const QByteArray& text, const oracle::Parsed& parsed, const QByteArray& section,
           const QByteArray& key) {
    FUZZ_CHECK(profile::lookup(text, section, key) == oracle::lookup(parsed, section, key));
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
