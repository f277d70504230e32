/*
 * Turns the kernel's memory and CPU texts into plain figures, and those into whole percentages.
 * Both parsers walk the text with one line iterator and one number reader, and stop as soon as
 * they have their answer. Nothing is kept between calls, so whoever wants the idle share holds the
 * earlier CpuTimes and passes both readings.
 */
#include "platform/linux/ProcParse.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/text/Blanks.h"

namespace proc {

namespace {

using text::isBlank;

// A product of two 64-bit figures needs twice their width.
__extension__ using Wide = unsigned __int128;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    // Unsigned sums wrap, so one smaller than an operand has overflowed.
    return sum < a ? UINT64_MAX : sum;
}

// Reads an unsigned decimal at pos, skipping blanks first; advances pos.
std::optional<std::uint64_t> number(QByteArrayView line, qsizetype& pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    std::uint64_t value = 0;
    const char* first = line.data() + pos;
    const char* last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // A figure too large for 64 bits ends the reading just as a missing one does.
    if (ec != std::errc() || end == first) return std::nullopt;
    pos += end - first;
    return value;
}

template <typename F>
void forEachLine(QByteArrayView text, F&& f) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // A last line without a newline still counts.
        if (end < 0) end = text.size();
        if (!f(text.sliced(start, end - start))) return;
        start = end + 1;
    }
}

}  // namespace

std::optional<MemInfo> parseMemInfo(QByteArrayView text) {
    enum Field { Total, Available, Free, Buffers, Cached, Count };
    static constexpr std::array<QByteArrayView, Count> names{
        "MemTotal:", "MemAvailable:", "MemFree:", "Buffers:", "Cached:"};
    std::array<std::optional<std::uint64_t>, Count> values{};
    forEachLine(text, [&](QByteArrayView line) {
        for (int i = 0; i < Count; ++i) {
            if (!values[i] && line.startsWith(names[i])) {
                qsizetype pos = names[i].size();
                values[i] = number(line, pos);
            }
        }
        // False ends the walk; the fallback fields matter only while MemAvailable has not been
        // found.
        return !(values[Total] && values[Available]);
    });
    if (!values[Total] || *values[Total] == 0) return std::nullopt;
    MemInfo m;
    m.totalKiB = *values[Total];
    if (values[Available]) {
        m.availableKiB = *values[Available];
    } else if (values[Free]) {
        m.availableKiB = saturatingAdd(saturatingAdd(*values[Free], values[Buffers].value_or(0)),
                                       values[Cached].value_or(0));
    } else {
        return std::nullopt;
    }
    // The fallback sum can exceed the total: 600 + 300 + 200 against 1000 is held to 1000.
    m.availableKiB = std::min(m.availableKiB, m.totalKiB);
    return m;
}

std::optional<CpuTimes> parseCpuTimes(QByteArrayView text) {
    std::optional<CpuTimes> result;
    forEachLine(text, [&](QByteArrayView line) {
        // The blank tells the all-CPU line from cpu0; the size test keeps line[3] in range.
        if (!line.startsWith("cpu") || line.size() < 4 || !isBlank(line[3])) return true;
        qsizetype pos = 3;
        CpuTimes t;
        int fields = 0;
        while (auto v = number(line, pos)) {
            // user nice system idle iowait irq softirq steal; guest times are already in user.
            if (fields < 8) t.total += *v;
            if (fields == 3 || fields == 4) t.idle += *v;
            ++fields;
        }
        // Four fields reach idle, so a line without iowait will do. "cpu 10 0 20 60 10" gives
        // total 100, idle 70.
        if (fields >= 4) result = t;
        return false;
    });
    return result;
}

int memoryFreePercent(const MemInfo& m) {
    if (m.totalKiB == 0) return 0;
    const std::uint64_t avail = std::min(m.availableKiB, m.totalKiB);
    return static_cast<int>(Wide{avail} * 100 / m.totalKiB);
}

std::uint64_t bytesOfKiB(std::uint64_t kib) {
    return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024;
}

int cpuIdlePercent(const CpuTimes& before, const CpuTimes& after) {
    // Keeps the unsigned differences from wrapping and the divisor above zero.
    if (after.total <= before.total || after.idle < before.idle) return 0;
    const std::uint64_t total = after.total - before.total;
    const std::uint64_t idle = std::min(after.idle - before.idle, total);
    // From idle 70 of 100 to 130 of 190 is 60 of 90, so 66. A zeroed first reading gives the share
    // since the counters began.
    return static_cast<int>(Wide{idle} * 100 / total);
}

}  // namespace proc
