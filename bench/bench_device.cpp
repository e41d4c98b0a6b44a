/*
 * Opens a pseudo-terminal pair in raw mode and feeds its master from one writer thread, either as
 * fast as it takes bytes (startFlood) or paced in whole frame-sized writes (startPaced), while the
 * program opens the slave path. Both writers build the stream pattern by offset, so each byte's
 * value follows from its position, and both go through writeAll, which also drains what the
 * program sends back. stop_ ends the writer; the destructor sets it and joins before closing the
 * descriptors. Paced writes record their end offset and time under chunksMutex_ for takeChunks.
 */
#include "bench_device.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "stream_pattern.h"

BenchDevice::BenchDevice() {
    char name[256];
    // On failure master_ stays -1, so ok() is false and slavePath_ stays empty.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return;
    slavePath_ = QString::fromUtf8(name);
    termios mode{};
    tcgetattr(slave_, &mode);
    // Raw mode, so the line discipline passes bytes unaltered: no echo, no line editing, no
    // translation of line ends.
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
}

BenchDevice::~BenchDevice() {
    // stop_ is set first so the writer's loops see it within one 100 ms poll, and the join comes
    // before the descriptors close under the thread.
    stop_ = true;
    join();
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

void BenchDevice::join() {
    if (thread_.joinable())
        thread_.join();
}

void BenchDevice::drainInput() {
    char sink[4096];
    // A zero timeout reads only what is already queued, stopping when nothing is left or a read
    // fails.
    pollfd in{master_, POLLIN, 0};
    while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN))
        if (read(master_, sink, sizeof sink) <= 0)
            break;
}

bool BenchDevice::writeAll(const char *data, std::size_t size) {
    while (size > 0 && !stop_) {
        // Waits at most 100 ms at a time so a set stop_ is noticed; POLLIN is asked for too, since
        // bytes sent back must be drained.
        pollfd out{master_, POLLOUT | POLLIN, 100};
        if (poll(&out, 1, 100) <= 0)
            continue;
        if (out.revents & POLLIN)
            drainInput();
        if (!(out.revents & POLLOUT))
            continue;
        ssize_t written = write(master_, data, size);
        // EAGAIN and EINTR are retried; any other write error gives up with false.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (written > 0) {
            data += written;
            size -= written;
            written_ += written;
        }
    }
    // Also false when stop_ ended the loop with bytes still unwritten.
    return size == 0;
}

void BenchDevice::noteWriterCpu() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    // The per-thread CPU clock counts only the calling thread, so this must run on the writer
    // thread just before it ends.
    writerCpuSeconds_ = used.tv_sec + used.tv_nsec / 1e9;
}

unsigned BenchDevice::lineSpeed() const {
    termios mode{};
    // 0 when the terminal's attributes cannot be read.
    return tcgetattr(slave_, &mode) == 0 ? cfgetospeed(&mode) : 0;
}

void BenchDevice::setLineSpeed(unsigned speed) {
    termios mode{};
    if (tcgetattr(slave_, &mode) != 0)
        return;
    cfsetspeed(&mode, speed);
    tcsetattr(slave_, TCSANOW, &mode);
}

int BenchDevice::pendingInput() const {
    int pending = 0;
    // Counts bytes written to the master that the slave side has not read yet; -1 if the ioctl
    // fails.
    return ioctl(slave_, FIONREAD, &pending) == 0 ? pending : -1;
}

void BenchDevice::startFlood(std::uint64_t bytes) {
    started_ = Clock::now();
    thread_ = std::thread([this, bytes] {
        std::vector<char> block(64 * 1024);
        for (std::uint64_t offset = 0; offset < bytes && !stop_;) {
            // The last block is cut to what is left: 100000 bytes go as 65536 and then 34464.
            std::size_t size = std::min<std::uint64_t>(block.size(), bytes - offset);
            Tolvanrix::Sim::fill_stream_pattern(offset, {block.data(), size});
            if (!writeAll(block.data(), size))
                break;
            offset += size;
        }
        noteWriterCpu();
    });
}

void BenchDevice::startPaced(std::uint64_t bytes, int bytesPerSecond) {
    started_ = Clock::now();
    // One millisecond's worth, at least 12: 11520 bytes/s gives 11, raised to 12; 100000 bytes/s
    // gives 100.
    const int bytesPerWrite = std::max(12, bytesPerSecond / 1000);
    thread_ = std::thread([this, bytes, bytesPerSecond, bytesPerWrite] {
        char chunk[4096];
        std::uint64_t offset = 0;
        // Time one write covers: 12 bytes at 11520 bytes/s is about 1.04 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytesPerWrite) / bytesPerSecond));
        auto tick = started_;
        while (offset < bytes && !stop_) {
            // Ticks are absolute from started_, so one late wake-up does not push back the later
            // ones.
            tick += period;
            std::this_thread::sleep_until(tick);
            // Whole writes only, as an adapter hands over whole frames.
            auto elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
            // The amount due comes from elapsed time, not from the count of ticks, so a late
            // wake-up sends several writes' worth at once: 10 ms at 11520 bytes/s gives 9 whole
            // writes of 12, so 108 bytes are due.
            auto writes = static_cast<std::uint64_t>(elapsed * bytesPerSecond / bytesPerWrite);
            auto due = std::min<std::uint64_t>(bytes, writes * bytesPerWrite);
            while (offset < due) {
                // Due bytes leave in pieces of at most 4096, each counted as one paced write and
                // noted as one chunk.
                std::size_t size = std::min<std::uint64_t>(sizeof chunk, due - offset);
                Tolvanrix::Sim::fill_stream_pattern(offset, {chunk, size});
                if (!writeAll(chunk, size)) {
                    noteWriterCpu();
                    return;
                }
                offset += size;
                ++pacedWrites_;
                std::lock_guard lock(chunksMutex_);
                // The chunk's time is taken after writeAll returned, and its end is the offset
                // just past the piece.
                chunks_.push_back({offset, Clock::now()});
            }
        }
        noteWriterCpu();
    });
}

std::vector<BenchDevice::Chunk> BenchDevice::takeChunks() {
    std::lock_guard lock(chunksMutex_);
    std::vector<Chunk> taken;
    // Swapping hands over the whole list and leaves the device's empty, so each chunk is taken
    // once.
    taken.swap(chunks_);
    return taken;
}
