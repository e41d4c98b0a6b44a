// The performance benchmark: our program beside picocom, on the same pty
// flood and the same paced streams, in interleaved rounds so that whatever
// else the machine does falls on both alike. Prints one table of medians
// with the ratio to the peer.
//
//   tolvanrix-bench [--quick] [--runs N] [--flood-mb N] [--paced-seconds N]
//                   [--idle-seconds N] [--no-flood] [--no-latency] [--no-window]
//                   [--no-peer] [--program PATH]
//
// bench/install-bench-deps installs picocom and Xvfb.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "inprocess_runs.h"
#include "peer_picocom.h"
#include "process_stats.h"
#include "tolvanrix.h"
#include "window_runs.h"

namespace {

// 8N1 takes 10 bits a byte, so 115200 baud is 11,520 B/s and 1,000,000 baud is 100,000 B/s.
constexpr int BAUD_115200 = 115200 / 10; // bytes a second, 8N1
constexpr int BAUD_1M = 1000000 / 10;

// Defaults for a full run. parseSettings lets --quick lower them and explicit options override
// both.
struct Settings {
    int runs = 3;
    std::uint64_t floodBytes = 500'000'000;
    int pacedSeconds = 10;
    int idleSeconds = 10;
    bool flood = true, latency = true, window = true;
    bool peer = true;
    std::string program;
};

// One row of the table: a measure of ours, its peer's if there is one.
struct Row {
    std::string measure;
    int decimals = 1;
    std::string target;
    // ours and peer hold one value per round; the table prints each list's median.
    std::vector<double> ours, peer;
};

// The rows in the order they print, and every check that failed.
class Results {
  public:
    // The row is looked up by name, so later rounds and the peer add to the same row. decimals and
    // target take effect only at creation, which is why the peer's calls pass no target.
    Row &row(const std::string &measure, int decimals, const std::string &target = "") {
        for (Row &row : rows_)
            if (row.measure == measure)
                return row;
        rows_.push_back({measure, decimals, target, {}, {}});
        return rows_.back();
    }
    void fail(const std::string &what) {
        std::fprintf(stderr, "tolvanrix-bench: %s\n", what.c_str());
        // A failure is shown on stderr at once and kept, so that print lists it and ok() turns
        // false.
        failures_.push_back(what);
    }
    void print() const;
    bool ok() const { return failures_.empty(); }
    // Counts summed over all rounds; main's exit code checks them.
    std::uint64_t sent = 0, shown = 0, differences = 0, lost = 0, peerChecked = 0,
                  peerDifferences = 0;

  private:
    std::vector<Row> rows_;
    std::vector<std::string> failures_;
};

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string joined(const std::vector<double> &values, int decimals) {
    std::string text;
    // Values are joined with single spaces: {25.1, 24.9} at 1 decimal gives "25.1 24.9".
    for (double value : values)
        text += (text.empty() ? "" : " ") + number(value, decimals);
    return text;
}

void Results::print() const {
    std::printf("| %-44s | %9s | %-22s | %9s | %-22s | %7s | %-12s |\n", "measure", "Tolvanrix",
                "runs", "picocom", "runs", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(),
                std::string(11, '-').c_str(), std::string(24, '-').c_str(),
                std::string(11, '-').c_str(), std::string(24, '-').c_str(),
                std::string(9, '-').c_str(), std::string(14, '-').c_str());
    for (const Row &row : rows_) {
        bool peer = !row.peer.empty();
        // median of an empty list is 0. A row without peer values therefore prints "-" for the
        // peer and for the ratio.
        double ours = bench::median(row.ours), theirs = bench::median(row.peer);
        // The ratio needs a positive peer median. For example, 30 / 12 prints 2.50.
        std::string ratio = peer && theirs > 0 ? number(ours / theirs, 2) : "-";
        std::printf("| %-44s | %9s | %-22s | %9s | %-22s | %7s | %-12s |\n", row.measure.c_str(),
                    number(ours, row.decimals).c_str(), joined(row.ours, row.decimals).c_str(),
                    peer ? number(theirs, row.decimals).c_str() : "-",
                    joined(row.peer, row.decimals).c_str(), ratio.c_str(), row.target.c_str());
    }
    std::printf("\nratio: Tolvanrix / picocom (above 1 is faster for a rate, costlier for CPU)\n");
    std::printf("Tolvanrix: bytes sent %llu, shown %llu, lines differing %llu, dropped unchecked "
                "%llu; picocom: bytes checked %llu, blocks differing %llu\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(shown),
                static_cast<unsigned long long>(differences), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(peerChecked),
                static_cast<unsigned long long>(peerDifferences));
    for (const std::string &failure : failures_)
        std::printf("FAILED: %s\n", failure.c_str());
}

std::string loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first line of loadavg, trimmed, or "?" when it cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toStdString() : "?";
}

