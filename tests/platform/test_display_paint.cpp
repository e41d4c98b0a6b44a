// What the received-data display repaints under a stream of lines: its
// scroll bars only when they look different, at a few changes a second
// while it follows the newest line, and what the operator does with the bar
// acts on the lines as they stand; the reading of a device hears how far
// apart it repaints.
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include "display_pace.h"
#include "frame_pacer.h"
#include "glyph_atlas.h"
#include "received_view.h"
#include "received_view_scroll_bar.h"

using tolvanrix::ui::FramePacer;
using tolvanrix::ui::GlyphAtlas;
using tolvanrix::ui::QuietScrollBar;
using tolvanrix::ui::ReceivedView;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Makes each paint of a widget take `slowMs` longer, as a costly repaint of
// the window would.
class SlowPaints : public QObject {
  public:
    explicit SlowPaints(QWidget *widget) { widget->installEventFilter(this); }
    int slowMs = 30;
    int count = 0;

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            QThread::msleep(slowMs);
        }
        return false;
    }
};

// Lets posted repaints happen.
void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

void appendLine(ReceivedView *view, int value) {
    const QByteArray text = QByteArray::number(value & 0xff, 16).rightJustified(2, ' ') + " 41 ";
    view->appendLine(text.constData(), int(text.size()));
}

bool scrollBarCaughtUp(ReceivedView *view) {
    QScrollBar *bar = view->verticalScrollBar();
    return bar->maximum() == view->lineCount() - bar->pageStep();
}

// A view following thousands of lines, its scroll bar up to date.
void fill(ReceivedView &view, int lines) {
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy painted(&view, &ReceivedView::newestLinePainted);
    for (int i = 0; i < lines; ++i)
        appendLine(&view, i);
    QVERIFY(painted.wait(2000));
    QVERIFY(QTest::qWaitFor([&] { return scrollBarCaughtUp(&view); }, 2000));
    QVERIFY(view.followsNewest());
    settle();
}

} // namespace

class DisplayPaintTest : public QObject {
    Q_OBJECT
  private slots:
    void scrollBarRepaintsWhenItLooksDifferent_data();
    void scrollBarRepaintsWhenItLooksDifferent();
    void followingLeavesTheScrollBarStill();
    void keysActOnTheLinesAsTheyStand();
    void repaintsThatScrollAreSpacedByTheirPixels_data();
    void repaintsThatScrollAreSpacedByTheirPixels();
    void linesJustBeforeARepaintShowAtOnce_data();
    void linesJustBeforeARepaintShowAtOnce();
    void oneCostlyRepaintBarelySpacesTheNext();
    void slowRepaintsWithoutNewLinesDoNotSpaceAStream();
    void viewTellsHowFarApartItRepaints();
    void glyphsLandInTheirColumns();
    void scrolledPixelsMatchAFreshPaint_data();
    void scrolledPixelsMatchAFreshPaint();
};

void DisplayPaintTest::scrollBarRepaintsWhenItLooksDifferent_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("newMaximum");
    QTest::addColumn<int>("newValue");
    QTest::addColumn<bool>("repaints");
    // The range grows by a line and the value follows it to the end: on the
    // way the slider leaves the end for a moment, which shows nothing.
    QTest::newRow("end follows a longer range") << 5000 << 5000 << 5001 << 5001 << false;
    QTest::newRow("same pixels, longer range") << 5000 << 2500 << 5002 << 2501 << false;
    QTest::newRow("leaves the end") << 5000 << 5000 << 5001 << 5000 << true;
    QTest::newRow("comes to the end") << 5000 << 4999 << 5000 << 5000 << true;
    QTest::newRow("leaves the start") << 5000 << 0 << 5000 << 1 << true;
    QTest::newRow("slider moves") << 100 << 0 << 100 << 50 << true;
    QTest::newRow("slider grows") << 100 << 100 << 20 << 20 << true;
}

void DisplayPaintTest::scrollBarRepaintsWhenItLooksDifferent() {
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, newMaximum);
    QFETCH(int, newValue);
    QFETCH(bool, repaints);
    QuietScrollBar bar(Qt::Vertical);
    bar.resize(16, 300);
    bar.setPageStep(17);
    bar.setRange(0, maximum);
    bar.setValue(value);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    settle();
    PaintCounter paints(&bar);

    bar.beginChanges();
    bar.setRange(0, newMaximum);
    bar.setValue(newValue);
    bar.endChanges();
    settle();
    QCOMPARE(paints.count > 0, repaints);

    // Outside a bracket it repaints as any scroll bar does.
    paints.count = 0;
    bar.setRange(0, newMaximum + 1);
    settle();
    QVERIFY(paints.count > 0);
}

