#include "line_format.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cstdio>

namespace tolvanrix::ui {

namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// The value of each hex digit, -1 for every other character: the display
// reads back every line the link delivers.
constexpr std::array<signed char, 256> make_digit_values() {
    std::array<signed char, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    return values;
}
constexpr auto DIGIT_VALUES = make_digit_values();

int hexValue(char c) {
    return DIGIT_VALUES[static_cast<unsigned char>(c)];
}

// Local time of the start of one minute, kept for the next lines of the same
// minute: converting each line's time through the time zone is the slow part.
struct MinuteCache {
    qint64 minute = -1;
    char hoursMinutes[6] = {};
};

} // namespace

int parseHexLine(const char *text, int length, unsigned char *bytes) {
    if (length % HEX_CELL_WIDTH != 0)
        return -1;
    int count = 0;
    for (int at = 0; at < length; at += HEX_CELL_WIDTH) {
        const char high = text[at], low = text[at + 1];
        const int lowValue = hexValue(low);
        if (lowValue < 0 || text[at + 2] != ' ')
            return -1;
        int value = lowValue;
        if (high != ' ') {
            const int highValue = hexValue(high);
            // "%2x" pads with a blank, never with a zero.
            if (highValue <= 0)
                return -1;
            value += highValue * 16;
        }
        bytes[count++] = static_cast<unsigned char>(value);
    }
    return count;
}

namespace {

// Grows `out` by `count` characters and returns where they go: the display
// renders on every paint and copy, so characters are written, not appended.
char *grow(QByteArray &out, qsizetype count) {
    const qsizetype at = out.size();
    out.resize(at + count);
    return out.data() + at;
}

} // namespace

void appendHexCells(QByteArray &out, const unsigned char *bytes, int count) {
    char *to = grow(out, static_cast<qsizetype>(count) * HEX_CELL_WIDTH);
    for (int i = 0; i < count; ++i, to += HEX_CELL_WIDTH) {
        to[0] = bytes[i] < 16 ? ' ' : DIGITS[bytes[i] >> 4];
        to[1] = DIGITS[bytes[i] & 15];
        to[2] = ' ';
    }
}

void appendHexBytes(QByteArray &out, const unsigned char *bytes, int count) {
    if (count <= 0)
        return;
    char *to = grow(out, static_cast<qsizetype>(count) * 3 - 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *to++ = ' ';
        *to++ = DIGITS[bytes[i] >> 4];
        *to++ = DIGITS[bytes[i] & 15];
    }
}

void appendTextColumn(QByteArray &out, const unsigned char *bytes, int count) {
    char *to = grow(out, count);
    for (int i = 0; i < count; ++i)
        to[i] = textCharacter(bytes[i]);
}

void appendTimeOfDay(QByteArray &out, qint64 msecs) {
    static MinuteCache cache;
    // Every time zone in use is offset from UTC by whole minutes.
    const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
    if (minute != cache.minute) {
        const QTime local = QDateTime::fromMSecsSinceEpoch(minute * 60000).time();
        std::snprintf(cache.hoursMinutes, sizeof cache.hoursMinutes, "%02d:%02d", local.hour(),
                      local.minute());
        cache.minute = minute;
    }
    const int withinMinute = static_cast<int>(msecs - minute * 60000);
    char text[32];
    std::snprintf(text, sizeof text, "%s:%02d.%03d", cache.hoursMinutes, withinMinute / 1000,
                  withinMinute % 1000);
    out += text;
}

void RowLayout::render(QByteArray &out, const unsigned char *bytes, int count, bool literal,
                       qint64 msecs) const {
    if (showTime) {
        appendTimeOfDay(out, msecs);
        out += "  ";
    }
    if (literal) {
        out.append(reinterpret_cast<const char *>(bytes), count);
        return;
    }
    appendHexCells(out, bytes, count);
    if (showText) {
        out.append((widestLine - count) * HEX_CELL_WIDTH + TEXT_COLUMN_GAP, ' ');
        appendTextColumn(out, bytes, count);
    }
}

void RowLayout::selectedBytes(int count, bool literal, int from, int to, int *first,
                              int *last) const {
    *first = *last = 0;
    if (literal || to <= from)
        return;
    // Cells the columns overlap, in the hex column and in the text column.
    auto overlap = [&](int start, int width, int *a, int *b) {
        const qint64 begin = static_cast<qint64>(from) - start;
        const qint64 end = static_cast<qint64>(to) - start;
        *a = static_cast<int>(std::clamp<qint64>(begin < 0 ? 0 : begin / width, 0, count));
        *b = static_cast<int>(std::clamp<qint64>(end <= 0 ? 0 : (end + width - 1) / width, 0, count));
    };
    int hexFirst, hexLast;
    overlap(hexStart(), HEX_CELL_WIDTH, &hexFirst, &hexLast);
    int textFirst = 0, textLast = 0;
    if (showText)
        overlap(textStart(), 1, &textFirst, &textLast);
    if (hexLast <= hexFirst) {
        *first = textFirst;
        *last = std::max(textFirst, textLast);
    } else if (textLast <= textFirst) {
        *first = hexFirst;
        *last = hexLast;
    } else {
        *first = std::min(hexFirst, textFirst);
        *last = std::max(hexLast, textLast);
    }
}

} // namespace tolvanrix::ui
