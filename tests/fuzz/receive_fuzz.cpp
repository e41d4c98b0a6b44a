// Arbitrary bytes from the device, written to a real pseudo-terminal in
// arbitrary pieces, some while the program reads and some before it gets to:
// the display then shows one "%2x " text per byte, in order, every byte once,
// each line the bytes of one notification.
//
// Input: byte 0 picks how the rest is cut into pieces; the rest is the stream.
#include <QCoreApplication>
#include <cstdint>

#include "display_lines.h"
#include "fault_display_checker.h"
#include "fuzz_program.h"
#include "link_state.h"
#include "wait_until.h"

namespace {

// One notification shows at most this many bytes: their text fills the
// module's 512-byte buffer.
constexpr int MAX_BYTES_PER_LINE = 170;

// Piece sizes up to these, around the program's buffer, queue and the pty's.
constexpr int PIECE_LIMITS[] = {1, 3, 16, 169, 171, 512, 4096};

// Cuts the stream as byte 0 of the input says: the pieces' sizes and whether
// the program reads between them come from a small generator seeded with it.
class Cutter {
  public:
    explicit Cutter(std::uint8_t how)
        : state_(how * 2654435761u + 1), limit_(PIECE_LIMITS[how % 7]) {}
    int nextSize() { return 1 + static_cast<int>(next() % limit_); }
    bool readBetween() { return next() % 4 != 0; }

  private:
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::uint32_t state_;
    std::uint32_t limit_;
};

// Collects the display's lines from `next` on; faults on a malformed line.
void collect(qint64 &next, QByteArray &shown) {
    const ReceivedView &view = *display();
    for (const qint64 total = display_total_lines(view); next < total; ++next) {
        const std::optional<QByteArray> line = display_line(view, next);
        if (!line)
            fault(QString("display line %1 was dropped before it was read").arg(next));
        if (line->isEmpty() || line->size() % 3 != 0 || line->size() > 3 * MAX_BYTES_PER_LINE)
            fault(QString("display line %1 is %2 characters long: \"%3\"")
                      .arg(next)
                      .arg(line->size())
                      .arg(escaped(*line)));
        shown += *line;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    PtyPair &pty = linked_device();
    if (size < 2)
        return 0;
    const QByteArray stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QByteArray expected = expected_hex(stream);

    Cutter cutter(data[0]);
    qint64 next = display_total_lines(*display());
    QByteArray shown;
    for (qsizetype at = 0; at < stream.size();) {
        const QByteArray piece = stream.mid(at, cutter.nextSize());
        if (!pty.write(piece))
            fault(QString("the pseudo-terminal took no more bytes after %1 of %2; the display "
                          "shows %3 bytes")
                      .arg(at)
                      .arg(stream.size())
                      .arg(shown.size() / 3));
        at += piece.size();
        if (cutter.readBetween())
            QCoreApplication::processEvents();
        collect(next, shown);
    }
    const bool complete = wait_until(
        [&] {
            collect(next, shown);
            return shown.size() >= expected.size();
        },
        10000);
    // A notification still to come would add what was already shown again.
    QCoreApplication::processEvents();
    collect(next, shown);

    if (Tolvanrix::flag_portopen != 1)
        fault("the link closed: " + status());
    if (!complete || shown != expected) {
        qsizetype at = 0;
        while (at < shown.size() && at < expected.size() && shown[at] == expected[at])
            ++at;
        at -= at % 3;
        fault(QString("%1 bytes sent, %2 shown; from byte %3 on the display shows \"%4\" where "
                      "\"%5\" was sent")
                  .arg(stream.size())
                  .arg(shown.size() / 3)
                  .arg(at / 3)
                  .arg(QString::fromLatin1(shown.mid(at, 30)),
                       QString::fromLatin1(expected.mid(at, 30))));
    }
    return 0;
}
