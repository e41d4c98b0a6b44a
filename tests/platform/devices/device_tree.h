// A small copy of what sysfs and /dev show of serial devices, built in a
// temporary directory: the root the device functions read instead of "/".
// Links are relative, as the kernel and udev make them.
#pragma once

#include <QString>
#include <QTemporaryDir>

class DeviceTree {
  public:
    DeviceTree();

    bool ok() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    std::string rootPath() const { return dir_.path().toStdString(); }

    struct Usb {
        QString product, maker, serial;
        QString vendorId = QStringLiteral("0403"), productId = QStringLiteral("6001");
        QString byIdName; // under dev/serial/by-id, or empty for none
    };
    // A USB serial adapter (ttyUSBn) or modem (ttyACMn) on USB port `busPort`.
    void plugUsb(const QString &node, const Usb &usb, int busPort);
    // Takes the device away as the kernel and udev do: node, class entry,
    // device directory and by-id name.
    void unplug(const QString &node);
    // An 8250 port of the given UART type (0: nothing answered).
    void add8250Port(const QString &node, int uartType);
    // A tty whose device belongs to the platform driver `driver`.
    void addPlatformPort(const QString &node, const QString &driver);
    // A tty with no device behind it (a virtual console).
    void addVirtualTty(const QString &node);
    // A by-id name for `node`, made after the node as udev does.
    void addByIdName(const QString &name, const QString &node);
    void writeFile(const QString &path, const QByteArray &content = {});
    void link(const QString &target, const QString &linkPath);
    void remove(const QString &path);

  private:
    void addTty(const QString &node, const QString &deviceDir);

    QTemporaryDir dir_;
};