int usableCores() {
    cpu_set_t set;
    // Counts the cores this process may run on under its affinity mask, falling back to the
    // hardware count if the call fails.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                       : std::thread::hardware_concurrency();
}

Settings parseSettings(const QApplication &app) {
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"quick", "A short run: 20 MB floods, 3 s paced and idle windows."});
    options.addOption({"runs", "Rounds; each measure's median is printed.", "N", "3"});
    options.addOption({"flood-mb", "Megabytes per flood.", "N"});
    options.addOption({"paced-seconds", "Seconds measured per paced stream.", "N"});
    options.addOption({"idle-seconds", "Seconds of counting wake-ups while idle.", "N"});
    options.addOption({"no-flood", "Skip the floods."});
    options.addOption({"no-latency", "Skip the byte-to-paint runs."});
    options.addOption({"no-window", "Skip the runs of the program in a window on Xvfb."});
    options.addOption({"no-peer", "Skip picocom."});
    options.addOption({"program", "The tolvanrix executable for the window runs.", "PATH",
                       QCoreApplication::applicationDirPath() + "/tolvanrix"});
    options.process(app);
    Settings settings;
    // --quick sets its sizes first, so an explicit --flood-mb, --paced-seconds or --idle-seconds
    // given with it still wins.
    if (options.isSet("quick")) {
        settings.floodBytes = 20'000'000;
        settings.pacedSeconds = settings.idleSeconds = 3;
    }
    settings.runs = std::max(1, options.value("runs").toInt());
    if (options.isSet("flood-mb"))
        settings.floodBytes = options.value("flood-mb").toULongLong() * 1'000'000;
    if (options.isSet("paced-seconds"))
        settings.pacedSeconds = std::max(1, options.value("paced-seconds").toInt());
    if (options.isSet("idle-seconds"))
        settings.idleSeconds = std::max(1, options.value("idle-seconds").toInt());
    settings.flood = !options.isSet("no-flood");
    settings.latency = !options.isSet("no-latency");
    settings.window = !options.isSet("no-window");
    settings.peer = !options.isSet("no-peer");
    settings.program = options.value("program").toStdString();
    return settings;
}

void floodRound(const Settings &settings, Results &results) {
    // Our run comes first, then picocom's on the same size, so both fall in the same round.
    bench::InProcessFlood ours = bench::inProcessFlood(settings.floodBytes);
    results.row("flood drain, hex (MB/s)", 2, ">=3x, >=25").ours.push_back(ours.megabytesPerSecond);
    results.row("CPU seconds per MB, same flood", 4).ours.push_back(ours.cpuSecondsPerMegabyte);
    results.row("peak RSS in the flood (MB)", 1, "<= 150").ours.push_back(ours.peakRssMegabytes);
    results.row("Send click wait p99 in the flood (ms)", 1, "<= 20")
        .ours.push_back(ours.clickP99Ms);
    results.sent += ours.sent;
    results.shown += ours.shown;
    results.differences += ours.differences;
    results.lost += ours.linesLost;
    if (!settings.peer)
        return;
    bench::PeerFlood peer = bench::picocomFlood(settings.floodBytes);
    if (!peer.error.empty())
        return results.fail("picocom flood: " + peer.error);
    results.row("flood drain, hex (MB/s)", 2).peer.push_back(peer.megabytesPerSecond);
    results.row("CPU seconds per MB, same flood", 4).peer.push_back(peer.cpuSecondsPerMegabyte);
    results.row("peak RSS in the flood (MB)", 1).peer.push_back(peer.peakRssMegabytes);
    results.peerChecked += peer.checked;
    results.peerDifferences += peer.differences;
}

void latencyRound(const Settings &settings, Results &results) {
    // This run has no peer, so its rows get only our values.
    bench::InProcessPaced paced = bench::inProcessPaced(settings.pacedSeconds, BAUD_115200);
    results.row("byte to paint p50 at 115200 (ms)", 1, "<= 3").ours.push_back(paced.p50Ms);
    results.row("byte to paint p99 at 115200 (ms)", 1, "<= 10").ours.push_back(paced.p99Ms);
    results.sent += paced.sent;
    results.shown += paced.shown;
    results.differences += paced.differences;
}

