// Draws rows of printable ASCII in a fixed-pitch font as copies of pixels
// rendered once.
//
// The display paints a thousand new rows a second under a steady stream.
// Drawing each character as a glyph blends it into the background one pixel
// at a time, after the row's background has been filled. Here every
// printable character is rendered once per font and colours, glyph and
// background together, into a cell of the atlas; a row is put together from
// those cells with plain copies, straight into the window's pixels where the
// painter allows, else into one opaque image handed to the painter.
// The columns are a character width apart, the ones the display's selection
// and scrolling count in; a glyph stays within its column (the rare one that
// overhangs it, a long underscore, loses a pixel's edge).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>

class QPainter;

namespace tolvanrix::ui {

class GlyphAtlas {
  public:
    struct Style {
        QFont font;
        int charWidth = 8;
        int lineHeight = 16;
        int ascent = 12;
        QColor foreground;
        QColor background;
        qreal devicePixelRatio = 1;
        bool operator==(const Style &) const = default;
    };

    // Renders the cells, unless the style is the one they were rendered in.
    void setStyle(const Style &style);
    const Style &style() const { return style_; }

    // Draws `length` characters from `text`, glyphs and background, as a
    // band one line high whose top-left corner is `topLeft`. Returns false,
    // having drawn nothing, when one of them is not printable ASCII or the
    // style cannot be drawn from cells (a background that is not opaque, a
    // fractional device pixel ratio).
    bool draw(QPainter &painter, QPoint topLeft, const char *text, int length);

  private:
    bool drawInPlace(QPainter &painter, QPoint topLeft, const char *text, int length);
    void composeLine(quint32 *row, int first, int end, int y, const char *text) const;

    static constexpr char FIRST = 0x20;
    static constexpr char LAST = 0x7e;
    static constexpr int COPY_PIXELS = 8;

    Style style_;
    bool usable_ = false;
    int cellWidth_ = 0; // in device pixels
    int cellHeight_ = 0;
    QImage cells_;      // FIRST..LAST side by side
    QImage row_;        // where a row is put together, reused
};

} // namespace tolvanrix::ui
