// Serial-port layer over QSerialPort, on the thread of the program's main.
//
// Each open port is a Port object kept in a map under its number. Everything
// the layer does in reaction to the device (bytes arriving, the device going
// away) reaches the program through the port's wake-up, a zero-interval timer
// that runs on the next pass of the event loop. So a callback never runs
// inside one of QSerialPort's signals, and a port has at most one wake-up
// pending. The timer stays armed while the program keeps taking bytes (and one
// idle pass beyond): at tens of thousands of notifications a second, posting
// an event for each would cost a heap block and a wake-up of the event loop
// (two system calls) every time, a running timer neither.
//
// Qt 6.4 handles a hung-up tty badly: the read notifier keeps firing, each read
// returns 0 and QSerialPort raises ReadError hundreds of thousands of times a
// second without closing. The port therefore watches for the first sign (an
// error from QSerialPort, or POLLHUP/POLLERR reported to an Exception socket
// notifier), confirms it with poll() and closes the device itself.
#include "serial_library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <termios.h>

namespace {

int lastError = COM_ERR_NONE;
std::string lastDetail;
int writeTimeoutMs = 1000;

int succeed(int result = COM_ERR_NONE) {
    lastError = COM_ERR_NONE;
    return result;
}

int fail(int code, const QString &message) {
    lastError = code;
    lastDetail = message.toStdString();
    return code;
}

QString portWord(int portNumber) {
    return QStringLiteral("port %1").arg(portNumber);
}

// The text QSerialPort gives an error that only means "the kernel could not
// take or give bytes right now"; it shows up when flush() meets a full tty.
const QString &wouldBlockText() {
    static const QString text = qt_error_string(EAGAIN);
    return text;
}

class Port;

std::map<int, Port *> openPorts;

// Numbers whose device was lost, with the loss message: until the program
// closes or reopens the number, an operation on it fails as not open and says
// why. (The program's loss callback typically asks for the queue length before
// it shows the message; the message must survive that.)
std::map<int, QString> lostPorts;
// A lost port whose last queued bytes are being handed to its callback; reads
// and counts on its number reach it meanwhile.
Port *drainingPort = nullptr;

// Callbacks never nest: a wake-up that comes while a callback runs (the
// callback ran a nested event loop) waits here until the outermost one returns.
int callbackDepth = 0;
std::vector<Port *> deferredPorts;

class Port final : public QObject {
  public:
    Port(int number, QString label, QString canonicalPath)
        : number_(number), label_(std::move(label)), canonicalPath_(std::move(canonicalPath)) {}

    ~Port() override {
        deferredPorts.erase(std::remove(deferredPorts.begin(), deferredPorts.end(), this),
                            deferredPorts.end());
    }

    int number() const { return number_; }
    const QString &label() const { return label_; }
    const QString &canonicalPath() const { return canonicalPath_; }
    QSerialPort &device() { return device_; }
    bool isOpen() const { return open_; }
    int outputQueueSize() const { return outputQueueSize_; }

    // Called once the device is open and configured.
    void start(int outputQueueSize) {
        outputQueueSize_ = outputQueueSize;
        open_ = true;
        QObject::connect(&device_, &QSerialPort::readyRead, this, [this] { wantReceive(); });
        QObject::connect(&device_, &QSerialPort::errorOccurred, this,
                         [this](QSerialPort::SerialPortError error) { onDeviceError(error); });
        hangUpNotifier_ =
            std::make_unique<QSocketNotifier>(device_.handle(), QSocketNotifier::Exception);
        QObject::connect(hangUpNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            // Level-triggered: left enabled it would fire until the device closes.
            // A tty reports nothing else here, so it stays off after one report.
            hangUpNotifier_->setEnabled(false);
            doubtDevice(QString());
        });
    }

