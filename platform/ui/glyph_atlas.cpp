#include "glyph_atlas.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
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
    if (length <= 0 || drawInPlace(painter, topLeft, text, length))
        return true;
    const int width = length * cellWidth_;
    if (row_.width() < width) {
        row_ = QImage(width, cellHeight_, QImage::Format_RGB32);
        row_.setDevicePixelRatio(cells_.devicePixelRatio());
    }
    for (int y = 0; y < cellHeight_; ++y)
        composeLine(reinterpret_cast<quint32 *>(row_.scanLine(y)), 0, width, y, text);
    painter.drawImage(topLeft, row_, QRect(0, 0, width, cellHeight_));
    return true;
}

// Straight into the image the painter paints on, within the region being
// painted, when that image holds pixels as the cells do and only a shift lies
// between the painter's coordinates and its pixels: a widget's painter on the
// window's backing store at a device pixel ratio of 1. That saves putting
// the row together elsewhere and copying it again.
bool GlyphAtlas::drawInPlace(QPainter &painter, QPoint topLeft, const char *text, int length) {
    QPaintEngine *engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() < 1 || painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform &shift = painter.deviceTransform();
    const QRect target(topLeft + QPoint(qRound(shift.dx()), qRound(shift.dy())),
                       QSize(length * cellWidth_, cellHeight_));
    QRegion region = engine->systemClip();
    region = region.isEmpty() ? QRegion(image->rect()) : region & image->rect();
    for (const QRect &part : region & target)
        for (int y = part.top(); y <= part.bottom(); ++y)
            composeLine(reinterpret_cast<quint32 *>(image->scanLine(y)) + target.left(),
                        part.left() - target.left(), part.right() + 1 - target.left(),
                        y - target.top(), text);
    return true;
}

// Pixels [first, end) of line `y` of a row of cells, its pixel 0 at `row`. A
// cell goes over in copies of COPY_PIXELS, the last one running into the next
// cell, which is copied over it next (the atlas has room past its last cell
// for that); a cell at either end of the range is copied exactly, so nothing
// outside it is touched. Copies of a fixed size are a few instructions each,
// where a call to copy a cell's few pixels costs many.
void GlyphAtlas::composeLine(quint32 *row, int first, int end, int y, const char *text) const {
    const auto *cells = reinterpret_cast<const quint32 *>(cells_.constScanLine(y));
    const int copies = (cellWidth_ + COPY_PIXELS - 1) / COPY_PIXELS;
    for (int i = first / cellWidth_, start = i * cellWidth_; start < end;
         ++i, start += cellWidth_) {
        const quint32 *from = cells + (text[i] - FIRST) * cellWidth_;
        if (start >= first && start + copies * COPY_PIXELS <= end) {
            for (int k = 0; k < copies; ++k)
                std::memcpy(row + start + k * COPY_PIXELS, from + k * COPY_PIXELS,
                            COPY_PIXELS * sizeof(quint32));
        } else {
            const int from0 = std::max(start, first);
            const int to = std::min(start + cellWidth_, end);
            std::memcpy(row + from0, from + (from0 - start), std::size_t(to - from0) * 4);
        }
    }
}

} // namespace tolvanrix::ui