// A line after line while following: the bar's range catches up a few times
// a second, and its slider, pinned to the end and as short as it gets, is
// not painted again.
void DisplayPaintTest::followingLeavesTheScrollBarStill() {
    ReceivedView view;
    fill(view, 3000);
    QScrollBar *bar = view.verticalScrollBar();
    PaintCounter barPaints(bar);
    QSignalSpy rangeChanges(bar, &QScrollBar::rangeChanged);
    QSignalSpy painted(&view, &ReceivedView::newestLinePainted);
    QElapsedTimer clock;
    clock.start();
    constexpr int LINES = 30;
    for (int i = 0; i < LINES; ++i) {
        appendLine(&view, i);
        QVERIFY(painted.wait(2000));
        QCOMPARE(painted.last().at(0).toLongLong(), view.totalLines());
    }
    QVERIFY(QTest::qWaitFor([&] { return scrollBarCaughtUp(&view); }, 2000));
    const qint64 elapsed = clock.elapsed();
    settle();
    QVERIFY(view.followsNewest());
    QCOMPARE(barPaints.count, 0);
    // One change at once, then at most one per spacing, the last included.
    const qint64 allowed = 2 + elapsed / ReceivedView::SCROLL_BAR_SPACING_MS;
    QVERIFY2(rangeChanges.count() <= std::min<qint64>(allowed, LINES - 1),
             qPrintable(QStringLiteral("%1 range changes in %2 ms for %3 lines")
                            .arg(rangeChanges.count())
                            .arg(elapsed)
                            .arg(LINES)));
}

// Page Up while the bar lags the newest lines goes a page up from them,
// not from where the bar last was.
void DisplayPaintTest::keysActOnTheLinesAsTheyStand() {
    ReceivedView view;
    fill(view, 3000);
    QScrollBar *bar = view.verticalScrollBar();
    QSignalSpy painted(&view, &ReceivedView::newestLinePainted);
    QVERIFY(QTest::qWaitFor(
        [&] {
            appendLine(&view, 0);
            return painted.wait(2000) && !scrollBarCaughtUp(&view);
        },
        5000));
    QTest::keyClick(&view, Qt::Key_PageUp);
    QCOMPARE(bar->value(), view.lineCount() - 2 * bar->pageStep());
    QVERIFY(!view.followsNewest());
}

void DisplayPaintTest::repaintsThatScrollAreSpacedByTheirPixels_data() {
    QTest::addColumn<qint64>("costNs");
    QTest::addColumn<qint64>("movedPixels");
    QTest::addColumn<bool>("flood");
    QTest::addColumn<qint64>("refreshNs");
    QTest::addColumn<qint64>("spacingNs");
    QTest::newRow("cheap, nothing moved") << 50'000LL << 0LL << false << 0LL << 2'000'000LL;
    QTest::newRow("costly, nothing moved") << 700'000LL << 0LL << false << 0LL << 10'500'000LL;
    QTest::newRow("small window scrolls") << 50'000LL << 300'000LL << false << 0LL << 5'250'000LL;
    QTest::newRow("large window scrolls")
        << 50'000LL << 1'500'000LL << false << 0LL << 23'250'000LL;
    QTest::newRow("at most twenty-five a second")
        << 50'000LL << 3'000'000LL << false << 0LL << 40'000'000LL;
    QTest::newRow("flood") << 50'000LL << 0LL << true << 0LL << 40'000'000LL;
    QTest::newRow("cheap, at 60 Hz") << 50'000LL << 0LL << false << 16'666'666LL << 16'666'666LL;
    QTest::newRow("costly, at 60 Hz")
        << 50'000LL << 1'500'000LL << false << 16'666'666LL << 23'250'000LL;
}

