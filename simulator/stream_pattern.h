// The bytes the simulated device sends for `stream N` and `pace N RATE`:
// byte i of each transfer is i % 251, counting from 0 at the start of that
// transfer. 251 is prime, so a lost, repeated or reordered block of any
// power-of-two size breaks the sequence instead of lining up with it, and no
// run of ordinary text ("hello\n") can occur in it, so replies interleaved
// with a transfer are easy to pick out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Tolvanrix::Sim {

inline constexpr std::uint64_t STREAM_PATTERN_PERIOD = 251;

// Byte `index` of a transfer.
constexpr unsigned char stream_pattern_byte(std::uint64_t index) {
    return static_cast<unsigned char>(index % STREAM_PATTERN_PERIOD);
}

// Fills `out` with the bytes of a transfer from byte `offset` on.
inline void fill_stream_pattern(std::uint64_t offset, std::span<char> out) {
    auto value = static_cast<unsigned>(offset % STREAM_PATTERN_PERIOD);
    for (char &byte : out) {
        byte = static_cast<char>(value);
        if (++value == STREAM_PATTERN_PERIOD)
            value = 0;
    }
}

} // namespace Tolvanrix::Sim
