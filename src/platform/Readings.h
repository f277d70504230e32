#pragma once

#include <cstdint>

// The machine's figures the gauges and the panel show.
class Readings {
public:
    Readings() = default;
    virtual ~Readings() = default;
    Readings(const Readings&) = delete;
    Readings& operator=(const Readings&) = delete;

    // Free share of a resource in percent, 0 to 100: kind 0 system, 1 GDI, 2 USER.
    virtual int GetFreeSystemResources(int kind) = 0;
    // Free memory in bytes; 64 bits, since 32 would wrap on any large machine.
    virtual std::uint64_t GetFreeSpace(int flags) = 0;
    // All of the machine's memory in bytes, of which GetFreeSpace is the free part; 0 when
    // unknown.
    virtual std::uint64_t totalMemory() = 0;
    // How many processors the USER figure is taken over.
    virtual int processorCount() = 0;
};
