// Child roles at a device (see child_process.h), for the tests that need
// another program at the device the test's own port would open. The argument
// is the device's path; the child opens it through the serial layer, as
// another copy of the program would, and reports "<code> <message>" ("0" when
// it opened):
//   "hold"         keeps the device open until the parent lets go;
//   "unprivileged" gives up root first, then lets go at once.
// The serial layer takes the device's lock file and TIOCEXCL as Qt does for
// every program that opens a port through QSerialPort.
#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <unistd.h>

#include "child_process.h"
#include "serial_library.h"

inline int run_device_child(const QByteArray &role, int argc, char **argv) {
    if (role == "unprivileged" && (setgid(65534) != 0 || setuid(65534) != 0)) {
        report_to_parent("cannot drop privileges");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QByteArray device = child_argument();
    const int result = OpenComConfig(1, device.constData(), 9600, 0, 8, 1, 512, 512);
    report_to_parent(QByteArray::number(result) + ' ' + GetRS232ErrorDetail());
    if (role == "hold")
        hold_until_released();
    CloseCom(1);
    return 0;
}
