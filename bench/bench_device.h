// The device side of the benchmark: a pseudo-terminal whose master a thread
// of its own writes the stream pattern into, flat out or paced like a UART.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

class BenchDevice {
  public:
    BenchDevice();
    ~BenchDevice();
    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }

    // Writes `bytes` of the pattern as fast as the pty takes them.
    void startFlood(std::uint64_t bytes);
    // Writes `bytes` of the pattern at `bytesPerSecond` in pieces as a USB
    // adapter hands them over: a 1 ms frame's worth, and at least 12 bytes
    // (so 12 at 115200 baud and below, 100 at 1,000,000), noting when each
    // write went out.
    void startPaced(std::uint64_t bytes, int bytesPerSecond);
    void join();

    Clock::time_point started() const { return started_; }
    std::uint64_t written() const { return written_; }
    // Writes the paced stream has made so far: one for each read it causes.
    std::uint64_t pacedWrites() const { return pacedWrites_; }
    // CPU seconds the writing thread used; set once it has ended.
    double writerCpuSeconds() const { return writerCpuSeconds_; }
    // Bytes in the terminal's input queue that no reader has taken yet.
    int pendingInput() const;
    // The line speed the terminal is set to (a termios speed constant), and
    // setting it, so as to see when a reader has configured the line.
    unsigned lineSpeed() const;
    void setLineSpeed(unsigned speed);

    struct Chunk {
        std::uint64_t end; // pattern offset just past the chunk
        Clock::time_point written;
    };
    // Chunks written so far (paced mode), taken out of the device.
    std::vector<Chunk> takeChunks();

  private:
    void drainInput(); // what the program sends must not fill the pty
    bool writeAll(const char *data, std::size_t size);
    void noteWriterCpu();

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> pacedWrites_{0};
    double writerCpuSeconds_ = 0;
    Clock::time_point started_;
    std::mutex chunksMutex_;
    std::vector<Chunk> chunks_;
};
