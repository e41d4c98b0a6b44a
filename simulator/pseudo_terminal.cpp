/*
 * Opens a pseudo-terminal pair and keeps both ends. The master is granted and unlocked, the
 * slave's path is recorded, and the slave itself is opened and set raw at 115200 baud. The master
 * is made close-on-exec and non-blocking. A failure at any step closes what was opened and passes
 * the exception on, and the destructor closes both descriptors.
 */
#include "pseudo_terminal.h"

#include "os_error.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace Tolvanrix::Sim {

namespace {

const char *const MASTER_PATH = "/dev/ptmx";

// The current flags are read and ORed with the new ones, so flags already set stay set; the get
// and set commands choose between descriptor flags and file status flags.
void add_flags(int fd, int command_get, int command_set, int flags, const std::string &object) {
    const int current = fcntl(fd, command_get);
    if (current < 0 || fcntl(fd, command_set, current | flags) < 0)
        throw_os_error("cannot set the flags of " + object);
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    // posix_openpt is defined only for O_RDWR and O_NOCTTY, which is why close-on-exec and
    // non-blocking are added to the master afterwards.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        throw_os_error(std::string("cannot open ") + MASTER_PATH);
    try {
        if (grantpt(master_) != 0)
            throw_os_error(std::string("cannot grant access to the slave of ") + MASTER_PATH);
        if (unlockpt(master_) != 0)
            throw_os_error(std::string("cannot unlock the slave of ") + MASTER_PATH);
        char path[256];
        if (ptsname_r(master_, path, sizeof path) != 0)
            throw_os_error(std::string("cannot get the slave path of ") + MASTER_PATH);
        slave_path_ = path;

        slave_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0)
            throw_os_error("cannot open " + slave_path_);
        termios settings{};
        if (tcgetattr(slave_, &settings) != 0)
            throw_os_error("cannot read the line settings of " + slave_path_);
        cfmakeraw(&settings);
        cfsetispeed(&settings, B115200);
        cfsetospeed(&settings, B115200);
        if (tcsetattr(slave_, TCSANOW, &settings) != 0)
            throw_os_error("cannot put " + slave_path_ + " in raw mode");

        add_flags(master_, F_GETFD, F_SETFD, FD_CLOEXEC, MASTER_PATH);
        add_flags(master_, F_GETFL, F_SETFL, O_NONBLOCK, MASTER_PATH);
    } catch (...) {
        if (slave_ >= 0)
            close(slave_);
        close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    close(slave_);
    close(master_);
}

} // namespace Tolvanrix::Sim
