#include "port_opening.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "device_lock.h"
#include "device_names.h"
#include "error_vocabulary.h"
#include "permission_advice.h"
#include "port.h"
#include "port_registry.h"
#include "speed_readback.h"

namespace tolvanrix::serial {

namespace {

// The number of another open port on the same device, or 0. Qt's lock file
// would refuse a second open from this process too, but as "another program".
int portOpenOn(const QString &canonicalPath) {
    for (const auto &[number, other] : openPorts())
        if (!canonicalPath.isEmpty() && other->canonicalPath() == canonicalPath)
            return number;
    return 0;
}

// Why the open failed, with what to do about it where there is something.
QString openFailureCause(const QSerialPort &device, const QString &path, int *code) {
    QString cause;
    *code = classifyOpenFailure(device, &cause);
    if (*code == COM_ERR_PERMISSION)
        if (const QString advice = permissionAdvice(deviceGroupAccess(path)); !advice.isEmpty())
            cause += QStringLiteral(" (%1)").arg(advice);
    return cause;
}

// Why the device is no use after it opened (another program's flock, a
// refused setting or rate), or an empty text; `code` says which failure.
QString refusalAfterOpen(QSerialPort &device, const LineSettings &settings, int *code) {
    if (!lockOpenDevice(static_cast<int>(device.handle()))) {
        *code = COM_ERR_IN_USE;
        return QStringLiteral("in use by another program");
    }
    *code = COM_ERR_SETTINGS;
    QString refusal;
    if (!configureLine(device, settings, &refusal))
        return refusal;
    const int actual = kernelSpeed(static_cast<int>(device.handle()));
    if (actual > 0 && !speedMatches(settings.baudRate, actual))
        return QStringLiteral("the device does not take %1 baud (it set %2)")
            .arg(settings.baudRate)
            .arg(actual);
    return QString();
}

// Opens and configures the device of `port`; returns 0 or the failure.
int openDevice(Port &port, const QString &path, const OpenRequest &request) {
    QSerialPort &device = port.device();
    // The read buffer is the port's read-ahead: when it is full QSerialPort
    // stops reading and the bytes wait in the kernel.
    device.setReadBufferSize(std::max<qint64>(READ_AHEAD_BYTES, request.inputQueueSize));
    device.setPortName(pathPastStaleLock(path));
    const auto failOpen = [&](int code, const QString &cause) {
        return fail(code, QStringLiteral("cannot open %1: %2").arg(port.label(), cause));
    };
    if (!device.open(QIODevice::ReadWrite)) {
        int code = 0;
        const QString cause = openFailureCause(device, path, &code);
        return failOpen(code, cause);
    }
    int code = 0;
    if (const QString refusal = refusalAfterOpen(device, request.settings, &code);
        !refusal.isEmpty()) {
        device.close();
        return failOpen(code, refusal);
    }
    device.clearError();
    return 0;
}

} // namespace

Port *openRequestedDevice(const OpenRequest &request, const QString &path) {
    const QString label = deviceLabel(request.name, path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (const int other = portOpenOn(canonical); other != 0) {
        fail(COM_ERR_IN_USE,
             QStringLiteral("cannot open %1: already open as %2").arg(label, portWord(other)));
        return nullptr;
    }
    auto port = std::make_unique<Port>(request, label, canonical);
    if (openDevice(*port, path, request) != 0)
        return nullptr;
    closeAllPortsAtExit();
    port->start(request.outputQueueSize);
    addOpenPort(port.get());
    return port.release();
}

} // namespace tolvanrix::serial
