// Draws rows of printable ASCII in a fixed-pitch font without shaping them.
//
// Every row of hex the display paints would otherwise go through the text
// shaper, character by character, at every repaint. Here each character's
// glyph is looked up once per font, and a row is drawn as a run of those
// glyphs a character width apart: the same columns the display's selection
// and scrolling count in.
#pragma once

#include <QList>
#include <QPointF>
#include <QRawFont>
#include <array>

class QPainter;

namespace tolvanrix::ui {

class AsciiGlyphs {
  public:
    void setFont(const QFont &font, int charWidth);

    // Draws `length` characters from `text`, the first one's baseline at
    // `origin`. Returns false, having drawn nothing, when one of them is not
    // printable ASCII or the font lacks its glyph.
    bool draw(QPainter &painter, QPointF origin, const char *text, int length);

  private:
    static constexpr char FIRST = 0x21; // the blank draws nothing
    static constexpr char LAST = 0x7e;

    QRawFont font_;
    std::array<quint32, LAST - FIRST + 1> glyphs_{};
    int charWidth_ = 8;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
};

} // namespace tolvanrix::ui
