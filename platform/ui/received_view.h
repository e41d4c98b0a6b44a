// The received-data display: a read-only, monospaced view of lines that
// arrive faster than any person reads them.
//
// Lines are kept in a ring of their own, bounded so memory stays flat however
// long a session runs; the oldest line goes when the ring is full. Appending
// only stores the text: the view repaints on a short timer, at most about
// sixty times a second, and then paints only the lines and columns that are
// visible. It follows the newest line unless the operator has scrolled up,
// and keeps the lines the operator is reading in place as old ones go.
// Selection is by mouse (drag, double-click a line, Ctrl+A); Ctrl+C copies.
// Columns are bytes: the view is made for ASCII text such as hex dumps.
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>
#include <string>
#include <vector>

namespace tolvanrix::ui {

class ReceivedView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int DEFAULT_MAXIMUM_LINES = 20000;
    static constexpr int REPAINT_INTERVAL_MS = 15;

    explicit ReceivedView(QWidget *parent = nullptr);

    // Adds one line; an empty text adds nothing.
    void appendLine(const char *text, int length);
    void clear();

    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    int lineCount() const { return static_cast<int>(count_); }
    // The held line at `index`, 0 being the oldest held.
    QByteArray line(int index) const;
    // Lines ever appended, including those the ring has dropped.
    qint64 totalLines() const { return firstSerial_ + count_; }

    bool followsNewest() const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

  signals:
    // Emitted after a repaint that showed the newest line; `totalLines` is
    // totalLines() at that moment.
    void newestLinePainted(qint64 totalLines);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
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

    const std::string &heldLine(qint64 serial) const;
    Position positionAt(const QPoint &point) const;
    void scheduleRepaint();
    void flush();
    void updateMetrics();
    void updateScrollBars(bool follow);
    void paintSelection(class QPainter &painter, qint64 serial, int y, int firstColumn,
                        int lastColumn) const;

    std::vector<std::string> ring_;
    std::size_t head_ = 0;  // ring index of the oldest held line
    std::size_t count_ = 0; // lines held
    qint64 firstSerial_ = 0;
    int maximumLines_ = DEFAULT_MAXIMUM_LINES;
    int longestLine_ = 0;

    qint64 droppedSinceFlush_ = 0;
    QTimer repaintTimer_;

    int charWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;

    bool hasSelection_ = false;
    Position anchor_;
    Position cursor_;
};

} // namespace tolvanrix::ui
