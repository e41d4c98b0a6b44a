/*
 * Measures the real program in a window on a private Xvfb. XServer::start launches Xvfb and learns
 * its display number through a pipe, and that server is shared by every run. Each run builds its
 * own BenchDevice and ProgramWindow. ProgramWindow starts the program with TOLVANRIX_COM1 set to
 * the device's slave pty, finds and sizes its window with xdotool, presses Alt+C and polls until
 * the process holds the port. windowPaced then samples CPU seconds around a paced stream,
 * windowSyscalls attaches strace -c and parses its summary, and windowIdle counts voluntary
 * context switches while nothing arrives.
 */
#include "window_runs.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "bench_device.h"
#include "process_stats.h"

namespace bench {

namespace {

// Bounds every wait in this file: each xdotool call (passed to timeout as 20), the wait for the
// port to open, and the drain wait.
constexpr auto DEADLINE = std::chrono::seconds(20);

// The program connected to the device in a window of the given size.
class ProgramWindow {
  public:
    ProgramWindow(const XServer &x, const std::string &program, BenchDevice &device, int width,
                  int height)
        : display_(x.display()) {
        const std::string port = device.slavePath().toStdString();
        ChildProcess::Options options;
        options.environment = {
            {"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}, {"TOLVANRIX_COM1", port}};
        if (!process_.start({program}, options)) {
            error_ = process_.error();
            return;
        }
        const std::string pid = std::to_string(process_.pid());
        // With --sync, xdotool waits until a visible window of this pid titled exactly Tolvanrix
        // exists, and prints one window id per line.
        window_ =
            xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", "^Tolvanrix$"});
        // Only the first id is kept; if nothing matched before the timeout, the output is empty
        // and the constructor stops with an error.
        window_ = window_.substr(0, window_.find('\n'));
        if (window_.empty()) {
            error_ = program + " showed no window on " + display_;
            return;
        }
        xdotool({"windowsize", "--sync", window_, std::to_string(width), std::to_string(height)});
        // Alt+C is the connect button's mnemonic; no window manager gives
        // the window the focus, so take it first.
        xdotool({"windowfocus", "--sync", window_});
        xdotool({"key", "alt+c"});
        auto deadline = Clock::now() + DEADLINE;
        // Polls every 10 ms and gives up early if the program exits, so a crash is reported at
        // once rather than after 20 s.
        while (!holdsFile(process_.pid(), port)) {
            if (!process_.running() || Clock::now() > deadline) {
                error_ = program + " did not open " + port + " on Alt+C";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A click in the display takes the focus away from the entries,
        // whose blinking cursor would wake the program twice a second.
        xdotool({"mousemove", "--window", window_, std::to_string(width / 2),
                 std::to_string(height / 2), "click", "1"});
    }
    const std::string &error() const { return error_; }
    pid_t pid() const { return process_.pid(); }

  private:
    // The arguments are taken by value so the timeout prefix does not change the caller's vector;
    // a hung xdotool is killed after DEADLINE seconds. Its environment holds only DISPLAY.
    std::string xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"timeout", std::to_string(DEADLINE.count()), "xdotool"});
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", display_}};
        return commandOutput(arguments, options);
    }

    std::string display_;
    std::string window_;
    std::string error_;
    ChildProcess process_;
};

// Waits until the program has taken every byte the device sent.
bool drained(const BenchDevice &device) {
    auto deadline = Clock::now() + DEADLINE;
    // Polls every 5 ms and returns false if bytes are still pending after 20 s.
    while (device.pendingInput() != 0)
        if (Clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// The number of calls strace -c counted of each system call.
std::map<std::string, long> countedCalls(const std::string &summary) {
    std::map<std::string, long> calls;
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[3][0])))
            calls[words.back()] = std::stol(words[3]);
    }
    return calls;
}

} // namespace

