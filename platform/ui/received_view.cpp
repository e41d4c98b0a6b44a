#include "received_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "received_view_accessible.h"

namespace tolvanrix::ui {

namespace {

constexpr int MARGIN = 4;

} // namespace

ReceivedView::ReceivedView(QWidget *parent) : QAbstractScrollArea(parent) {
    installReceivedViewAccessibility();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    repaintTimer_.setSingleShot(true);
    repaintTimer_.setInterval(REPAINT_INTERVAL_MS);
    connect(&repaintTimer_, &QTimer::timeout, this, &ReceivedView::flush);
    ring_.reserve(maximumLines_);
    updateMetrics();
}

void ReceivedView::appendLine(const char *text, int length) {
    if (length <= 0)
        return;
    if (count_ < static_cast<std::size_t>(maximumLines_)) {
        // Until the ring is full the oldest line stays at index 0.
        ring_.emplace_back(text, length);
        ++count_;
    } else {
        // Full: the oldest line's storage takes the new line, without allocating.
        ring_[head_].assign(text, length);
        head_ = (head_ + 1) % ring_.size();
        ++firstSerial_;
        ++droppedSinceFlush_;
    }
    longestLine_ = std::max(longestLine_, length);
    scheduleRepaint();
}

void ReceivedView::clear() {
    firstSerial_ += static_cast<qint64>(count_);
    ring_.clear();
    ring_.reserve(maximumLines_);
    head_ = count_ = 0;
    longestLine_ = 0;
    hasSelection_ = false;
    scheduleRepaint();
}

void ReceivedView::setMaximumLines(int lines) {
    maximumLines_ = std::max(lines, 1);
    clear();
}

QByteArray ReceivedView::line(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= count_)
        return {};
    const std::string &text = heldLine(firstSerial_ + index);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

const std::string &ReceivedView::heldLine(qint64 serial) const {
    return ring_[(head_ + static_cast<std::size_t>(serial - firstSerial_)) % ring_.size()];
}

bool ReceivedView::followsNewest() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ReceivedView::scheduleRepaint() {
    if (!repaintTimer_.isActive())
        repaintTimer_.start();
}

void ReceivedView::flush() {
    bool follow = followsNewest();
    if (!follow && droppedSinceFlush_ > 0) {
        // Keep the lines the operator reads in place while old ones go.
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(std::max<qint64>(0, bar->value() - droppedSinceFlush_));
    }
    droppedSinceFlush_ = 0;
    updateScrollBars(follow);
    viewport()->update();
    // Screen readers hear of new text once per repaint, not once per line.
    if (QAccessible::isActive()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(this);
        QAccessibleTextUpdateEvent changed(this, 0, QString(),
                                           accessible->text(QAccessible::Value));
        QAccessible::updateAccessibility(&changed);
    }
}

void ReceivedView::updateMetrics() {
    QFontMetrics metrics(font());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    ascent_ = metrics.ascent();
}

void ReceivedView::updateScrollBars(bool follow) {
    int rows = std::max(1, (viewport()->height() - 2 * MARGIN) / lineHeight_);
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(rows);
    vertical->setRange(0, std::max(0, static_cast<int>(count_) - rows));
    if (follow)
        vertical->setValue(vertical->maximum());

    QScrollBar *horizontal = horizontalScrollBar();
    int width = longestLine_ * charWidth_ + 2 * MARGIN;
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth_ * 3);
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
}

void ReceivedView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    int first = verticalScrollBar()->value();
    int rows = viewport()->height() / lineHeight_ + 1;
    int xOffset = horizontalScrollBar()->value();
    int firstColumn = std::max(0, (xOffset - MARGIN) / charWidth_);
    int columns = viewport()->width() / charWidth_ + 2;

    qint64 lastSerialShown = -1;
    for (int row = 0; row < rows && static_cast<std::size_t>(first + row) < count_; ++row) {
        qint64 serial = firstSerial_ + first + row;
        const std::string &text = heldLine(serial);
        int y = MARGIN + row * lineHeight_;
        paintSelection(painter, serial, y, firstColumn, firstColumn + columns);
        if (static_cast<int>(text.size()) > firstColumn) {
            int length = std::min<int>(columns, static_cast<int>(text.size()) - firstColumn);
            int x = MARGIN + firstColumn * charWidth_ - xOffset;
            painter.drawText(x, y + ascent_, QString::fromUtf8(text.data() + firstColumn, length));
        }
        lastSerialShown = serial;
    }
    if (lastSerialShown == totalLines() - 1 || count_ == 0)
        emit newestLinePainted(totalLines());
}

