// Keeping other programs off a device we hold, and not being kept off it by
// a program that has ended.
//
// Peers mark a device as theirs in one of two ways: a lock file in the lock
// directory (LCK..ttyUSB0, as Qt and minicom do) or flock() on the open
// device (picocom, tio, pyserial's exclusive mode). The layer honours both
// and holds both while a port is open.
#pragma once

#include <QString>

namespace tolvanrix::serial {

// Takes flock(LOCK_EX) on the open device `fd` without waiting; false when
// another open of the device holds it. Released when `fd` is closed.
bool lockOpenDevice(int fd);

// The path to hand QSerialPort for `path`. A lock file whose process no
// longer exists is removed first. When it cannot be removed (it belongs to
// another user, in a sticky lock directory), Qt would refuse every open, so
// the same device is named by an equivalent path ("/dev/./ttyUSB0") that Qt
// locks under another file name; flock still keeps peers off the device.
QString pathPastStaleLock(const QString &path);

// The lock file Qt uses for `path`, or empty when it has no lock directory.
QString qtLockFilePath(const QString &path);

} // namespace tolvanrix::serial
