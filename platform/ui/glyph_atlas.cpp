#include "glyph_atlas.h"

#include <QPainter>
#include <cmath>
#include <cstring>

namespace tolvanrix::ui {

void GlyphAtlas::setStyle(const Style &style) {
    if (usable_ && style == style_)
        return;
    style_ = style;
    const qreal ratio = style.devicePixelRatio;
    usable_ = style.background.alpha() == 255 && ratio >= 1 && ratio == std::floor(ratio) &&
              style.charWidth > 0 && style.lineHeight > 0;
    row_ = QImage();
    if (!usable_) {
        cells_ = QImage();
        return;
    }
    cellWidth_ = style.charWidth * static_cast<int>(ratio);
    cellHeight_ = style.lineHeight * static_cast<int>(ratio);
    cells_ = QImage(cellWidth_ * (LAST - FIRST + 1) + COPY_PIXELS, cellHeight_,
                    QImage::Format_RGB32);
    cells_.setDevicePixelRatio(ratio);
    cells_.fill(style.background);
    QPainter painter(&cells_);
    painter.setFont(style.font);
    painter.setPen(style.foreground);
    for (char c = FIRST + 1; c <= LAST; ++c) {
        const int x = (c - FIRST) * style.charWidth;
        // A glyph that overhangs its cell would otherwise leave a trace in
        // its neighbour's.
        painter.setClipRect(x, 0, style.charWidth, style.lineHeight);
        painter.drawText(QPoint(x, style.ascent), QString(QLatin1Char(c)));
    }
}

bool GlyphAtlas::draw(QPainter &painter, QPoint topLeft, const char *text, int length) {
    if (!usable_)
        return false;
    for (int i = 0; i < length; ++i)
        if (text[i] < FIRST || text[i] > LAST)
            return false;
    if (length <= 0)
        return true;
    const int width = length * cellWidth_;
    if (row_.width() < width + COPY_PIXELS) {
        row_ = QImage(width + COPY_PIXELS, cellHeight_, QImage::Format_RGB32);
        row_.setDevicePixelRatio(cells_.devicePixelRatio());
    }
    // A cell goes over in copies of COPY_PIXELS, the last one running into
    // the next cell, which is copied over it; both images have room past
    // their last cell for that. Copies of a fixed size are a few
    // instructions each, where a call to copy a cell's few pixels is many.
    const int copies = (cellWidth_ + COPY_PIXELS - 1) / COPY_PIXELS;
    for (int y = 0; y < cellHeight_; ++y) {
        const auto *source = reinterpret_cast<const quint32 *>(cells_.constScanLine(y));
        auto *target = reinterpret_cast<quint32 *>(row_.scanLine(y));
        for (int i = 0; i < length; ++i) {
            const quint32 *from = source + (text[i] - FIRST) * cellWidth_;
            quint32 *to = target + i * cellWidth_;
            for (int k = 0; k < copies; ++k)
                std::memcpy(to + k * COPY_PIXELS, from + k * COPY_PIXELS,
                            COPY_PIXELS * sizeof(quint32));
        }
    }
    painter.drawImage(topLeft, row_, QRect(0, 0, width, cellHeight_));
    return true;
}

} // namespace tolvanrix::ui
