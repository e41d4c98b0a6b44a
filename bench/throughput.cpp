// Throughput benchmark: the real module and layers, headless, against a
// pseudo-terminal. Prints one table of medians over several runs.
//
//   tolvanrix-bench [--flood-mb N] [--runs N] [--paced-seconds N]
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench_device.h"
#include "bench_probe.h"
#include "received_view.h"

using tolvanrix::ui::ReceivedView;
#include "tolvanrix.h"

namespace {

struct FloodResult {
    double megabytesPerSecond = 0;
    std::uint64_t sent = 0, shown = 0, differences = 0, linesLost = 0;
    double cpuSecondsPerMegabyte = 0;
    double peakRssMegabytes = 0, rssGrowthMegabytes = 0;
    double clickP99Ms = 0;
    int clicks = 0;
};

struct PacedResult {
    double p50Ms = 0, p99Ms = 0;
    std::uint64_t shown = 0, differences = 0;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now); // the GUI thread does all the program's work
    return now.tv_sec + now.tv_nsec / 1e9;
}

double status_megabytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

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
        waited_(static_cast<ClickEvent *>(event)->postedAt);
        QPointF centre = QPointF(button_->rect().center());
        QPointF global = button_->mapToGlobal(centre);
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

// Runs the program's main with `body` inside its event loop; the body ends
// the run by asking the main panel to close.
void run_program(const std::function<void()> &body) {
    static char name[] = "tolvanrix";
    static char *argv[] = {name, nullptr};
    QTimer::singleShot(0, [body] {
        body();
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->property("resourceId").toInt() == 1) {
                QCloseEvent close;
                QApplication::sendEvent(window, &close);
            }
    });
    Tolvanrix::main(1, argv);
}

// Spins the event loop until `done` holds or nothing moved for `stallMs`.
template <typename Done, typename Progress>
bool run_until(Done done, Progress progress, int stallMs) {
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    auto last = progress();
    while (!done()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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

FloodResult flood_run(std::uint64_t bytes) {
    FloodResult result;
    BenchDevice device;
    qputenv("TOLVANRIX_COM1", device.slavePath().toUtf8());
    run_program([&] {
        control<QPushButton>(4)->click();
        auto view = control<ReceivedView>(8);
        auto send = control<QPushButton>(7);
        DisplayProbe probe(view);
        QTimer checker;
        QObject::connect(&checker, &QTimer::timeout, [&] { probe.catchUp(); });
        checker.start(5);

        // Clicks on Send, posted from another thread as input would arrive:
        // how long each waits for the event loop is what the operator feels.
        std::vector<double> clickWaits;
        QElapsedTimer clock;
        clock.start();
        ClickTarget target(send, [&](qint64 postedAt) {
            clickWaits.push_back((clock.nsecsElapsed() - postedAt) / 1e6);
        });
        std::atomic<bool> flooding{true};
        std::thread clicker([&] {
            while (flooding) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                QApplication::postEvent(&target, new ClickEvent(clock.nsecsElapsed()));
            }
        });

        double rssBefore = status_megabytes("VmRSS:");
        double cpuBefore = thread_cpu_seconds();
        device.startFlood(bytes);
        run_until([&] { return probe.bytesShown() >= bytes; },
                  [&] {
                      probe.catchUp();
                      return probe.bytesShown();
                  },
                  5000);
        double seconds = std::chrono::duration<double>(Clock::now() - device.started()).count();
        double cpu = thread_cpu_seconds() - cpuBefore;
        flooding = false;
        clicker.join();
        device.join();
        QApplication::processEvents();

        result.sent = bytes;
        result.shown = probe.bytesShown();
        result.differences = probe.differences();
        result.linesLost = probe.linesLost();
        result.megabytesPerSecond = result.shown / 1e6 / seconds;
        result.cpuSecondsPerMegabyte = cpu / (result.shown / 1e6);
        result.rssGrowthMegabytes = status_megabytes("VmRSS:") - rssBefore;
        result.peakRssMegabytes = status_megabytes("VmHWM:");
        result.clickP99Ms = percentile(clickWaits, 0.99);
        result.clicks = static_cast<int>(clickWaits.size());
        control<QPushButton>(4)->click();
    });
    return result;
}

PacedResult paced_run(int seconds, int bytesPerSecond) {
    PacedResult result;
    BenchDevice device;
    qputenv("TOLVANRIX_COM1", device.slavePath().toUtf8());
    run_program([&] {
        control<QPushButton>(4)->click();
        auto view = control<ReceivedView>(8);
        DisplayProbe probe(view);
        std::vector<BenchDevice::Chunk> waiting;
        std::vector<double> latencies;
        QObject::connect(view, &ReceivedView::newestLinePainted, [&] {
            auto now = Clock::now();
            probe.catchUp();
            auto fresh = device.takeChunks();
            waiting.insert(waiting.end(), fresh.begin(), fresh.end());
            auto shown = std::find_if(waiting.begin(), waiting.end(), [&](const auto &chunk) {
                return chunk.end > probe.bytesShown();
            });
            for (auto it = waiting.begin(); it != shown; ++it)
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - it->written).count());
            waiting.erase(waiting.begin(), shown);
        });
        std::uint64_t bytes = static_cast<std::uint64_t>(seconds) * bytesPerSecond;
        device.startPaced(bytes, bytesPerSecond);
        run_until([&] { return probe.bytesShown() >= bytes; }, [&] { return probe.bytesShown(); },
                  5000);
        device.join();
        result.p50Ms = percentile(latencies, 0.5);
        result.p99Ms = percentile(latencies, 0.99);
        result.shown = probe.bytesShown();
        result.differences = probe.differences();
        control<QPushButton>(4)->click();
    });
    return result;
}

