/*
 * Measures the program inside this process. Each run starts the program's main on a BenchDevice
 * pty, clicks Connect from a zero-delay timer inside its event loop, runs a measuring body, clicks
 * Connect again and closes the main panel so main returns. Controls are found through the
 * controlId property their widgets carry. inProcessFlood measures throughput, CPU per megabyte,
 * peak memory and how long posted Send clicks wait; inProcessPaced measures how long each paced
 * chunk takes to appear on screen. Both check the displayed hex text with a DisplayProbe.
 */
#include "inprocess_runs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>

#include "bench_device.h"
#include "bench_probe.h"
#include "process_stats.h"
#include "received_view.h"
#include "tolvanrix.h"

using tolvanrix::ui::ReceivedView;

namespace bench {

namespace {

// The process's CPU time, all threads, ended ones included.
double ownCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Searches the children of every top-level window; nullptr when no widget of type T carries that
// controlId.
template <typename T> T *control(int id) {
    for (QWidget *window : QApplication::topLevelWidgets())
        for (T *widget : window->findChildren<T *>())
            if (widget->property("controlId").toInt() == id)
                return widget;
    return nullptr;
}

// A click on its way through the event loop; posted from any thread.
class ClickEvent : public QEvent {
  public:
    static QEvent::Type type() {
        // Registered on the first call only, so every ClickEvent shares one type id.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit ClickEvent(qint64 postedAt) : QEvent(type()), postedAt(postedAt) {}
    qint64 postedAt;
};

// Presses and releases a button when a ClickEvent reaches it, after noting
// how long the event waited.
class ClickTarget : public QObject {
  public:
    ClickTarget(QPushButton *button, std::function<void(qint64)> waited)
        : button_(button), waited_(std::move(waited)) {}

  protected:
    bool event(QEvent *event) override {
        if (event->type() != ClickEvent::type())
            return QObject::event(event);
        // The wait is reported before the click is delivered, so it leaves out the click's own
        // handling.
        waited_(static_cast<ClickEvent *>(event)->postedAt);
        QPointF centre = QPointF(button_->rect().center());
        QPointF global = button_->mapToGlobal(centre);
        // Press and release are sent straight to the button at its centre, the release with no
        // button held, as a real click ends.
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button_, &press);
        QApplication::sendEvent(button_, &release);
        return true;
    }

  private:
    QPushButton *button_;
    std::function<void(qint64)> waited_;
};

// Runs the program's main on `device` with `body` inside its event loop,
// connected by the Connect button while the body runs; then asks the main
// panel to close.
void runConnected(const BenchDevice &device, const std::function<void()> &body) {
    static char name[] = "tolvanrix";
    static char *argv[] = {name, nullptr};
    // Set before main runs, so it is already in place when the Connect click opens the port.
    qputenv("TOLVANRIX_COM1", device.slavePath().toUtf8());
    // A zero-delay timer runs the lambda once main's event loop is running and the panel is shown;
    // the body's own runUntil loops nest inside it.
    QTimer::singleShot(0, [body] {
        control<QPushButton>(4)->click();
        body();
        control<QPushButton>(4)->click();
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->property("resourceId").toInt() == 1) {
                QCloseEvent close;
                QApplication::sendEvent(window, &close);
            }
    });
    Tolvanrix::main(1, argv);
}

// Runs the event loop until `done` holds or nothing moved for `stallMs`. The
// loop sleeps while nothing happens, as the program's own does, so the CPU
// time measured is the program's work; a timer wakes it now and then to look.
template <typename Done, typename Progress>
bool runUntil(Done done, Progress progress, int stallMs) {
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QTimer look;
    // The 20 ms timer keeps WaitForMoreEvents from sleeping with nothing else due, so done and the
    // stall are checked regularly.
    look.start(20);
    auto last = progress();
    while (!done()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto now = progress();
        if (now != last) {
            last = now;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > stallMs) {
            return false;
        }
    }
    return true;
}

} // namespace

