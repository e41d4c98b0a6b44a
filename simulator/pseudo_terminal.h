// The pseudo-terminal the simulated device sits behind: the device plays the
// master side, programs open the slave path as if it were a serial port.
#pragma once

#include <string>

namespace Tolvanrix::Sim {

class PseudoTerminal {
  public:
    // Opens a new pair with the line in raw mode and the master non-blocking;
    // throws std::runtime_error naming the step, the object and the cause.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }

  private:
    int master_ = -1;
    // Held open for the device's whole life: without it the master reports
    // hang-up (EIO, POLLHUP) before a program first opens the slave and each
    // time it closes it, and a program's settings would not survive its close.
    int slave_ = -1;
    std::string slave_path_;
};

} // namespace Tolvanrix::Sim
