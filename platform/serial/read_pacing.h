// How often a port that streams a little at a time is read.
//
// A USB adapter at 115200 baud hands over a dozen bytes every millisecond.
// Woken for each of them, the program would pay a wake-up of its thread and a
// pass of the event loop a thousand times a second, several times what
// handling the bytes costs. So after a read that brought little, the port
// stops watching the device for PAUSE_MS and then reads what came meanwhile
// in one go, from the timer, without watching the device again in between.
// The first bytes after a quiet spell are read at once; a flood (reads of
// READ_SMALL_BYTES or more, or bytes left that the program has not taken
// yet) is never paused; a device that is not streaming costs nothing.
//
// QSerialPort does not let its read notifier be paused: the pacing turns the
// notifier QSerialPort made for the device off and on. Without one (another
// Qt), every read happens at once, as before.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>

class QSerialPort;

namespace tolvanrix::serial {

class ReadPacing {
  public:
    static constexpr int PAUSE_MS = 4;
    static constexpr qint64 READ_SMALL_BYTES = 1024;

    // `readWaiting` reads what the device holds now, if anything, as the
    // notifier would have.
    explicit ReadPacing(std::function<void()> readWaiting);
    ReadPacing(const ReadPacing &) = delete;
    ReadPacing &operator=(const ReadPacing &) = delete;

    // Finds the read notifier of `device`, just opened.
    void attach(QSerialPort &device);
    // A read brought `bytes`; a small one pauses the watching.
    void noteRead(qint64 bytes);
    // Watches the device again at once (and for good, until the next read).
    void resume();
    bool paused() const { return holding_; }

  private:
    void pauseEnded();

    std::function<void()> readWaiting_;
    QPointer<QSocketNotifier> notifier_;
    QTimer pause_;
    bool holding_ = false; // the notifier is off because of a pause
};

} // namespace tolvanrix::serial
