// Our program as it runs for a person: the real executable in a window on a
// real X server (Xvfb), its COM1 a pty the benchmark drives. CPU and
// wake-ups are read from /proc, as for the peer.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"

namespace bench {

// A private Xvfb for the whole benchmark, on a display number it picks.
class XServer {
  public:
    XServer() = default;
    ~XServer() { process_.stop(); }
    bool start();
    const std::string &display() const { return display_; }
    const std::string &error() const { return error_; }
    pid_t pid() const { return process_.pid(); }

  private:
    ChildProcess process_;
    std::string display_;
    std::string error_;
};

struct WindowPaced {
    std::string error;            // empty when the run went through
    double cpuPercent = 0;        // our program, of one core
    double xServerCpuPercent = 0; // what its drawing cost the X server
};

struct WindowIdle {
    std::string error;
    long wakeUps = 0; // voluntary context switches of all its threads
};

// A stream at `bytesPerSecond`, in writes of what 1 ms brings (about 12
// bytes at 115200 baud), to the program connected in a window of
// `width` x `height`; measured over `seconds` after a second of warm-up.
WindowPaced windowPaced(const XServer &x, const std::string &program, int width, int height,
                        int seconds, int bytesPerSecond);

struct WindowSyscalls {
    std::string error;
    double futexPerRead = 0; // futex calls of all threads per write of the device
    double pollPerRead = 0;  // event-loop passes that waited, per write
};

// strace's count of the program's system calls over `seconds` of a stream
// at `bytesPerSecond` in writes of about 12 bytes, window 760x480.
WindowSyscalls windowSyscalls(const XServer &x, const std::string &program, int seconds,
                              int bytesPerSecond);

// The program connected and nothing arriving, the focus on the display
// (no blinking cursor), over `seconds`.
WindowIdle windowIdle(const XServer &x, const std::string &program, int seconds);

} // namespace bench
