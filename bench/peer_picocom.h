// The peer: picocom from Debian, given the same pty flood and paced stream
// as our program, with its input mapped to hex as our display shows it.
// Its log file holds the raw bytes it read; every one is checked against the
// stream pattern.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct PeerFlood {
    std::string error; // empty when the run went through
    double megabytesPerSecond = 0;
    double cpuSecondsPerMegabyte = 0;
    double peakRssMegabytes = 0;
    std::uint64_t checked = 0;     // bytes of the log compared with the pattern
    std::uint64_t differences = 0; // blocks of the log that differed
};

struct PeerPaced {
    std::string error;
    double cpuPercent = 0; // of one core
};

struct PeerIdle {
    std::string error;
    long wakeUps = 0;
};

// "picocom v3.1", or "" if it is not installed.
std::string picocomVersion();

PeerFlood picocomFlood(std::uint64_t bytes);
PeerPaced picocomPaced(int seconds, int bytesPerSecond);
PeerIdle picocomIdle(int seconds);

} // namespace bench
