// The received lines as bytes and arrival times, newest last, bounded both in
// lines and in bytes: the oldest line goes when either bound would be passed.
//
// The bytes of all lines sit end to end in one ring; each line adds its start
// in that ring, its arrival time and one flag, so a line of twelve bytes
// costs twenty-nine. All storage is taken once, up front, and the operating
// system commits it only as it fills.
#pragma once

#include <QtGlobal>
#include <memory>

namespace tolvanrix::ui {

class LineStore {
  public:
    static constexpr qint64 DEFAULT_MAXIMUM_LINES = 1'000'000;
    static constexpr qint64 DEFAULT_MAXIMUM_BYTES = 64LL << 20;

    LineStore(qint64 maximumLines = DEFAULT_MAXIMUM_LINES,
              qint64 maximumBytes = DEFAULT_MAXIMUM_BYTES);

    // Adds one line; a line longer than the whole byte bound keeps its start.
    // `literal` marks a line kept as the text it came as. Returns the number
    // of old lines that went to make room.
    qint64 append(const unsigned char *bytes, int count, qint64 msecs, bool literal);
    void clear();
    // Numbers the next line `serial`; only while the store is empty.
    void skipTo(qint64 serial) {
        if (count_ == 0)
            firstSerial_ = serial;
    }

    qint64 maximumLines() const { return lineCapacity_; }
    qint64 maximumBytes() const { return byteCapacity_; }
    // Serial numbers count every line ever added, the dropped ones included.
    qint64 firstSerial() const { return firstSerial_; }
    qint64 count() const { return count_; }
    qint64 endSerial() const { return firstSerial_ + count_; }
    qint64 heldBytes() const { return byteEnd_ - byteBegin_; }

    // For a held serial: its length, its bytes (into `out`, `length(serial)`
    // bytes long), its arrival time and whether it is literal text.
    int length(qint64 serial) const;
    void copy(qint64 serial, unsigned char *out) const;
    qint64 time(qint64 serial) const { return times_[slot(serial)]; }
    bool literal(qint64 serial) const { return literal_[slot(serial)] != 0; }

  private:
    qint64 slot(qint64 serial) const { return serial % lineCapacity_; }
    void dropOldest();

    qint64 lineCapacity_;
    qint64 byteCapacity_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::unique_ptr<qint64[]> starts_; // position in the byte stream since the first line
    std::unique_ptr<qint64[]> times_;  // milliseconds since the epoch
    std::unique_ptr<unsigned char[]> literal_;
    qint64 firstSerial_ = 0;
    qint64 count_ = 0;
    qint64 byteBegin_ = 0; // stream positions: the ring holds [byteBegin_, byteEnd_)
    qint64 byteEnd_ = 0;
};

} // namespace tolvanrix::ui
