/*
 * Holds the bytes the program has yet to take, never more than the capacity set on it. All three
 * fill paths add only what room() allows: a QIODevice's available bytes, the front of a byte
 * array, or a raw read from a file descriptor. take() copies from the front and removes what it
 * copied.
 */
#include "input_queue.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace tolvanrix::serial {

// Grows the queue by what fits of `count` bytes, lets `read` fill that much,
// and keeps what it read: its count, or -1 when it failed.
template <typename Read> qsizetype InputQueue::appendRead(qsizetype count, Read read) {
    // With capacity 10, 7 queued and 5 offered, wanted is 3. A capacity set below the queued size
    // makes room() negative, and nothing is read.
    const qsizetype wanted = std::min(room(), count);
    if (wanted <= 0)
        return 0;
    const qsizetype before = bytes_.size();
    bytes_.resize(before + wanted);
    const qint64 got = read(bytes_.data() + before, wanted);
    // A failed read (-1) shrinks the array back to its old size, so no unread tail stays in the
    // queue.
    bytes_.resize(before + std::max<qint64>(got, 0));
    return got < 0 ? -1 : got;
}

qsizetype InputQueue::fillFrom(QIODevice &source) {
    return appendRead(source.bytesAvailable(),
                      [&](char *into, qsizetype wanted) { return source.read(into, wanted); });
}

qsizetype InputQueue::fillFrom(QByteArray &source) {
    const qsizetype moved = std::min(room(), source.size());
    if (moved <= 0)
        return 0;
    bytes_.append(source.constData(), moved);
    // Bytes that do not fit stay at the front of `source` for a later call.
    source.remove(0, moved);
    return moved;
}

qsizetype InputQueue::readFrom(int fd, qsizetype count) {
    return appendRead(count, [&](char *into, qsizetype wanted) {
        return qint64(::read(fd, into, static_cast<size_t>(wanted)));
    });
}

qsizetype InputQueue::take(char *out, qsizetype count) {
    const qsizetype taken = std::min(count, bytes_.size());
    if (taken <= 0)
        return 0;
    std::memcpy(out, bytes_.constData(), taken);
    bytes_.remove(0, taken);
    return taken;
}

} // namespace tolvanrix::serial
