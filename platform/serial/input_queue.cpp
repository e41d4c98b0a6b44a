#include "input_queue.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace tolvanrix::serial {

qsizetype InputQueue::fillFrom(QIODevice &source) {
    const qsizetype wanted = std::min<qsizetype>(room(), source.bytesAvailable());
    if (wanted <= 0)
        return 0;
    const qsizetype before = bytes_.size();
    bytes_.resize(before + wanted);
    const qint64 got = source.read(bytes_.data() + before, wanted);
    bytes_.resize(before + std::max<qint64>(got, 0));
    return got < 0 ? -1 : got;
}

qsizetype InputQueue::fillFrom(QByteArray &source) {
    const qsizetype moved = std::min(room(), source.size());
    if (moved <= 0)
        return 0;
    bytes_.append(source.constData(), moved);
    source.remove(0, moved);
    return moved;
}

qsizetype InputQueue::readFrom(int fd, qsizetype count) {
    const qsizetype wanted = std::min(room(), count);
    if (wanted <= 0)
        return 0;
    const qsizetype before = bytes_.size();
    bytes_.resize(before + wanted);
    const ssize_t got = ::read(fd, bytes_.data() + before, static_cast<size_t>(wanted));
    bytes_.resize(before + std::max<qsizetype>(got, 0));
    return got;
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
