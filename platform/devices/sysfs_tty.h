// What sysfs tells about one tty: whether hardware stands behind it and how
// to describe it to the user.
#pragma once

#include <QString>

#include <optional>

namespace tolvanrix::devices {

struct TtyFacts {
    QString nodeName;     // "ttyUSB0": the device node's name under dev/
    QString description;  // "FT232R USB UART (FTDI), serial A1B2"
    QString serialNumber; // the USB serial number, or empty
};

// The facts of sys/class/tty/<name> under `root`, or nothing when no device
// stands behind that tty (virtual consoles, ptys, unanswered 8250 ports).
std::optional<TtyFacts> readTty(const QString &root, const QString &name);

} // namespace tolvanrix::devices
