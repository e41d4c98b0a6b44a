/*
 * Drives a Device over a non-blocking pty master with poll(). Each pass first writes out
 * everything the device offers. It then waits on the stop descriptor, the master and, when set,
 * the end-of-file descriptor, and hands any bytes read to the device. The wait lasts until the
 * device's next due time, unless the pty is full; then it has no limit and asks for POLLOUT
 * instead, so writing resumes on the next pass. stay_unplugged waits out an unplug period the same
 * way, still ending early on a stop or end of file.
 */
#include "serve.h"

#include "os_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace Tolvanrix::Sim {

namespace {

// Each readiness reads at most 64 KiB into a stack buffer; bytes beyond that stay in the pty and
// make the next poll return at once.
constexpr std::size_t READ_CHUNK = 1 << 16;

// Writes what the device offers until it has nothing to send yet or the pty is
// full; returns true when the pty is full.
bool flush(Device &device, const ServeOptions &options) {
    for (;;) {
        // The device is asked again after every write, with the current time, so a paced transfer
        // offers only what is due now.
        const std::string_view bytes = device.offer(Device::Clock::now());
        if (bytes.empty())
            return false;
        const ssize_t written = write(options.master, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            throw_os_error("cannot write to " + options.master_name);
        }
        // Reports how much of the offered view the write took; after a partial write the rest is
        // offered again on the next round.
        device.sent(static_cast<std::size_t>(written));
    }
}

void take_input(Device &device, const ServeOptions &options) {
    char buffer[READ_CHUNK];
    const ssize_t count = read(options.master, buffer, sizeof buffer);
    // A zero read (no data) and EAGAIN, EWOULDBLOCK or EINTR are ignored; the loop simply polls
    // again.
    if (count > 0)
        device.receive(std::string_view(buffer, static_cast<std::size_t>(count)));
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        throw_os_error("cannot read from " + options.master_name);
}

// True when the watched input has ended; anything read from it is ignored.
bool input_ended(int fd) {
    char buffer[512];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
}

int timeout_until(std::optional<Device::Clock::time_point> due) {
    if (!due)
        return -1;
    // Rounded up so a due time 0.3 ms away waits 1 ms instead of 0 and does not spin. The clamp
    // turns an overdue time into 0 and caps a distant one at 60 s: 90 s ahead gives 60000.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Device::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
}

} // namespace

ServeEnd serve(Device &device, const ServeOptions &options) {
    for (;;) {
        if (device.unplug_requested())
            return ServeEnd::Unplug;
        const bool full = flush(device, options);
        pollfd fds[3] = {
            {options.stop_fd, POLLIN, 0},
            {options.master,
             static_cast<short>((device.wants_input() ? POLLIN : 0) | (full ? POLLOUT : 0)), 0},
            {options.eof_fd, POLLIN, 0},
        };
        // With eof_fd at -1 the third entry is left out of the poll.
        const nfds_t count = options.eof_fd >= 0 ? 3 : 2;
        if (poll(fds, count, full ? -1 : timeout_until(device.next_due())) < 0) {
            if (errno == EINTR)
                continue;
            throw_os_error("cannot wait for " + options.master_name);
        }
        if (fds[0].revents != 0)
            return ServeEnd::Stop;
        if (count == 3 && fds[2].revents != 0 && input_ended(options.eof_fd))
            return ServeEnd::Stop;
        // POLLERR and POLLHUP also lead to a read, so a failing master surfaces as a read error
        // and is thrown.
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP))
            take_input(device, options);
    }
}

bool stay_unplugged(std::uint64_t milliseconds, const ServeOptions &options) {
    const auto until = Device::Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd fds[2] = {{options.stop_fd, POLLIN, 0}, {options.eof_fd, POLLIN, 0}};
        const nfds_t count = options.eof_fd >= 0 ? 2 : 1;
        const int ready = poll(fds, count, timeout_until(until));
        if (ready < 0 && errno != EINTR)
            throw_os_error("cannot wait while unplugged");
        if (ready > 0 && fds[0].revents != 0)
            return false;
        if (ready > 0 && count == 2 && fds[1].revents != 0 && input_ended(options.eof_fd))
            return false;
        // The clock is checked after every wake, including EINTR, so an interrupted wait resumes
        // with only the time left.
        if (Device::Clock::now() >= until)
            return true;
    }
}

} // namespace Tolvanrix::Sim
