// Checks the received-data display against the bytes the device sent, line by
// line as the lines arrive: the display keeps only its newest lines, so a long
// stream can only be checked while it flows. The hex text is made here, not by
// the program's formatter, so a fault in that formatter shows too.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "received_view.h"

using tolvanrix::ui::ReceivedView;

// The display text of `count` bytes: "%2x " per byte.
inline QByteArray expected_hex(const char *bytes, qsizetype count) {
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray text(count * 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const auto value = static_cast<unsigned char>(bytes[i]);
        text[3 * i] = value < 16 ? ' ' : digits[value >> 4];
        text[3 * i + 1] = digits[value & 15];
        text[3 * i + 2] = ' ';
    }
    return text;
}

inline QByteArray expected_hex(const QByteArray &bytes) {
    return expected_hex(bytes.constData(), bytes.size());
}

class DisplayChecker {
  public:
    // Fills `out` with the `count` bytes the device sent from `offset` on.
    using Source = std::function<void(std::uint64_t offset, char *out, int count)>;

    // Lines already in the display are not part of the stream.
    DisplayChecker(ReceivedView *view, Source source)
        : view_(view), source_(std::move(source)), nextLine_(view->totalLines()) {}

    // Checks the lines added since the last call; false from the first fault on.
    bool catchUp() {
        if (failed())
            return false;
        const qint64 total = view_->totalLines();
        const qint64 oldestHeld = total - view_->lineCount();
        if (nextLine_ < oldestHeld)
            return fail(shown_, QStringLiteral("%1 display lines were dropped before the check saw "
                                               "them")
                                    .arg(oldestHeld - nextLine_));
        char expected[MAX_LINE_BYTES];
        for (; nextLine_ < total; ++nextLine_) {
            const QByteArray line = view_->line(static_cast<int>(nextLine_ - oldestHeld));
            // One notification takes at most 170 bytes: its text fits the 512-byte buffer.
            if (line.isEmpty() || line.size() % 3 != 0 || line.size() > 3 * MAX_LINE_BYTES)
                return fail(shown_, QStringLiteral("display line %1 is %2 characters long: \"%3\"")
                                        .arg(nextLine_)
                                        .arg(line.size())
                                        .arg(QString::fromLatin1(line.left(60))));
            const int count = static_cast<int>(line.size() / 3);
            source_(shown_, expected, count);
            const QByteArray want = expected_hex(expected, count);
            if (line != want) {
                int at = 0;
                while (line[at] == want[at])
                    ++at;
                at -= at % 3;
                return fail(shown_ + at / 3,
                            QStringLiteral("display line %1 shows \"%2\" where \"%3\" was sent")
                                .arg(nextLine_)
                                .arg(QString::fromLatin1(line.mid(at, 3)),
                                     QString::fromLatin1(want.mid(at, 3))));
            }
            shown_ += count;
        }
        return true;
    }

    std::uint64_t bytesShown() const { return shown_; }
    bool failed() const { return !failure_.isEmpty(); }
    // The byte offset in the stream where the display first went wrong.
    std::uint64_t firstDifference() const { return firstDifference_; }
    const QString &failure() const { return failure_; }

  private:
    static constexpr int MAX_LINE_BYTES = 170;

    bool fail(std::uint64_t offset, const QString &what) {
        firstDifference_ = offset;
        failure_ = QStringLiteral("at byte %1 of the stream: %2").arg(offset).arg(what);
        return false;
    }

    ReceivedView *view_;
    Source source_;
    qint64 nextLine_;
    std::uint64_t shown_ = 0;
    std::uint64_t firstDifference_ = 0;
    QString failure_;
};
