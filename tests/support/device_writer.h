// A device that sends a stream from a thread of its own, as hardware sends
// whatever the program is doing: it writes the device side of a pty as fast as
// the pty takes bytes, or in given writes with given pauses, and can read what
// the program sends it meanwhile.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "pty_pair.h"

class DeviceWriter {
  public:
    // Fills `out` with the `count` bytes of the stream from `offset` on.
    using Source = std::function<void(std::uint64_t offset, char *out, int count)>;

    struct Plan {
        std::uint64_t size = std::numeric_limits<std::uint64_t>::max(); // the default never ends
        std::vector<int> writeSizes; // the writes, in order; empty: as much as the pty takes
        std::vector<int> pausesUs;   // a pause before each write, or none
        bool keepReceived = false;   // also read what the program sends the device
    };

    // Starts sending at once.
    DeviceWriter(PtyPair &device, Source source, Plan plan);
    DeviceWriter(const DeviceWriter &) = delete;
    DeviceWriter &operator=(const DeviceWriter &) = delete;
    ~DeviceWriter();

    // Bytes of the stream the pty has taken so far.
    std::uint64_t written() const { return written_; }
    // Bytes read from the program so far.
    qsizetype receivedSize() const { return receivedSize_; }

    // Stops the device where it is; received() is then complete.
    void stop();
    // The device hangs up mid-stream: one last write of what the pty takes, so
    // that bytes are still on their way, then it closes its side of the pty.
    void hangUp();
    // What the device read from the program; only once stopped.
    const QByteArray &received() const { return received_; }

  private:
    void run();

    PtyPair &device_;
    Source source_;
    Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hangUpAtStop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<qsizetype> receivedSize_{0};
    QByteArray received_;
    std::thread thread_;
};