// Our CPU at each paced stream and window size; picocom's at each rate.
void pacedRows(const Settings &settings, const bench::XServer &x, Results &results) {
    struct Stream {
        const char *name;
        int bytesPerSecond;
        int width, height;
        const char *target;
    };
    const Stream streams[] = {
        {"115200, 760x480", BAUD_115200, 760, 480, ""},
        {"115200, 1600x1000", BAUD_115200, 1600, 1000, "<= 3"},
        {"1000000, 760x480", BAUD_1M, 760, 480, ""},
        {"1000000, 1600x1000", BAUD_1M, 1600, 1000, "<= 10"},
    };
    for (const Stream &stream : streams) {
        const std::string measure = std::string("CPU % paced ") + stream.name;
        // A stream that fails is recorded, and the loop goes on to the next stream.
        bench::WindowPaced ours =
            bench::windowPaced(x, settings.program, stream.width, stream.height,
                               settings.pacedSeconds, stream.bytesPerSecond);
        if (!ours.error.empty()) {
            results.fail(measure + ": " + ours.error);
            continue;
        }
        results.row(measure, 2, stream.target).ours.push_back(ours.cpuPercent);
        results.row(std::string("  X server's CPU % for ") + stream.name, 2)
            .ours.push_back(ours.xServerCpuPercent);
        // The peer has no window: one stream of each rate, in the first size's row.
        if (!settings.peer || stream.width != 760)
            continue;
        bench::PeerPaced peer = bench::picocomPaced(settings.pacedSeconds, stream.bytesPerSecond);
        if (!peer.error.empty())
            results.fail("picocom " + measure + ": " + peer.error);
        else
            results.row(measure, 2).peer.push_back(peer.cpuPercent);
    }
}

void syscallRows(const Settings &settings, const bench::XServer &x, Results &results) {
    bench::WindowSyscalls calls =
        bench::windowSyscalls(x, settings.program, settings.idleSeconds, 1152);
    if (!calls.error.empty())
        return results.fail("system calls at 1152 B/s: " + calls.error);
    results.row("futex calls per read at 1152 B/s", 1, "<= 2").ours.push_back(calls.futexPerRead);
    results.row("poll calls per read at 1152 B/s", 1).ours.push_back(calls.pollPerRead);
}

void idleRows(const Settings &settings, const bench::XServer &x, Results &results) {
    const std::string measure =
        "wake-ups connected and idle, " + std::to_string(settings.idleSeconds) + " s";
    bench::WindowIdle idle = bench::windowIdle(x, settings.program, settings.idleSeconds);
    if (!idle.error.empty())
        return results.fail(measure + ": " + idle.error);
    // The target "0 own" is printed as given; the measured value is our wake-up count in the
    // window.
    results.row(measure, 0, "0 own").ours.push_back(idle.wakeUps);
    if (!settings.peer)
        return;
    bench::PeerIdle peer = bench::picocomIdle(settings.idleSeconds);
    if (!peer.error.empty())
        results.fail("picocom " + measure + ": " + peer.error);
    else
        results.row(measure, 0).peer.push_back(peer.wakeUps);
}

} // namespace

int main(int argc, char *argv[]) {
    // The in-process runs are headless; the window runs have an X server of their own.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Settings settings = parseSettings(app);
    if (!InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr))
        return 1;

    Results results;
    bench::XServer x;
    // A failed X server start is recorded as a failure, and effective.window below turns the
    // window runs off when x has no display name.
    if (settings.window && !x.start())
        results.fail(x.error() + "; run bench/install-bench-deps, or pass --no-window");
    // An empty version means picocom is not there. That is recorded as a failure, and the peer
    // runs are turned off for every round.
    std::string peerVersion = settings.peer ? bench::picocomVersion() : "(skipped)";
    if (settings.peer && peerVersion.empty())
        results.fail("picocom is not installed; run bench/install-bench-deps, or pass --no-peer");
    const bool peer = settings.peer && !peerVersion.empty();
    // The rounds use these effective settings. The header line below prints the requested ones.
    Settings effective = settings;
    effective.peer = peer;
    effective.window = settings.window && !x.display().empty();

    // The load average is read before and after the rounds, so a busy machine shows in the printed
    // line.
    std::string loadBefore = loadAverage();
    // Each round runs every enabled kind once, ours and the peer's interleaved, so a slow spell on
    // the machine falls on both.
    for (int round = 1; round <= settings.runs; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round, settings.runs);
        if (effective.flood)
            floodRound(effective, results);
        if (effective.latency)
            latencyRound(effective, results);
        if (effective.window) {
            pacedRows(effective, x, results);
            syscallRows(effective, x, results);
            idleRows(effective, x, results);
        }
    }

    std::printf("Tolvanrix beside %s, Qt %s, %d cores; %d rounds, %.0f MB floods, %d s paced, "
                "%d s idle; load average before %s, after %s\n\n",
                peerVersion.c_str(), qVersion(), usableCores(), settings.runs,
                settings.floodBytes / 1e6, settings.pacedSeconds, settings.idleSeconds,
                loadBefore.c_str(), loadAverage().c_str());
    results.print();
    // The exit code is 0 only when every byte sent was shown, no line or block differed, none were
    // lost, and no failure was recorded. Otherwise it is 2; 1 is left for a failed start-up.
    bool checked = results.sent == results.shown && results.differences == 0 && results.lost == 0 &&
                   results.peerDifferences == 0;
    return checked && results.ok() ? 0 : 2;
}
