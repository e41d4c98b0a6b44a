#include "received_view.h"

#include <QAccessible>
#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVarLengthArray>
#include <algorithm>

#include "display_pace.h"
#include "received_view_accessible.h"

namespace tolvanrix::ui {

namespace {

constexpr int MARGIN = 4;

using ByteBuffer = QVarLengthArray<unsigned char, 512>;

} // namespace

ReceivedView::ReceivedView(QWidget *parent)
    : QAbstractScrollArea(parent), vertical_(new QuietScrollBar(Qt::Vertical)),
      horizontal_(new QuietScrollBar(Qt::Horizontal)) {
    setVerticalScrollBar(vertical_);
    setHorizontalScrollBar(horizontal_);
    // A press or a wheel on the bar acts on the lines as they stand now.
    vertical_->installEventFilter(this);
    installReceivedViewAccessibility();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The view fills its own background as it paints each row. Being opaque
    // to Qt is also what lets it scroll the pixels already drawn.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    flushTimer_.setSingleShot(true);
    flushTimer_.setTimerType(Qt::PreciseTimer);
    connect(&flushTimer_, &QTimer::timeout, this, &ReceivedView::flush);
    scrollBarTimer_.setSingleShot(true);
    scrollBarTimer_.setInterval(SCROLL_BAR_SPACING_MS);
    connect(&scrollBarTimer_, &QTimer::timeout, this, [this] {
        if (!scrollBarsStale_)
            return;
        catchUpScrollBars();
        scrollBarTimer_.start();
    });
    clock_.start();
    updateMetrics();
}

// Without a display, reading paces itself alone. The program shows one
// received-data display; the spacing is the last one any view published.
ReceivedView::~ReceivedView() {
    platform::setDisplaySpacingNs(0);
}

void ReceivedView::appendLine(const char *text, int length) {
    appendLine(text, length, QDateTime::currentMSecsSinceEpoch());
}

void ReceivedView::appendLine(const char *text, int length, qint64 msecs) {
    if (length <= 0)
        return;
    ByteBuffer bytes(length);
    int count = parseHexLine(text, length, bytes.data());
    const bool literal = count < 0;
    if (literal) {
        count = length;
        std::copy(text, text + length, reinterpret_cast<char *>(bytes.data()));
    }
    droppedSinceFlush_ += store_.append(bytes.data(), count, msecs, literal);
    if (literal) {
        widestLiteral_ = std::max(widestLiteral_, count);
    } else if (count > layout_.widestLine) {
        layout_.widestLine = count;
        // The text column moves right: every row changes.
        if (layout_.showText)
            painted_.valid = false;
    }
    scheduleFlush();
}

void ReceivedView::clear() {
    store_.clear();
    layout_.widestLine = 0;
    widestLiteral_ = 0;
    hasSelection_ = false;
    droppedSinceFlush_ = 0;
    painted_.valid = false;
    scheduleFlush();
}

void ReceivedView::setLimits(qint64 maximumLines, qint64 maximumBytes) {
    const qint64 serial = store_.endSerial();
    store_ = LineStore(maximumLines, maximumBytes);
    // Serial numbers go on counting: what was appended stays appended.
    store_.skipTo(serial);
    clear();
}

QByteArray ReceivedView::lineBytes(int index) const {
    if (index < 0 || index >= lineCount())
        return {};
    const qint64 serial = store_.firstSerial() + index;
    QByteArray bytes(store_.length(serial), Qt::Uninitialized);
    store_.copy(serial, reinterpret_cast<unsigned char *>(bytes.data()));
    return bytes;
}

QByteArray ReceivedView::line(int index) const {
    QByteArray bytes = lineBytes(index);
    if (bytes.isEmpty() || store_.literal(store_.firstSerial() + index))
        return bytes;
    QByteArray text;
    text.reserve(bytes.size() * HEX_CELL_WIDTH);
    appendHexCells(text, reinterpret_cast<const unsigned char *>(bytes.constData()),
                   static_cast<int>(bytes.size()));
    return text;
}

qint64 ReceivedView::lineTime(int index) const {
    return index >= 0 && index < lineCount() ? store_.time(store_.firstSerial() + index) : 0;
}

QByteArray ReceivedView::shownLine(int index) const {
    QByteArray text;
    if (index >= 0 && index < lineCount())
        renderRow(text, store_.firstSerial() + index);
    return text;
}

void ReceivedView::renderRow(QByteArray &out, qint64 serial) const {
    ByteBuffer bytes(store_.length(serial));
    store_.copy(serial, bytes.data());
    layout_.render(out, bytes.data(), static_cast<int>(bytes.size()), store_.literal(serial),
                   store_.time(serial));
}

int ReceivedView::rowWidth(qint64 serial) const {
    const int count = store_.length(serial);
    if (store_.literal(serial))
        return layout_.hexStart() + count;
    return layout_.showText ? layout_.textStart() + count
                            : layout_.hexStart() + count * HEX_CELL_WIDTH;
}

void ReceivedView::setShowText(bool on) {
    if (layout_.showText == on)
        return;
    layout_.showText = on;
    relayout();
}

void ReceivedView::setShowTime(bool on) {
    if (layout_.showTime == on)
        return;
    layout_.showTime = on;
    relayout();
}

void ReceivedView::relayout() {
    painted_.valid = false;
    updateScrollBars(followsNewest());
    syncPixels();
}

qint64 ReceivedView::shownTop() const {
    return painted_.valid ? painted_.topSerial : currentTop();
}

// Following, the newest lines fill the view whatever the scroll bar, which
// may lag behind them, says.
qint64 ReceivedView::currentTop() const {
    if (followsNewest())
        return std::max(store_.firstSerial(), store_.endSerial() - pageRows());
    return store_.firstSerial() + verticalScrollBar()->value();
}

bool ReceivedView::followsNewest() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// At once after a quiet spell; else when the pacer's spacing since the last
// repaint has passed, taking every line that came meanwhile.
void ReceivedView::scheduleFlush() {
    if (flushTimer_.isActive())
        return;
    const qint64 wait = pacer_.wait(clock_.nsecsElapsed());
    flushTimer_.start(wait > 0 ? static_cast<int>((wait + 999'999) / 1'000'000) : 0);
}

void ReceivedView::flush() {
    watchWindowRepaints();
    const bool follow = followsNewest();
    // Following, new lines scroll the whole view once it is full.
    const bool scrolls = follow && painted_.valid && currentTop() != painted_.topSerial;
    // Only a window system copies the pixels a scroll moves.
    const qint64 movedPixels =
        scrolls && onScreen_ ? qint64(contentRight()) * viewport()->height() : 0;
    pacer_.repaint(clock_.nsecsElapsed(), store_.endSerial() - painted_.endSerial >= visibleRows(),
                   movedPixels);
    platform::setDisplaySpacingNs(pacer_.spacingNs());
    newLinesPending_ = true;
    inFlush_ = true;
    if (!follow && droppedSinceFlush_ > 0) {
        // Keep the lines the operator reads in place while old ones go.
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(static_cast<int>(std::max<qint64>(0, bar->value() - droppedSinceFlush_)));
    }
    droppedSinceFlush_ = 0;
    updateScrollBarsPaced(follow);
    inFlush_ = false;
    syncPixels();
    // Screen readers hear of new text once per repaint, not once per line.
    if (QAccessible::isActive()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(this);
        QAccessibleTextUpdateEvent changed(this, 0, QString(),
                                           accessible->text(QAccessible::Value));
        QAccessible::updateAccessibility(&changed);
    }
}

// The window repaints as a whole, its pixels going to the screen in the same
// step: that step's cost, in time (waiting for the X server included), is
// what spaces the display's repaints.
void ReceivedView::watchWindowRepaints() {
    QWidget *top = window();
    if (top == watchedWindow_)
        return;
    if (watchedWindow_ != nullptr)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
    // Only a real screen refreshes at a rate.
    onScreen_ = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                QGuiApplication::platformName() != QLatin1String("minimal");
    if (onScreen_ && screen() != nullptr && screen()->refreshRate() > 0)
        pacer_.setScreenRefreshNs(qint64(1e9 / screen()->refreshRate()));
}

bool ReceivedView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == vertical_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel))
        catchUpScrollBars();
    if (watched != watchedWindow_ || event->type() != QEvent::UpdateRequest)
        return QAbstractScrollArea::eventFilter(watched, event);
    const qint64 before = clock_.nsecsElapsed();
    watched->event(event);
    // Only a repaint that shows new lines tells what the next ones will
    // cost: the first paint of the window, or one after a resize, costs
    // several times as much and says nothing about a stream.
    if (newLinesPending_)
        pacer_.costed(clock_.nsecsElapsed() - before);
    newLinesPending_ = false;
    return true;
}

void ReceivedView::scrollContentsBy(int, int) {
    if (inFlush_)
        return;
    // Moved by the operator or a caller: the bar takes in the lines it lagged.
    catchUpScrollBars();
    syncPixels();
}

// Brings the pixels up to the lines: moves what was drawn when the rows only
// moved, and asks for paint only where a row shows something new.
void ReceivedView::syncPixels() {
    const qint64 top = currentTop();
    const int xOffset = horizontalScrollBar()->value();
    const int rows = visibleRows();
    const Painted was = painted_;
    painted_ = {true, top, store_.endSerial(), xOffset};
    if (!was.valid || xOffset != was.xOffset || std::abs(top - was.topSerial) >= rows) {
        viewport()->update();
        return;
    }
    // Right of the widest row the pixels are background and stay so: only
    // the columns that show something move or get painted.
    const int right = contentRight();
    if (top != was.topSerial && right > 0) {
        const QRect rowsArea(0, MARGIN, right, viewport()->height() - MARGIN);
        viewport()->scroll(0, static_cast<int>(was.topSerial - top) * lineHeight_, rowsArea);
    }
    const qint64 firstNew = std::max(was.endSerial, top);
    const qint64 end = std::min(store_.endSerial(), top + rows);
    if (firstNew < end && right > 0)
        viewport()->update(0, MARGIN + static_cast<int>(firstNew - top) * lineHeight_, right,
                           static_cast<int>(end - firstNew) * lineHeight_);
}

// Characters of the widest row the lines held can make.
int ReceivedView::widestColumns() const {
    const int hexColumns = layout_.showText
                               ? layout_.textStart() + layout_.widestLine
                               : layout_.hexStart() + layout_.widestLine * HEX_CELL_WIDTH;
    return std::max(hexColumns, layout_.hexStart() + widestLiteral_);
}

// Where on the viewport the rows stop showing anything: a column past the
// widest row, for the selection that runs past a row's end. Lines kept as
// text may hold characters wider than a column, so they take the width.
int ReceivedView::contentRight() const {
    if (widestLiteral_ > 0)
        return viewport()->width();
    const int right = MARGIN + (widestColumns() + 1) * charWidth_ - horizontalScrollBar()->value();
    return std::clamp(right, 0, viewport()->width());
}

void ReceivedView::updateMetrics() {
    QFontMetrics metrics(font());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    ascent_ = metrics.ascent();
}

int ReceivedView::visibleRows() const {
    return viewport()->height() / lineHeight_ + 1;
}

int ReceivedView::pageRows() const {
    return std::max(1, (viewport()->height() - 2 * MARGIN) / lineHeight_);
}

// At once when the operator reads older lines; while following, at most
// every SCROLL_BAR_SPACING_MS, the last change of a burst included.
void ReceivedView::updateScrollBarsPaced(bool follow) {
    if (follow && scrollBarTimer_.isActive()) {
        scrollBarsStale_ = true;
        return;
    }
    scrollBarsStale_ = false;
    updateScrollBars(follow);
    if (follow)
        scrollBarTimer_.start();
}

void ReceivedView::catchUpScrollBars() {
    if (!scrollBarsStale_)
        return;
    scrollBarsStale_ = false;
    const bool wasInFlush = inFlush_;
    inFlush_ = true;
    updateScrollBars(followsNewest());
    inFlush_ = wasInFlush;
}

void ReceivedView::updateScrollBars(bool follow) {
    vertical_->beginChanges();
    horizontal_->beginChanges();
    const int rows = pageRows();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(rows);
    vertical->setRange(0, std::max(0, lineCount() - rows));
    if (follow)
        vertical->setValue(vertical->maximum());

    const int columns = widestColumns();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth_ * HEX_CELL_WIDTH);
    horizontal->setRange(0, std::max(0, columns * charWidth_ + 2 * MARGIN - viewport()->width()));
    horizontal_->endChanges();
    vertical_->endChanges();
}

