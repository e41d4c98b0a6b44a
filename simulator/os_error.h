// Failures of system calls, reported with what was being done to which object
// and the cause the system gave.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tolvanrix::Sim {

// `doing` names the action and its object, e.g. "cannot open /dev/ptmx".
[[noreturn]] inline void throw_os_error(const std::string &doing) {
    throw std::runtime_error(doing + ": " + std::strerror(errno));
}

} // namespace Tolvanrix::Sim
