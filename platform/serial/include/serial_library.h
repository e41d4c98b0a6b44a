// Serial-port layer: ports, queues, notifications and error codes.
//
// How it works
// ------------
// A port number is a positive int the program chooses; it names one open
// device from OpenComConfig to CloseCom. Device names map to devices thus:
// "COMn" is the device assigned to COMn at the time of the open
// (AssignedComDevice in serial_devices.h: the one chosen in the window, else
// the environment variable TOLVANRIX_COMn, else for COM1 the only USB or ACM
// device, else /dev/ttyS(n-1)); a name that starts with '/' is used as it
// stands. Any tty works, pseudo-terminals included.
//
// A device another program holds does not open: neither one whose lock file
// names a live process, nor one another open holds flock() on (picocom, tio,
// pyserial's exclusive mode). An open port holds both itself. A lock file
// whose process is gone never blocks an open, whoever owns it. After the line
// is configured its speed is read back from the kernel: a device that set
// another rate than asked (by more than 2%) fails the open with both rates.
//
// Each open port has an input queue and an output queue of the sizes given to
// OpenComConfig. The input queue never holds more than its size: when it is
// full the layer stops reading and the bytes wait in the kernel, so nothing is
// lost while the program is slow. A write that does not fit the output queue
// waits for room as long as the device keeps taking bytes; once it has taken
// none for the write time-out, the write fails with COM_ERR_TIMEOUT and has
// queued none of its bytes (a write bigger than the whole queue goes in as room
// appears, so part of it may be queued by then).
//
// Notifications: a callback installed with InstallComCallback is called from
// the event loop of the user-interface layer, on the thread that runs the
// program's main, never while another callback runs. It is called when bytes
// arrive and again, through the event loop, for as long as bytes remain
// queued after a call that took some of them. When the device disappears
// (unplugged, hung up) the layer closes it at once and calls the callback one
// last time with COM_EVENT_DEVICE_LOST, whatever the mask; later operations on
// that port number fail with COM_ERR_PORT_NOT_OPEN, and until the program
// closes or reopens the number their message is the loss's ("lost COM1
// (/dev/ttyUSB0): the device hung up; waiting for it to come back (press
// DisConnect to stop)").
//
// Following the device: a port that loses its device while a callback is
// installed waits for the same device to come back (its /dev/serial/by-id
// name or USB serial number, even under another ttyUSBn; else the same path),
// looking a few times a second. A pseudo-terminal opened by its own /dev/pts
// path is not followed: its number goes to the next pty anyone opens. (One
// behind a link, like the simulated device's --link, is: the link is its name.) Once it is back the layer opens it again
// under the same number with the settings of the open and the callback, mask
// and data of the loss, and announces "COM1 (/dev/ttyUSB0) is back at 115200
// baud" through the handler of SetComAnnouncementHandler. CloseCom on the
// number ends the wait (and succeeds); so does OpenComConfig on it.
//
// A write that times out leaves the port stalled: while the device takes none
// of the bytes still queued, a later write that would have to wait fails at
// once with the same message instead of blocking again. The message of a
// failed write says how to resume ("...; reception stopped: press DisConnect,
// then Connect"), since the program stops reception after one.
//
// Errors are negative codes in three groups: the caller's mistakes, failures
// of the operating system or the device, and the unsupported. ReturnRS232Err
// gives the code of the most recent operation, GetRS232ErrorString its fixed
// text, and GetRS232ErrorDetail the whole message of the most recent failure
// with its object and cause ("cannot open COM1 (/dev/ttyUSB0): Permission
// denied").
//
// Summary
//   OpenComConfig        open a device under a port number, with its settings
//   CloseCom             close a port and end its notifications
//   ComWrt               queue bytes for output
//   ComRd                take bytes from the input queue
//   GetInQLen            count the bytes in the input queue
//   InstallComCallback   set or remove the port's notification callback
//   ReturnRS232Err       error code of the most recent operation
//   GetRS232ErrorString  fixed text of an error code
//   GetRS232ErrorDetail  message of the most recent failure
//   GetComDeviceLabel    what an open port is connected to, "COM1 (/dev/ttyUSB0)"
//   SetComWriteTimeout   the write time-out, in milliseconds
//   SetComAnnouncementHandler  where the layer's own news go
#pragma once

