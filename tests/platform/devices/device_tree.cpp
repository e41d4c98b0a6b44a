/*
 * Builds, under a temporary directory, the files and relative symlinks that sysfs and /dev show
 * for serial ttys, and takes them away again. Every method takes paths relative to root().
 * writeFile, link and remove turn those into full paths, and the first two create any missing
 * parent directories. addTty is the shared step: it writes the tty's uevent under its device
 * directory, links the tty back to that device and into sys/class/tty, and creates an empty file
 * for the node under dev. plugUsb, add8250Port and addPlatformPort each build a different device
 * directory around that step. unplug climbs from the class entry back up to the USB device to
 * delete it.
 */
#include "device_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Both directories exist from the start, so a tree with no devices still has dev and
// sys/class/tty.
DeviceTree::DeviceTree() {
    QDir(root()).mkpath(QStringLiteral("dev"));
    QDir(root()).mkpath(QStringLiteral("sys/class/tty"));
}

// Parents are created first; if the open fails, nothing is written and nothing is reported. With
// the default empty content the result is an empty file, as for the nodes under dev.
void DeviceTree::writeFile(const QString &path, const QByteArray &content) {
    const QString full = root() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// Makes `linkPath` a relative link to `target`, both relative to the root.
void DeviceTree::link(const QString &target, const QString &linkPath) {
    const QString full = root() + QLatin1Char('/') + linkPath;
    QDir().mkpath(QFileInfo(full).path());
    // The link text is computed from the link's own directory. For example, target
    // sys/devices/x/tty/ttyS0 and link sys/class/tty/ttyS0 give ../../devices/x/tty/ttyS0.
    const QString relative =
        QDir(QFileInfo(full).path()).relativeFilePath(root() + QLatin1Char('/') + target);
    QFile::link(relative, full);
}

void DeviceTree::remove(const QString &path) {
    const QString full = root() + QLatin1Char('/') + path;
    // A symlink to a directory also reports isDir, so it is ruled out first; only the link is
    // removed, not the tree it points into.
    if (QFileInfo(full).isDir() && !QFileInfo(full).isSymLink())
        QDir(full).removeRecursively();
    else
        QFile::remove(full);
}

// The tty's own directory lies under its device, as in sysfs; the class
// entry and the device link point into it.
void DeviceTree::addTty(const QString &node, const QString &deviceDir) {
    // For example, deviceDir .../1-1:1.0/ttyUSB0 puts the tty at .../1-1:1.0/ttyUSB0/tty/ttyUSB0.
    const QString ttyDir = deviceDir + QStringLiteral("/tty/") + node;
    writeFile(ttyDir + QStringLiteral("/uevent"),
              "MAJOR=188\nMINOR=0\nDEVNAME=" + node.toUtf8() + "\n");
    link(deviceDir, ttyDir + QStringLiteral("/device"));
    link(ttyDir, QStringLiteral("sys/class/tty/") + node);
    // The node is an empty regular file, not a device file.
    writeFile(QStringLiteral("dev/") + node);
}

void DeviceTree::plugUsb(const QString &node, const Usb &usb, int busPort) {
    // busPort picks the USB directory: busPort 2 gives usb1/1-2, with its interface at
    // 1-2/1-2:1.0.
    const QString usbDir =
        QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-%1").arg(busPort);
    writeFile(usbDir + QStringLiteral("/idVendor"), usb.vendorId.toUtf8() + "\n");
    writeFile(usbDir + QStringLiteral("/idProduct"), usb.productId.toUtf8() + "\n");
    // An attribute that is empty in the Usb struct gets no file at all.
    if (!usb.product.isEmpty())
        writeFile(usbDir + QStringLiteral("/product"), usb.product.toUtf8() + "\n");
    if (!usb.maker.isEmpty())
        writeFile(usbDir + QStringLiteral("/manufacturer"), usb.maker.toUtf8() + "\n");
    if (!usb.serial.isEmpty())
        writeFile(usbDir + QStringLiteral("/serial"), usb.serial.toUtf8() + "\n");
    const QString interfaceDir = usbDir + QStringLiteral("/1-%1:1.0").arg(busPort);
    writeFile(interfaceDir + QStringLiteral("/bInterfaceNumber"), "00\n");
    // usb-serial puts a port device between the interface and the tty;
    // cdc-acm hangs the tty on the interface itself.
    const bool acm = node.startsWith(QLatin1String("ttyACM"));
    // For example, ttyUSB0 on port 1 lands at .../1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0. ttyACM0 on port
    // 2 lands at .../1-2/1-2:1.0/tty/ttyACM0.
    addTty(node, acm ? interfaceDir : interfaceDir + QLatin1Char('/') + node);
    if (!usb.byIdName.isEmpty())
        addByIdName(usb.byIdName, node);
}

void DeviceTree::unplug(const QString &node) {
    // By-id names are matched by their resolved target ending in /node, since the link text itself
    // is relative.
    const QDir byId(root() + QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &entry :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (entry.symLinkTarget().endsWith(QLatin1Char('/') + node))
            QFile::remove(entry.filePath());
    remove(QStringLiteral("dev/") + node);
    const QString ttyDir =
        QFileInfo(root() + QStringLiteral("/sys/class/tty/") + node).canonicalFilePath();
    remove(QStringLiteral("sys/class/tty/") + node);
    // The USB device directory goes with it: tty/<node> lies four levels
    // (ttyUSB) or three (ttyACM) below it.
    QString usbDir = QFileInfo(QFileInfo(ttyDir).path()).path();
    while (!usbDir.isEmpty() && !QFileInfo::exists(usbDir + QStringLiteral("/idVendor")))
        usbDir = QFileInfo(usbDir).path();
    // Deletion happens only when the directory found lies under the tree's sys/devices.
    if (usbDir.startsWith(root() + QStringLiteral("/sys/devices/")))
        QDir(usbDir).removeRecursively();
}

// Every 8250 port shares serial8250.0 as its device. A nonzero uartType writes port 0x3F8, zero
// writes 0x0. The chooser test lists ttyS0 (type 4) but not ttyS1 (type 0).
void DeviceTree::add8250Port(const QString &node, int uartType) {
    const QString deviceDir = QStringLiteral("sys/devices/platform/serial8250/serial8250.0");
    addTty(node, deviceDir);
    const QString ttyDir = deviceDir + QStringLiteral("/tty/") + node;
    writeFile(ttyDir + QStringLiteral("/type"), QByteArray::number(uartType) + "\n");
    writeFile(ttyDir + QStringLiteral("/port"), uartType ? "0x3F8\n" : "0x0\n");
}

void DeviceTree::addPlatformPort(const QString &node, const QString &driver) {
    const QString deviceDir = QStringLiteral("sys/devices/platform/soc/fe201000.serial");
    // The driver's directory must exist before the device's driver link is made to point at it.
    QDir(root()).mkpath(QStringLiteral("sys/bus/amba/drivers/") + driver);
    link(QStringLiteral("sys/bus/amba/drivers/") + driver, deviceDir + QStringLiteral("/driver"));
    addTty(node, deviceDir);
}

void DeviceTree::addVirtualTty(const QString &node) {
    // A virtual tty gets no device link in its directory, unlike the ttys made through addTty.
    const QString ttyDir = QStringLiteral("sys/devices/virtual/tty/") + node;
    writeFile(ttyDir + QStringLiteral("/uevent"),
              "MAJOR=4\nMINOR=1\nDEVNAME=" + node.toUtf8() + "\n");
    link(ttyDir, QStringLiteral("sys/class/tty/") + node);
    writeFile(QStringLiteral("dev/") + node);
}

void DeviceTree::addByIdName(const QString &name, const QString &node) {
    // The name resolves to the node: dev/serial/by-id/<name> holds ../../<node>.
    link(QStringLiteral("dev/") + node, QStringLiteral("dev/serial/by-id/") + name);
}