QString runs_text(const std::vector<double> &values, int decimals) {
    QStringList parts;
    for (double value : values)
        parts << QString::number(value, 'f', decimals);
    return parts.join(' ');
}

void print_row(const char *metric, const std::vector<double> &values, int decimals,
               const char *target) {
    std::printf("| %-38s | %10s | %-26s | %-10s |\n", metric,
                qPrintable(QString::number(median(values), 'f', decimals)),
                qPrintable(runs_text(values, decimals)), target);
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"flood-mb", "Megabytes per flood run.", "N", "500"});
    options.addOption({"runs", "Runs of each measurement.", "N", "3"});
    options.addOption({"paced-seconds", "Seconds per paced run at 115200 baud.", "N", "5"});
    options.process(app);
    std::uint64_t floodBytes = options.value("flood-mb").toULongLong() * 1000 * 1000;
    int runs = std::max(1, options.value("runs").toInt());
    int pacedSeconds = std::max(1, options.value("paced-seconds").toInt());

    if (!InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr))
        return 1;

    std::vector<double> rate, cpu, peak, growth, click, p50, p99;
    std::uint64_t sent = 0, shown = 0, differences = 0, lost = 0;
    for (int run = 0; run < runs; ++run) {
        FloodResult flood = flood_run(floodBytes);
        PacedResult paced = paced_run(pacedSeconds, 115200 / 10);
        rate.push_back(flood.megabytesPerSecond);
        cpu.push_back(flood.cpuSecondsPerMegabyte);
        peak.push_back(flood.peakRssMegabytes);
        growth.push_back(flood.rssGrowthMegabytes);
        click.push_back(flood.clickP99Ms);
        p50.push_back(paced.p50Ms);
        p99.push_back(paced.p99Ms);
        sent += flood.sent + static_cast<std::uint64_t>(pacedSeconds) * 11520;
        shown += flood.shown + paced.shown;
        differences += flood.differences + paced.differences;
        lost += flood.linesLost;
        std::fprintf(stderr, "run %d: %.2f MB/s, %d clicks\n", run + 1, flood.megabytesPerSecond,
                     flood.clicks);
    }

    std::printf("Tolvanrix throughput: %d runs, %.0f MB per flood, %d s paced at 115200 baud, "
                "%u cores\n\n",
                runs, floodBytes / 1e6, pacedSeconds, std::thread::hardware_concurrency());
    std::printf("| %-38s | %10s | %-26s | %-10s |\n", "measure", "median", "runs", "target");
    std::printf("|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(12, '-').c_str(),
                std::string(28, '-').c_str(), std::string(12, '-').c_str());
    print_row("flood drain rate (MB/s)", rate, 2, ">= 10");
    print_row("CPU seconds per MB", cpu, 4, "");
    print_row("peak RSS (MB)", peak, 1, "");
    print_row("RSS growth over a flood (MB)", growth, 1, "<= 60");
    print_row("display latency p50 at 115200 (ms)", p50, 1, "");
    print_row("display latency p99 at 115200 (ms)", p99, 1, "<= 25");
    print_row("Send click wait p99 in a flood (ms)", click, 1, "<= 50");
    std::printf(
        "\nbytes sent %llu, bytes shown %llu, lines differing %llu, lines dropped unchecked "
        "%llu\n",
        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(shown),
        static_cast<unsigned long long>(differences), static_cast<unsigned long long>(lost));
    return sent == shown && differences == 0 && lost == 0 ? 0 : 2;
}