// Notification event bits.
enum {
    COM_EVENT_RECEIVED = 0x0001,    // bytes are waiting in the input queue
    COM_EVENT_DEVICE_LOST = 0x1000, // the device disappeared; the port is closed
};

// Error codes.
enum {
    COM_ERR_NONE = 0,
    // the caller's mistakes
    COM_ERR_INVALID_PORT = -1,      // port number 0 or negative
    COM_ERR_PORT_NOT_OPEN = -2,     // no open port under this number
    COM_ERR_PORT_ALREADY_OPEN = -3, // this number already names an open port
    COM_ERR_INVALID_PARAMETER = -4, // a setting or count out of range
    COM_ERR_UNKNOWN_DEVICE = -5,    // a device name that maps to no path
    // the operating system or the device
    COM_ERR_OPEN_FAILED = -10,  // the device would not open
    COM_ERR_IN_USE = -11,       // another program holds the device
    COM_ERR_PERMISSION = -12,   // no permission to open the device
    COM_ERR_NO_DEVICE = -13,    // no such device
    COM_ERR_SETTINGS = -14,     // the device refused a setting
    COM_ERR_WRITE_FAILED = -15, // writing to the device failed
    COM_ERR_READ_FAILED = -16,  // reading from the device failed
    COM_ERR_TIMEOUT = -17,      // the output queue had no room in time
    COM_ERR_DEVICE_LOST = -18,  // the device disappeared
    // the unsupported
    COM_ERR_UNSUPPORTED = -30, // the device cannot do what was asked
};

using ComCallbackPtr = void (*)(int portNo, int eventMask, void *callbackData);

// Opens `deviceName` under `portNumber`: parity 0 none, 1 odd, 2 even; data
// bits 5 to 8; stop bits 1 or 2; queue sizes in bytes. Raw mode, no flow
// control. A setting the device does not keep fails with COM_ERR_SETTINGS (a
// pseudo-terminal keeps 8 data bits and no parity whatever it is told).
// Returns 0 or a negative code.
int OpenComConfig(int portNumber, const char *deviceName, int baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
int CloseCom(int portNumber);
// Returns the number of bytes queued (all of them) or a negative code;
// COM_ERR_DEVICE_LOST if the device went away meanwhile.
int ComWrt(int portNumber, const char *buffer, int count);
// Takes at most `count` bytes; returns how many, or a negative code.
int ComRd(int portNumber, char *buffer, int count);
// Returns the number of bytes in the input queue, or a negative code.
int GetInQLen(int portNumber);
// With a null callback (or mask 0) notifications stop, that of a lost device
// included. `notifyCount` and `eventCharacter` are accepted and not used:
// every arrival notifies.
int InstallComCallback(int portNumber, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void *callbackData);

int ReturnRS232Err();
const char *GetRS232ErrorString(int errorCode);
const char *GetRS232ErrorDetail();

// The device name and the path it mapped to, as messages name the port:
// "COM1 (/dev/ttyUSB0)"; empty for a number that names no open port. The text
// is valid until the next call. Leaves the error code alone.
const char *GetComDeviceLabel(int portNumber);

// How long ComWrt waits for the device to take any bytes; default 1000 ms.
void SetComWriteTimeout(int milliseconds);

// Receives the layer's own news ("COM1 (/dev/ttyUSB0) is back at 115200
// baud"), on the event loop's thread, never inside a port callback. Null
// (the default) drops them.
using ComAnnouncementHandler = void (*)(const char *message);
void SetComAnnouncementHandler(ComAnnouncementHandler handler);
