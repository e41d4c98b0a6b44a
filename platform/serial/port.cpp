#include "port.h"

#include <algorithm>
#include <map>
#include <cstring>

#include <poll.h>

#include "callback_guard.h"
#include "error_vocabulary.h"
#include "port_registry.h"
#include "reattach.h"

namespace tolvanrix::serial {

Port::Port(OpenRequest request, QString label, QString canonicalPath)
    : request_(std::move(request)), number_(request_.number), label_(std::move(label)),
      canonicalPath_(std::move(canonicalPath)) {}

Port::~Port() {
    platform::cancelWake(this);
}

void Port::start(int outputQueueSize) {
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
    if (device_.bytesAvailable() > 0)
        wantReceive();
}

qint64 Port::queued() {
    return open_ ? device_.bytesAvailable() : leftover_.size();
}

qint64 Port::take(char *buffer, qint64 count) {
    qint64 taken = 0;
    if (open_) {
        taken = device_.read(buffer, count);
    } else {
        taken = std::min<qint64>(count, leftover_.size());
        std::memcpy(buffer, leftover_.constData(), taken);
        leftover_.remove(0, taken);
    }
    if (taken > 0)
        taken_ += taken;
    return taken;
}

void Port::noteStall(const QString &message, qint64 pending) {
    stallMessage_ = message;
    stallPending_ = pending;
}

void Port::closeDevice() {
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
    // The bytes already queued were taken from the device: they stay the
    // program's, and reach it before the news of the loss.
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
        // One idle pass before the timer goes: under a steady stream more
        // bytes have usually come by then, and arming anew allocates.
        if (idlePassSpent_)
            disarm();
        idlePassSpent_ = true;
        return;
    }
    idlePassSpent_ = false;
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
}

void Port::arm() {
    idlePassSpent_ = false;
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

void Port::deliverReceived() {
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

void Port::reportLoss() {
    lossUnreported_ = false;
    if (callback_ != nullptr && (mask_ & COM_EVENT_RECEIVED)) {
        // At most one queue's worth: a few calls, each taking some of it.
        setDrainingPort(this);
        while (!leftover_.isEmpty() && callback_ != nullptr) {
            const qsizetype before = leftover_.size();
            invoke(COM_EVENT_RECEIVED);
            if (leftover_.size() == before)
                break;
        }
        setDrainingPort(nullptr);
    }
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
