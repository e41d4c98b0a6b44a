// Our program inside the benchmark's own process (headless), where the
// display can be read line by line: every byte shown is checked against the
// stream pattern.
#pragma once

#include <cstdint>

namespace bench {

struct InProcessFlood {
    double megabytesPerSecond = 0;
    double cpuSecondsPerMegabyte = 0; // all threads but the device's
    double peakRssMegabytes = 0;
    double clickP99Ms = 0; // how long a Send click waited for the event loop
    int clicks = 0;
    std::uint64_t sent = 0, shown = 0, differences = 0, linesLost = 0;
};

struct InProcessPaced {
    double p50Ms = 0, p99Ms = 0; // from the byte's write to the paint that shows it
    std::uint64_t sent = 0, shown = 0, differences = 0;
};

// The flood: `bytes` written into the pty as fast as it takes them.
InProcessFlood inProcessFlood(std::uint64_t bytes);
// A stream at `bytesPerSecond`, in writes of what 1 ms brings.
InProcessPaced inProcessPaced(int seconds, int bytesPerSecond);

} // namespace bench