void DisplayPaintTest::repaintsThatScrollAreSpacedByTheirPixels() {
    QFETCH(qint64, costNs);
    QFETCH(qint64, movedPixels);
    QFETCH(bool, flood);
    QFETCH(qint64, spacingNs);
    QFETCH(qint64, refreshNs);
    FramePacer pacer;
    if (refreshNs > 0)
        pacer.setScreenRefreshNs(refreshNs);
    QCOMPARE(pacer.wait(0), 0);
    for (int i = 0; i < 100; ++i) // repaints that cost the same for a while
        pacer.costed(costNs);
    pacer.repaint(1'000'000'000, flood, movedPixels);
    QCOMPARE(pacer.wait(1'000'000'000), spacingNs);
}

// Lines that come just before the next repaint is due are shown at once:
// within 4 ms of it, and of the last quarter of the spacing.
void DisplayPaintTest::linesJustBeforeARepaintShowAtOnce_data() {
    QTest::addColumn<qint64>("costNs");
    QTest::addColumn<qint64>("sinceRepaintNs");
    QTest::addColumn<qint64>("waitNs");
    // 3 ms a repaint spaces them by the longest, 40 ms; 0.6 ms by 9 ms.
    QTest::newRow("40 ms apart, 36 ms on") << 3'000'000LL << 36'000'000LL << 0LL;
    QTest::newRow("40 ms apart, 35 ms on") << 3'000'000LL << 35'000'000LL << 5'000'000LL;
    QTest::newRow("40 ms apart, 1 ms on") << 3'000'000LL << 1'000'000LL << 39'000'000LL;
    QTest::newRow("9 ms apart, 7 ms on") << 600'000LL << 7'000'000LL << 0LL;
    QTest::newRow("9 ms apart, 6 ms on") << 600'000LL << 6'000'000LL << 3'000'000LL;
}

void DisplayPaintTest::linesJustBeforeARepaintShowAtOnce() {
    QFETCH(qint64, costNs);
    QFETCH(qint64, sinceRepaintNs);
    QFETCH(qint64, waitNs);
    FramePacer pacer;
    for (int i = 0; i < 100; ++i)
        pacer.costed(costNs);
    pacer.repaint(1'000'000'000, false);
    QCOMPARE(pacer.wait(1'000'000'000 + sinceRepaintNs), waitNs);
}

// Repaints are spaced by what they cost on average: one costly repaint
// among cheap ones, or as the first, moves the spacing by a quarter of the
// difference, and costly ones from then on bring it to their own within a
// few repaints.
void DisplayPaintTest::oneCostlyRepaintBarelySpacesTheNext() {
    constexpr qint64 CHEAP = 200'000;
    constexpr qint64 COSTLY = 2'000'000;
    constexpr qint64 SHARE = FramePacer::COST_SHARE_DIVISOR;
    FramePacer pacer;
    qint64 now = 0;
    const auto repaintCosting = [&](qint64 costNs) {
        pacer.costed(costNs);
        pacer.repaint(now += 40'000'000, false);
        return pacer.spacingNs();
    };
    QVERIFY(repaintCosting(COSTLY) <= COSTLY / 4 * SHARE); // the first, costly as a first is
    for (int i = 0; i < 100; ++i)
        repaintCosting(CHEAP);
    QCOMPARE(pacer.spacingNs(), CHEAP * SHARE);
    QCOMPARE(repaintCosting(COSTLY), (CHEAP + (COSTLY - CHEAP) / 4) * SHARE);
    QVERIFY(repaintCosting(CHEAP) < COSTLY * SHARE / 3);
    for (int i = 0; i < 12; ++i)
        repaintCosting(COSTLY);
    QVERIFY(pacer.spacingNs() > COSTLY * SHARE * 9 / 10);
}

// Repaints that show no new lines, however slow (here the window's, taking
// 30 ms), do not space the repaints of a stream: the next line still shows
// as soon as cheap repaints allow.
void DisplayPaintTest::slowRepaintsWithoutNewLinesDoNotSpaceAStream() {
    tolvanrix::platform::setDisplaySpacingNs(0);
    ReceivedView view;
    fill(view, 3000);
    SlowPaints slow(view.viewport());
    for (int i = 0; i < 8; ++i) {
        view.viewport()->update();
        QVERIFY(QTest::qWaitFor([&] { return slow.count > i; }, 2000));
    }
    slow.slowMs = 0;
    QSignalSpy painted(&view, &ReceivedView::newestLinePainted);
    appendLine(&view, 1);
    QVERIFY(painted.wait(2000));
    // A 30 ms repaint counted would space the next ones by the longest.
    QVERIFY2(tolvanrix::platform::displaySpacingNs() < FramePacer::MAXIMUM_SPACING_NS / 2,
             qPrintable(QStringLiteral("repaints %1 ms apart")
                            .arg(tolvanrix::platform::displaySpacingNs() / 1e6)));
}

// A flood spaces repaints the longest; a view gone paces nothing.
void DisplayPaintTest::viewTellsHowFarApartItRepaints() {
    tolvanrix::platform::setDisplaySpacingNs(0);
    {
        ReceivedView view;
        fill(view, 3000);
        QCOMPARE(tolvanrix::platform::displaySpacingNs(), FramePacer::MAXIMUM_SPACING_NS);
    }
    QCOMPARE(tolvanrix::platform::displaySpacingNs(), 0);
}

// A row put together from the atlas's cells shows what drawing each
// character in its column on the background shows, the glyph kept within
// its column; what the atlas cannot draw it leaves untouched.
void DisplayPaintTest::glyphsLandInTheirColumns() {
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    GlyphAtlas::Style style{font,
                            metrics.horizontalAdvance(QLatin1Char('0')),
                            metrics.lineSpacing(),
                            metrics.ascent(),
                            Qt::black,
                            QColor(255, 255, 224)};
    QByteArray everyCharacter;
    for (char c = 0x20; c < 0x7f; ++c)
        everyCharacter += c;
    const struct {
        const char *what;
        QByteArray text;
        QColor background;
        bool drawn;
    } cases[] = {
        {"hex", " 0 41 ff 7e ", style.background, true},
        {"printable ASCII", everyCharacter, style.background, true},
        {"blanks only", "   ", style.background, true},
        {"a byte above ASCII", "41 \xe9", style.background, false},
        {"a control character", "41\t42", style.background, false},
        {"a translucent background", "41", QColor(255, 255, 224, 128), false},
    };
    GlyphAtlas atlas;
    // Drawn in place into an image of the cells' format, through the
    // painter into another.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        for (const auto &test : cases) {
            style.background = test.background;
            atlas.setStyle(style);
            const QSize size(style.charWidth * int(test.text.size()) + 8, style.lineHeight + 8);
            QImage expected(size, format);
            expected.fill(Qt::white);
            QImage drawn = expected;
            const QPoint topLeft(4, 4);
            if (test.drawn) {
                QPainter painter(&expected);
                painter.setFont(font);
                painter.fillRect(QRect(topLeft, QSize(style.charWidth * int(test.text.size()),
                                                      style.lineHeight)),
                                 style.background);
                // Each glyph within its column: the few that overhang it (a
                // long underscore) are cut at its edge.
                for (int i = 0; i < test.text.size(); ++i) {
                    const QPoint cell = topLeft + QPoint(i * style.charWidth, 0);
                    painter.setClipRect(QRect(cell, QSize(style.charWidth, style.lineHeight)));
                    painter.drawText(cell + QPoint(0, style.ascent),
                                     QString(QLatin1Char(test.text[i])));
                }
            }
            QPainter painter(&drawn);
            QCOMPARE(atlas.draw(painter, topLeft, test.text.constData(), int(test.text.size())),
                     test.drawn);
            painter.end();
            QVERIFY2(drawn == expected, test.what);
        }
    }
}

void DisplayPaintTest::scrolledPixelsMatchAFreshPaint_data() {
    QTest::addColumn<bool>("showText");
    QTest::addColumn<bool>("selectAll");
    QTest::newRow("hex") << false << false;
    QTest::newRow("hex and text") << true << false;
    QTest::newRow("selected") << false << true;
}

// Lines of changing widths arrive one repaint at a time: the pixels on
// screen, moved and painted a few rows at a time, only as wide as the
// widest row, are what painting the whole view afresh shows.
void DisplayPaintTest::scrolledPixelsMatchAFreshPaint() {
    QFETCH(bool, showText);
    QFETCH(bool, selectAll);
    ReceivedView view;
    view.setShowText(showText);
    view.resize(420, 220);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy painted(&view, &ReceivedView::newestLinePainted);
    const int widths[] = {3, 1, 9, 2, 14, 5, 1, 7};
    for (int i = 0; i < 40; ++i) {
        if (i == 30 && selectAll)
            view.selectAll();
        QByteArray text;
        for (int b = 0; b < widths[i % 8]; ++b)
            text += QByteArray::number((i * 7 + b) & 0xff, 16).rightJustified(2, ' ') + ' ';
        view.appendLine(text.constData(), int(text.size()));
        QVERIFY(painted.wait(2000));
    }
    settle();
    QWidget *viewport = view.viewport();
    const QImage onScreen = view.screen()
                                ->grabWindow(view.winId())
                                .toImage()
                                .copy(QRect(viewport->mapTo(&view, QPoint()), viewport->size()))
                                .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), fresh.size());
    QVERIFY(onScreen == fresh);
}

QTEST_MAIN(DisplayPaintTest)
#include "test_display_paint.moc"
