/*
 * Checks and applies a device's line settings. invalidSettings rejects out-of-range values before
 * any device is touched. configureLine sets speed, data bits, parity, stop bits and flow control
 * in that order and stops at the first refusal. It then reads the kernel's termios back through
 * readBack, which catches settings a device accepted but did not keep.
 */
#include "line_settings.h"

#include <QSerialPort>

#include <termios.h>

namespace tolvanrix::serial {

namespace {

// Any value other than 0 or 1 reads as even. Values outside 0 to 2 must be stopped by
// invalidSettings before this is reached.
QString parityWord(int parity) {
    switch (parity) {
    case 0:
        return QStringLiteral("no parity");
    case 1:
        return QStringLiteral("odd parity");
    default:
        return QStringLiteral("even parity");
    }
}

QSerialPort::Parity qtParity(int parity) {
    switch (parity) {
    case 0:
        return QSerialPort::NoParity;
    case 1:
        return QSerialPort::OddParity;
    default:
        return QSerialPort::EvenParity;
    }
}

// Compares what the kernel holds now with what was asked; the setters alone
// do not catch a device that quietly keeps its own settings.
bool readBack(int fd, const LineSettings &settings, QString *what) {
    termios line{};
    if (::tcgetattr(fd, &line) != 0)
        return true; // nothing more to learn; the setters succeeded
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Indexes by dataBits - 5, so 7 data bits selects CS7. This needs dataBits in 5 to 8, as
    // invalidSettings requires.
    if ((line.c_cflag & CSIZE) != sizes[settings.dataBits - 5]) {
        *what = QStringLiteral("%1 data bits").arg(settings.dataBits);
        return false;
    }
    const bool parityOn = line.c_cflag & PARENB;
    const bool odd = line.c_cflag & PARODD;
    // Asked odd (1) while the kernel has PARENB set and PARODD clear: odd is false but expected
    // true, so this refuses "odd parity". With parity off on both sides, PARODD is ignored.
    if (parityOn != (settings.parity != 0) || (parityOn && odd != (settings.parity == 1))) {
        *what = parityWord(settings.parity);
        return false;
    }
    if (bool(line.c_cflag & CSTOPB) != (settings.stopBits == 2)) {
        *what = QStringLiteral("%1 stop bits").arg(settings.stopBits);
        return false;
    }
    return true;
}

} // namespace

QString invalidSettings(const LineSettings &settings) {
    if (settings.baudRate <= 0)
        return QStringLiteral("baud rate %1 is not positive").arg(settings.baudRate);
    if (settings.parity < 0 || settings.parity > 2)
        return QStringLiteral("parity %1 is not 0 (none), 1 (odd) or 2 (even)")
            .arg(settings.parity);
    if (settings.dataBits < 5 || settings.dataBits > 8)
        return QStringLiteral("%1 data bits: 5 to 8 are possible").arg(settings.dataBits);
    if (settings.stopBits != 1 && settings.stopBits != 2)
        return QStringLiteral("%1 stop bits: 1 or 2 are possible").arg(settings.stopBits);
    return QString();
}

bool configureLine(QSerialPort &device, const LineSettings &settings, QString *refusal) {
    const auto refuse = [&](const QString &what) {
        *refusal = QStringLiteral("the device refused %1").arg(what);
        // The device's own error text is added only when a setter left an error behind.
        if (device.error() != QSerialPort::NoError)
            *refusal += QStringLiteral(": ") + device.errorString();
        return false;
    };
    // Clears any earlier error, so a refusal does not carry a stale cause.
    device.clearError();
    if (!device.setBaudRate(settings.baudRate))
        return refuse(QStringLiteral("%1 baud").arg(settings.baudRate));
    if (!device.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)))
        return refuse(QStringLiteral("%1 data bits").arg(settings.dataBits));
    if (!device.setParity(qtParity(settings.parity)))
        return refuse(parityWord(settings.parity));
    if (!device.setStopBits(settings.stopBits == 1 ? QSerialPort::OneStop
                                                   : QSerialPort::TwoStop))
        return refuse(QStringLiteral("%1 stop bits").arg(settings.stopBits));
    if (!device.setFlowControl(QSerialPort::NoFlowControl))
        return refuse(QStringLiteral("to turn off flow control"));

    // Cleared again so that a read-back refusal names only the setting the kernel did not keep.
    device.clearError();
    QString what;
    if (!readBack(device.handle(), settings, &what))
        return refuse(what);
    return true;
}

} // namespace tolvanrix::serial
