// A program the benchmark starts beside itself (the X server, our program,
// the peer): in a session of its own, so that signals it sends its process
// group do not reach the benchmark, and stopped by its process id.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

class ChildProcess {
  public:
    struct Options {
        int input = -1;  // descriptor for standard input; /dev/null if -1
        int output = -1; // for standard output; /dev/null if -1
        int errors = -1; // for standard error; /dev/null if -1
        std::vector<std::pair<std::string, std::string>> environment; // set on top
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // Starts `arguments[0]` (looked up in PATH); false with the cause in
    // error() if it could not.
    bool start(const std::vector<std::string> &arguments, const Options &options);
    pid_t pid() const { return pid_; }
    bool running();
    const std::string &error() const { return error_; }

    // TERM, then KILL if it lingers past `graceMs`; returns its exit status
    // (128 + signal when a signal ended it).
    int stop(int graceMs = 2000);
    // Waits up to `timeoutMs` for it to end on its own; -1 if it has not.
    int waitFor(int timeoutMs);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string error_;
};

// What a command writes on its standard output (at most 64 kB), or "" if it
// cannot be run.
std::string commandOutput(const std::vector<std::string> &arguments,
                          const ChildProcess::Options &options = {});

} // namespace bench