    void setCallback(int mask, ComCallbackPtr callback, void *data) {
        if (mask == 0 || callback == nullptr) {
            callback_ = nullptr;
            callbackData_ = nullptr;
            mask_ = 0;
            return;
        }
        callback_ = callback;
        callbackData_ = data;
        mask_ = mask;
        // Bytes that came before the callback would otherwise wait for more.
        if (device_.bytesAvailable() > 0)
            wantReceive();
    }

    void countTaken(qint64 count) { taken_ += count; }

    // The input queue: the device's buffer while open, what it held once lost.
    qint64 queued() { return open_ ? device_.bytesAvailable() : leftover_.size(); }
    qint64 take(char *buffer, qint64 count) {
        if (open_)
            return device_.read(buffer, count);
        const qint64 taken = std::min<qint64>(count, leftover_.size());
        std::memcpy(buffer, leftover_.constData(), taken);
        leftover_.remove(0, taken);
        return taken;
    }
    const QString &lossReason() const { return lossReason_; }

    // Closes the device and frees the number; the object itself goes once no
    // callback of this port is on the stack.
    void closeDevice() {
        hangUpNotifier_.reset();
        if (device_.isOpen())
            device_.close();
        auto it = openPorts.find(number_);
        if (it != openPorts.end() && it->second == this)
            openPorts.erase(it);
        open_ = false;
    }

    void retire() {
        closeDevice();
        disarm();
        callback_ = nullptr;
        if (busy_ > 0)
            retireWhenIdle_ = true;
        else
            deleteLater();
    }

    // The device is gone: close it now, tell the program through the event loop.
    void loseDevice(const QString &reason) {
        lossReason_ = reason;
        lossMessage_ = QStringLiteral("lost %1: %2").arg(label_, reason);
        if (open_)
            lostPorts[number_] = lossMessage_;
        // The bytes already queued were taken from the device: they stay the
        // program's, and reach it before the news of the loss.
        if (device_.isOpen())
            leftover_ = device_.readAll();
        closeDevice();
        fail(COM_ERR_DEVICE_LOST, lossMessage_);
        lossUnreported_ = true;
        arm();
    }

    // Looks at the device now; returns true if it has hung up (and is closed).
    bool checkHangUp() {
        if (!open_)
            return false;
        pollfd pfd{device_.handle(), POLLIN, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            loseDevice(QStringLiteral("the device hung up"));
            return true;
        }
        return false;
    }

    void wakeDeferred() { arm(); }

  protected:
    void timerEvent(QTimerEvent *) override {
        // Closing a lost device cannot wait for a callback to return: until it
        // is closed, QSerialPort spins on it.
        if (deviceInDoubt_) {
            deviceInDoubt_ = false;
            if (!checkHangUp() && open_) {
                if (!doubtCause_.isEmpty())
                    loseDevice(doubtCause_);
                else
                    device_.clearError();
            }
            doubtCause_.clear();
        }
        if (!lossUnreported_ && !receiveWanted_) {
            // One idle pass before the timer goes: under a steady stream more
            // bytes have usually come by then, and arming anew allocates.
            if (idlePassSpent_)
                disarm();
            idlePassSpent_ = true;
            return;
        }
        idlePassSpent_ = false;
        if (callbackDepth > 0) {
            disarm();
            if (std::find(deferredPorts.begin(), deferredPorts.end(), this) == deferredPorts.end())
                deferredPorts.push_back(this);
            return;
        }
        if (lossUnreported_)
            reportLoss();
        else
            deliverReceived();
    }

  private:
    void arm() {
        idlePassSpent_ = false;
        if (timerId_ == 0)
            timerId_ = startTimer(0);
    }
    void disarm() {
        if (timerId_ != 0)
            killTimer(timerId_);
        timerId_ = 0;
    }

    void wantReceive() {
        if (!open_ || callback_ == nullptr || !(mask_ & COM_EVENT_RECEIVED))
            return;
        receiveWanted_ = true;
        arm();
    }

    void doubtDevice(const QString &cause) {
        if (!open_)
            return;
        if (doubtCause_.isEmpty())
            doubtCause_ = cause;
        deviceInDoubt_ = true;
        arm();
    }

