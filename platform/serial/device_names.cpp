/*
 * Turns a device name as the program gives it into a path, and builds the names messages use. A
 * path starting with '/' passes through unchanged; "COMn" goes through AssignedComDevice.
 */
#include "device_names.h"

#include <algorithm>

#include "serial_devices.h"

namespace tolvanrix::serial {

bool devicePath(const QByteArray &name, QString *path) {
    if (name.startsWith('/')) {
        *path = QString::fromLocal8Bit(name);
        return true;
    }
    // Needs at least one character after "COM"; the case-insensitive match accepts "com2".
    if (name.size() <= 3 || !name.first(3).toUpper().startsWith("COM"))
        return false;
    const QByteArray digits = name.mid(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool ok = false;
    const int n = digits.toInt(&ok);
    // "COM0" is rejected; "COM10" gives n = 10.
    if (!ok || n <= 0)
        return false;
    *path = QString::fromStdString(AssignedComDevice(n));
    return true;
}

QString deviceLabel(const QByteArray &name, const QString &path) {
    if (name.startsWith('/'))
        return path;
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(name), path);
}

QString portWord(int portNumber) {
    return QStringLiteral("port %1").arg(portNumber);
}

} // namespace tolvanrix::serial
