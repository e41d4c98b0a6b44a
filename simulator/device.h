// The simulated device's behaviour apart from any file descriptor: bytes come
// in from the line, bytes go out to it. The serving loop feeds it what it
// reads and writes what it offers, so the protocol (commands.h) stays free of
// I/O and of the pty.
//
// Replies (echoes, the identity, refusals) go out before transfer bytes, at
// whatever point a transfer has reached, so a line sent during a long stream
// is answered at once. Transfers run one after the other in the order asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace Tolvanrix::Sim {

class Device {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes bytes received from the line and acts on each complete line.
    void receive(std::string_view bytes);

    // False while unsent replies pile up because nobody reads the line: the
    // input then waits in the kernel, which holds back the writer, instead of
    // growing here without bound. Nothing is ever dropped.
    bool wants_input() const;

    // The bytes to send now, possibly none. They stay first in line until
    // sent() reports how many of them were written.
    std::string_view offer(Clock::time_point now);
    void sent(std::size_t count);

    // When a paced transfer may send its next byte, if output waits on the
    // clock alone.
    std::optional<Clock::time_point> next_due() const;

    // How long the device stays away, once a line asked it to unplug.
    std::optional<std::uint64_t> unplug_requested() const { return unplug_ms_; }

  private:
    struct Transfer {
        std::uint64_t count = 0;
        std::uint64_t bytes_per_second = 0; // 0: unpaced
        std::uint64_t done = 0;
        std::optional<Clock::time_point> started;
    };
    enum class Source { Nothing, Replies, Transfer };

    void take_line(std::string_view line);
    void reply(std::string_view bytes);
    std::size_t pending_reply_bytes() const { return replies_.size() - reply_head_; }

    std::string line_;      // the line received so far, up to its LF
    bool overlong_ = false; // echoing a line too long to be a command
    std::string replies_;
    std::size_t reply_head_ = 0;
    std::deque<Transfer> transfers_;
    std::string chunk_;
    Source offered_ = Source::Nothing;
    std::optional<std::uint64_t> unplug_ms_;
};

} // namespace Tolvanrix::Sim