    void onDeviceError(QSerialPort::SerialPortError error) {
        const char *what = nullptr;
        switch (error) {
        case QSerialPort::ReadError:
            what = "reading failed: ";
            break;
        case QSerialPort::WriteError:
            what = "writing failed: ";
            break;
        case QSerialPort::ResourceError:
            what = "the device failed: ";
            break;
        default:
            return;
        }
        // A full tty (EAGAIN) is no fault, but a hung-up one can come with a
        // stale errno of any kind, so poll() still has the last word.
        const QString text = device_.errorString();
        doubtDevice(text == wouldBlockText() ? QString() : QString::fromLatin1(what) + text);
    }

    void deliverReceived() {
        receiveWanted_ = false;
        if (!open_ || callback_ == nullptr || !(mask_ & COM_EVENT_RECEIVED))
            return;
        if (device_.bytesAvailable() == 0)
            return;
        const qint64 takenBefore = taken_;
        invoke(COM_EVENT_RECEIVED);
        // Keep offering what is left only while the program takes some: a
        // callback that takes nothing waits for new bytes instead of spinning.
        if (open_ && taken_ != takenBefore && device_.bytesAvailable() > 0)
            wantReceive();
    }

    void reportLoss() {
        lossUnreported_ = false;
        if (callback_ != nullptr && (mask_ & COM_EVENT_RECEIVED)) {
            // At most one queue's worth: a few calls, each taking some of it.
            drainingPort = this;
            while (!leftover_.isEmpty() && callback_ != nullptr) {
                const qsizetype before = leftover_.size();
                invoke(COM_EVENT_RECEIVED);
                if (leftover_.size() == before)
                    break;
            }
            drainingPort = nullptr;
        }
        leftover_.clear();
        if (callback_ != nullptr) {
            fail(COM_ERR_DEVICE_LOST, lossMessage_);
            invoke(COM_EVENT_DEVICE_LOST);
        }
        retire();
    }

    void invoke(int eventMask) {
        const ComCallbackPtr callback = callback_;
        void *const data = callbackData_;
        ++busy_;
        ++callbackDepth;
        callback(number_, eventMask, data);
        --callbackDepth;
        --busy_;
        if (callbackDepth == 0 && !deferredPorts.empty()) {
            std::vector<Port *> waiting;
            waiting.swap(deferredPorts);
            for (Port *port : waiting)
                port->wakeDeferred();
        }
        if (busy_ == 0 && retireWhenIdle_)
            deleteLater();
    }

    const int number_;
    const QString label_;
    const QString canonicalPath_;
    QSerialPort device_;
    std::unique_ptr<QSocketNotifier> hangUpNotifier_;
    int outputQueueSize_ = 0;
    bool open_ = false;

    ComCallbackPtr callback_ = nullptr;
    void *callbackData_ = nullptr;
    int mask_ = 0;
    qint64 taken_ = 0;

    int timerId_ = 0;
    bool idlePassSpent_ = false;
    bool receiveWanted_ = false;
    bool deviceInDoubt_ = false;
    QString doubtCause_;
    bool lossUnreported_ = false;
    QString lossReason_;
    QString lossMessage_;
    QByteArray leftover_; // what the input queue held when the device went

    int busy_ = 0;
    bool retireWhenIdle_ = false;
};

// Finds the open port `portNumber` for an operation described by `verb`
// ("write to"), or records why there is none.
Port *openPort(int portNumber, const char *verb) {
    if (portNumber <= 0) {
        fail(COM_ERR_INVALID_PORT, QStringLiteral("cannot %1 port %2: port numbers start at 1")
                                       .arg(QLatin1String(verb))
                                       .arg(portNumber));
        return nullptr;
    }
    auto it = openPorts.find(portNumber);
    if (it != openPorts.end())
        return it->second;
    if (auto lost = lostPorts.find(portNumber); lost != lostPorts.end())
        fail(COM_ERR_PORT_NOT_OPEN, lost->second);
    else
        fail(COM_ERR_PORT_NOT_OPEN, QStringLiteral("cannot %1 %2: it is not open")
                                        .arg(QLatin1String(verb), portWord(portNumber)));
    return nullptr;
}

