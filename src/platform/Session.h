#pragma once

#include <cstdint>

// The two requests ExitWindows takes.
namespace ExitCode {
inline constexpr std::uint32_t EndWindows = 0;
inline constexpr std::uint32_t RestartWindows = 0x42;
}  // namespace ExitCode

// Ending the desktop session or restarting the computer.
class Session {
public:
    Session() = default;
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Asks to end or restart the session (an ExitCode); returns at once, and a refusal changes
    // nothing.
    virtual int ExitWindows(std::uint32_t code, int reserved) = 0;
};
