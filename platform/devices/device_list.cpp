// The list of serial devices present under a root.
#include "device_paths.h"
#include "serial_devices.h"
#include "sysfs_tty.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tolvanrix::devices {
namespace {

bool isUsbOrAcm(const QString &nodeName) {
    return nodeName.startsWith(QLatin1String("ttyUSB")) ||
           nodeName.startsWith(QLatin1String("ttyACM"));
}

// Device node -> its by-id name, both as seen from the root.
QHash<QString, QString> byIdNames(const QString &root) {
    // Each by-id link's canonical target, brought back out of the root, maps to its by-id name.
    // Links for which outsideRoot gives an empty path are skipped.
    QHash<QString, QString> names;
    const QDir byId(underRoot(root, QStringLiteral("/dev/serial/by-id")));
    for (const QFileInfo &link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString node = outsideRoot(root, link.canonicalFilePath());
        if (!node.isEmpty())
            names.insert(node, QStringLiteral("/dev/serial/by-id/") + link.fileName());
    }
    return names;
}

SerialDevice deviceOf(const QString &path, const QString &byId, const TtyFacts &facts) {
    SerialDevice device;
    device.path = path.toStdString();
    device.byIdPath = byId.toStdString();
    device.serialNumber = facts.serialNumber.toStdString();
    device.description = facts.description.toStdString();
    device.usbOrAcm = isUsbOrAcm(facts.nodeName);
    return device;
}

// "ttyUSB2" before "ttyUSB10": the trailing number compared as a number.
bool naturalLess(const std::string &a, const std::string &b) {
    // Returns the index where the trailing run of digits begins, or the size if there is none.
    const auto digitsFrom = [](const std::string &s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        return i;
    };
    const std::size_t ia = digitsFrom(a), ib = digitsFrom(b);
    const std::string_view stemA(a.data(), ia), stemB(b.data(), ib);
    // Falls back to plain byte order when the stems differ or either name has no trailing digits.
    if (stemA != stemB || ia == a.size() || ib == b.size())
        return a < b;
    const std::string_view numA = std::string_view(a).substr(ia),
                           numB = std::string_view(b).substr(ib);
    // A longer digit run counts as larger: "2" versus "10" puts ttyUSB2 first. Runs of equal
    // length compare as text.
    if (numA.size() != numB.size())
        return numA.size() < numB.size();
    return numA < numB;
}

} // namespace
} // namespace tolvanrix::devices

std::vector<SerialDevice> ListSerialDevices(const std::string &rootPath) {
    using namespace tolvanrix::devices;
    const QString root = QString::fromStdString(rootPath);
    const QHash<QString, QString> byId = byIdNames(root);
    std::vector<SerialDevice> devices;
    const QDir ttys(underRoot(root, QStringLiteral("/sys/class/tty")));
    // Each entry that readTty accepts, and whose /dev node exists under the root, becomes a
    // device. Its by-id name is empty when no link points at it.
    for (const QString &name :
         ttys.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const std::optional<TtyFacts> facts = readTty(root, name);
        if (!facts)
            continue;
        const QString path = QStringLiteral("/dev/") + facts->nodeName;
        if (QFileInfo::exists(underRoot(root, path)))
            devices.push_back(deviceOf(path, byId.value(path), *facts));
    }
    // USB and ACM devices come first, then paths in natural order. For example: /dev/ttyUSB0,
    // /dev/ttyUSB1, /dev/ttyS0, /dev/ttyS10.
    std::sort(devices.begin(), devices.end(), [](const SerialDevice &a, const SerialDevice &b) {
        if (a.usbOrAcm != b.usbOrAcm)
            return a.usbOrAcm;
        return naturalLess(a.path, b.path);
    });
    return devices;
}
