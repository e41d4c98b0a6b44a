// tolvanrix-simdevice: a serial device behind a pseudo-terminal, to try and
// test Tolvanrix without hardware. It prints the slave path on its first
// line of output and serves until SIGTERM, SIGINT or SIGHUP.

#include "commands.h"
#include "device.h"
#include "pseudo_terminal.h"
#include "serve.h"
#include "slave_link.h"
#include "stop_signals.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const char *const PROGRAM = "tolvanrix-simdevice";

const char *const USAGE = R"(Usage: tolvanrix-simdevice [--link PATH] [--quit-on-eof]

A simulated serial device behind a pseudo-terminal. Prints the path of the
port to open (e.g. /dev/pts/7) on its own line, then serves until it gets
SIGTERM, SIGINT or SIGHUP.

Options:
  --link PATH     also make PATH a symbolic link to the port, removed at exit
  --quit-on-eof   exit as well when standard input reaches end of file
  --help          show this help

The device reads lines ending in LF (a CR before the LF is allowed):
  *IDN?           answers with its identity line
  stream N        sends N bytes (0 to 10^12) of the stream pattern, as fast as
                  the port takes them
  pace N RATE     sends N bytes of the stream pattern at RATE bytes per second
                  (115200 baud carries about 11520 bytes/s)
  stop            abandons the transfers in progress and queued
  unplug MS       hangs up as an unplugged device does, and MS milliseconds
                  later (0 to 3600000) comes back behind a new pty: the
                  --link path then points to it, and its path is printed
Every other line is echoed back unchanged. Byte i of each transfer is
i % 251. Lines are answered while a transfer runs, between its bytes;
transfers queue behind one another. A command with bad arguments is
answered with "ERR <reason>".
)";

struct Options {
    std::optional<std::string> link;
    bool quit_on_eof = false;
    bool help = false;
};

// Returns the error message for a bad command line, or an empty string.
std::string parse_options(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--quit-on-eof") {
            options.quit_on_eof = true;
        } else if (argument == "--link") {
            if (i + 1 == argc || argv[i + 1][0] == '\0')
                return "option --link needs a path";
            options.link = argv[++i];
        } else {
            return "unknown argument \"" + std::string(argument) + "\"; try --help";
        }
    }
    return {};
}

// The first path must reach the reader; later ones (after an unplug) are news
// a reader that took the first line and left may no longer want.
void announce(const std::string &slave_path, bool first) {
    const std::string line = slave_path + "\n";
    if ((std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) && first)
        throw std::runtime_error("cannot write the port path to standard output: " +
                                 std::string(std::strerror(errno)));
    std::clearerr(stdout);
}

// Serves one device behind one pty after another: an unplug closes the pty
// (the program holding the port sees a hang-up) and a new one comes after.
void serve_until_stopped(const Options &options, int stop_fd) {
    using namespace Tolvanrix::Sim;
    const int eof_fd = options.quit_on_eof ? STDIN_FILENO : -1;
    for (bool first = true;; first = false) {
        std::optional<std::uint64_t> unplug_ms;
        {
            PseudoTerminal pty;
            std::optional<SlaveLink> link;
            if (options.link)
                link.emplace(*options.link, pty.slave_path());
            announce(pty.slave_path(), first);
            Device device;
            if (serve(device, {pty.master(), "the master of " + pty.slave_path(), stop_fd,
                               eof_fd}) == ServeEnd::Stop)
                return;
            unplug_ms = device.unplug_requested();
        }
        if (!stay_unplugged(*unplug_ms, {-1, "", stop_fd, eof_fd}))
            return;
    }
}

} // namespace

int main(int argc, char **argv) {
    using namespace Tolvanrix::Sim;
    Options options;
    if (const std::string error = parse_options(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    try {
        serve_until_stopped(options, install_stop_signals());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, error.what());
        return 1;
    }
    return 0;
}
