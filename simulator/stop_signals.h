// SIGTERM, SIGINT and SIGHUP as a readable descriptor, so the serving loop
// notices them in poll() and ends cleanly (removing its link) instead of dying
// inside a system call.
#pragma once

namespace Tolvanrix::Sim {

// Installs the handlers and ignores SIGPIPE; returns the descriptor that
// becomes readable once a stop signal has arrived. Throws std::runtime_error
// on failure.
int install_stop_signals();

} // namespace Tolvanrix::Sim
