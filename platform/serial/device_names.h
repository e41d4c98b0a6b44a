// Which device stands behind a device name: "COMn" names the device assigned
// to COMn (serial_devices.h: the chooser's, else TOLVANRIX_COMn, ...); a name
// that starts with '/' is a path already.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvanrix::serial {

// The path `name` maps to, or false when it is neither COMn nor a path.
bool devicePath(const QByteArray &name, QString *path);

// How messages name the device: "COM1 (/dev/ttyUSB0)", or the path alone
// when the name was a path.
QString deviceLabel(const QByteArray &name, const QString &path);

// How messages name a port number: "port 3".
QString portWord(int portNumber);

} // namespace tolvanrix::serial
