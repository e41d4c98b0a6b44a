#include "read_pacing.h"

#include <QSerialPort>

#include <sys/ioctl.h>

#include <algorithm>

#include "display_pace.h"

namespace tolvanrix::serial {

namespace {

constexpr qint64 NS_PER_MS = 1'000'000;

} // namespace

ReadPacing::ReadPacing(std::function<void(qint64)> readWaiting)
    : readWaiting_(std::move(readWaiting)) {
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    pause_.setInterval(SHORTEST_PAUSE_MS);
    QObject::connect(&pause_, &QTimer::timeout, [this] { pauseEnded(); });
}

void ReadPacing::attach(QSerialPort &device) {
    resume();
    sinceRead_.invalidate();
    notifier_.clear();
    handle_ = device.handle();
    const auto children = device.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *notifier : children)
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == handle_)
            notifier_ = notifier;
}

void ReadPacing::noteRead(qint64 bytes, qint64 queueRoom) {
    if (notifier_.isNull() || bytes <= 0 || bytes >= READ_SMALL_BYTES)
        return;
    const qint64 sinceLastNs = sinceRead_.isValid() ? sinceRead_.nsecsElapsed() : -1;
    sinceRead_.start();
    // A read long after the one before is not a stream yet: pausing would
    // cost a wake-up more that most likely finds nothing, as for a device
    // that sends a line now and then.
    if (!holding_ && (sinceLastNs < 0 || sinceLastNs > SHORTEST_PAUSE_MS * NS_PER_MS))
        return;
    // QSerialPort turns its notifier back on as bytes are taken from it.
    // Turning it off costs nothing while it is off already, as it stays
    // for the length of a stream.
    notifier_->setEnabled(false);
    // A read that ends a pause tells the stream's rate.
    const qint64 pausedNs = holding_ ? sinceLastNs : 0;
    holding_ = true;
    pausedAgain_ = true;
    pause_.start(pauseMs(bytes, pausedNs, platform::displaySpacingNs(), queueRoom));
}

int ReadPacing::pauseMs(qint64 bytes, qint64 sinceLastNs, qint64 displaySpacingNs,
                        qint64 queueRoom) {
    if (bytes <= 0 || sinceLastNs <= 0 || displaySpacingNs <= SHORTEST_PAUSE_MS * NS_PER_MS)
        return SHORTEST_PAUSE_MS;
    // An eighth of the room is left for the stream's unevenness: a read
    // that would not fit goes through QSerialPort, a wake-up more.
    const qint64 fillNs = sinceLastNs * (queueRoom * 7 / 8) / bytes;
    const qint64 pauseNs = std::min(displaySpacingNs, fillNs);
    return static_cast<int>(
        std::clamp<qint64>(pauseNs / NS_PER_MS, SHORTEST_PAUSE_MS, LONGEST_PAUSE_MS));
}

// Reads what came during the pause. While the device goes on streaming a
// little at a time, the notifier stays off and the pause starts again from
// that read (noteRead): every switch of the notifier costs the event loop a
// wake-up of its own. A quiet device, a backlog, or bytes the program has not
// taken send the port back to watching it.
void ReadPacing::pauseEnded() {
    const qint64 waiting = bytesWaiting();
    if (waiting <= 0 || waiting >= READ_SMALL_BYTES) {
        resume();
        if (waiting > 0)
            readWaiting_(waiting);
        return;
    }
    // The read calls the program back. Should that run an event loop of its
    // own, the timer keeps the device read meanwhile, or watched again.
    pause_.start(SHORTEST_PAUSE_MS);
    pausedAgain_ = false;
    readWaiting_(waiting);
    if (!pausedAgain_)
        resume();
}

qint64 ReadPacing::bytesWaiting() const {
    int waiting = 0;
    if (handle_ < 0 || ::ioctl(handle_, FIONREAD, &waiting) < 0)
        return 0;
    return waiting;
}

void ReadPacing::detach() {
    resume();
    notifier_.clear();
    handle_ = -1;
}

void ReadPacing::resume() {
    pause_.stop();
    // Only a pause of ours is undone: QSerialPort turns the notifier off
    // itself while its read buffer is full.
    if (holding_ && !notifier_.isNull())
        notifier_->setEnabled(true);
    holding_ = false;
}

} // namespace tolvanrix::serial
