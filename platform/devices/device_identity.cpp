// Recognising a device when it comes back, possibly under another node.
#include "device_paths.h"
#include "serial_devices.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace {

const SerialDevice *deviceAt(const std::vector<SerialDevice> &devices, const std::string &path) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const SerialDevice &d) { return d.path == path; });
    return found == devices.end() ? nullptr : &*found;
}

// udev may add the by-id name a moment after the node: the serial number
// finds the device meanwhile. The ports of a multi-port adapter share one
// serial number; among them the same node is taken for the same port (an
// adapter's ports enumerate in order), and any other is left to the by-id
// name udev is about to make.
std::string deviceWithSerialNumber(const DeviceIdentity &identity,
                                   const std::vector<SerialDevice> &devices) {
    std::vector<const SerialDevice *> matches;
    for (const SerialDevice &device : devices)
        if (device.serialNumber == identity.serialNumber)
            matches.push_back(&device);
    if (matches.size() == 1)
        return matches.front()->path;
    for (const SerialDevice *device : matches)
        if (device->path == identity.path)
            return device->path;
    return {};
}

} // namespace

DeviceIdentity IdentifyDevice(const std::string &path, const std::string &rootPath) {
    using namespace tolvanrix::devices;
    const QString root = QString::fromStdString(rootPath);
    DeviceIdentity identity{{}, {}, path};
    const std::vector<SerialDevice> devices = ListSerialDevices(rootPath);
    const SerialDevice *device =
        deviceAt(devices, resolvedPath(root, QString::fromStdString(path)).toStdString());
    if (device) {
        identity.byIdPath = device->byIdPath;
        identity.serialNumber = device->serialNumber;
    }
    // A by-id name typed before udev listed it still names the device.
    if (identity.byIdPath.empty() && path.starts_with("/dev/serial/by-id/"))
        identity.byIdPath = path;
    return identity;
}

std::string FindDevice(const DeviceIdentity &identity, const std::string &rootPath) {
    using namespace tolvanrix::devices;
    const QString root = QString::fromStdString(rootPath);
    if (!identity.byIdPath.empty()) {
        const QString node = resolvedPath(root, QString::fromStdString(identity.byIdPath));
        if (!node.isEmpty())
            return node.toStdString();
    }
    if (!identity.serialNumber.empty())
        return deviceWithSerialNumber(identity, ListSerialDevices(rootPath));
    if (!identity.byIdPath.empty())
        return {};
    // Known by its path only (a pty, a port without serial number): the same
    // path, once something stands there again.
    return QFileInfo::exists(underRoot(root, QString::fromStdString(identity.path)))
               ? identity.path
               : std::string();
}