void ReceivedView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    const QPalette &colours = palette();
    glyphs_.setStyle({font(), charWidth_, lineHeight_, ascent_, colours.color(QPalette::Text),
                      colours.color(QPalette::Base), viewport()->devicePixelRatio()});
    painter.setPen(colours.color(QPalette::Text));
    const QBrush background = colours.brush(QPalette::Base);
    const QRect area = event->rect();
    // Fills go a row's height at a time: Qt's raster engine spreads a tall
    // fill over its thread pool and waits for it, a wake-up for nothing.
    painter.fillRect(area & QRect(0, 0, viewport()->width(), MARGIN), background);
    const int firstRow = std::max(0, (area.top() - MARGIN) / lineHeight_);
    const int lastRow = std::max(0, (area.bottom() - MARGIN) / lineHeight_);
    const qint64 top = shownTop();
    const qint64 newest = store_.endSerial() - 1;
    QByteArray buffer;
    for (int row = firstRow; row <= lastRow; ++row) {
        const qint64 serial = top + row;
        const int y = MARGIN + row * lineHeight_;
        const QRect band = area & QRect(area.left(), y, area.width(), lineHeight_);
        // A line gone since the rows last moved shows blank; the next flush
        // moves the rows.
        if (serial > newest || serial < store_.firstSerial())
            painter.fillRect(band, background);
        else
            paintRow(painter, serial, band, buffer);
    }
    if (store_.count() == 0 || (newest >= top + firstRow && newest <= top + lastRow))
        emit newestLinePainted(totalLines());
}