InProcessFlood inProcessFlood(std::uint64_t bytes) {
    InProcessFlood result;
    BenchDevice device;
    runConnected(device, [&] {
        auto view = control<ReceivedView>(8);
        auto send = control<QPushButton>(7);
        DisplayProbe probe(view);
        QTimer checker;
        QObject::connect(&checker, &QTimer::timeout, [&] { probe.catchUp(); });
        // Checks every 5 ms so lines are read before the view drops them; dropped ones count as
        // lost.
        checker.start(5);

        // Clicks on Send, posted from another thread as input would arrive:
        // how long each waits for the event loop is what the operator feels.
        std::vector<double> clickWaits;
        QElapsedTimer clock;
        clock.start();
        ClickTarget target(send, [&](qint64 postedAt) {
            // Posting and handling times come from the same nanosecond timer; dividing by 1e6
            // gives milliseconds.
            clickWaits.push_back((clock.nsecsElapsed() - postedAt) / 1e6);
        });
        std::atomic<bool> flooding{true};
        std::thread clicker([&] {
            while (flooding) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                // Qt takes ownership of a posted event and deletes it after delivery.
                QApplication::postEvent(&target, new ClickEvent(clock.nsecsElapsed()));
            }
        });

        // The peak memory is reset just before the flood, so the figure covers this run.
        resetPeakRss(getpid());
        double cpuBefore = ownCpuSeconds();
        device.startFlood(bytes);
        runUntil([&] { return probe.bytesShown() >= bytes; },
                 [&] {
                     probe.catchUp();
                     return probe.bytesShown();
                 },
                 5000);
        // From the flood's start until the probe saw the last byte or the run stalled.
        double seconds = std::chrono::duration<double>(Clock::now() - device.started()).count();
        double cpu = ownCpuSeconds() - cpuBefore;
        flooding = false;
        clicker.join();
        device.join();
        // The writer thread is part of this process, so its CPU time is taken out to leave only
        // the program's work.
        cpu -= device.writerCpuSeconds();
        // Handles events still queued, such as clicks posted before the clicker stopped, while
        // target still exists.
        QApplication::processEvents();

        result.sent = bytes;
        result.shown = probe.bytesShown();
        result.differences = probe.differences();
        result.linesLost = probe.linesLost();
        // Throughput of what was shown: 10 MB shown in 2 s is 5 MB/s.
        result.megabytesPerSecond = result.shown / 1e6 / seconds;
        result.cpuSecondsPerMegabyte = cpu / (result.shown / 1e6);
        result.peakRssMegabytes = peakRssMegabytes(getpid());
        result.clickP99Ms = percentile(clickWaits, 0.99);
        result.clicks = static_cast<int>(clickWaits.size());
    });
    return result;
}

InProcessPaced inProcessPaced(int seconds, int bytesPerSecond) {
    InProcessPaced result;
    BenchDevice device;
    runConnected(device, [&] {
        auto view = control<ReceivedView>(8);
        DisplayProbe probe(view);
        std::vector<BenchDevice::Chunk> waiting;
        std::vector<double> latencies;
        // At each paint of the newest line, every chunk whose end the probe has now seen shown
        // gets its latency from write to paint.
        QObject::connect(view, &ReceivedView::newestLinePainted, [&] {
            auto now = Clock::now();
            probe.catchUp();
            auto fresh = device.takeChunks();
            waiting.insert(waiting.end(), fresh.begin(), fresh.end());
            // Chunks arrive in offset order, so the first not fully shown splits the list: 300
            // bytes shown and ends 120, 240 and 360 take the first two.
            auto shown = std::find_if(waiting.begin(), waiting.end(), [&](const auto &chunk) {
                return chunk.end > probe.bytesShown();
            });
            for (auto it = waiting.begin(); it != shown; ++it)
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - it->written).count());
            waiting.erase(waiting.begin(), shown);
        });
        // 10 s at 11520 bytes/s is 115200 bytes.
        std::uint64_t bytes = static_cast<std::uint64_t>(seconds) * bytesPerSecond;
        device.startPaced(bytes, bytesPerSecond);
        runUntil([&] { return probe.bytesShown() >= bytes; }, [&] { return probe.bytesShown(); },
                 5000);
        device.join();
        result.p50Ms = percentile(latencies, 0.5);
        result.p99Ms = percentile(latencies, 0.99);
        result.sent = bytes;
        result.shown = probe.bytesShown();
        result.differences = probe.differences();
    });
    return result;
}

} // namespace bench
