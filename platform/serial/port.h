// One open device under its port number, and the notifications it sends the
// program.
//
// Bytes from the device land in a read-ahead (QSerialPort's read buffer,
// READ_AHEAD_BYTES deep) in reads as large as the kernel gives, and move from
// there to the program's input queue as it takes them. When the read-ahead is
// full QSerialPort stops reading, so the device is held back by the kernel
// and nothing is lost.
//
// New bytes reach the program in the pass of the event loop that read them:
// the port calls back from QSerialPort's readyRead when no callback is on the
// stack, so a paced stream costs one pass a read. Everything else the port
// does in reaction to the device (the rest of a flood, the device going away,
// bytes read by a nested event loop) goes through the port's wake-up, a
// zero-interval timer that runs on the next pass, so a port has at most one
// wake-up pending. The timer stays armed while a flood keeps the program
// busy and goes as soon as nothing is due: posting an event for each wake-up
// would cost a wake-up of the event loop (two system calls) every time, a
// running timer none, and an idle port no passes at all.
//
// One wake-up delivers notifications for up to RECEIVE_SLICE_NS, each after
// the program has taken some of the queue, then leaves the rest to the next
// pass so that input events get through during a flood.
//
// Qt 6.4 handles a hung-up tty badly: the read notifier keeps firing, each read
// returns 0 and QSerialPort raises ReadError hundreds of thousands of times a
// second without closing. The port therefore watches for the first sign (an
// error from QSerialPort, or POLLHUP/POLLERR reported to an Exception socket
// notifier), confirms it with poll() and closes the device itself.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>

#include <memory>

#include "input_queue.h"
#include "open_request.h"
#include "read_pacing.h"
#include "serial_library.h"

namespace tolvanrix::serial {

// Bytes the port reads ahead of the program's input queue.
constexpr qint64 READ_AHEAD_BYTES = 64 * 1024;
// How long one pass of the event loop may spend notifying the program.
constexpr qint64 RECEIVE_SLICE_NS = 2'000'000;

class Port final : public QObject {
  public:
    Port(OpenRequest request, QString label, QString canonicalPath);
    ~Port() override;

    int number() const { return number_; }
    const OpenRequest &request() const { return request_; }
    const QString &label() const { return label_; }
    const QString &canonicalPath() const { return canonicalPath_; }
    QSerialPort &device() { return device_; }
    bool isOpen() const { return open_; }
    int outputQueueSize() const { return outputQueueSize_; }

    // Called once the device is open and configured.
    void start(int outputQueueSize);
    void setCallback(int mask, ComCallbackPtr callback, void *data);

    // The input queue, topped up from the read-ahead: the device's buffer
    // while open, what it held once lost.
    qint64 queued();
    qint64 take(char *buffer, qint64 count);
    // Bytes read from the device that are not in the input queue yet.
    qint64 readAhead();
    // True while the port, streaming, looks at the device only a pause
    // apart (ReadPacing).
    bool readingPaused() const { return pacing_.paused(); }
    const QString &lossReason() const { return lossReason_; }

    // A write that timed out leaves the port stalled: until the device takes
    // some of the `pending` bytes, later writes that must wait fail at once
    // with the same `message` instead of blocking the program again.
    void noteStall(const QString &message, qint64 pending);
    void clearStall() { stallMessage_.clear(); }
    bool stalled() const { return !stallMessage_.isEmpty(); }
    const QString &stallMessage() const { return stallMessage_; }
    qint64 stallPending() const { return stallPending_; }

    // Closes the device and frees the number; the object itself goes once no
    // callback of this port is on the stack.
    void closeDevice();
    void retire();
    // The device is gone: close it now, tell the program through the event loop.
    void loseDevice(const QString &reason);
    // Looks at the device now; returns true if it has hung up (and is closed).
    bool checkHangUp();

  protected:
    void timerEvent(QTimerEvent *) override;

  private:
    void arm();
    void disarm();
    void wantReceive();
    qint64 topUp();
    void onBytesRead();
    void announceReceived();
    void paceReading(qint64 arrived);
    void readWaiting(qint64 waiting);
    bool receiving() const;
    void doubtDevice(const QString &cause);
    void settleDoubt();
    void onDeviceError(QSerialPort::SerialPortError error);
    void deliverReceived();
    bool handOverLeftover();
    void reportLoss();
    void invoke(int eventMask);

    const OpenRequest request_;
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
    bool receiveWanted_ = false;
    bool deviceInDoubt_ = false;
    QString doubtCause_;
    bool lossUnreported_ = false;
    QString lossReason_;
    QString lossMessage_;
    InputQueue inputQueue_;
    ReadPacing pacing_;
    qint64 availableSeen_ = 0; // the read-ahead after the last top-up
    QByteArray leftover_; // the read-ahead when the device went
    QString stallMessage_;
    qint64 stallPending_ = 0;

    int busy_ = 0;
    bool retireWhenIdle_ = false;
};

} // namespace tolvanrix::serial
