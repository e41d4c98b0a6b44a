// The serial layer's C-style API over the ports of port_registry.h.
#include "serial_library.h"

#include <algorithm>
#include <memory>
#include <string>

#include "device_names.h"
#include "error_vocabulary.h"
#include "line_settings.h"
#include "port.h"
#include "port_opening.h"
#include "port_registry.h"
#include "port_writer.h"
#include "reattach.h"

using namespace tolvanrix::serial;

namespace {

// The write time-out, 1000 ms unless SetComWriteTimeout changes it. At 0, waitForRoom finds no
// time left at once, so a write that does not fit the output queue fails right away with
// COM_ERR_TIMEOUT.
int writeTimeoutMs = 1000;

// Why the arguments of an open cannot be used, or an empty text.
QString invalidOpenArguments(const char *deviceName, const LineSettings &settings,
                             int inputQueueSize, int outputQueueSize) {
    // The checks run in this order and the first problem found is the one reported: a null name
    // with bad settings reports only the name.
    if (deviceName == nullptr)
        return QStringLiteral("no device name");
    if (QString why = invalidSettings(settings); !why.isEmpty())
        return why;
    if (inputQueueSize <= 0)
        return QStringLiteral("input queue size %1 is not positive").arg(inputQueueSize);
    if (outputQueueSize <= 0)
        return QStringLiteral("output queue size %1 is not positive").arg(outputQueueSize);
    return QString();
}

} // namespace

int OpenComConfig(int portNumber, const char *deviceName, int baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    const QString object = portWord(portNumber);
    if (portNumber <= 0)
        return fail(COM_ERR_INVALID_PORT,
                    QStringLiteral("cannot open %1: port numbers start at 1").arg(object));
    // An already open number is refused before its arguments are looked at, so it says "already
    // open" even when the arguments are bad too.
    if (auto it = openPorts().find(portNumber); it != openPorts().end())
        return fail(COM_ERR_PORT_ALREADY_OPEN, QStringLiteral("cannot open %1: it is already open "
                                                              "on %2")
                                                   .arg(object, it->second->label()));
    // Parity, data and stop bits are passed on as given; invalidSettings decides whether they are
    // usable.
    const LineSettings settings{baudRate, parity, dataBits, stopBits};
    if (QString why = invalidOpenArguments(deviceName, settings, inputQueueSize, outputQueueSize);
        !why.isEmpty())
        return fail(COM_ERR_INVALID_PARAMETER, QStringLiteral("cannot open %1: %2").arg(object, why));

    const QByteArray name(deviceName);
    QString path;
    if (!devicePath(name, &path))
        return fail(COM_ERR_UNKNOWN_DEVICE,
                    QStringLiteral("cannot open %1: unknown device name \"%2\" (expected COMn or a "
                                   "path starting with /)")
                        .arg(object, QString::fromLocal8Bit(name)));
    // A number whose lost device is awaited is the program's to reuse.
    if (stopWaiting(portNumber))
        forgetLoss(portNumber);
    // The device's identity is taken from its path now, at the connect. A waiter later uses it to
    // find the same device after an unplug.
    const OpenRequest request{portNumber, name, settings, inputQueueSize, outputQueueSize,
                              IdentifyDevice(path.toStdString())};
    // openRequestedDevice has already recorded the failure, so its code is what is returned.
    if (openRequestedDevice(request, path) == nullptr)
        return lastErrorCode();
    return succeed();
}

int CloseCom(int portNumber) {
    // Closing a number whose lost device is awaited ends the wait: the link
    // is closed as the program asked.
    if (stopWaiting(portNumber)) {
        // There is no port to close while a device is awaited. Forgetting the loss makes later
        // operations on the number fail as plainly not open.
        forgetLoss(portNumber);
        return succeed();
    }
    Port *port = openPort(portNumber, "close");
    if (port == nullptr) {
        // The program has heard of the loss; the number is plainly closed now.
        forgetLoss(portNumber);
        return lastErrorCode();
    }
    // Hand the kernel what it takes now; closing does not wait for the rest.
    port->device().flush();
    // Retiring after the flush lets the kernel take what it can at once; bytes still queued beyond
    // that are not waited for.
    port->retire();
    return succeed();
}

int ComWrt(int portNumber, const char *buffer, int count) {
    Port *port = openPort(portNumber, "write to");
    if (port == nullptr) {
        // A lost port has said why; any other number was never connected.
        if (!isLost(portNumber))
            fail(lastErrorCode(), QStringLiteral("cannot write to %1: not connected (press "
                                                 "Connect first)")
                                      .arg(portWord(portNumber)));
        return lastErrorCode();
    }
    const auto failWrite = [&](const QString &cause) {
        return fail(COM_ERR_INVALID_PARAMETER,
                    QStringLiteral("cannot write to %1: %2").arg(port->label(), cause));
    };
    if (count < 0)
        return failWrite(QStringLiteral("byte count %1 is negative").arg(count));
    // A null buffer is accepted with a count of 0: writeToPort then queues nothing and returns 0
    // unless the port is lost or stalled.
    if (buffer == nullptr && count > 0)
        return failWrite(QStringLiteral("no buffer"));
    return writeToPort(*port, buffer, count, writeTimeoutMs);
}

int ComRd(int portNumber, char *buffer, int count) {
    // readablePort rather than openPort, so a lost port's remaining bytes can still be read while
    // it drains.
    Port *port = readablePort(portNumber, "read from");
    if (port == nullptr)
        return lastErrorCode();
    const auto failRead = [&](int code, const QString &cause) {
        return fail(code, QStringLiteral("cannot read from %1: %2").arg(port->label(), cause));
    };
    if (count < 0)
        return failRead(COM_ERR_INVALID_PARAMETER,
                        QStringLiteral("byte count %1 is negative").arg(count));
    if (buffer == nullptr && count > 0)
        return failRead(COM_ERR_INVALID_PARAMETER, QStringLiteral("no buffer"));
    const qint64 got = port->take(buffer, count);
    // A negative result from take is a device read error; its text comes from QSerialPort.
    if (got < 0)
        return failRead(COM_ERR_READ_FAILED, port->device().errorString());
    return succeed(static_cast<int>(got));
}

int GetInQLen(int portNumber) {
    Port *port = readablePort(portNumber, "count the input of");
    if (port == nullptr)
        return lastErrorCode();
    return succeed(static_cast<int>(port->queued()));
}

int InstallComCallback(int portNumber, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void *callbackData) {
    // Notification thresholds and event characters are accepted for the
    // program's sake; every arrival notifies.
    (void)notifyCount;
    (void)eventCharacter;
    // Only an open port takes a callback; a draining lost port is not found here.
    Port *port = openPort(portNumber, "install a callback on");
    if (port == nullptr)
        return lastErrorCode();
    port->setCallback(eventMask, callback, callbackData);
    return succeed();
}

const char *GetComDeviceLabel(int portNumber) {
    // Static, so the returned pointer stays valid until the next call, which overwrites it. An
    // unknown number gives an empty string.
    static std::string label;
    auto it = openPorts().find(portNumber);
    label = it == openPorts().end() ? std::string() : it->second->label().toStdString();
    return label.c_str();
}

int ReturnRS232Err() {
    return lastErrorCode();
}

const char *GetRS232ErrorString(int errorCode) {
    return errorText(errorCode);
}

const char *GetRS232ErrorDetail() {
    return lastErrorMessage();
}

void SetComWriteTimeout(int milliseconds) {
    // Negative values become 0, which makes any write that has to wait for room fail at once.
    writeTimeoutMs = std::max(milliseconds, 0);
}
