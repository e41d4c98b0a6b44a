// The received-data display: a read-only, monospaced view of lines that
// arrive faster than any person reads them.
//
// Each line is handed over as the "%2x " hex text of some bytes; the view
// reads it back into bytes and keeps those with the line's arrival time in a
// LineStore (at least the newest million lines, or 64 MB of bytes). What a
// row shows is rendered from the bytes when it is painted: the hex always,
// the arrival time and the bytes as text when those options are on, so the
// options apply to every line held, old ones included. A line that is not
// hex text of that form is kept and shown as it came.
//
// Painting follows the data, not a clock: the first line after a quiet spell
// is painted at once; under a stream of lines, repaints are spaced by what
// they cost, the pixels a scroll moves included (FramePacer). New rows at the
// bottom scroll the pixels already drawn, only as wide as the widest row, and
// only the new rows are painted, each from character cells rendered once
// (GlyphAtlas); nothing is painted when no row on view changed. The view
// follows the newest line unless the operator has scrolled up, and keeps the
// lines the operator is reading in place as old ones go. While it follows,
// its scroll bars take in new lines once a second and repaint only when they
// look different (QuietScrollBar).
//
// Selection is by mouse (drag, Shift+click, double-click a line, Ctrl+A) and
// fills the X11 primary selection; Ctrl+C copies it as shown, the context menu
// also as hex bytes ("00 0a ff") or as text. Ctrl+L empties the view.
#pragma once

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "frame_pacer.h"
#include "glyph_atlas.h"
#include "line_format.h"
#include "line_store.h"
#include "received_view_scroll_bar.h"

namespace tolvanrix::ui {

class ReceivedView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // What a copy puts on the clipboard.
    enum class CopyFormat { AsShown, HexBytes, Text };

    explicit ReceivedView(QWidget *parent = nullptr);
    ~ReceivedView() override;

    // While the view follows the newest line, its scroll bars change at most
    // this often: to the eye they hardly move, and each change costs a
    // repaint of the bar.
    static constexpr int SCROLL_BAR_SPACING_MS = 1000;

    // Adds one line, arrived now or at `msecs` since the epoch; an empty text
    // adds nothing.
    void appendLine(const char *text, int length);
    void appendLine(const char *text, int length, qint64 msecs);
    void clear();

    // Bounds of the scrollback; setting them empties the view.
    void setLimits(qint64 maximumLines, qint64 maximumBytes);
    void setMaximumLines(qint64 lines) { setLimits(lines, maximumBytes()); }
    qint64 maximumLines() const { return store_.maximumLines(); }
    qint64 maximumBytes() const { return store_.maximumBytes(); }
    int lineCount() const { return static_cast<int>(store_.count()); }
    qint64 heldBytes() const { return store_.heldBytes(); }
    // Lines ever appended, including those dropped or cleared.
    qint64 totalLines() const { return store_.endSerial(); }
    // The held line at `index`, 0 being the oldest held: its hex text as it
    // arrived, its bytes, its arrival time, and the row as shown.
    QByteArray line(int index) const;
    QByteArray lineBytes(int index) const;
    qint64 lineTime(int index) const;
    QByteArray shownLine(int index) const;

    bool showsText() const { return layout_.showText; }
    bool showsTime() const { return layout_.showTime; }
    void setShowText(bool on);
    void setShowTime(bool on);

    bool followsNewest() const;
    bool hasSelection() const { return hasSelection_; }
    QString selectedText(CopyFormat format = CopyFormat::AsShown) const;
    void selectAll();
    void copy(CopyFormat format = CopyFormat::AsShown) const;

  signals:
    // Emitted after a paint that showed the newest line; `totalLines` is
    // totalLines() at that moment.
    void newestLinePainted(qint64 totalLines);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    struct Position {
        qint64 serial = 0; // line number since the first line ever appended
        int column = 0;
        bool operator<(const Position &other) const {
            return serial != other.serial ? serial < other.serial : column < other.column;
        }
        bool operator==(const Position &other) const = default;
    };
    // What the pixels on screen show, so a repaint can keep what still holds.
    struct Painted {
        bool valid = false;
        qint64 topSerial = 0;
        qint64 endSerial = 0; // lines that existed when they were painted
        int xOffset = 0;
    };

    friend class SelectionData;

    // The line in the top row as painted, which may have gone from the store
    // since: the pixels move with the scroll bar, not with every line.
    qint64 shownTop() const;
    void renderRow(QByteArray &out, qint64 serial) const;
    int rowWidth(qint64 serial) const;
    Position positionAt(const QPoint &point) const;
    // The selection between two positions, clipped to the lines still held.
    QByteArray renderSelection(Position start, Position end, CopyFormat format) const;
    void publish(QClipboard::Mode mode, CopyFormat format) const;
    void selectionChanged();
    void relayout();
    void scheduleFlush();
    void flush();
    void syncPixels();
    void watchWindowRepaints();
    void updateMetrics();
    void updateScrollBars(bool follow);
    void updateScrollBarsPaced(bool follow);
    void catchUpScrollBars();
    // The line in the top row as the lines stand now.
    qint64 currentTop() const;
    int pageRows() const;
    int visibleRows() const;
    int widestColumns() const;
    int contentRight() const;
    void paintRow(class QPainter &painter, qint64 serial, const QRect &band, QByteArray &buffer);
    void paintSelection(QPainter &painter, qint64 serial, int y, int firstColumn,
                        int lastColumn) const;

    LineStore store_;
    RowLayout layout_;
    int widestLiteral_ = 0; // characters of the widest line kept as text

    qint64 droppedSinceFlush_ = 0;
    bool inFlush_ = false;
    QTimer flushTimer_;
    QTimer scrollBarTimer_;
    bool scrollBarsStale_ = false;
    QuietScrollBar *vertical_;
    QuietScrollBar *horizontal_;
    QElapsedTimer clock_;
    FramePacer pacer_;
    bool newLinesPending_ = false; // the window's next repaint shows new lines
    QPointer<QWidget> watchedWindow_;
    bool onScreen_ = false; // shown by a window system, not offscreen
    Painted painted_;

    GlyphAtlas glyphs_;
    int charWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;

    bool hasSelection_ = false;
    Position anchor_;
    Position cursor_;
};

} // namespace tolvanrix::ui
