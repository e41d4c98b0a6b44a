/*
 * Reads back the output speed the kernel holds for a tty through TCGETS2, unless a test has
 * installed a reader, and judges whether that rate is close enough to the one asked for.
 */
#include "speed_readback.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdlib>

namespace tolvanrix::serial {

namespace {

SpeedReader speedReader = nullptr;

} // namespace

int kernelSpeed(int fd) {
    if (speedReader != nullptr)
        return speedReader(fd);
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0)
        return -1;
    return static_cast<int>(line.c_ospeed);
}

void setSpeedReader(SpeedReader reader) {
    speedReader = reader;
}

bool speedMatches(int asked, int actual) {
    // Multiplying by 50 tests a gap of at most 2% of `asked` without dividing, and long long keeps
    // that product from overflowing int. Example: asked 9600, actual 9615 gives 15*50 = 750 ≤
    // 9600, a match.
    return std::llabs(static_cast<long long>(actual) - asked) * 50 <= static_cast<long long>(asked);
}

} // namespace tolvanrix::serial
