// What to do about "Permission denied" on a device: most serial devices
// belong to a group (dialout, uucp) whose members may open them.
#pragma once

#include <QString>

namespace tolvanrix::serial {

// How the user stands towards the group that owns a device.
struct DeviceGroupAccess {
    QString group;             // the owning group's name, or empty when unknown
    bool groupMayReadWrite;    // the device's mode lets that group read and write
    bool inGroupNow;           // this process has the group
    bool inGroupAfterLogin;    // the user is listed in it (a new login would have it)
};

// The advice for `access`, to follow the cause in parentheses, or empty when
// joining the group would not help.
QString permissionAdvice(const DeviceGroupAccess &access);

// How this process stands towards the group of the device at `path`.
DeviceGroupAccess deviceGroupAccess(const QString &path);

} // namespace tolvanrix::serial
