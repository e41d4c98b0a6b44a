// The serial device list, identities across replugs, the device behind each
// COMn and the watch, all over fixture trees.
#include <QtTest>

#include "device_tree.h"
#include "serial_devices.h"
#include "wait_until.h"

namespace {

// Judging by the descriptions expected below, the fields run product, manufacturer, serial number,
// vendor id, product id and udev by-id link name; this adapter fills all six, so it is described
// as "FT232R USB UART (FTDI), serial A1B2" and can be found again by link or by serial.
const DeviceTree::Usb ftdi{
    "FT232R USB UART", "FTDI", "A1B2", "0403", "6001", "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0"};
const DeviceTree::Usb board{"Pico", "Raspberry Pi", "E6614C311B",
                            "2e8a", "000a",         "usb-Raspberry_Pi_Pico_E6614C311B-if00"};
// Only vendor and product ids are set, so the description falls back to "USB device 1a86:7523" and
// the device path is the only identity left to find it by.
const DeviceTree::Usb bareAdapter{"", "", "", "1a86", "7523", ""};

// Keeps list order, so a QCOMPARE failure shows the whole ordering at once rather than a single
// misplaced entry.
QStringList paths(const std::vector<SerialDevice> &devices) {
    QStringList list;
    for (const SerialDevice &device : devices)
        list << QString::fromStdString(device.path);
    return list;
}

// Returns a pointer into `devices`, valid only while that vector lives unchanged; null when no
// entry has the path.
const SerialDevice *find(const std::vector<SerialDevice> &devices, const std::string &path) {
    for (const SerialDevice &device : devices)
        if (device.path == path)
            return &device;
    return nullptr;
}

// Sets an environment variable for the life of the object.
class EnvironmentVariable {
  public:
    // qgetenv gives a null QByteArray for an unset variable, so old_ can tell "unset" from "set to
    // empty"; likewise a null `value` unsets while an empty non-null one sets an empty variable,
    // which the "empty environment" row of defaultDeviceBehindCom needs.
    EnvironmentVariable(const char *name, const QByteArray &value)
        : name_(name), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back exactly the earlier state; nested guards on one name restore correctly only when
    // destroyed in reverse order, as scoped objects are.
    ~EnvironmentVariable() {
        if (old_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, old_);
    }

  private:
    // Only the pointer is kept, so the caller's string must outlive the guard; in
    // defaultDeviceBehindCom it is `name`, declared before the guard.
    const char *name_;
    QByteArray old_;
};

} // namespace

class SerialDevicesTest : public QObject {
    Q_OBJECT
  private slots:
    void listsHardwareUsbFirstInNaturalOrder();
    void describesEachKindOfDevice();
    void listsNothingWithoutANodeOrASysfsTree();
    void identityFollowsTheDeviceToAnotherNode_data();
    void identityFollowsTheDeviceToAnotherNode();
    void portsSharingASerialNumberAreToldApart();
    void deviceKnownByItsPathOnly();
    void defaultDeviceBehindCom_data();
    void defaultDeviceBehindCom();
    void assignmentOverridesTheDefault();
    void assignedPathIsMadeWhole_data();
    void assignedPathIsMadeWhole();
    void watchReportsPlugsAndUnplugsWithinASecond();
    void watchFollowsByIdNamesMadeAfterTheNode();
    void watchMayStopFromItsOwnReport();
};