void ReceivedView::paintSelection(QPainter &painter, qint64 serial, int y, int firstColumn,
                                  int lastColumn) const {
    if (!hasSelection_)
        return;
    Position start = std::min(anchor_, cursor_);
    Position end = std::max(anchor_, cursor_);
    if (serial < start.serial || serial > end.serial)
        return;
    int from = serial == start.serial ? start.column : 0;
    int to = serial == end.serial ? end.column : static_cast<int>(heldLine(serial).size()) + 1;
    from = std::max(from, firstColumn);
    to = std::min(to, lastColumn);
    if (to <= from)
        return;
    int xOffset = horizontalScrollBar()->value();
    QRect band(MARGIN + from * charWidth_ - xOffset, y, (to - from) * charWidth_, lineHeight_);
    // A translucent band keeps the text readable without painting it twice.
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlpha(110);
    painter.fillRect(band, highlight);
}

void ReceivedView::resizeEvent(QResizeEvent *event) {
    bool follow = followsNewest();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars(follow);
}

void ReceivedView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars(followsNewest());
        viewport()->update();
    }
}

ReceivedView::Position ReceivedView::positionAt(const QPoint &point) const {
    if (count_ == 0)
        return {firstSerial_, 0};
    int row = std::max(0, (point.y() - MARGIN) / lineHeight_);
    qint64 index = std::min<qint64>(verticalScrollBar()->value() + row, count_ - 1);
    qint64 serial = firstSerial_ + index;
    int x = point.x() + horizontalScrollBar()->value() - MARGIN;
    int column = std::max(0, (x + charWidth_ / 2) / charWidth_);
    column = std::min(column, static_cast<int>(heldLine(serial).size()));
    return {serial, column};
}

void ReceivedView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    cursor_ = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier) || !hasSelection_)
        anchor_ = cursor_;
    hasSelection_ = true;
    viewport()->update();
}

void ReceivedView::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || !hasSelection_)
        return;
    cursor_ = positionAt(event->position().toPoint());
    viewport()->update();
}

void ReceivedView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || count_ == 0)
        return;
    Position at = positionAt(event->position().toPoint());
    anchor_ = {at.serial, 0};
    cursor_ = {at.serial, static_cast<int>(heldLine(at.serial).size())};
    hasSelection_ = true;
    viewport()->update();
}

void ReceivedView::selectAll() {
    if (count_ == 0)
        return;
    qint64 last = totalLines() - 1;
    anchor_ = {firstSerial_, 0};
    cursor_ = {last, static_cast<int>(heldLine(last).size())};
    hasSelection_ = true;
    viewport()->update();
}

QString ReceivedView::selectedText() const {
    if (!hasSelection_ || count_ == 0)
        return {};
    Position start = std::max(std::min(anchor_, cursor_), Position{firstSerial_, 0});
    Position end = std::max(anchor_, cursor_);
    end.serial = std::min(end.serial, totalLines() - 1);
    QByteArray text;
    for (qint64 serial = start.serial; serial <= end.serial; ++serial) {
        const std::string &line = heldLine(serial);
        int from = serial == start.serial ? std::min<int>(start.column, line.size()) : 0;
        int to = serial == end.serial ? std::min<int>(end.column, line.size()) : line.size();
        if (serial != start.serial)
            text.append('\n');
        if (to > from)
            text.append(line.data() + from, to - from);
    }
    return QString::fromUtf8(text);
}

void ReceivedView::copy() const {
    QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ReceivedView::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        // Arrows and page keys scroll; anything else (Tab, Escape) goes on.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ReceivedView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &ReceivedView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    QAction *selectAllAction = menu.addAction(tr("Select &All"), this, &ReceivedView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

} // namespace tolvanrix::ui
