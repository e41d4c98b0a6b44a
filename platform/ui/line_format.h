// How a line of received bytes reads on screen and on the clipboard.
//
// The display holds bytes, not text: the hex text a line arrives as is read
// back into bytes once, and every view of them (hex, text, time) is rendered
// from the bytes whenever it is needed.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tolvanrix::ui {

// Three characters a byte: "%2x " (a blank before a single digit, a blank after).
inline constexpr int HEX_CELL_WIDTH = 3;
// "HH:MM:SS.mmm" and two blanks.
inline constexpr int TIME_COLUMN_WIDTH = 14;
// Blanks between the widest hex column and the text column.
inline constexpr int TEXT_COLUMN_GAP = 1;

// Reads a hex text of the "%2x " form back into bytes. Returns the byte
// count, or -1 when `text` is not exactly that form (the text is then kept
// and shown as it came).
int parseHexLine(const char *text, int length, unsigned char *bytes);

// Appends the "%2x " text of the bytes.
void appendHexCells(QByteArray &out, const unsigned char *bytes, int count);
// Appends the bytes as two lower-case digits each, one blank between bytes.
void appendHexBytes(QByteArray &out, const unsigned char *bytes, int count);
// A byte as the text column shows it: printable ASCII as itself, else '.'.
inline char textCharacter(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
}
void appendTextColumn(QByteArray &out, const unsigned char *bytes, int count);
// Appends a time of day, local, as HH:MM:SS.mmm.
void appendTimeOfDay(QByteArray &out, qint64 msecsSinceEpoch);

// Which columns a row shows, and where they start.
struct RowLayout {
    bool showTime = false;
    bool showText = false;
    int widestLine = 0; // bytes of the widest line held: where the text column starts

    int hexStart() const { return showTime ? TIME_COLUMN_WIDTH : 0; }
    int textStart() const { return hexStart() + widestLine * HEX_CELL_WIDTH + TEXT_COLUMN_GAP; }
    // The whole row as shown.
    void render(QByteArray &out, const unsigned char *bytes, int count, bool literal,
                qint64 msecs) const;
    // Bytes [*first, *last) of a row of `count` bytes that a selection of the
    // columns [from, to) touches, in the hex or the text column.
    void selectedBytes(int count, bool literal, int from, int to, int *first, int *last) const;
};

} // namespace tolvanrix::ui
