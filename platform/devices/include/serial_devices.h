// Serial devices: which are present, how to find one again after it was
// unplugged, which one stands behind each "COMn", and a watch that reports
// plugs and unplugs.
//
// Devices are read from sysfs (/sys/class/tty/*/device) and /dev: every tty
// with a device behind it, except 8250 ports whose UART type is unknown (the
// driver registers those placeholders whether or not a chip answers). USB
// attributes (product, manufacturer, serial number) describe USB devices;
// /dev/serial/by-id names them when udev made those links.
//
// Every function takes a `root`, "/" normally; tests pass a fixture tree that
// holds dev/, dev/serial/by-id/ and sys/class/tty/. Paths handed in and out
// are always as seen from that root ("/dev/ttyUSB0"), never with it prefixed.
//
// Calls are made from the thread of the Qt event loop, except AssignComDevice,
// AssignedComDevice and the pure readers, which any thread may call.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SerialDevice {
    std::string path;         // "/dev/ttyUSB0"
    std::string byIdPath;     // "/dev/serial/by-id/usb-FTDI_..._A1B2-if00-port0" or empty
    std::string serialNumber; // the USB serial number, or empty
    std::string description;  // "FT232R USB UART (FTDI), serial A1B2" or "16550A UART"
    bool usbOrAcm = false;    // ttyUSB*/ttyACM* (listed first)

    bool operator==(const SerialDevice &) const = default;
};

// Every serial device present, USB and ACM first, then by path in natural
// order (ttyUSB2 before ttyUSB10).
std::vector<SerialDevice> ListSerialDevices(const std::string &root = "/");

// What identifies a device across unplug and replug: its by-id name or USB
// serial number when it has one, else its path. `path` may be a device node,
// a by-id name or any other link; the identity keeps `path` as given.
struct DeviceIdentity {
    std::string byIdPath, serialNumber, path;
};
DeviceIdentity IdentifyDevice(const std::string &path, const std::string &root = "/");

// Where the identified device is now: its device node ("/dev/ttyUSB1" when
// it came back under another number), or the path itself for a device known
// only by its path; empty when it is absent.
std::string FindDevice(const DeviceIdentity &identity, const std::string &root = "/");

// Which device stands behind "COMn": the one AssignComDevice named last; while
// none is named, the default, read afresh at each call: the environment
// variable TOLVANRIX_COMn when set; else, for COM1, the only USB/ACM device
// when there is exactly one; else /dev/ttyS(n-1). AssignComDevice with an
// empty path goes back to the default. It takes a path as typed and keeps it
// whole: a bare name ("ttyUSB0") is in /dev, "~/" is the home directory, any
// other relative path is from the working directory; links stay links.
void AssignComDevice(int n, const std::string &path);
std::string AssignedComDevice(int n);

// The default rule above, under `root`.
std::string DefaultComDevice(int n, const std::string &root = "/");
// The path in TOLVANRIX_COMn, or empty when that is unset or empty.
std::string EnvironmentComDevice(int n);

// Calls `changed` on the thread of the Qt event loop within 1 s of a serial
// device appearing or disappearing under `root` (and when udev adds or drops
// its by-id name). Watches dev/ and dev/serial/by-id/ with inotify: nothing
// runs while nothing changes. Needs a Qt application object. Returns an id
// for StopWatchingDevices.
int WatchDevices(std::function<void()> changed, const std::string &root = "/");
void StopWatchingDevices(int id);