// Paints the part `band` of the row showing line `serial`, background included.
void ReceivedView::paintRow(QPainter &painter, qint64 serial, const QRect &band,
                            QByteArray &buffer) {
    const int xOffset = horizontalScrollBar()->value();
    const int firstColumn = std::max(0, (xOffset - MARGIN) / charWidth_);
    const int columns = viewport()->width() / charWidth_ + 2;
    buffer.clear();
    renderRow(buffer, serial);
    const int length = std::clamp(static_cast<int>(buffer.size()) - firstColumn, 0, columns);
    const char *start = buffer.constData() + firstColumn;
    const QRect text(MARGIN + firstColumn * charWidth_ - xOffset, band.top(), length * charWidth_,
                     lineHeight_);
    const QBrush background = palette().brush(QPalette::Base);
    if (length > 0 && !store_.literal(serial) &&
        glyphs_.draw(painter, text.topLeft(), start, length)) {
        // The cells carry their background; fill only beside them.
        painter.fillRect(band &
                             QRect(band.left(), band.top(), text.left() - band.left(), lineHeight_),
                         background);
        painter.fillRect(
            band & QRect(text.right() + 1, band.top(), band.right() - text.right(), lineHeight_),
            background);
    } else {
        painter.fillRect(band, background);
        const QPoint origin(text.left(), band.top() + ascent_);
        if (store_.literal(serial))
            painter.drawText(origin, QString::fromUtf8(start, length));
        else if (length > 0)
            painter.drawText(origin, QString::fromLatin1(start, length));
    }
    paintSelection(painter, serial, band.top(), firstColumn, firstColumn + columns);
}

