/*
 * Received lines are kept in fixed rings: each line's start, time and flag sit at its serial
 * modulo the line capacity, and its bytes sit at ever-growing stream positions modulo the byte
 * capacity. append drops the oldest lines until both bounds hold, then writes the line, possibly
 * in two pieces across the ring's end. A line's length is the next line's start minus its own, or
 * byteEnd_ for the newest, so starts stay in order and callers pass only held serials.
 */
#include "line_store.h"

#include <algorithm>
#include <cstring>

namespace tolvanrix::ui {

// new T[n] without () leaves the storage untouched, so it costs memory only
// once lines fill it.
LineStore::LineStore(qint64 maximumLines, qint64 maximumBytes)
    : lineCapacity_(std::max<qint64>(1, maximumLines)),
      byteCapacity_(std::max<qint64>(1, maximumBytes)),
      bytes_(new unsigned char[static_cast<std::size_t>(byteCapacity_)]),
      starts_(new qint64[static_cast<std::size_t>(lineCapacity_)]),
      times_(new qint64[static_cast<std::size_t>(lineCapacity_)]),
      literal_(new unsigned char[static_cast<std::size_t>(lineCapacity_)]) {}

qint64 LineStore::append(const unsigned char *bytes, int count, qint64 msecs, bool literal) {
    // A line longer than the whole ring keeps its first byteCapacity_ bytes: with 64 and a count
    // of 100, 64 are kept and every older line goes.
    count = static_cast<int>(std::min<qint64>(count, byteCapacity_));
    qint64 dropped = 0;
    while (count_ > 0 && (count_ == lineCapacity_ || heldBytes() + count > byteCapacity_)) {
        dropOldest();
        ++dropped;
    }
    const qint64 serial = endSerial();
    starts_[slot(serial)] = byteEnd_;
    times_[slot(serial)] = msecs;
    literal_[slot(serial)] = literal ? 1 : 0;
    // The line may run past the end of the ring and on at its start.
    const qint64 at = byteEnd_ % byteCapacity_;
    // With a capacity of 10, at 8 and 5 bytes: 2 go at the end and 3 at the start.
    const qint64 first = std::min<qint64>(count, byteCapacity_ - at);
    std::memcpy(bytes_.get() + at, bytes, static_cast<std::size_t>(first));
    std::memcpy(bytes_.get(), bytes + first, static_cast<std::size_t>(count - first));
    byteEnd_ += count;
    ++count_;
    return dropped;
}

void LineStore::dropOldest() {
    ++firstSerial_;
    --count_;
    byteBegin_ = count_ > 0 ? starts_[slot(firstSerial_)] : byteEnd_;
}

// Serials keep counting, so lines added after a clear never reuse an earlier serial.
void LineStore::clear() {
    firstSerial_ += count_;
    count_ = 0;
    byteBegin_ = byteEnd_;
}

int LineStore::length(qint64 serial) const {
    const qint64 end = serial + 1 == endSerial() ? byteEnd_ : starts_[slot(serial + 1)];
    return static_cast<int>(end - starts_[slot(serial)]);
}

void LineStore::copy(qint64 serial, unsigned char *out) const {
    const qint64 count = length(serial);
    const qint64 at = starts_[slot(serial)] % byteCapacity_;
    const qint64 first = std::min(count, byteCapacity_ - at);
    std::memcpy(out, bytes_.get() + at, static_cast<std::size_t>(first));
    std::memcpy(out + first, bytes_.get(), static_cast<std::size_t>(count - first));
}

} // namespace tolvanrix::ui
