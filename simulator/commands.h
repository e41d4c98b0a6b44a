// What the simulated device makes of one received line.
//
// Protocol (one command per line; command words in any letter case, words
// separated by blanks):
//   *IDN?             answered with IDENTITY instead of an echo
//   stream N          sends N bytes of the stream pattern as fast as the line takes them
//   pace N RATE       sends N bytes of the stream pattern at RATE bytes per second
//   stop              abandons the transfer in progress and those queued behind it
//   unplug MS         hangs up as an unplugged device does and comes back MS
//                     milliseconds later behind a new pty (same --link path)
// Every other line is echoed. A command with bad arguments is answered with a
// line "ERR <reason>" so that a typo does not pass for an echo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace Tolvanrix::Sim {

inline constexpr std::string_view IDENTITY = "Tolvanrix simulated device,SIM-1,0,1.0";
inline constexpr std::uint64_t MAX_TRANSFER_BYTES = 1'000'000'000'000;
inline constexpr std::uint64_t MAX_PACE_RATE = 1'000'000'000;
inline constexpr std::uint64_t MAX_UNPLUG_MS = 3'600'000;

struct EchoLine {};
struct Identify {};
struct StartTransfer {
    std::uint64_t count = 0;
    std::uint64_t bytes_per_second = 0; // 0: as fast as the line takes them
};
struct StopTransfers {};
struct Unplug {
    std::uint64_t milliseconds = 0;
};
struct Refuse {
    std::string reason;
};

using Command = std::variant<EchoLine, Identify, StartTransfer, StopTransfers, Unplug, Refuse>;

// `text` is the line without its line ending.
Command parse_command(std::string_view text);

} // namespace Tolvanrix::Sim
