#include "device_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

namespace {

// Bytes a write offers when the plan gives no sizes: more than the pty holds.
constexpr int FREE_WRITE_SIZE = 16384;

// How long one wait for the pty lasts, so that a stop is seen soon.
constexpr int POLL_MS = 20;

} // namespace

DeviceWriter::DeviceWriter(PtyPair &device, Source source, Plan plan)
    : device_(device), source_(std::move(source)), plan_(std::move(plan)) {
    thread_ = std::thread([this] { run(); });
}

DeviceWriter::~DeviceWriter() {
    stop();
}

void DeviceWriter::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void DeviceWriter::hangUp() {
    hangUpAtStop_ = true;
    stop();
}

void DeviceWriter::run() {
    const int fd = device_.masterFd();
    std::vector<char> piece;
    std::uint64_t pieceStart = 0; // stream offset of the piece
    qsizetype done = 0;           // bytes of the piece the pty has taken
    std::size_t pieceIndex = 0;

    // The next write's bytes, after its pause; false at the end of the stream.
    const auto nextPiece = [&](bool withPause) {
        // Asked again at the end of the stream, it stays there.
        pieceStart += piece.size();
        piece.clear();
        done = 0;
        const std::uint64_t left = plan_.size - pieceStart;
        std::uint64_t size = FREE_WRITE_SIZE;
        if (!plan_.writeSizes.empty())
            size = pieceIndex < plan_.writeSizes.size() ? plan_.writeSizes[pieceIndex] : 0;
        size = std::min(size, left);
        if (size == 0)
            return false;
        if (withPause && pieceIndex < plan_.pausesUs.size() && plan_.pausesUs[pieceIndex] > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(plan_.pausesUs[pieceIndex]));
        ++pieceIndex;
        piece.resize(size);
        source_(pieceStart, piece.data(), int(size));
        done = 0;
        return true;
    };
    const auto writeSome = [&] {
        const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
        if (n > 0) {
            done += n;
            written_ = pieceStart + done;
        }
        return n >= 0 || errno == EAGAIN || errno == EINTR;
    };

    char in[4096];
    while (!stop_) {
        const bool more = done < qsizetype(piece.size()) || nextPiece(true);
        if (!more && !plan_.keepReceived)
            break;
        pollfd pfd{fd, short((plan_.keepReceived ? POLLIN : 0) | (more ? POLLOUT : 0)), 0};
        const int revents = ::poll(&pfd, 1, POLL_MS) > 0 ? pfd.revents : 0;
        if (revents & POLLIN) {
            for (ssize_t n; (n = ::read(fd, in, sizeof in)) > 0;)
                received_.append(in, n);
            receivedSize_ = received_.size();
        }
        if (more && (revents & POLLOUT) && !writeSome())
            break;
    }
    if (hangUpAtStop_) {
        if (done < qsizetype(piece.size()) || nextPiece(false))
            writeSome();
        device_.hangUp();
    }
}
