// The simulated device's I/O loop.
#pragma once

#include "device.h"

#include <cstdint>
#include <string>

namespace Tolvanrix::Sim {

struct ServeOptions {
    int master = -1;         // the pty master, non-blocking
    std::string master_name; // for messages
    int stop_fd = -1;        // readable once the device should stop
    int eof_fd = -1;         // stop when this reaches end of file; -1: not watched
};

enum class ServeEnd { Stop, Unplug };

// Serves `device` on the master until a stop signal or end of file on
// `eof_fd` (Stop), or until the device asks to be unplugged (Unplug). Throws
// std::runtime_error when the pty fails.
ServeEnd serve(Device &device, const ServeOptions &options);

// Waits `milliseconds` unplugged; false when a stop came meanwhile.
bool stay_unplugged(std::uint64_t milliseconds, const ServeOptions &options);

} // namespace Tolvanrix::Sim
