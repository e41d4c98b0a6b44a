/*
 * Runs a command in a session of its own, with chosen standard descriptors and extra environment
 * variables. A close-on-exec pipe tells start whether the exec worked: it closes empty on success
 * and carries errno on failure. waitFor polls waitpid every 5 ms up to a deadline and keeps the
 * exit status once the child is reaped; stop sends TERM, then KILL, and the destructor stops a
 * child still running. commandOutput runs a command with standard output and error on one pipe and
 * gathers what it writes.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

// A normal exit gives its code, a signal gives 128 plus its number (SIGKILL gives 137), anything
// else -1.
int exitStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(char *const *argv, char *const *envp,
                            const ChildProcess::Options &options, int errorPipe) {
    // A new session takes the child out of the benchmark's process group.
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(options.input >= 0 ? options.input : null, 0);
    dup2(options.output >= 0 ? options.output : null, 1);
    dup2(options.errors >= 0 ? options.errors : null, 2);
    // On success exec replaces the image and the pipe's close-on-exec end closes unwritten; only a
    // failed exec reaches the write.
    execvpe(argv[0], argv, envp);
    int cause = errno;
    (void)!write(errorPipe, &cause, sizeof cause);
    // _exit rather than exit, so the child runs no atexit handlers or stream flushes copied from
    // the parent.
    _exit(127);
}

} // namespace

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string> &arguments, const Options &options) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // Our environment with the options' variables in place of their namesakes.
    std::vector<std::string> variables;
    // A variable is dropped when it begins with an option's name and '=': an option DISPLAY drops
    // DISPLAY=:0 but keeps DISPLAYX=1.
    for (char **variable = environ; *variable != nullptr; ++variable) {
        std::string text = *variable;
        bool replaced = false;
        for (const auto &option : options.environment)
            replaced = replaced || text.rfind(option.first + "=", 0) == 0;
        if (!replaced)
            variables.push_back(std::move(text));
    }
    for (const auto &[name, value] : options.environment)
        variables.push_back(name + "=" + value);
    std::vector<char *> envp;
    // envp points into variables, which stay alive until start returns.
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0)
        execChild(argv.data(), envp.data(), options, errorPipe[1]);
    // The parent closes its write end so the read below gets end of file once the child has exec'd
    // or exited.
    close(errorPipe[1]);
    int cause = 0;
    // Reading a whole errno value means the exec failed; end of file means it succeeded.
    bool failed = pid_ < 0 || read(errorPipe[0], &cause, sizeof cause) == sizeof cause;
    close(errorPipe[0]);
    if (!failed)
        return true;
    error_ = "cannot run " + arguments[0] + ": " + std::strerror(pid_ < 0 ? errno : cause);
    // The failed child has already called _exit; waiting reaps it so no zombie remains.
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
}

bool ChildProcess::running() {
    // waitFor(0) checks once without sleeping and returns -1 while the child still lives.
    return waitFor(0) == -1 && pid_ > 0;
}

int ChildProcess::waitFor(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        // Once reaped, pid_ becomes -1, so later calls return the kept status without waiting.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = exitStatus(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

int ChildProcess::stop(int graceMs) {
    if (pid_ <= 0)
        return status_;
    kill(pid_, SIGTERM);
    // If TERM has not ended it within graceMs, KILL follows, with up to 5 s for the reap.
    if (waitFor(graceMs) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitFor(5000);
    }
    return status_;
}

std::string commandOutput(const std::vector<std::string> &arguments,
                          const ChildProcess::Options &given) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    ChildProcess child;
    ChildProcess::Options options = given;
    // Both streams share the pipe's write end; the parent closes its copy after start so the reads
    // end when the child's copies close.
    options.output = out[1];
    options.errors = out[1];
    bool started = child.start(arguments, options);
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Stops at end of file, on a read error, or once 65536 bytes are gathered; the last read may
    // add up to 4096 past that limit.
    while (started && text.size() < 65536 && (got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    close(out[0]);
    child.waitFor(5000);
    return text;
}

} // namespace bench
