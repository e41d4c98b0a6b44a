#include "read_pacing.h"

#include <QSerialPort>

namespace tolvanrix::serial {

ReadPacing::ReadPacing(std::function<void()> readWaiting) : readWaiting_(std::move(readWaiting)) {
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    pause_.setInterval(PAUSE_MS);
    QObject::connect(&pause_, &QTimer::timeout, [this] { pauseEnded(); });
}

void ReadPacing::attach(QSerialPort &device) {
    resume();
    notifier_.clear();
    const auto children = device.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *notifier : children)
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == device.handle())
            notifier_ = notifier;
}

void ReadPacing::noteRead(qint64 bytes) {
    if (notifier_.isNull() || bytes <= 0 || bytes >= READ_SMALL_BYTES)
        return;
    // QSerialPort turns its notifier back on as bytes are taken from it.
    notifier_->setEnabled(false);
    holding_ = true;
    pause_.start();
}

// Watches the device again and reads at once what came during the pause; a
// small read pauses again (noteRead).
void ReadPacing::pauseEnded() {
    resume();
    readWaiting_();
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