void ReceivedView::paintSelection(QPainter &painter, qint64 serial, int y, int firstColumn,
                                  int lastColumn) const {
    if (!hasSelection_)
        return;
    const Position start = std::min(anchor_, cursor_);
    const Position end = std::max(anchor_, cursor_);
    if (serial < start.serial || serial > end.serial)
        return;
    int from = serial == start.serial ? start.column : 0;
    int to = serial == end.serial ? end.column : rowWidth(serial) + 1;
    from = std::max(from, firstColumn);
    to = std::min(to, lastColumn);
    if (to <= from)
        return;
    const int xOffset = horizontalScrollBar()->value();
    const QRect band(MARGIN + from * charWidth_ - xOffset, y, (to - from) * charWidth_,
                     lineHeight_);
    // A translucent band keeps the text readable without painting it twice.
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlpha(110);
    painter.fillRect(band, highlight);
}

void ReceivedView::resizeEvent(QResizeEvent *event) {
    const bool follow = followsNewest();
    QAbstractScrollArea::resizeEvent(event);
    inFlush_ = true;
    updateScrollBars(follow);
    inFlush_ = false;
    // A resized viewport is painted whole, as the lines stand now.
    painted_ = {true, currentTop(), store_.endSerial(), horizontalScrollBar()->value()};
    viewport()->update();
}

void ReceivedView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        relayout();
    }
}

} // namespace tolvanrix::ui
