#include "port.h"

#include <QElapsedTimer>

#include <map>

#include <poll.h>

#include "callback_guard.h"
#include "error_vocabulary.h"
#include "port_registry.h"
#include "reattach.h"

namespace tolvanrix::serial {

Port::Port(OpenRequest request, QString label, QString canonicalPath)
    : request_(std::move(request)), number_(request_.number), label_(std::move(label)),
      canonicalPath_(std::move(canonicalPath)),
      pacing_([this](qint64 waiting) { readWaiting(waiting); }) {}

Port::~Port() {
    platform::cancelWake(this);
}

void Port::start(int outputQueueSize) {
    outputQueueSize_ = outputQueueSize;
    open_ = true;
    inputQueue_.setCapacity(request_.inputQueueSize);
    QObject::connect(&device_, &QSerialPort::readyRead, this, [this] { onBytesRead(); });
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
    pacing_.attach(device_);
}

void Port::setCallback(int mask, ComCallbackPtr callback, void *data) {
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
    if (queued() > 0)
        wantReceive();
}

qint64 Port::queued() {
    topUp();
    return inputQueue_.size();
}

qint64 Port::take(char *buffer, qint64 count) {
    if (topUp() < 0 && inputQueue_.size() == 0)
        return -1;
    const qint64 taken = inputQueue_.take(buffer, count);
    taken_ += taken;
    topUp();
    return taken;
}

qint64 Port::readAhead() {
    return open_ ? device_.bytesAvailable() : leftover_.size();
}

// Moves bytes from the read-ahead into the input queue as far as it has room.
qint64 Port::topUp() {
    if (!open_)
        return inputQueue_.fillFrom(leftover_);
    const qint64 moved = inputQueue_.fillFrom(device_);
    availableSeen_ = device_.bytesAvailable();
    return moved;
}

// New bytes are news for the program only once they reach its queue: with the
// queue full they wait in the read-ahead, unannounced.
void Port::onBytesRead() {
    const qint64 arrived = device_.bytesAvailable() - availableSeen_;
    if (topUp() > 0)
        announceReceived();
    // Last: taking bytes from QSerialPort turns its notifier back on.
    paceReading(arrived);
}

void Port::announceReceived() {
    // The program hears of the bytes in the pass that read them, so a paced
    // stream costs the event loop one pass a read. Not while a callback runs
    // (a nested event loop read them), nor past a wake-up already armed,
    // which keeps its place behind a loss or a doubt.
    if (timerId_ == 0 && !platform::callbackRunning() && receiving())
        deliverReceived();
    else
        wantReceive();
}

// Paced only while the program keeps up: with bytes still waiting, the read
// was small for want of room, and the device is to be read on.
void Port::paceReading(qint64 arrived) {
    if (open_ && inputQueue_.size() == 0 && device_.bytesAvailable() == 0)
        pacing_.noteRead(arrived, inputQueue_.room());
}

// Reads the `waiting` bytes the device holds after a pause of the pacing.
// While the program keeps up they go straight into its queue: emptying
// QSerialPort's buffer would turn its notifier back on, and the pacing would
// turn it off again, each switch a wake-up of the event loop. Everything else
// is QSerialPort's to read, watching the device again: more than the queue
// has room for, bytes QSerialPort holds already (they come first), a read
// that fails (the device going away is reported from there).
void Port::readWaiting(qint64 waiting) {
    if (!open_)
        return;
    const qint64 got = waiting <= inputQueue_.room() && device_.bytesAvailable() == 0
                           ? inputQueue_.readFrom(device_.handle(), waiting)
                           : 0;
    if (got > 0) {
        announceReceived();
        paceReading(got);
        return;
    }
    pacing_.resume();
    pollfd pfd{device_.handle(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && pfd.revents == POLLIN)
        device_.waitForReadyRead(0);
}

void Port::noteStall(const QString &message, qint64 pending) {
    stallMessage_ = message;
    stallPending_ = pending;
}

void Port::closeDevice() {
    pacing_.detach();
    hangUpNotifier_.reset();
    if (device_.isOpen())
        device_.close();
    forgetOpenPort(this);
    open_ = false;
}

void Port::retire() {
    closeDevice();
    disarm();
    callback_ = nullptr;
    if (busy_ > 0)
        retireWhenIdle_ = true;
    else
        deleteLater();
}

void Port::loseDevice(const QString &reason) {
    lossReason_ = reason;
    lossMessage_ = QStringLiteral("lost %1: %2").arg(label_, reason);
    // A port with a callback follows its device (reportLoss starts the wait).
    if (callback_ != nullptr && canFollow(request_))
        lossMessage_ += QStringLiteral("; waiting for it to come back (press DisConnect to stop)");
    if (open_)
        rememberLoss(number_, lossMessage_);
    // The bytes already queued or read ahead were taken from the device: they
    // stay the program's, and reach it before the news of the loss.
    if (device_.isOpen())
        leftover_ = device_.readAll();
    closeDevice();
    fail(COM_ERR_DEVICE_LOST, lossMessage_);
    lossUnreported_ = true;
    arm();
}

bool Port::checkHangUp() {
    if (!open_)
        return false;
    pollfd pfd{device_.handle(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        loseDevice(QStringLiteral("the device hung up"));
        return true;
    }
    return false;
}

void Port::timerEvent(QTimerEvent *) {
    // Closing a lost device cannot wait for a callback to return: until it
    // is closed, QSerialPort spins on it.
    if (deviceInDoubt_)
        settleDoubt();
    if (!lossUnreported_ && !receiveWanted_) {
        // Nothing is due: the timer goes, so an idle port costs no passes.
        disarm();
        return;
    }
    if (platform::callbackRunning()) {
        // A nested event loop woke the port; it calls back once the
        // callback on the stack has returned.
        disarm();
        platform::wakeAfterCallbacks(this, [this] { arm(); });
        return;
    }
    if (lossUnreported_)
        reportLoss();
    else
        deliverReceived();
    // A paced stream drains the queue on every wake-up: letting the timer go
    // now saves the event loop a pass that would find nothing to do.
    if (!lossUnreported_ && !receiveWanted_ && !deviceInDoubt_)
        disarm();
}

void Port::arm() {
    if (timerId_ == 0)
        timerId_ = startTimer(0);
}

void Port::disarm() {
    if (timerId_ != 0)
        killTimer(timerId_);
    timerId_ = 0;
}

void Port::wantReceive() {
    if (!open_ || callback_ == nullptr || !(mask_ & COM_EVENT_RECEIVED))
        return;
    receiveWanted_ = true;
    arm();
}

void Port::doubtDevice(const QString &cause) {
    if (!open_)
        return;
    if (doubtCause_.isEmpty())
        doubtCause_ = cause;
    deviceInDoubt_ = true;
    arm();
}

void Port::settleDoubt() {
    deviceInDoubt_ = false;
    if (!checkHangUp() && open_) {
        if (!doubtCause_.isEmpty())
            loseDevice(doubtCause_);
        else
            device_.clearError();
    }
    doubtCause_.clear();
}

void Port::onDeviceError(QSerialPort::SerialPortError error) {
    static const std::map<QSerialPort::SerialPortError, const char *> faults = {
        {QSerialPort::ReadError, "reading failed: "},
        {QSerialPort::WriteError, "writing failed: "},
        {QSerialPort::ResourceError, "the device failed: "},
    };
    const auto fault = faults.find(error);
    if (fault == faults.end())
        return;
    // A full tty (EAGAIN) is no fault, but a hung-up one can come with a
    // stale errno of any kind, so poll() still has the last word.
    const QString text = device_.errorString();
    doubtDevice(text == wouldBlockText() ? QString() : QString::fromLatin1(fault->second) + text);
}

// True while notifications of received bytes may go on within this wake-up.
bool Port::receiving() const {
    return open_ && callback_ != nullptr && (mask_ & COM_EVENT_RECEIVED) && !retireWhenIdle_ &&
           !deviceInDoubt_ && !lossUnreported_;
}

void Port::deliverReceived() {
    receiveWanted_ = false;
    QElapsedTimer slice;
    slice.start();
    while (receiving() && queued() > 0) {
        const qint64 takenBefore = taken_;
        invoke(COM_EVENT_RECEIVED);
        // Keep offering what is left only while the program takes some: a
        // callback that takes nothing waits for new bytes instead of spinning.
        if (taken_ == takenBefore)
            return;
        if (slice.nsecsElapsed() >= RECEIVE_SLICE_NS) {
            if (queued() > 0)
                wantReceive();
            return;
        }
    }
}

// Hands the program what the queue and the read-ahead held when the device
// went, one slice of a pass at a time; false while some is left for the next.
bool Port::handOverLeftover() {
    if (callback_ == nullptr || !(mask_ & COM_EVENT_RECEIVED))
        return true;
    QElapsedTimer slice;
    slice.start();
    bool done = true;
    setDrainingPort(this);
    while (queued() > 0 && callback_ != nullptr) {
        const qint64 takenBefore = taken_;
        invoke(COM_EVENT_RECEIVED);
        if (taken_ == takenBefore)
            break;
        if (slice.nsecsElapsed() >= RECEIVE_SLICE_NS && callback_ != nullptr && queued() > 0) {
            done = false;
            break;
        }
    }
    setDrainingPort(nullptr);
    return done;
}

void Port::reportLoss() {
    // The wake-up stays armed while bytes are left to hand over.
    if (!handOverLeftover())
        return;
    lossUnreported_ = false;
    inputQueue_.clear();
    leftover_.clear();
    if (callback_ != nullptr) {
        // Still lost: the program has neither closed nor reopened the number
        // while it took the last bytes.
        if (isLost(number_) && canFollow(request_))
            waitForReturn(request_, callback_, mask_, callbackData_);
        fail(COM_ERR_DEVICE_LOST, lossMessage_);
        invoke(COM_EVENT_DEVICE_LOST);
    }
    retire();
}

void Port::invoke(int eventMask) {
    const ComCallbackPtr callback = callback_;
    void *const data = callbackData_;
    ++busy_;
    {
        platform::CallbackScope scope;
        callback(number_, eventMask, data);
    }
    --busy_;
    if (busy_ == 0 && retireWhenIdle_)
        deleteLater();
}

} // namespace tolvanrix::serial
