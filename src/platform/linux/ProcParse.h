#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

// Pure parsers for the kernel's /proc texts, so fixtures can feed them.
namespace proc {

struct MemInfo {
    std::uint64_t totalKiB = 0;
    std::uint64_t availableKiB = 0;
};

// MemTotal and MemAvailable from /proc/meminfo; where the kernel has no MemAvailable,
// MemFree + Buffers + Cached stands in. Nothing when MemTotal is missing or zero.
std::optional<MemInfo> parseMemInfo(QByteArrayView text);

struct CpuTimes {
    std::uint64_t idle = 0;   // idle + iowait
    std::uint64_t total = 0;  // every field of the line
};

// The all-CPU "cpu" line of /proc/stat; nothing when it is missing or malformed.
std::optional<CpuTimes> parseCpuTimes(QByteArrayView text);

// Available over total memory in percent, rounded down, 0 to 100, right for any figures the
// kernel can print.
int memoryFreePercent(const MemInfo& m);

// A figure in kB as bytes; past what 64 bits hold (16 EiB) it stays at the largest.
std::uint64_t bytesOfKiB(std::uint64_t kib);

// Idle share of the CPU time between two readings in percent, rounded down, 0 to 100;
// 0 when no time passed or the counters went backwards.
int cpuIdlePercent(const CpuTimes& before, const CpuTimes& after);

}  // namespace proc