// Like openPort, but also finds a lost port while its last bytes are handed over.
Port *readablePort(int portNumber, const char *verb) {
    if (drainingPort != nullptr && drainingPort->number() == portNumber)
        return drainingPort;
    return openPort(portNumber, verb);
}

// "COMn" names TOLVANRIX_COMn when set, else /dev/ttyS(n-1); a name starting
// with '/' is a path already.
bool devicePath(const QByteArray &name, QString *path) {
    if (name.startsWith('/')) {
        *path = QString::fromLocal8Bit(name);
        return true;
    }
    if (name.size() <= 3 || !name.first(3).toUpper().startsWith("COM"))
        return false;
    const QByteArray digits = name.mid(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n <= 0)
        return false;
    const QByteArray fromEnvironment = qgetenv("TOLVANRIX_COM" + QByteArray::number(n));
    *path = fromEnvironment.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(n - 1)
                                      : QString::fromLocal8Bit(fromEnvironment);
    return true;
}

QString parityWord(int parity) {
    return parity == 1 ? QStringLiteral("odd parity") : QStringLiteral("even parity");
}

// Why QSerialPort::open failed, as an error code and the cause for the message.
int classifyOpenFailure(const QSerialPort &device, QString *cause) {
    const QString text = device.errorString();
    switch (device.error()) {
    case QSerialPort::DeviceNotFoundError:
        *cause = text;
        return COM_ERR_NO_DEVICE;
    case QSerialPort::PermissionError:
        // Qt reports three things as PermissionError: EACCES/EPERM from open(),
        // EBUSY from open() (another program set TIOCEXCL), and its lock file in
        // /run/lock being held by a live process ("Permission error while
        // locking the device"). Only the first is a matter of permissions.
        if (text == qt_error_string(EACCES) || text == qt_error_string(EPERM)) {
            *cause = text;
            return COM_ERR_PERMISSION;
        }
        if (text.contains(QLatin1String("creating lock file"))) {
            *cause = text;
            return COM_ERR_OPEN_FAILED;
        }
        *cause = QStringLiteral("in use by another program");
        return COM_ERR_IN_USE;
    case QSerialPort::UnsupportedOperationError:
        *cause = QStringLiteral("not a serial device (%1)").arg(text);
        return COM_ERR_OPEN_FAILED;
    default:
        *cause = text;
        return COM_ERR_OPEN_FAILED;
    }
}

// Applies the line settings to an open device. Each QSerialPort setter checks
// its own effect, but not every one (odd parity passes on a pty that silently
// drops it), so the result is read back from the device as well.
bool configure(QSerialPort &device, int baudRate, int parity, int dataBits, int stopBits,
               QString *refusal) {
    const auto refuse = [&](const QString &what) {
        *refusal = QStringLiteral("the device refused %1").arg(what);
        if (device.error() != QSerialPort::NoError)
            *refusal += QStringLiteral(": ") + device.errorString();
        return false;
    };
    device.clearError();
    if (!device.setBaudRate(baudRate))
        return refuse(QStringLiteral("%1 baud").arg(baudRate));
    if (!device.setDataBits(static_cast<QSerialPort::DataBits>(dataBits)))
        return refuse(QStringLiteral("%1 data bits").arg(dataBits));
    const QSerialPort::Parity qtParity = parity == 0   ? QSerialPort::NoParity
                                         : parity == 1 ? QSerialPort::OddParity
                                                       : QSerialPort::EvenParity;
    if (!device.setParity(qtParity))
        return refuse(parity == 0 ? QStringLiteral("no parity") : parityWord(parity));
    if (!device.setStopBits(stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop))
        return refuse(QStringLiteral("%1 stop bits").arg(stopBits));
    if (!device.setFlowControl(QSerialPort::NoFlowControl))
        return refuse(QStringLiteral("to turn off flow control"));

    device.clearError();
    termios line{};
    if (::tcgetattr(device.handle(), &line) != 0)
        return true; // nothing more to learn; the setters succeeded
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if ((line.c_cflag & CSIZE) != sizes[dataBits - 5])
        return refuse(QStringLiteral("%1 data bits").arg(dataBits));
    const bool parityOn = line.c_cflag & PARENB;
    const bool odd = line.c_cflag & PARODD;
    if (parityOn != (parity != 0) || (parity != 0 && odd != (parity == 1)))
        return refuse(parity == 0 ? QStringLiteral("no parity") : parityWord(parity));
    if (bool(line.c_cflag & CSTOPB) != (stopBits == 2))
        return refuse(QStringLiteral("%1 stop bits").arg(stopBits));
    return true;
}

