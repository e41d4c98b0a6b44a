/*
 * Runs picocom against a BenchDevice pty and measures it the same way as our program. A Picocom
 * object starts it with the hex map and a log file, and waits until it holds the device open and
 * has set 115200 baud. Its destructor stops it and deletes the log. picocomFlood watches the log
 * grow to the flood size, then takes wall time, CPU and peak RSS, and compares the log block by
 * block with the stream pattern. picocomPaced and picocomIdle measure CPU percent and voluntary
 * switches over a fixed window. Each run builds its own device and peer, and checks the
 * constructor's error before measuring.
 */
#include "peer_picocom.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_device.h"
#include "child_process.h"
#include "process_stats.h"
#include "stream_pattern.h"

namespace bench {

namespace {

// Every byte shown in hex, as our display shows it.
constexpr const char *HEX_MAP = "spchex,tabhex,crhex,lfhex,8bithex,nrmhex";

// The log goes to memory where there is a tmpfs, so that no disk slows
// the peer down.
std::string logPath() {
    struct stat info {};
    // The log goes to /dev/shm only when stat finds it, else to /tmp. The pid in the name keeps
    // two benchmark processes from sharing a log.
    std::string directory = stat("/dev/shm", &info) == 0 ? "/dev/shm" : "/tmp";
    return directory + "/tolvanrix-bench-picocom-" + std::to_string(getpid()) + ".log";
}

std::uint64_t fileSize(const std::string &path) {
    struct stat info {};
    // A missing file reads as 0 bytes, which the flood loop treats as nothing logged yet.
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// picocom on the device, its console a pty of its own that nobody types
// into, its hex output thrown away.
class Picocom {
  public:
    Picocom(BenchDevice &device, const std::string &log) : log_(log) {
        // Any existing log at this path is removed first, so the size the flood loop polls starts
        // from zero.
        std::remove(log.c_str());
        // The slave end becomes picocom's standard input, giving it a terminal of its own that
        // nothing writes to. Both ends stay open until the destructor closes them.
        if (openpty(&consoleMaster_, &consoleSlave_, nullptr, nullptr, nullptr) != 0) {
            error_ = std::string("cannot open a console pty: ") + std::strerror(errno);
            return;
        }
        // picocom sets the line to 115200 baud and discards what came before
        // (TCSAFLUSH); a flood must wait for that, or its first bytes go.
        device.setLineSpeed(B9600);
        ChildProcess::Options options;
        options.input = consoleSlave_;
        if (!process_.start({"picocom", "-q", "-b", "115200", "--imap", HEX_MAP, "--logfile", log,
                             device.slavePath().toStdString()},
                            options)) {
            error_ = process_.error();
            return;
        }
        // Polls every 10 ms, for at most 10 s, until picocom has the slave open and the line reads
        // 115200. An exited child or the deadline ends the wait with error_ set.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!holdsFile(process_.pid(), device.slavePath().toStdString()) ||
               device.lineSpeed() != B115200) {
            if (!process_.running() || Clock::now() > deadline) {
                error_ = "picocom did not open and set up " + device.slavePath().toStdString();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Picocom() {
        // The child is stopped before the console pty it reads is closed. Descriptors still at -1
        // after a failed openpty are skipped.
        process_.stop();
        if (consoleSlave_ >= 0)
            close(consoleSlave_);
        if (consoleMaster_ >= 0)
            close(consoleMaster_);
        std::remove(log_.c_str());
    }
    const std::string &error() const { return error_; }
    pid_t pid() const { return process_.pid(); }

  private:
    std::string log_;
    std::string error_;
    int consoleMaster_ = -1, consoleSlave_ = -1;
    ChildProcess process_;
};

// Compares the log with the pattern; returns the blocks that differ.
std::uint64_t differingBlocks(const std::string &path, std::uint64_t bytes,
                              std::uint64_t &checked) {
    // If the log cannot be opened, this counts as one difference, returned before checked is
    // reset.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 1;
    // Each 64 KiB block read from the log is compared with the pattern filled at the same offset,
    // so a block adds at most one difference. Example: a 200,000-byte log is read as three blocks
    // of 65,536 and one of 3,392. If only the second block differs, the result is 1.
    std::vector<char> got(1 << 16), expected(1 << 16);
    std::uint64_t differences = 0;
    checked = 0;
    // A log longer than bytes can make the last read run past bytes. checked then ends above
    // bytes.
    while (checked < bytes) {
        std::size_t size = std::fread(got.data(), 1, got.size(), file);
        if (size == 0)
            break;
        Tolvanrix::Sim::fill_stream_pattern(checked, {expected.data(), size});
        if (std::memcmp(got.data(), expected.data(), size) != 0)
            ++differences;
        checked += size;
    }
    std::fclose(file);
    // A log shorter or longer than bytes adds one more difference. For example, 150,000 bytes
    // logged of 200,000 adds 1.
    return differences + (checked != bytes ? 1 : 0);
}

} // namespace

std::string picocomVersion() {
    std::string help = commandOutput({"picocom", "--help"});
    // Empty output gives an empty string, because find returns npos and substr then takes the
    // whole, empty text.
    return help.substr(0, help.find('\n'));
}

PeerFlood picocomFlood(std::uint64_t bytes) {
    PeerFlood result;
    BenchDevice device;
    const std::string log = logPath();
    Picocom picocom(device, log);
    if (!(result.error = picocom.error()).empty())
        return result;
    // Peak RSS is reset and CPU sampled only after picocom's setup, so both cover just the flood.
    resetPeakRss(picocom.pid());
    double cpuBefore = processCpuSeconds(picocom.pid());
    device.startFlood(bytes);
    // Done when the log holds every byte; stalled when it stops growing.
    std::uint64_t logged = 0, seen = 0;
    auto lastGrowth = Clock::now();
    while ((logged = fileSize(log)) < bytes) {
        if (logged != seen) {
            seen = logged;
            lastGrowth = Clock::now();
        } else if (Clock::now() - lastGrowth > std::chrono::seconds(5)) {
            result.error = "picocom stopped after " + std::to_string(logged) + " bytes";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Elapsed time runs from the device's start of the flood to the moment the log was full or
    // stalled. It is taken before join, so the wait for the writer is not counted.
    double seconds = std::chrono::duration<double>(Clock::now() - device.started()).count();
    double cpu = processCpuSeconds(picocom.pid()) - cpuBefore;
    result.peakRssMegabytes = peakRssMegabytes(picocom.pid());
    device.join();
    // Rates use the bytes actually logged. Example: 500,000,000 bytes in 20 s give 25 MB/s, and 10
    // CPU seconds over them give 0.02 s per MB.
    result.megabytesPerSecond = logged / 1e6 / seconds;
    result.cpuSecondsPerMegabyte = cpu / (logged / 1e6);
    result.differences = differingBlocks(log, bytes, result.checked);
    return result;
}

PeerPaced picocomPaced(int seconds, int bytesPerSecond) {
    PeerPaced result;
    BenchDevice device;
    Picocom picocom(device, logPath());
    if (!(result.error = picocom.error()).empty())
        return result;
    // The nanosecond per-thread figure suits a window this short, in which no thread is expected
    // to end.
    double cpuBefore = liveThreadsCpuSeconds(picocom.pid());
    auto started = Clock::now();
    // The stream totals seconds × rate: for example, 10 s at 11,520 B/s is 115,200 bytes. join
    // returns once all of it is written.
    device.startPaced(static_cast<std::uint64_t>(seconds) * bytesPerSecond, bytesPerSecond);
    device.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Example: 0.3 CPU seconds over 10 s elapsed give 3 % of one core.
    result.cpuPercent = 100 * (liveThreadsCpuSeconds(picocom.pid()) - cpuBefore) / elapsed;
    return result;
}

PeerIdle picocomIdle(int seconds) {
    PeerIdle result;
    BenchDevice device;
    Picocom picocom(device, logPath());
    if (!(result.error = picocom.error()).empty())
        return result;
    // Nothing is written to the device in this window, so each voluntary switch counted is picocom
    // waking and going back to sleep.
    long before = voluntarySwitches(picocom.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    result.wakeUps = voluntarySwitches(picocom.pid()) - before;
    return result;
}

} // namespace bench
