/*
 * Walks the view's lines from where the last catchUp stopped, regenerates the pattern bytes each
 * line should show, and compares their hex text with the line.
 */
#include "bench_probe.h"

#include <cstring>

#include "hex_text.h"
#include "received_view.h"
#include "stream_pattern.h"

// Starts at the current total, so lines shown before the probe existed are never checked.
DisplayProbe::DisplayProbe(ReceivedView *view) : view_(view), nextLine_(view->totalLines()) {}

void DisplayProbe::catchUp() {
    qint64 total = view_->totalLines();
    qint64 oldestHeld = total - view_->lineCount();
    // Lines older than those the view holds were dropped unchecked: total 1000, 800 held and next
    // 150 count 50 lost.
    if (nextLine_ < oldestHeld) {
        linesLost_ += oldestHeld - nextLine_;
        nextLine_ = oldestHeld;
    }
    char bytes[512];
    char text[2048];
    for (; nextLine_ < total; ++nextLine_) {
        QByteArray line = view_->line(static_cast<int>(nextLine_ - oldestHeld));
        // The byte count follows from the line length at three characters a byte, capped at 512.
        int count = line.size() / Tolvanrix::HEX_CHARS_PER_BYTE;
        if (count > static_cast<int>(sizeof bytes))
            count = sizeof bytes;
        Tolvanrix::Sim::fill_stream_pattern(bytesShown_, {bytes, static_cast<std::size_t>(count)});
        int length = Tolvanrix::format_hex_text(bytes, count, text, sizeof text);
        if (length != line.size() || std::memcmp(text, line.constData(), length) != 0)
            ++differences_;
        bytesShown_ += count;
    }
}