// Ports still open when the application object goes are closed then, while
// Qt can still release their lock files.
bool closeAtExitRegistered = false;

void closeAllPorts() {
    closeAtExitRegistered = false;
    while (!openPorts.empty()) {
        Port *port = openPorts.begin()->second;
        port->closeDevice();
        delete port;
    }
}

} // namespace

int OpenComConfig(int portNumber, const char *deviceName, int baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    const QString object = portWord(portNumber);
    const auto invalid = [&](const QString &why) {
        return fail(COM_ERR_INVALID_PARAMETER,
                    QStringLiteral("cannot open %1: %2").arg(object, why));
    };
    if (portNumber <= 0)
        return fail(COM_ERR_INVALID_PORT,
                    QStringLiteral("cannot open %1: port numbers start at 1").arg(object));
    if (auto it = openPorts.find(portNumber); it != openPorts.end())
        return fail(COM_ERR_PORT_ALREADY_OPEN, QStringLiteral("cannot open %1: it is already open "
                                                              "on %2")
                                                   .arg(object, it->second->label()));
    if (deviceName == nullptr)
        return invalid(QStringLiteral("no device name"));
    if (baudRate <= 0)
        return invalid(QStringLiteral("baud rate %1 is not positive").arg(baudRate));
    if (parity < 0 || parity > 2)
        return invalid(
            QStringLiteral("parity %1 is not 0 (none), 1 (odd) or 2 (even)").arg(parity));
    if (dataBits < 5 || dataBits > 8)
        return invalid(QStringLiteral("%1 data bits: 5 to 8 are possible").arg(dataBits));
    if (stopBits != 1 && stopBits != 2)
        return invalid(QStringLiteral("%1 stop bits: 1 or 2 are possible").arg(stopBits));
    if (inputQueueSize <= 0)
        return invalid(QStringLiteral("input queue size %1 is not positive").arg(inputQueueSize));
    if (outputQueueSize <= 0)
        return invalid(QStringLiteral("output queue size %1 is not positive").arg(outputQueueSize));

    const QByteArray name(deviceName);
    QString path;
    if (!devicePath(name, &path))
        return fail(COM_ERR_UNKNOWN_DEVICE,
                    QStringLiteral("cannot open %1: unknown device name \"%2\" (expected COMn or a "
                                   "path starting with /)")
                        .arg(object, QString::fromLocal8Bit(name)));
    const QString label = name.startsWith('/')
                              ? path
                              : QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(name), path);
    const auto failOpen = [&](int code, const QString &cause) {
        return fail(code, QStringLiteral("cannot open %1: %2").arg(label, cause));
    };

    // Qt's lock file would refuse a second open from this process too, but as
    // "another program"; say which port holds it instead.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const auto &[number, other] : openPorts) {
        if (!canonical.isEmpty() && other->canonicalPath() == canonical)
            return failOpen(COM_ERR_IN_USE,
                            QStringLiteral("already open as %1").arg(portWord(number)));
    }

    auto port = std::make_unique<Port>(portNumber, label, canonical);
    QSerialPort &device = port->device();
    device.setPortName(path);
    // The read buffer is the input queue: when it is full QSerialPort stops
    // reading and the bytes wait in the kernel.
    device.setReadBufferSize(inputQueueSize);
    if (!device.open(QIODevice::ReadWrite)) {
        QString cause;
        const int code = classifyOpenFailure(device, &cause);
        return failOpen(code, cause);
    }
    QString refusal;
    if (!configure(device, baudRate, parity, dataBits, stopBits, &refusal)) {
        device.close();
        return failOpen(COM_ERR_SETTINGS, refusal);
    }
    device.clearError();
    if (!closeAtExitRegistered) {
        qAddPostRoutine(closeAllPorts);
        closeAtExitRegistered = true;
    }
    port->start(outputQueueSize);
    openPorts.emplace(portNumber, port.release());
    lostPorts.erase(portNumber);
    return succeed();
}

