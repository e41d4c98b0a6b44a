/*
 * Keeps the serial layer's last error in file-wide state. succeed and fail record each operation's
 * outcome, and the readers return it. LastErrorKeeper snapshots both values and puts them back
 * when it goes out of scope. errorText maps codes to fixed texts by linear search;
 * classifyOpenFailure turns QSerialPort's open errors into codes and a cause.
 */
#include "error_vocabulary.h"

#include <QSerialPort>

#include <cerrno>
#include <string>

#include "serial_library.h"

namespace tolvanrix::serial {

namespace {

int lastError = COM_ERR_NONE;
std::string lastDetail;

struct ErrorText {
    int code;
    const char *text;
};

constexpr ErrorText errorTexts[] = {
    {COM_ERR_NONE, "no error"},
    {COM_ERR_INVALID_PORT, "invalid port number"},
    {COM_ERR_PORT_NOT_OPEN, "port not open"},
    {COM_ERR_PORT_ALREADY_OPEN, "port already open"},
    {COM_ERR_INVALID_PARAMETER, "invalid parameter"},
    {COM_ERR_UNKNOWN_DEVICE, "unknown device name"},
    {COM_ERR_OPEN_FAILED, "cannot open the device"},
    {COM_ERR_IN_USE, "device in use by another program"},
    {COM_ERR_PERMISSION, "no permission to open the device"},
    {COM_ERR_NO_DEVICE, "no such device"},
    {COM_ERR_SETTINGS, "the device refused a setting"},
    {COM_ERR_WRITE_FAILED, "writing to the device failed"},
    {COM_ERR_READ_FAILED, "reading from the device failed"},
    {COM_ERR_TIMEOUT, "the device took no data in time"},
    {COM_ERR_DEVICE_LOST, "the device was lost"},
    {COM_ERR_UNSUPPORTED, "not supported by the device"},
};

} // namespace

int succeed(int result) {
    // Only the code is reset: lastDetail keeps the message of the last failure.
    lastError = COM_ERR_NONE;
    return result;
}

int fail(int code, const QString &message) {
    lastError = code;
    lastDetail = message.toStdString();
    return code;
}

int lastErrorCode() {
    return lastError;
}

const char *lastErrorMessage() {
    // The pointer stays valid only until the next fail or the destruction of a LastErrorKeeper,
    // which both reassign lastDetail.
    return lastDetail.c_str();
}

// Both code and message are copied at construction.
LastErrorKeeper::LastErrorKeeper()
    : code_(lastError), message_(QString::fromStdString(lastDetail)) {}

LastErrorKeeper::~LastErrorKeeper() {
    // Restoring in the destructor discards whatever the scope recorded, on any exit from it.
    lastError = code_;
    lastDetail = message_.toStdString();
}

const char *errorText(int code) {
    for (const ErrorText &entry : errorTexts)
        if (entry.code == code)
            return entry.text;
    // Codes missing from errorTexts get this text instead of null.
    return "unknown error code";
}

int classifyOpenFailure(const QSerialPort &device, QString *cause) {
    const QString text = device.errorString();
    *cause = text;
    switch (device.error()) {
    case QSerialPort::DeviceNotFoundError:
        return COM_ERR_NO_DEVICE;
    case QSerialPort::PermissionError:
        // Qt reports three things as PermissionError: EACCES/EPERM from open(),
        // EBUSY from open() (another program set TIOCEXCL), and its lock file in
        // /run/lock being held by a live process ("Permission error while
        // locking the device"). Only the first is a matter of permissions.
        if (text == qt_error_string(EACCES) || text == qt_error_string(EPERM))
            return COM_ERR_PERMISSION;
        // Failing to create Qt's lock file is a plain open failure, not a device in use.
        if (text.contains(QLatin1String("creating lock file")))
            return COM_ERR_OPEN_FAILED;
        *cause = QStringLiteral("in use by another program");
        return COM_ERR_IN_USE;
    case QSerialPort::UnsupportedOperationError:
        *cause = QStringLiteral("not a serial device (%1)").arg(text);
        return COM_ERR_OPEN_FAILED;
    default:
        return COM_ERR_OPEN_FAILED;
    }
}

const QString &wouldBlockText() {
    // Computed once, on the first call, and shared afterwards.
    static const QString text = qt_error_string(EAGAIN);
    return text;
}

} // namespace tolvanrix::serial
