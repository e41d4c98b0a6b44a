// The line settings of an open device: speed, character size, parity and
// stop bits, with flow control off, checked against what the device kept.
#pragma once

#include <QString>

class QSerialPort;

namespace tolvanrix::serial {

struct LineSettings {
    int baudRate;
    int parity; // 0 none, 1 odd, 2 even
    int dataBits;
    int stopBits;
};

// Why `settings` cannot be asked of any device ("7 stop bits: 1 or 2 are
// possible"), or an empty text when they can.
QString invalidSettings(const LineSettings &settings);

// Applies the settings to an open device. Each QSerialPort setter checks its
// own effect, but not every one (odd parity passes on a pty that silently
// drops it), so the result is read back from the device as well. On failure
// `refusal` says what the device refused.
bool configureLine(QSerialPort &device, const LineSettings &settings, QString *refusal);

} // namespace tolvanrix::serial