int CloseCom(int portNumber) {
    Port *port = openPort(portNumber, "close");
    if (port == nullptr) {
        // The program has heard of the loss; the number is plainly closed now.
        lostPorts.erase(portNumber);
        return lastError;
    }
    // Hand the kernel what it takes now; closing does not wait for the rest.
    port->device().flush();
    port->retire();
    return succeed();
}

int ComWrt(int portNumber, const char *buffer, int count) {
    Port *port = openPort(portNumber, "write to");
    if (port == nullptr)
        return lastError;
    const auto failWrite = [&](int code, const QString &cause) {
        return fail(code, QStringLiteral("cannot write to %1: %2").arg(port->label(), cause));
    };
    if (count < 0)
        return failWrite(COM_ERR_INVALID_PARAMETER,
                         QStringLiteral("byte count %1 is negative").arg(count));
    if (buffer == nullptr && count > 0)
        return failWrite(COM_ERR_INVALID_PARAMETER, QStringLiteral("no buffer"));

    QSerialPort &device = port->device();
    // Hands the kernel what it takes now. A full tty is no failure (the bytes
    // stay queued); any other error ends the device.
    const auto flush = [&]() -> bool {
        if (device.error() != QSerialPort::NoError)
            device.clearError();
        device.flush();
        const QSerialPort::SerialPortError error = device.error();
        if (error != QSerialPort::WriteError &&
            (error != QSerialPort::ResourceError || device.errorString() == wouldBlockText()))
            return true;
        if (!port->checkHangUp())
            port->loseDevice(QStringLiteral("writing failed: ") + device.errorString());
        return false;
    };
    const auto failLost = [&] { return failWrite(COM_ERR_DEVICE_LOST, port->lossReason()); };
    const qint64 queueSize = port->outputQueueSize();
    // The time-out counts from the last time the device took any bytes, so a
    // slow device that keeps taking data never times out.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 pendingBefore = device.bytesToWrite();
    qint64 done = 0;
    while (done < count) {
        const qint64 pending = device.bytesToWrite();
        if (pending < pendingBefore)
            sinceProgress.restart();
        pendingBefore = pending;
        const qint64 room = queueSize - pending;
        const qint64 left = count - done;
        // What fits the queue goes in whole, so a time-out queues none of it;
        // more than the queue holds goes in as room appears.
        const qint64 chunk =
            left <= queueSize ? (room >= left ? left : 0) : std::max<qint64>(room, 0);
        if (chunk > 0) {
            if (device.write(buffer + done, chunk) != chunk)
                return failWrite(COM_ERR_WRITE_FAILED, device.errorString());
            done += chunk;
            if (!flush())
                return failLost();
            pendingBefore = device.bytesToWrite();
            continue;
        }
        const qint64 wait = writeTimeoutMs - sinceProgress.elapsed();
        if (wait <= 0) {
            QString cause = QStringLiteral("the device took no data for %1 ms").arg(writeTimeoutMs);
            if (done > 0)
                cause += QStringLiteral(" (%1 of %2 bytes queued)").arg(done).arg(count);
            return failWrite(COM_ERR_TIMEOUT, cause);
        }
        // Our own poll() rather than waitForBytesWritten(): that one also
        // services reads and returns at once, over and over, while the input
        // queue is full and more input waits in the kernel.
        pollfd pfd{device.handle(), POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR)
            return failWrite(COM_ERR_WRITE_FAILED, qt_error_string(errno));
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            port->loseDevice(QStringLiteral("the device hung up"));
            return failLost();
        }
        if (ready > 0 && !flush())
            return failLost();
    }
    return succeed(count);
}

