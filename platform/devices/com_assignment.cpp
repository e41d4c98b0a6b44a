// Which device stands behind each "COMn".
#include "serial_devices.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

std::mutex assignmentsLock;
std::map<int, std::string> chosen; // guarded by assignmentsLock

} // namespace

std::string DefaultComDevice(int n, const std::string &root) {
    const QByteArray fromEnvironment = qgetenv("TOLVANRIX_COM" + QByteArray::number(n));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment.toStdString();
    if (n == 1) {
        const std::vector<SerialDevice> devices = ListSerialDevices(root);
        if (std::count_if(devices.begin(), devices.end(), [](const SerialDevice &d) { return d.usbOrAcm; }) == 1)
            return devices.front().path; // USB and ACM devices come first
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

void AssignComDevice(int n, const std::string &path) {
    const std::lock_guard guard(assignmentsLock);
    if (path.empty())
        chosen.erase(n);
    else
        chosen[n] = path;
}

std::string AssignedComDevice(int n) {
    {
        const std::lock_guard guard(assignmentsLock);
        if (const auto found = chosen.find(n); found != chosen.end())
            return found->second;
    }
    return DefaultComDevice(n);
}
