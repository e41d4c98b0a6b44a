#include "ascii_glyphs.h"

#include <QGlyphRun>
#include <QPainter>

namespace tolvanrix::ui {

void AsciiGlyphs::setFont(const QFont &font, int charWidth) {
    font_ = QRawFont::fromFont(font);
    charWidth_ = charWidth;
    QString characters;
    for (char c = FIRST; c <= LAST; ++c)
        characters += QLatin1Char(c);
    const QList<quint32> found = font_.isValid() ? font_.glyphIndexesForString(characters)
                                                 : QList<quint32>();
    glyphs_.fill(0);
    for (qsizetype i = 0; i < found.size() && i < qsizetype(glyphs_.size()); ++i)
        glyphs_[i] = found[i];
}

bool AsciiGlyphs::draw(QPainter &painter, QPointF origin, const char *text, int length) {
    if (!font_.isValid())
        return false;
    indexes_.clear();
    positions_.clear();
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ')
            continue;
        if (c < FIRST || c > LAST || glyphs_[c - FIRST] == 0)
            return false;
        indexes_.append(glyphs_[c - FIRST]);
        positions_.append(QPointF(i * charWidth_, 0));
    }
    if (indexes_.isEmpty())
        return true;
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes(indexes_);
    run.setPositions(positions_);
    painter.drawGlyphRun(origin, run);
    return true;
}

} // namespace tolvanrix::ui
