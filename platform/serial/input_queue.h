// The program's input queue: at most `capacity` bytes, topped up from the
// port's read-ahead as the program takes them.
//
// The read-ahead is where bytes from the kernel land, in reads as large as
// the device gives; the queue in front of it is what the program counts and
// reads, so it never sees more waiting than the size it asked for.
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace tolvanrix::serial {

class InputQueue {
  public:
    void setCapacity(qsizetype capacity) { capacity_ = capacity; }
    qsizetype size() const { return bytes_.size(); }

    // Moves from `source` as much as fits; returns the bytes moved, or -1
    // when the device cannot be read.
    qsizetype fillFrom(QIODevice &source);
    qsizetype fillFrom(QByteArray &source);
    // Reads up to `count` bytes, as far as they fit, from the file
    // descriptor `fd`; returns the bytes read, 0 at its end, or -1.
    qsizetype readFrom(int fd, qsizetype count);
    // Copies up to `count` bytes out of the queue; returns how many.
    qsizetype take(char *out, qsizetype count);
    void clear() { bytes_.clear(); }
    qsizetype room() const { return capacity_ - bytes_.size(); }

  private:
    template <typename Read> qsizetype appendRead(qsizetype count, Read read);

    QByteArray bytes_;
    qsizetype capacity_ = 0;
};

} // namespace tolvanrix::serial