bool XServer::start() {
    // [0] is the read end; [1] becomes Xvfb's output, which -displayfd 1 makes it write its
    // display number to.
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe for Xvfb";
        return false;
    }
    ChildProcess::Options options;
    options.output = number[1];
    // It writes the display number it chose on its standard output.
    bool started = process_.start(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, options);
    // The parent closes its write end so that read returns 0 once Xvfb closes or exits, instead of
    // blocking for ever.
    close(number[1]);
    std::string text;
    char buffer[64];
    ssize_t got;
    // Reads until a newline, end of file or an error; text "3\n" gives display ":3".
    while (started && text.find('\n') == std::string::npos &&
           (got = read(number[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    close(number[0]);
    if (!started || text.empty()) {
        error_ = started ? "Xvfb did not start" : process_.error();
        return false;
    }
    display_ = ":" + text.substr(0, text.find('\n'));
    return true;
}

WindowPaced windowPaced(const XServer &x, const std::string &program, int width, int height,
                        int seconds, int bytesPerSecond) {
    WindowPaced result;
    BenchDevice device;
    ProgramWindow window(x, program, device, width, height);
    if (!(result.error = window.error()).empty())
        return result;
    // Sends seconds + 1 seconds of data; the first second is warm-up and is skipped by the sleep
    // below. For example, seconds = 10 at 11520 B/s gives 126720 bytes.
    device.startPaced(static_cast<std::uint64_t>(seconds + 1) * bytesPerSecond, bytesPerSecond);
    std::this_thread::sleep_until(device.started() + std::chrono::seconds(1));
    auto started = Clock::now();
    double ours = liveThreadsCpuSeconds(window.pid());
    double server = liveThreadsCpuSeconds(x.pid());
    // join returns once the stream ends, so elapsed spans the measured part. 0.5 CPU seconds over
    // 10 s gives 5 percent of one core.
    device.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    result.cpuPercent = 100 * (liveThreadsCpuSeconds(window.pid()) - ours) / elapsed;
    result.xServerCpuPercent = 100 * (liveThreadsCpuSeconds(x.pid()) - server) / elapsed;
    // Unread bytes turn the run into an error, though the percentages are still filled in.
    if (!drained(device))
        result.error =
            "the program left " + std::to_string(device.pendingInput()) + " bytes unread";
    return result;
}

WindowSyscalls windowSyscalls(const XServer &x, const std::string &program, int seconds,
                              int bytesPerSecond) {
    WindowSyscalls result;
    BenchDevice device;
    ProgramWindow window(x, program, device, 760, 480);
    if (!(result.error = window.error()).empty())
        return result;
    // The process id keeps concurrent benchmarks from sharing one summary file.
    const std::string summary = "/tmp/tolvanrix-bench-strace-" + std::to_string(getpid());
    // Two extra seconds: one of warm-up before strace attaches, and one so the stream is still
    // running when strace stops.
    device.startPaced(static_cast<std::uint64_t>(seconds + 2) * bytesPerSecond, bytesPerSecond);
    std::this_thread::sleep_until(device.started() + std::chrono::seconds(1));
    ChildProcess strace;
    if (!strace.start({"strace", "-f", "-c", "-o", summary, "-p", std::to_string(window.pid())},
                      {})) {
        result.error = strace.error() + "; run bench/install-bench-deps";
        return result;
    }
    std::uint64_t writesBefore = device.pacedWrites();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    strace.stop(5000); // it detaches and writes its summary
    double writes = static_cast<double>(device.pacedWrites() - writesBefore);
    device.join();
    std::ifstream file(summary);
    std::map<std::string, long> calls =
        countedCalls(std::string(std::istreambuf_iterator<char>(file), {}));
    std::remove(summary.c_str());
    // An empty summary or zero writes leaves no ratio to compute, and zero writes would divide by
    // zero.
    if (calls.empty() || writes == 0) {
        result.error = "strace counted nothing";
        return result;
    }
    // operator[] gives 0 for a call that strace never counted.
    result.futexPerRead = calls["futex"] / writes;
    result.pollPerRead = calls["poll"] / writes;
    return result;
}

WindowIdle windowIdle(const XServer &x, const std::string &program, int seconds) {
    WindowIdle result;
    BenchDevice device;
    ProgramWindow window(x, program, device, 760, 480);
    if (!(result.error = window.error()).empty())
        return result;
    // Let the click and the first paint settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The device sends nothing here, so every switch counted over `seconds` is a wake-up of the
    // idle program.
    long before = voluntarySwitches(window.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    result.wakeUps = voluntarySwitches(window.pid()) - before;
    return result;
}

} // namespace bench
