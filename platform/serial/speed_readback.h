// The speed the kernel actually set on a device. A UART driver rounds or
// ignores a rate it cannot make and still reports success to tcsetattr, so
// the only word on the rate in force is the one read back afterwards. Kept
// apart because <asm/termbits.h>, which has the termios2 read, cannot share
// a file with <termios.h>.
#pragma once

namespace tolvanrix::serial {

// The output speed in bits per second of the open device `fd`, or -1 when the
// kernel does not say.
int kernelSpeed(int fd);

// Makes kernelSpeed report through `reader` instead (null restores the
// kernel): for tests, which have no device that refuses a rate.
using SpeedReader = int (*)(int fd);
void setSpeedReader(SpeedReader reader);

// Whether `actual` is the rate asked for, within the 2% a UART's divisor may
// miss it by.
bool speedMatches(int asked, int actual);

} // namespace tolvanrix::serial
