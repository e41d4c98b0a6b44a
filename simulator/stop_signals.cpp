/*
 * Turns stop signals into a readable pipe. The handler writes one byte to the non-blocking write
 * end, and the returned read end is what the serving loop polls.
 */
#include "stop_signals.h"

#include "os_error.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Tolvanrix::Sim {

namespace {

int signal_write_end = -1;

void on_stop_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already says "stop"; nothing is lost by failing here.
    [[maybe_unused]] const ssize_t written = write(signal_write_end, &byte, 1);
    // Restored so code interrupted by the signal does not see the handler's write error.
    errno = saved;
}

} // namespace

int install_stop_signals() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw_os_error("cannot create the signal pipe");
    signal_write_end = ends[1];

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, calls the signal interrupts are resumed instead of failing with EINTR where
    // the system allows it.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(number, &action, nullptr) != 0)
            throw_os_error("cannot install the handler of signal " + std::to_string(number));
    }
    std::signal(SIGPIPE, SIG_IGN);
    return ends[0];
}

} // namespace Tolvanrix::Sim