// The expected order puts USB and ACM devices before the others and sorts within each group so
// digit runs compare by value: ttyUSB2 precedes ttyUSB10. ttyS1, the virtual tty1 and the
// sysfs-less node ttyUSB7 must all be absent.
void SerialDevicesTest::listsHardwareUsbFirstInNaturalOrder() {
    DeviceTree tree;
    tree.add8250Port("ttyS0", 4);
    tree.add8250Port("ttyS1", 0); // a placeholder the driver found nothing behind
    tree.addVirtualTty("tty1");
    tree.addPlatformPort("ttyAMA0", "uart-pl011");
    tree.plugUsb("ttyUSB10", bareAdapter, 3);
    tree.plugUsb("ttyUSB2", ftdi, 1);
    tree.plugUsb("ttyACM0", board, 2);
    tree.writeFile("dev/ttyUSB7"); // a node without sysfs entry: not a device we know
    QCOMPARE(paths(ListSerialDevices(tree.rootPath())),
             QStringList(
                 {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyAMA0", "/dev/ttyS0"}));
    // Indices follow the order checked above: 0 is ttyACM0, 2 ttyUSB10, 3 ttyAMA0, 4 ttyS0.
    const std::vector<SerialDevice> devices = ListSerialDevices(tree.rootPath());
    QVERIFY(devices[0].usbOrAcm && devices[2].usbOrAcm && !devices[3].usbOrAcm &&
            !devices[4].usbOrAcm);
}

// One device per description rule: product, manufacturer and serial; ids only; product alone; an
// 8250 port by its UART type; a platform port by its driver name. By-id path and serial stay empty
// whenever the fixture gives none.
void SerialDevicesTest::describesEachKindOfDevice() {
    DeviceTree tree;
    tree.add8250Port("ttyS0", 4);
    tree.add8250Port("ttyS4", 10);
    tree.addPlatformPort("ttyAMA0", "uart-pl011");
    tree.plugUsb("ttyUSB0", ftdi, 1);
    tree.plugUsb("ttyUSB1", bareAdapter, 2);
    tree.plugUsb("ttyACM0", {"Pico", "", "", "2e8a", "000a", ""}, 3);
    const std::vector<SerialDevice> devices = ListSerialDevices(tree.rootPath());
    const struct {
        const char *path, *description, *byId, *serial;
    } expected[] = {
        {"/dev/ttyUSB0", "FT232R USB UART (FTDI), serial A1B2",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0", "A1B2"},
        {"/dev/ttyUSB1", "USB device 1a86:7523", "", ""},
        {"/dev/ttyACM0", "Pico", "", ""},
        {"/dev/ttyS0", "16550A UART", "", ""},
        {"/dev/ttyS4", "16C950 UART", "", ""},
        {"/dev/ttyAMA0", "serial port (uart-pl011)", "", ""},
    };
    // The size check catches extra devices, which the per-row lookup below would never notice.
    QCOMPARE(devices.size(), std::size(expected));
    for (const auto &row : expected) {
        const SerialDevice *device = find(devices, row.path);
        // QVERIFY2 returns before `device` is dereferenced and names the missing path in the
        // failure.
        QVERIFY2(device, row.path);
        QCOMPARE(QString::fromStdString(device->description), QString(row.description));
        QCOMPARE(QString::fromStdString(device->byIdPath), QString(row.byId));
        QCOMPARE(QString::fromStdString(device->serialNumber), QString(row.serial));
    }
}

// A device needs both its sysfs entry and its /dev node; a root with no tree at all yields an
// empty list, not an error.
void SerialDevicesTest::listsNothingWithoutANodeOrASysfsTree() {
    DeviceTree tree;
    tree.plugUsb("ttyUSB0", ftdi, 1);
    tree.remove("dev/ttyUSB0"); // sysfs knows it, but no node to open
    QVERIFY(ListSerialDevices(tree.rootPath()).empty());
    QVERIFY(ListSerialDevices(tree.rootPath() + "/nothing-here").empty());
}

// The device comes back under ttyUSB1 (its old number still taken by another
// adapter, or the kernel chose another): by-id name or serial number find it.
void SerialDevicesTest::identityFollowsTheDeviceToAnotherNode_data() {
    QTest::addColumn<QString>("chosenAs");
    QTest::addColumn<bool>("byIdBack");
    QTest::newRow("node, by-id back") << "/dev/ttyUSB0" << true;
    QTest::newRow("node, by-id not yet back") << "/dev/ttyUSB0" << false;
    QTest::newRow("by-id name, by-id back") << "/dev/serial/by-id/" + ftdi.byIdName << true;
    QTest::newRow("by-id name, by-id not yet back")
        << "/dev/serial/by-id/" + ftdi.byIdName << false;
}

// Whether chosen by node or by link, the identity keeps the path as given and still resolves both
// the by-id link and the serial number.
void SerialDevicesTest::identityFollowsTheDeviceToAnotherNode() {
    QFETCH(QString, chosenAs);
    QFETCH(bool, byIdBack);
    DeviceTree tree;
    tree.plugUsb("ttyUSB0", ftdi, 1);
    const DeviceIdentity identity = IdentifyDevice(chosenAs.toStdString(), tree.rootPath());
    QCOMPARE(QString::fromStdString(identity.byIdPath), "/dev/serial/by-id/" + ftdi.byIdName);
    QCOMPARE(identity.serialNumber, std::string("A1B2"));
    QCOMPARE(QString::fromStdString(identity.path), chosenAs);
    QCOMPARE(FindDevice(identity, tree.rootPath()), std::string("/dev/ttyUSB0"));

    // Once the node is gone nothing is found, and the other device then taking ttyUSB0 is not
    // mistaken for it, so an existing node at the old path is not enough to match.
    tree.unplug("ttyUSB0");
    QCOMPARE(FindDevice(identity, tree.rootPath()), std::string());
    tree.plugUsb("ttyUSB0", board, 2); // another device takes the old number
    QCOMPARE(FindDevice(identity, tree.rootPath()), std::string());

    DeviceTree::Usb back = ftdi;
    if (!byIdBack)
        back.byIdName.clear();
    // The adapter returns on ttyUSB1; in the rows without a by-id link it can be matched only by
    // its serial A1B2.
    tree.plugUsb("ttyUSB1", back, 3);
    QCOMPARE(FindDevice(identity, tree.rootPath()), std::string("/dev/ttyUSB1"));
}

// A two-port adapter: both ports carry the adapter's serial number.
void SerialDevicesTest::portsSharingASerialNumberAreToldApart() {
    // Both ports carry serial A1B2 and differ only in their by-id names (if00 and if01).
    DeviceTree tree;
    DeviceTree::Usb first = ftdi, second = ftdi;
    first.byIdName = "usb-FTDI_Dual_RS232-HS_A1B2-if00-port0";
    second.byIdName = "usb-FTDI_Dual_RS232-HS_A1B2-if01-port0";
    tree.plugUsb("ttyUSB0", first, 1);
    tree.plugUsb("ttyUSB1", second, 2);
    const DeviceIdentity port1 = IdentifyDevice("/dev/ttyUSB1", tree.rootPath());
    QCOMPARE(QString::fromStdString(port1.byIdPath), "/dev/serial/by-id/" + second.byIdName);
    QCOMPARE(FindDevice(port1, tree.rootPath()), std::string("/dev/ttyUSB1"));

    tree.unplug("ttyUSB0");
    tree.unplug("ttyUSB1");
    DeviceTree::Usb firstUnnamed = first, secondUnnamed = second;
    firstUnnamed.byIdName.clear();
    secondUnnamed.byIdName.clear();
    // With no links, the serial fits both ttyUSB2 and ttyUSB3, so FindDevice returns empty rather
    // than picking one; the link added next settles it.
    tree.plugUsb("ttyUSB2", firstUnnamed, 1);
    tree.plugUsb("ttyUSB3", secondUnnamed, 2);
    // Which of the two is port 1 only udev's names tell.
    QCOMPARE(FindDevice(port1, tree.rootPath()), std::string());
    tree.addByIdName(second.byIdName, "ttyUSB3");
    QCOMPARE(FindDevice(port1, tree.rootPath()), std::string("/dev/ttyUSB3"));
}

// With no serial and no by-id name the identity is the path alone, so FindDevice finds it exactly
// while that path exists.
void SerialDevicesTest::deviceKnownByItsPathOnly() {
    DeviceTree tree;
    tree.plugUsb("ttyUSB0", bareAdapter, 1); // no serial number, no by-id name
    tree.writeFile("tmp/link-target");
    // A symlink outside /dev stands for a pseudo-terminal, which has no sysfs entry at all.
    tree.link("tmp/link-target", "tmp/simulated"); // a pty link as the simulator makes
    for (const char *path : {"/dev/ttyUSB0", "/tmp/simulated"}) {
        const DeviceIdentity identity = IdentifyDevice(path, tree.rootPath());
        QVERIFY(identity.byIdPath.empty() && identity.serialNumber.empty());
        QCOMPARE(FindDevice(identity, tree.rootPath()), std::string(path));
    }
    const DeviceIdentity adapter = IdentifyDevice("/dev/ttyUSB0", tree.rootPath());
    // The same adapter replugged on the same node is found again, since the path is all there is
    // to compare.
    tree.unplug("ttyUSB0");
    QCOMPARE(FindDevice(adapter, tree.rootPath()), std::string());
    tree.plugUsb("ttyUSB0", bareAdapter, 1);
    QCOMPARE(FindDevice(adapter, tree.rootPath()), std::string("/dev/ttyUSB0"));

    // A by-id path that does not exist still becomes the identity's byIdPath, with nothing found
    // behind it.
    const DeviceIdentity absent =
        IdentifyDevice("/dev/serial/by-id/usb-gone-if00", tree.rootPath());
    QCOMPARE(QString::fromStdString(absent.byIdPath), QString("/dev/serial/by-id/usb-gone-if00"));
    QCOMPARE(FindDevice(absent, tree.rootPath()), std::string());
}

// Rules traced by the rows: a non-empty variable wins, an empty one counts as unset; COM1 takes
// the single USB or ACM device when there is exactly one, otherwise /dev/ttyS0; COMn for n above 1
// maps to ttyS(n-1) even with a USB device present.
void SerialDevicesTest::defaultDeviceBehindCom_data() {
    QTest::addColumn<QByteArray>("environment"); // TOLVANRIX_COM<n>, null for unset
    QTest::addColumn<QStringList>("usbDevices");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // Null, which EnvironmentVariable turns into an unset variable, unlike QByteArray("") in the
    // next row.
    const QByteArray unset;
    QTest::newRow("environment wins")
        << QByteArray("/tmp/pty") << QStringList{"ttyUSB0"} << 1 << "/tmp/pty";
    QTest::newRow("empty environment")
        << QByteArray("") << QStringList{"ttyUSB0"} << 1 << "/dev/ttyUSB0";
    QTest::newRow("only USB device") << unset << QStringList{"ttyUSB3"} << 1 << "/dev/ttyUSB3";
    QTest::newRow("only ACM device") << unset << QStringList{"ttyACM0"} << 1 << "/dev/ttyACM0";
    QTest::newRow("two devices") << unset << QStringList{"ttyUSB0", "ttyACM0"} << 1 << "/dev/ttyS0";
    QTest::newRow("no device") << unset << QStringList{} << 1 << "/dev/ttyS0";
    // /dev/ttyS1 is expected although the tree holds only ttyS0, so the default does not require
    // its node to exist.
    QTest::newRow("COM2 keeps its UART") << unset << QStringList{"ttyUSB0"} << 2 << "/dev/ttyS1";
    QTest::newRow("COM2 from the environment")
        << QByteArray("/dev/ttyACM5") << QStringList{} << 2 << "/dev/ttyACM5";
}

void SerialDevicesTest::defaultDeviceBehindCom() {
    QFETCH(QByteArray, environment);
    QFETCH(QStringList, usbDevices);
    QFETCH(int, n);
    QFETCH(QString, expected);
    DeviceTree tree;
    tree.add8250Port("ttyS0", 4);
    // Each adapter gets its own bus port, starting at 1.
    int busPort = 1;
    for (const QString &node : usbDevices)
        tree.plugUsb(node, bareAdapter, busPort++);
    // The name follows n: n = 2 gives TOLVANRIX_COM2.
    const QByteArray name = "TOLVANRIX_COM" + QByteArray::number(n);
    const EnvironmentVariable variable(name.constData(), environment);
    QCOMPARE(QString::fromStdString(DefaultComDevice(n, tree.rootPath())), expected);
}

// Without an assignment the variable is read on every call; an assignment beats it; an empty
// assignment removes it and the variable shows through again.
void SerialDevicesTest::assignmentOverridesTheDefault() {
    const EnvironmentVariable variable("TOLVANRIX_COM7", "/tmp/first");
    QCOMPARE(AssignedComDevice(7), std::string("/tmp/first"));
    {
        // Nothing named yet: the default is read afresh.
        const EnvironmentVariable later("TOLVANRIX_COM7", "/tmp/later");
        QCOMPARE(AssignedComDevice(7), std::string("/tmp/later"));
    }
    AssignComDevice(7, "/dev/serial/by-id/usb-x-if00");
    QCOMPARE(AssignedComDevice(7), std::string("/dev/serial/by-id/usb-x-if00"));
    {
        const EnvironmentVariable later("TOLVANRIX_COM7", "/tmp/later");
        QCOMPARE(AssignedComDevice(7), std::string("/dev/serial/by-id/usb-x-if00"));
    }
    // COM8 gets ttyS7 by the n-1 rule, unaffected by COM7's assignment.
    QCOMPARE(AssignedComDevice(8), std::string("/dev/ttyS7")); // others untouched
    AssignComDevice(7, "");
    // The inner guards are gone, so the outer value /tmp/first is what shows again.
    QCOMPARE(AssignedComDevice(7), std::string("/tmp/first"));
}

// Typed paths are made absolute and tidied: a bare name gains /dev/, ~ becomes the home directory,
// a relative path is resolved against the current directory, doubled slashes and "." go. Links are
// kept as typed, not followed to their node.
void SerialDevicesTest::assignedPathIsMadeWhole_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("assigned");
    QTest::newRow("device node") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("by-id name") << "/dev/serial/by-id/usb-FTDI_A1B2-if00-port0"
                                << "/dev/serial/by-id/usb-FTDI_A1B2-if00-port0";
    QTest::newRow("bare name") << "ttyACM0"
                               << "/dev/ttyACM0";
    QTest::newRow("home") << "~/sim/link" << QDir::homePath() + "/sim/link";
    QTest::newRow("relative") << "sim/link" << QDir::currentPath() + "/sim/link";
    QTest::newRow("untidy") << "/dev//pts/./3"
                            << "/dev/pts/3";
}

void SerialDevicesTest::assignedPathIsMadeWhole() {
    QFETCH(QString, typed);
    QFETCH(QString, assigned);
    AssignComDevice(9, typed.toStdString());
    QCOMPARE(QString::fromStdString(AssignedComDevice(9)), assigned);
    // Removes the assignment so the next row starts from none.
    AssignComDevice(9, "");
}

// Each plug or unplug should call the callback once, within a second; after StopWatchingDevices
// the old callback stays silent while a newer watch keeps working.
void SerialDevicesTest::watchReportsPlugsAndUnplugsWithinASecond() {
    DeviceTree tree;
    tree.add8250Port("ttyS0", 4);
    int reports = 0;
    const int id = WatchDevices([&] { ++reports; }, tree.rootPath());
    QElapsedTimer sincePlug;
    sincePlug.start();
    tree.plugUsb("ttyUSB0", bareAdapter, 1);
    QVERIFY(wait_until([&] { return reports == 1; }, 1000));
    // Prints the measured milliseconds on failure, so a slow report shows by how much it missed.
    QVERIFY2(sincePlug.elapsed() < 1000, qPrintable(QString::number(sincePlug.elapsed())));

    sincePlug.restart();
    tree.unplug("ttyUSB0");
    QVERIFY(wait_until([&] { return reports == 2; }, 1000));

    StopWatchingDevices(id);
    int laterReports = 0;
    const int other = WatchDevices([&] { ++laterReports; }, tree.rootPath());
    tree.plugUsb("ttyACM0", board, 2);
    QVERIFY(wait_until([&] { return laterReports == 1; }, 1000));
    // Still 2: the stopped watch did not see the ACM plug.
    QCOMPARE(reports, 2);
    StopWatchingDevices(other);
}

// The watch starts before dev/serial exists and must notice the directory and links made later:
// one report for the plug, one for the new link, one for its removal.
void SerialDevicesTest::watchFollowsByIdNamesMadeAfterTheNode() {
    DeviceTree tree;
    int reports = 0;
    const int id = WatchDevices([&] { ++reports; }, tree.rootPath());
    // No dev/serial yet: udev makes it with the first device it names.
    DeviceTree::Usb withoutName = ftdi;
    withoutName.byIdName.clear();
    tree.plugUsb("ttyUSB0", withoutName, 1);
    QVERIFY(wait_until([&] { return reports == 1; }, 1000));
    // front() is the only device; right after the first report no link is seen yet.
    QVERIFY(ListSerialDevices(tree.rootPath()).front().byIdPath.empty());
    tree.addByIdName(ftdi.byIdName, "ttyUSB0");
    QVERIFY(wait_until([&] { return reports == 2; }, 1000));
    QVERIFY(!ListSerialDevices(tree.rootPath()).front().byIdPath.empty());
    // A change inside by-id alone, dev/ untouched.
    tree.remove("dev/serial/by-id/" + ftdi.byIdName);
    QVERIFY(wait_until([&] { return reports == 3; }, 1000));
    StopWatchingDevices(id);
}

// A callback may stop its own watch from inside the report, without disturbing another watch;
// stopping again, or with an id never issued, must do nothing.
void SerialDevicesTest::watchMayStopFromItsOwnReport() {
    DeviceTree tree;
    int reports = 0, selfStopped = 0;
    const int id = WatchDevices([&] { ++reports; }, tree.rootPath());
    // `once` is captured by reference, so the callback reads the id assigned when WatchDevices
    // returns; the first report comes only from the plug after that assignment.
    int once = 0;
    once = WatchDevices(
        [&] {
            ++selfStopped;
            StopWatchingDevices(once);
        },
        tree.rootPath());
    tree.plugUsb("ttyUSB0", ftdi, 1);
    QVERIFY(wait_until([&] { return reports == 1 && selfStopped == 1; }, 1000));
    tree.unplug("ttyUSB0");
    QVERIFY(wait_until([&] { return reports == 2; }, 1000));
    // The self-stopped watch was not called again for the unplug.
    QCOMPARE(selfStopped, 1);
    StopWatchingDevices(id);
    StopWatchingDevices(once); // twice, or never started: nothing to do
    StopWatchingDevices(12345);
}

QTEST_GUILESS_MAIN(SerialDevicesTest)
#include "test_serial_devices.moc"
