#include "port_writer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>

#include <poll.h>

#include "error_vocabulary.h"
#include "port.h"

namespace tolvanrix::serial {

namespace {

// The program stops reception after a failed write (the link stays open but
// deaf until it is closed); the message says so and how to resume, and it is
// what the status line keeps showing.
QString withResumeAdvice(const QString &message) {
    return message + QStringLiteral("; reception stopped: press DisConnect, then Connect");
}

class Writer {
  public:
    Writer(Port &port, const char *buffer, int count, int timeoutMs)
        : port_(port), device_(port.device()), buffer_(buffer), count_(count),
          timeoutMs_(timeoutMs) {}

    int run() {
        // The time-out counts from the last time the device took any bytes,
        // so a slow device that keeps taking data never times out.
        sinceProgress_.start();
        if (port_.stalled() && flush() && device_.bytesToWrite() < port_.stallPending())
            port_.clearStall(); // the device took bytes again
        if (!port_.isOpen())
            return failLost();
        pendingBefore_ = device_.bytesToWrite();
        while (done_ < count_) {
            int result = queueWhatFits();
            if (result == 0)
                result = waitForRoom();
            if (result < 0)
                return result;
        }
        return succeed(count_);
    }

  private:
    int failWrite(int code, const QString &cause) {
        return fail(code, QStringLiteral("cannot write to %1: %2").arg(port_.label(), cause));
    }
    int failLost() { return failWrite(COM_ERR_DEVICE_LOST, port_.lossReason()); }
    int failDeaf(int code, const QString &cause) {
        return fail(code, withResumeAdvice(
                              QStringLiteral("cannot write to %1: %2").arg(port_.label(), cause)));
    }

    // Hands the kernel what it takes now. A full tty is no failure (the bytes
    // stay queued); any other error ends the device.
    bool flush() {
        if (device_.error() != QSerialPort::NoError)
            device_.clearError();
        device_.flush();
        const QSerialPort::SerialPortError error = device_.error();
        if (error != QSerialPort::WriteError &&
            (error != QSerialPort::ResourceError || device_.errorString() == wouldBlockText()))
            return true;
        if (!port_.checkHangUp())
            port_.loseDevice(QStringLiteral("writing failed: ") + device_.errorString());
        return false;
    }

    // Queues the next chunk if there is room; 1 when it did, 0 when there is
    // no room yet, or a negative code.
    int queueWhatFits() {
        const qint64 pending = device_.bytesToWrite();
        if (pending < pendingBefore_)
            sinceProgress_.restart();
        pendingBefore_ = pending;
        const qint64 queueSize = port_.outputQueueSize();
        const qint64 room = queueSize - pending;
        const qint64 left = count_ - done_;
        // What fits the queue goes in whole, so a time-out queues none of it;
        // more than the queue holds goes in as room appears.
        const qint64 chunk =
            left <= queueSize ? (room >= left ? left : 0) : std::max<qint64>(room, 0);
        if (chunk == 0)
            return 0;
        if (device_.write(buffer_ + done_, chunk) != chunk)
            return failDeaf(COM_ERR_WRITE_FAILED, device_.errorString());
        done_ += chunk;
        if (!flush())
            return failLost();
        pendingBefore_ = device_.bytesToWrite();
        return 1;
    }

    // Waits until the device takes bytes, hangs up, or the time-out passes.
    int waitForRoom() {
        // The device took nothing since a write timed out: waiting again
        // would only block the program for as long once more.
        if (port_.stalled())
            return fail(COM_ERR_TIMEOUT, port_.stallMessage());
        const qint64 wait = timeoutMs_ - sinceProgress_.elapsed();
        if (wait <= 0) {
            QString cause = QStringLiteral("the device took no data for %1 ms").arg(timeoutMs_);
            if (done_ > 0)
                cause += QStringLiteral(" (%1 of %2 bytes queued)").arg(done_).arg(count_);
            const int code = failDeaf(COM_ERR_TIMEOUT, cause);
            port_.noteStall(QString::fromUtf8(lastErrorMessage()), device_.bytesToWrite());
            return code;
        }
        // Our own poll() rather than waitForBytesWritten(): that one also
        // services reads and returns at once, over and over, while the input
        // queue is full and more input waits in the kernel.
        pollfd pfd{device_.handle(), POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR)
            return failDeaf(COM_ERR_WRITE_FAILED, qt_error_string(errno));
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            port_.loseDevice(QStringLiteral("the device hung up"));
            return failLost();
        }
        if (ready > 0 && !flush())
            return failLost();
        return 0;
    }

    Port &port_;
    QSerialPort &device_;
    const char *const buffer_;
    const int count_;
    const int timeoutMs_;
    qint64 done_ = 0;
    qint64 pendingBefore_ = 0;
    QElapsedTimer sinceProgress_;
};

} // namespace

int writeToPort(Port &port, const char *buffer, int count, int timeoutMs) {
    return Writer(port, buffer, count, timeoutMs).run();
}

} // namespace tolvanrix::serial