int ComRd(int portNumber, char *buffer, int count) {
    Port *port = readablePort(portNumber, "read from");
    if (port == nullptr)
        return lastError;
    if (count < 0 || (buffer == nullptr && count > 0))
        return fail(COM_ERR_INVALID_PARAMETER,
                    QStringLiteral("cannot read from %1: %2")
                        .arg(port->label(),
                             count < 0 ? QStringLiteral("byte count %1 is negative").arg(count)
                                       : QStringLiteral("no buffer")));
    const qint64 got = port->take(buffer, count);
    if (got < 0)
        return fail(COM_ERR_READ_FAILED, QStringLiteral("cannot read from %1: %2")
                                             .arg(port->label(), port->device().errorString()));
    port->countTaken(got);
    return succeed(static_cast<int>(got));
}

int GetInQLen(int portNumber) {
    Port *port = readablePort(portNumber, "count the input of");
    if (port == nullptr)
        return lastError;
    return succeed(static_cast<int>(port->queued()));
}

int InstallComCallback(int portNumber, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void *callbackData) {
    // Notification thresholds and event characters are accepted for the
    // program's sake; every arrival notifies.
    (void)notifyCount;
    (void)eventCharacter;
    Port *port = openPort(portNumber, "install a callback on");
    if (port == nullptr)
        return lastError;
    port->setCallback(eventMask, callback, callbackData);
    return succeed();
}

const char *GetComDeviceLabel(int portNumber) {
    static std::string label;
    auto it = openPorts.find(portNumber);
    label = it == openPorts.end() ? std::string() : it->second->label().toStdString();
    return label.c_str();
}

int ReturnRS232Err() {
    return lastError;
}

const char *GetRS232ErrorString(int errorCode) {
    switch (errorCode) {
    case COM_ERR_NONE:
        return "no error";
    case COM_ERR_INVALID_PORT:
        return "invalid port number";
    case COM_ERR_PORT_NOT_OPEN:
        return "port not open";
    case COM_ERR_PORT_ALREADY_OPEN:
        return "port already open";
    case COM_ERR_INVALID_PARAMETER:
        return "invalid parameter";
    case COM_ERR_UNKNOWN_DEVICE:
        return "unknown device name";
    case COM_ERR_OPEN_FAILED:
        return "cannot open the device";
    case COM_ERR_IN_USE:
        return "device in use by another program";
    case COM_ERR_PERMISSION:
        return "no permission to open the device";
    case COM_ERR_NO_DEVICE:
        return "no such device";
    case COM_ERR_SETTINGS:
        return "the device refused a setting";
    case COM_ERR_WRITE_FAILED:
        return "writing to the device failed";
    case COM_ERR_READ_FAILED:
        return "reading from the device failed";
    case COM_ERR_TIMEOUT:
        return "the device took no data in time";
    case COM_ERR_DEVICE_LOST:
        return "the device was lost";
    case COM_ERR_UNSUPPORTED:
        return "not supported by the device";
    default:
        return "unknown error code";
    }
}

const char *GetRS232ErrorDetail() {
    return lastDetail.c_str();
}

void SetComWriteTimeout(int milliseconds) {
    writeTimeoutMs = std::max(milliseconds, 0);
}
