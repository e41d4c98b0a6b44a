// Which device stands behind each "COMn".
#include "serial_devices.h"

#include <QByteArray>
#include <QDir>
#include <QtGlobal>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

std::mutex assignmentsLock;
// Numbers with no entry fall back to DefaultComDevice; stored paths are already whole.
std::map<int, std::string> chosen; // guarded by assignmentsLock

// A path as typed, made whole: what the serial layer opens and its messages
// name.
std::string fullPath(const std::string &typed) {
    // For example, "~/x" becomes home + "/x", "ttyUSB0" becomes "/dev/ttyUSB0", and "a/b" is
    // resolved against the current directory; cleanPath then removes "." and ".." parts and
    // doubled slashes.
    QString path = QString::fromStdString(typed);
    if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!path.contains(QLatin1Char('/')))
        path = QStringLiteral("/dev/") + path; // "ttyUSB0", as devices are often called
    else if (QDir::isRelativePath(path))
        path = QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(path).toStdString();
}

} // namespace

std::string EnvironmentComDevice(int n) {
    return qgetenv("TOLVANRIX_COM" + QByteArray::number(n)).toStdString();
}

// The environment comes first. COM1 then takes the USB/ACM device if exactly one is listed.
// Otherwise it is /dev/ttyS(n-1), so COM3 becomes /dev/ttyS2.
std::string DefaultComDevice(int n, const std::string &root) {
    if (std::string fromEnvironment = EnvironmentComDevice(n); !fromEnvironment.empty())
        return fromEnvironment;
    if (n == 1) {
        const std::vector<SerialDevice> devices = ListSerialDevices(root);
        const auto isUsb = [](const SerialDevice &d) { return d.usbOrAcm; };
        if (std::count_if(devices.begin(), devices.end(), isUsb) == 1)
            return std::find_if(devices.begin(), devices.end(), isUsb)->path;
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

void AssignComDevice(int n, const std::string &path) {
    const std::lock_guard guard(assignmentsLock);
    // An empty path removes the choice, so the default applies again.
    if (path.empty())
        chosen.erase(n);
    else
        chosen[n] = fullPath(path);
}

std::string AssignedComDevice(int n) {
    {
        const std::lock_guard guard(assignmentsLock);
        if (const auto found = chosen.find(n); found != chosen.end())
            return found->second;
    }
    // Called after the lock is released, since the default may list devices.
    return DefaultComDevice(n);
}
