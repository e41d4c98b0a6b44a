// Scrollback benchmark: the main panel with its received-data display filled
// to its bounds, first with a million 12-byte lines (what a USB adapter hands
// over at 115200 baud), then with 64 MB of 170-byte lines. Prints the memory
// of the whole process and the longest pause of each thing the operator does
// at full scrollback.
//
//   tolvanrix-scrollback-bench [--width W --height H]
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "panel_contract.h"
#include "received_view.h"
#include "tolvanrix.h"

using tolvanrix::ui::ReceivedView;

namespace {

double status_megabytes(const char *field) {
    // Reads this process's own status. The kB figure after field is returned in MB, or 0 if the
    // line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

// Runs what the operation posted (the repaint included) and returns the
// milliseconds it all took.
double timed(const std::function<void()> &operation) {
    QElapsedTimer clock;
    clock.start();
    operation();
    // The second pass runs what was posted while the first one ran, so work that queues more work
    // is timed as well.
    QApplication::processEvents();
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

void key(QWidget *target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Only a press is sent, with no release. sendEvent delivers it synchronously, so the view has
    // handled the key when this returns.
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(target, &press);
}

void mouse(QWidget *target, QEvent::Type type, QPoint at) {
    // A release carries no held button, while presses and moves hold the left one. A press, moves
    // and a release thus make one drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Fills the display through the program's own path, the hex text of each
// notification, and returns the seconds it took.
double fill(int panel, qint64 lines, int bytesPerLine) {
    QByteArray text;
    for (int i = 0; i < bytesPerLine; ++i)
        text += QByteArray::number((i * 37 + 11) & 0xff, 16).rightJustified(2, ' ') + ' ';
    QElapsedTimer clock;
    clock.start();
    for (qint64 line = 0; line < lines; ++line) {
        // Each line differs in its first byte.
        const QByteArray first = QByteArray::number(line & 0xff, 16).rightJustified(2, ' ');
        text[0] = first[0];
        text[1] = first[1];
        SetCtrlVal(panel, Tolvanrix::RECEIVED_DATA, text.constData());
        // Running the event loop every 4096 lines keeps posted updates from piling up for the
        // whole fill. The last call flushes what remains before the clock is read.
        if (line % 4096 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e9;
}

struct Pause {
    const char *what;
    std::vector<double> ms;
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // For an even count this takes the upper middle value: with 50 samples, index 25.
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

std::vector<Pause> operate(ReceivedView *view, QCheckBox *showText, QCheckBox *showTime) {
    QWidget *viewport = view->viewport();
    std::vector<Pause> pauses;
    auto measure = [&](const char *what, int times, const std::function<void()> &operation) {
        Pause pause{what, {}};
        for (int i = 0; i < times; ++i)
            pause.ms.push_back(timed(operation));
        pauses.push_back(pause);
    };
    // Every run starts from the oldest line, so the first Page Downs always cover the same text.
    key(view, Qt::Key_Home, Qt::ControlModifier);
    measure("Page Down, options off (x50)", 50, [&] { key(view, Qt::Key_PageDown); });
    measure("Show text and Show time on", 1, [&] {
        showText->setChecked(true);
        showTime->setChecked(true);
    });
    measure("Ctrl+Home to the oldest line", 1, [&] { key(view, Qt::Key_Home, Qt::ControlModifier); });
    measure("Page Down, options on (x50)", 50, [&] { key(view, Qt::Key_PageDown); });
    measure("scroll bar dragged through (x50)", 50, [&] {
        QScrollBar *bar = view->verticalScrollBar();
        // Each step moves the bar by a fiftieth of its range. Values past the maximum are clamped
        // by the scroll bar.
        bar->setValue(bar->value() + bar->maximum() / 50);
    });
    measure("drag-select 40 rows (per move)", 1,
            [&] { mouse(viewport, QEvent::MouseButtonPress, {20, 10}); });
    for (int row = 1; row <= 40; ++row)
        pauses.back().ms.push_back(
            timed([&] { mouse(viewport, QEvent::MouseMove, {40, 10 + row * 3}); }));
    measure("mouse release (primary selection)", 1,
            [&] { mouse(viewport, QEvent::MouseButtonRelease, {40, 130}); });
    // This copies the selection the drag made. Ctrl+A then selects everything, so the next Ctrl+C
    // copies the whole scrollback.
    measure("Ctrl+C of the drag", 1, [&] { key(view, Qt::Key_C, Qt::ControlModifier); });
    measure("Ctrl+A", 1, [&] { key(view, Qt::Key_A, Qt::ControlModifier); });
    measure("Ctrl+C of the whole scrollback", 1,
            [&] { key(view, Qt::Key_C, Qt::ControlModifier); });
    measure("Ctrl+End back to the newest", 1, [&] { key(view, Qt::Key_End, Qt::ControlModifier); });
    return pauses;
}

// Starts the peak RSS afresh (Linux: writing 5 to clear_refs resets VmHWM).
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Memory {
    double before = 0, full = 0, peak = 0;
};

void report(const char *fill, qint64 lines, double seconds, ReceivedView *view,
            const Memory &memory, const std::vector<Pause> &pauses, double pasteMs,
            double pastePeak) {
    std::printf("\n%s: %lld lines appended in %.2f s; held %d lines, %.1f MB of bytes\n", fill,
                static_cast<long long>(lines), seconds, view->lineCount(),
                view->heldBytes() / 1048576.0);
    std::printf("| %-50s | %10s | %-8s |\n", "measure", "value", "target");
    std::printf("|%s|%s|%s|\n", std::string(52, '-').c_str(), std::string(12, '-').c_str(),
                std::string(10, '-').c_str());
    // Pauses: the longest, and the median where an operation was repeated.
    std::printf("| %-50s | %10.1f | %-8s |\n", "process RSS before filling (MB)", memory.before,
                "");
    std::printf("| %-50s | %10.1f | %-8s |\n", "process RSS at full scrollback (MB)",
                memory.full, "<= 150");
    std::printf("| %-50s | %10.1f | %-8s |\n", "peak RSS filling and operating (MB)",
                memory.peak, "<= 150");
    for (const Pause &pause : pauses) {
        const std::string label = std::string(pause.what) + ", longest (ms)";
        std::printf("| %-50s | %10.2f | %-8s |\n", label.c_str(), pause.worst(), "<= 50");
        if (pause.ms.size() > 1) {
            const std::string median = std::string(pause.what) + ", median (ms)";
            std::printf("| %-50s | %10.2f | %-8s |\n", median.c_str(), pause.median(), "");
        }
    }
    std::printf("| %-50s | %10.1f | %-8s |\n", "a paste of the whole copy, rendered (ms)", pasteMs,
                "");
    std::printf("| %-50s | %10.1f | %-8s |\n", "peak RSS during that paste (MB)", pastePeak, "");
}

} // namespace

int main(int argc, char *argv[]) {
    // A platform set by the caller is kept; otherwise the run is offscreen and needs no display.
    // The variable must be set before QApplication is built.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"width", "Window width.", "W", "760"});
    options.addOption({"height", "Window height.", "H", "480"});
    options.process(app);
    // The run-time engine must be up before LoadPanel can build the panel.
    if (!InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr))
        return 1;
    const int panel = LoadPanel(0, Tolvanrix::PANEL_FILE, Tolvanrix::MAIN_PANEL);
    if (panel < 0)
        return 1;
    DisplayPanel(panel);
    QWidget *window = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->property("resourceId").toInt() == Tolvanrix::MAIN_PANEL)
            window = top;
    window->resize(options.value("width").toInt(), options.value("height").toInt());
    auto view = window->findChild<ReceivedView *>();
    auto showText = window->findChild<QCheckBox *>("showText");
    auto showTime = window->findChild<QCheckBox *>("showTime");
    QApplication::processEvents();
    std::printf("Tolvanrix scrollback: window %dx%d, bounds %lld lines or %lld MB\n",
                window->width(), window->height(), static_cast<long long>(view->maximumLines()),
                static_cast<long long>(view->maximumBytes() >> 20));

    struct Fill {
        const char *name;
        qint64 lines;
        int bytes;
    };
    // (64 << 20) / 170 is 394,758 lines; the extra 1000 carry the fill past that count.
    const Fill fills[] = {
        {"1,000,000 lines of 12 bytes", 1'000'000, 12},
        {"64 MB in lines of 170 bytes", (64LL << 20) / 170 + 1000, 170},
    };
    for (const Fill &each : fills) {
        // Each fill starts from an empty view with both options off. The peak is reset only after
        // the clear, so VmHWM covers just this fill and its operations.
        showText->setChecked(false);
        showTime->setChecked(false);
        view->clear();
        QApplication::processEvents();
        reset_peak();
        Memory memory;
        memory.before = status_megabytes("VmRSS:");
        const double seconds = fill(panel, each.lines, each.bytes);
        const std::vector<Pause> pauses = operate(view, showText, showTime);
        memory.full = status_megabytes("VmRSS:");
        memory.peak = status_megabytes("VmHWM:");
        QElapsedTimer paste;
        paste.start();
        // Reading the clipboard's whole text stands for a paste. The time it takes and the VmHWM
        // read right after are reported as the paste's cost.
        const qsizetype pasted = QApplication::clipboard()->text().size();
        const double pasteMs = paste.nsecsElapsed() / 1e6;
        const double pastePeak = status_megabytes("VmHWM:");
        // Clearing the clipboard drops the copy before the next fill starts.
        QApplication::clipboard()->clear();
        report(each.name, each.lines, seconds, view, memory, pauses, pasteMs, pastePeak);
        std::printf("(the paste was %lld characters)\n", static_cast<long long>(pasted));
    }
    DiscardPanel(panel);
    return 0;
}
