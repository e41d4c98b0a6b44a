// The received-data display's selection: the mouse and keys that make it,
// and the three forms a copy takes.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>

#include "received_view.h"

namespace tolvanrix::ui {

namespace {

// Pixels between the viewport edge and the first row and column; positionAt takes them off both
// coordinates before dividing into cells.
constexpr int MARGIN = 4;
// A copy of more lines than this is rendered when it is pasted, not when it
// is made, so selecting a whole deep scrollback never stalls the window.
constexpr qint64 LINES_RENDERED_AT_ONCE = 20000;

} // namespace

// Clipboard contents that render the selection only when asked for them.
class SelectionData : public QMimeData {
  public:
    SelectionData(const ReceivedView *view, ReceivedView::Position start,
                  ReceivedView::Position end, ReceivedView::CopyFormat format)
        : view_(view), start_(start), end_(end), format_(format) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return type == "text/plain"; }

  protected:
    // The selection is rendered from the lines held at paste time, so lines dropped since the copy
    // are left out. If the view has been destroyed, the QPointer is null and the paste gets
    // nothing.
    QVariant retrieveData(const QString &type, QMetaType) const override {
        if (type != QLatin1String("text/plain") || view_.isNull())
            return {};
        return QString::fromUtf8(view_->renderSelection(start_, end_, format_));
    }

  private:
    QPointer<const ReceivedView> view_;
    ReceivedView::Position start_, end_;
    ReceivedView::CopyFormat format_;
};

ReceivedView::Position ReceivedView::positionAt(const QPoint &point) const {
    if (store_.count() == 0)
        return {store_.firstSerial(), 0};
    // With lineHeight_ 16, y = 40 gives (40 - 4) / 16 = row 2. A point in the top margin comes out
    // at row 0.
    const int row = std::max(0, (point.y() - MARGIN) / lineHeight_);
    // A point below the last row or above the oldest line held lands on the nearest held line.
    const qint64 serial = std::clamp(shownTop() + row, store_.firstSerial(), store_.endSerial() - 1);
    const int x = point.x() + horizontalScrollBar()->value() - MARGIN;
    // Rounds to the nearest gap between characters. With charWidth_ 8, x = 13 gives (13 + 4) / 8 =
    // 2, after the second character, while x = 11 gives column 1. The result is never beyond the
    // end of the row.
    const int column = std::clamp((x + charWidth_ / 2) / charWidth_, 0, rowWidth(serial));
    return {serial, column};
}

void ReceivedView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    cursor_ = positionAt(event->position().toPoint());
    // Shift+click keeps the existing anchor and extends from it. Without a selection it starts a
    // new one, as a plain click does.
    if (!(event->modifiers() & Qt::ShiftModifier) || !hasSelection_)
        anchor_ = cursor_;
    // A plain press leaves an empty selection, anchor equal to cursor. It shows nothing to copy
    // and is not published on release.
    hasSelection_ = true;
    viewport()->update();
}

void ReceivedView::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || !hasSelection_)
        return;
    cursor_ = positionAt(event->position().toPoint());
    viewport()->update();
}

void ReceivedView::mouseReleaseEvent(QMouseEvent *event) {
    // Only a drag that covered something fills the primary selection.
    if (event->button() == Qt::LeftButton && hasSelection_ && !(anchor_ == cursor_))
        selectionChanged();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ReceivedView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || store_.count() == 0)
        return;
    const Position at = positionAt(event->position().toPoint());
    anchor_ = {at.serial, 0};
    // From column 0 to the row's full width, so the whole line as shown is selected.
    cursor_ = {at.serial, rowWidth(at.serial)};
    hasSelection_ = true;
    selectionChanged();
}

void ReceivedView::selectAll() {
    if (store_.count() == 0)
        return;
    const qint64 last = store_.endSerial() - 1;
    anchor_ = {store_.firstSerial(), 0};
    cursor_ = {last, rowWidth(last)};
    hasSelection_ = true;
    selectionChanged();
}

// A finished selection is the X11 primary selection, for a middle click.
void ReceivedView::selectionChanged() {
    viewport()->update();
    if (QApplication::clipboard()->supportsSelection())
        publish(QClipboard::Selection, CopyFormat::AsShown);
}

