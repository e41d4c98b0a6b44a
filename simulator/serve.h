// The simulated device's I/O loop.
#pragma once

#include "device.h"

#include <string>

namespace Tolvanrix::Sim {

struct ServeOptions {
    int master = -1;         // the pty master, non-blocking
    std::string master_name; // for messages
    int stop_fd = -1;        // readable once the device should stop
    int eof_fd = -1;         // stop when this reaches end of file; -1: not watched
};

// Serves `device` on the master until a stop signal or end of file on
// `eof_fd`. Throws std::runtime_error when the pty fails.
void serve(Device &device, const ServeOptions &options);

} // namespace Tolvanrix::Sim
