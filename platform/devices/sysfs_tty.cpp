/*
 * Reads one tty's entries under a root's sysfs and decides whether hardware stands behind it and
 * how to describe it. readTty resolves the tty's device link and takes the node name from uevent's
 * DEVNAME. It then picks one of three descriptions: a UART name when a type attribute exists, a
 * USB line when a directory holding idVendor lies a few levels above the device, or else the
 * driver's name. Every helper reads through readAttribute, so a missing file reads as empty.
 */
#include "sysfs_tty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace tolvanrix::devices {
namespace {

QString readAttribute(const QString &dir, const char *name) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    // A missing or unreadable attribute gives an empty string; callers cannot tell it from an
    // empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the newline that ends a sysfs value.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The uevent line KEY=value, or empty.
QString ueventValue(const QString &dir, const QString &key) {
    const QStringList lines = readAttribute(dir, "uevent").split(QLatin1Char('\n'));
    // The '=' in the prefix keeps "DEVNAME" from matching a longer key such as "DEVNAMEX=".
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

// The 8250 driver's UART types (serial_core.h PORT_*), as the chips are known;
// empty for the types of other drivers.
QString uartName(int type) {
    static const std::array<const char *, 16> names = {
        "",        "8250",     "16450",  "16550",   "16550A",  "Cirrus", "ST16650",  "ST16650V2",
        "TI16750", "Startech", "16C950", "ST16654", "XR16850", "RSA",    "NS16550A", "XScale"};
    // Index 0 and anything past the table give empty; type 4 picks names[4], giving "16550A UART".
    if (type > 0 && type < int(names.size()))
        return QStringLiteral("%1 UART").arg(QLatin1String(names[std::size_t(type)]));
    return {};
}

// The USB device (the directory holding idVendor) at or above `dir`, or empty.
QString usbDeviceAbove(QString dir, const QString &sysRoot) {
    // At most five levels, and never above sysRoot. With a canonical device path, each step to the
    // parent climbs the real device tree.
    for (int level = 0; level < 5 && dir.startsWith(sysRoot); ++level) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
        dir = QFileInfo(dir).path();
    }
    return {};
}

QString usbDescription(const QString &usbDir, const QString &serial) {
    QString text = readAttribute(usbDir, "product");
    const QString maker = readAttribute(usbDir, "manufacturer");
    // Without a product string the ids stand in, as in "USB device 0403:6001".
    if (text.isEmpty())
        text = QStringLiteral("USB device %1:%2")
                   .arg(readAttribute(usbDir, "idVendor"), readAttribute(usbDir, "idProduct"));
    if (!maker.isEmpty())
        text += QStringLiteral(" (%1)").arg(maker);
    if (!serial.isEmpty())
        text += QStringLiteral(", serial %1").arg(serial);
    return text;
}

QString driverDescription(const QString &deviceDir) {
    const QString driver =
        QFileInfo(QFileInfo(deviceDir + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    return driver.isEmpty() ? QStringLiteral("serial port")
                            : QStringLiteral("serial port (%1)").arg(driver);
}

} // namespace

std::optional<TtyFacts> readTty(const QString &root, const QString &name) {
    // cleanPath turns root "/" into "/sys" rather than "//sys".
    const QString sysRoot = QDir::cleanPath(root + QStringLiteral("/sys"));
    const QString ttyDir = sysRoot + QStringLiteral("/class/tty/") + name;
    const QString deviceDir = QFileInfo(ttyDir + QStringLiteral("/device")).canonicalFilePath();
    // Virtual consoles and ptys have no device link, so they end here.
    if (deviceDir.isEmpty())
        return std::nullopt;

    TtyFacts facts;
    facts.nodeName = ueventValue(ttyDir, QStringLiteral("DEVNAME"));
    // A uevent without DEVNAME falls back to the tty's own name.
    if (facts.nodeName.isEmpty())
        facts.nodeName = name;

    // The 8250 driver registers its ports whether or not a chip answers;
    // those it found nothing behind have type 0 (unknown).
    const QString type = readAttribute(ttyDir, "type");
    if (!type.isEmpty()) {
        bool ok = false;
        const int uartType = type.toInt(&ok);
        // An unparsable type is rejected as well as type 0.
        if (!ok || uartType == 0)
            return std::nullopt;
        facts.description = uartName(uartType);
        // A type past the table falls back to the driver's name.
        if (facts.description.isEmpty())
            facts.description = driverDescription(deviceDir);
        return facts;
    }
    const QString usbDir = usbDeviceAbove(deviceDir, sysRoot);
    if (!usbDir.isEmpty()) {
        facts.serialNumber = readAttribute(usbDir, "serial");
        facts.description = usbDescription(usbDir, facts.serialNumber);
    } else {
        facts.description = driverDescription(deviceDir);
    }
    return facts;
}

} // namespace tolvanrix::devices