QByteArray ReceivedView::renderSelection(Position start, Position end, CopyFormat format) const {
    QByteArray out;
    if (store_.count() == 0)
        return out;
    // Positions compare by serial, then by column. A start on a line already dropped therefore
    // moves to column 0 of the oldest line held.
    start = std::max(start, Position{store_.firstSerial(), 0});
    // If every selected line has gone, end.serial ends up below start.serial, the loop does not
    // run, and the result is empty.
    end.serial = std::min(end.serial, store_.endSerial() - 1);
    QByteArray row;
    QByteArray bytes;
    for (qint64 serial = start.serial; serial <= end.serial; ++serial) {
        if (serial != start.serial)
            out += '\n';
        const int from = serial == start.serial ? start.column : 0;
        // Lines between the first and the last are taken to their ends.
        const int to = serial == end.serial ? end.column : INT_MAX;
        if (format == CopyFormat::AsShown) {
            row.clear();
            renderRow(row, serial);
            // For a row "00 0a ff " selected from column 3 to the end, the bytes from 3 up to the
            // row's length are taken.
            const int clippedTo = std::min<int>(to, static_cast<int>(row.size()));
            if (clippedTo > from)
                out.append(row.constData() + from, clippedTo - from);
            continue;
        }
        bytes.resize(store_.length(serial));
        auto data = reinterpret_cast<unsigned char *>(bytes.data());
        store_.copy(serial, data);
        int first = 0, last = 0;
        // Maps the selected columns of the row to the byte range first to last, which is then
        // written in the chosen form.
        layout_.selectedBytes(static_cast<int>(bytes.size()), store_.literal(serial), from, to,
                              &first, &last);
        if (format == CopyFormat::HexBytes)
            appendHexBytes(out, data + first, last - first);
        else
            appendTextColumn(out, data + first, last - first);
    }
    return out;
}

QString ReceivedView::selectedText(CopyFormat format) const {
    if (!hasSelection_)
        return {};
    return QString::fromUtf8(
        renderSelection(std::min(anchor_, cursor_), std::max(anchor_, cursor_), format));
}

void ReceivedView::publish(QClipboard::Mode mode, CopyFormat format) const {
    const Position start = std::min(anchor_, cursor_), end = std::max(anchor_, cursor_);
    // A selection spanning 25000 lines exceeds LINES_RENDERED_AT_ONCE and is left to
    // SelectionData. An empty rendering leaves the clipboard as it was.
    if (end.serial - start.serial < LINES_RENDERED_AT_ONCE) {
        const QString text = QString::fromUtf8(renderSelection(start, end, format));
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text, mode);
        return;
    }
    // The clipboard takes ownership of the mime object.
    QApplication::clipboard()->setMimeData(new SelectionData(this, start, end, format), mode);
}

void ReceivedView::copy(CopyFormat format) const {
    if (hasSelection_ && store_.count() > 0)
        publish(QClipboard::Clipboard, format);
}

void ReceivedView::keyPressEvent(QKeyEvent *event) {
    // While the view follows, the bars take in new lines only once a second. Bringing them up to
    // date first makes End and the page keys act on the current range.
    catchUpScrollBars();
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_L && event->modifiers() == Qt::ControlModifier) {
        clear();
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
    // A click alone sets hasSelection_ with nothing between anchor and cursor; checking the text
    // keeps the copy entries disabled for it.
    const bool selected = hasSelection_ && !selectedText().isEmpty();
    QAction *copyAction = menu.addAction(tr("&Copy"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    menu.addAction(tr("Copy as &hex bytes"), this, [this] { copy(CopyFormat::HexBytes); });
    menu.addAction(tr("Copy as &text"), this, [this] { copy(CopyFormat::Text); });
    // Only the three copy actions exist at this point, so Select All and Clear stay enabled.
    for (QAction *action : menu.actions())
        action->setEnabled(selected);
    menu.addSeparator();
    QAction *selectAllAction = menu.addAction(tr("Select &All"), this, &ReceivedView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    QAction *clearAction = menu.addAction(tr("C&lear"), this, &ReceivedView::clear);
    // The shortcut is shown as a hint; Ctrl+L itself is handled in keyPressEvent.
    clearAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    menu.exec(event->globalPos());
}

} // namespace tolvanrix::ui
