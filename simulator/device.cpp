/*
 * Simulates the device's line protocol without any I/O. receive() gathers bytes into lines and
 * acts on each complete one, queueing replies in a string and transfers in a deque. The serving
 * loop calls offer() and then sent() with how much it wrote: offer() picks pending replies first,
 * or else the bytes of the front transfer that the clock allows, and records which it chose in
 * offered_ so that sent() advances the right cursor. next_due() says when a paced transfer next
 * has a byte ready, and wants_input() stops reading once replies back up.
 */
#include "device.h"

#include "commands.h"
#include "stream_pattern.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace Tolvanrix::Sim {

namespace {

// Commands are short; a longer line is echoed before its end arrives so that
// binary data without line feeds cannot make the device hoard memory.
constexpr std::size_t MAX_LINE = 4096;
// 1 MiB of unsent replies stops reading, and sent() also compacts the reply buffer at this point.
constexpr std::size_t MAX_PENDING_REPLIES = 1 << 20;
constexpr std::size_t MAX_CHUNK = 1 << 16;
constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;
// 100 years of 365 days, about 3.2e18 ns, well inside the signed 64-bit range a nanosecond count
// may hold.
constexpr std::uint64_t MAX_WAIT_NANOS = NANOS_PER_SECOND * 3600 * 24 * 365 * 100;

// Pacing arithmetic multiplies nanoseconds by bytes per second, which
// overflows 64 bits after a few seconds at high rates.
__extension__ typedef unsigned __int128 Wide;

// A clock reading at or before the start counts as no time passed rather than a negative span.
std::uint64_t elapsed_nanos(Device::Clock::time_point from, Device::Clock::time_point to) {
    if (to <= from)
        return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

} // namespace

void Device::receive(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each piece runs up to and including an LF, or is the rest of the bytes. So "ab\ncd"
        // completes the line "ab\n" and leaves "cd" waiting in line_ for more bytes.
        const std::size_t lf = bytes.find('\n');
        const std::string_view piece =
            lf == std::string_view::npos ? bytes : bytes.substr(0, lf + 1);
        bytes.remove_prefix(piece.size());
        // While overlong_ holds, each piece is echoed as it comes; the piece holding the LF ends
        // the echo, and later bytes form lines again.
        if (overlong_) {
            reply(piece);
            overlong_ = lf == std::string_view::npos;
            continue;
        }
        line_.append(piece);
        if (lf != std::string_view::npos) {
            take_line(line_);
            line_.clear();
        } else if (line_.size() > MAX_LINE) {
            reply(line_);
            line_.clear();
            overlong_ = true;
        }
    }
}

void Device::take_line(std::string_view line) {
    // The caller always passes a line ending in LF, so dropping the last byte removes it; a CR
    // before it is then dropped as well.
    std::string_view text = line.substr(0, line.size() - 1);
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    // Answers end the way the question did, so a terminal sending CR LF gets CR LF.
    const std::string_view ending = line.substr(text.size());

    std::visit(
        [&](auto &&command) {
            using T = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<T, EchoLine>) {
                reply(line);
            } else if constexpr (std::is_same_v<T, Identify>) {
                reply(IDENTITY);
                reply(ending);
            } else if constexpr (std::is_same_v<T, StartTransfer>) {
                // A zero-byte transfer would never be finished by sent(), so it is not queued at
                // all.
                if (command.count > 0)
                    transfers_.push_back({command.count, command.bytes_per_second, 0, {}});
            } else if constexpr (std::is_same_v<T, StopTransfers>) {
                transfers_.clear();
            } else if constexpr (std::is_same_v<T, Unplug>) {
                unplug_ms_ = command.milliseconds;
            } else {
                reply("ERR ");
                reply(command.reason);
                reply(ending);
            }
        },
        parse_command(text));
}

void Device::reply(std::string_view bytes) {
    replies_.append(bytes);
}

bool Device::wants_input() const {
    return pending_reply_bytes() < MAX_PENDING_REPLIES;
}

std::string_view Device::offer(Clock::time_point now) {
    if (pending_reply_bytes() > 0) {
        offered_ = Source::Replies;
        return std::string_view(replies_).substr(reply_head_);
    }
    offered_ = Source::Nothing;
    if (transfers_.empty())
        return {};
    Transfer &transfer = transfers_.front();
    // The pacing clock starts when the transfer first reaches the front of the queue and is
    // offered, not when it was asked for.
    if (!transfer.started)
        transfer.started = now;
    std::uint64_t due = transfer.count;
    // Worked example: at 1000 bytes/s, 2.5 s after the start, 2500 bytes are due; with 2000 done,
    // a 500-byte chunk is offered.
    if (transfer.bytes_per_second > 0) {
        const Wide paced = Wide(elapsed_nanos(*transfer.started, now)) * transfer.bytes_per_second /
                           NANOS_PER_SECOND;
        due = static_cast<std::uint64_t>(std::min<Wide>(paced, transfer.count));
    }
    if (due <= transfer.done)
        return {};
    chunk_.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(due - transfer.done, MAX_CHUNK)));
    fill_stream_pattern(transfer.done, chunk_);
    offered_ = Source::Transfer;
    return chunk_;
}

void Device::sent(std::size_t count) {
    if (offered_ == Source::Replies) {
        reply_head_ += count;
        if (reply_head_ == replies_.size()) {
            replies_.clear();
            reply_head_ = 0;
        } else if (reply_head_ >= MAX_PENDING_REPLIES) {
            replies_.erase(0, reply_head_);
            reply_head_ = 0;
        }
    } else if (offered_ == Source::Transfer) {
        Transfer &transfer = transfers_.front();
        transfer.done += count;
        if (transfer.done == transfer.count)
            transfers_.pop_front();
    }
    offered_ = Source::Nothing;
}

std::optional<Device::Clock::time_point> Device::next_due() const {
    if (pending_reply_bytes() > 0 || transfers_.empty())
        return std::nullopt;
    const Transfer &transfer = transfers_.front();
    if (transfer.bytes_per_second == 0 || !transfer.started)
        return std::nullopt;
    // The first instant at which `done + 1` bytes are due, rounded up so that
    // offer() at that instant agrees.
    const Wide scaled = Wide(transfer.done + 1) * NANOS_PER_SECOND;
    // The division rounds up. At 3 bytes/s with 0 done this gives 333333334 ns, at which offer()
    // computes 1 byte due; rounding down to 333333333 ns would compute 0 bytes, and the loop would
    // wake to nothing.
    const Wide nanos = (scaled + transfer.bytes_per_second - 1) / transfer.bytes_per_second;
    // Centuries away at the slowest rates; keep the time point representable.
    const auto capped = static_cast<std::int64_t>(std::min<Wide>(nanos, MAX_WAIT_NANOS));
    return *transfer.started + std::chrono::nanoseconds(capped);
}

} // namespace Tolvanrix::Sim
