// How often a port that streams a little at a time is read.
//
// A USB adapter at 115200 baud hands over a dozen bytes every millisecond.
// Woken for each of them, the program would pay a wake-up of its thread and a
// pass of the event loop a thousand times a second, several times what
// handling the bytes costs. So after a read that brought little and came
// within SHORTEST_PAUSE_MS of the one before, the port stops watching the
// device for a pause and then reads what came meanwhile in one go, from the
// timer; while the device keeps streaming, the timer goes on reading it a
// pause apart and the device is watched again only once it falls quiet. The
// first bytes after a quiet spell are read at once, and so is a device that
// sends a little now and then, a wake-up a read; a flood (reads of
// READ_SMALL_BYTES or more, or bytes left that the program has not taken
// yet) is never paused; a device that sends nothing costs nothing.
//
// A pause lasts SHORTEST_PAUSE_MS, or longer while the display repaints less
// often than that anyway (platform::displaySpacingNs): then as long as its
// spacing, so that a stream costs about one read a repaint, but no longer
// than it takes the stream to fill seven eighths of the input queue, so
// that what one read brings still fits it, nor than LONGEST_PAUSE_MS.
//
// QSerialPort does not let its read notifier be paused: the pacing turns the
// notifier QSerialPort made for the device off and on. Without one (another
// Qt), every read happens at once, as before.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>

class QSerialPort;

namespace tolvanrix::serial {

class ReadPacing {
  public:
    static constexpr int SHORTEST_PAUSE_MS = 4;
    static constexpr int LONGEST_PAUSE_MS = 40;
    static constexpr qint64 READ_SMALL_BYTES = 1024;

    // `readWaiting` reads the bytes the device holds now (their count is
    // passed), as the notifier would have; it is called only when there are
    // some.
    explicit ReadPacing(std::function<void(qint64)> readWaiting);
    ReadPacing(const ReadPacing &) = delete;
    ReadPacing &operator=(const ReadPacing &) = delete;

    // The pause, in milliseconds, after a read of `bytes` that came
    // `sinceLastNs` after the one before it within a stream (0: the first
    // read of a stream), while the display repaints `displaySpacingNs` apart
    // and the input queue has room for `queueRoom` bytes.
    static int pauseMs(qint64 bytes, qint64 sinceLastNs, qint64 displaySpacingNs, qint64 queueRoom);

    // Finds the read notifier of `device`, just opened.
    void attach(QSerialPort &device);
    // A read brought `bytes`, and the input queue has room for `queueRoom`;
    // a small read soon after the one before pauses the watching.
    void noteRead(qint64 bytes, qint64 queueRoom);
    // Watches the device again at once (and for good, until the next read).
    void resume();
    // The device is closing: it is neither watched nor read any more.
    void detach();
    bool paused() const { return holding_; }

  private:
    void pauseEnded();
    qint64 bytesWaiting() const;

    std::function<void(qint64)> readWaiting_;
    QPointer<QSocketNotifier> notifier_;
    int handle_ = -1;
    QTimer pause_;
    QElapsedTimer sinceRead_;  // since the last small read
    bool holding_ = false;     // the notifier is off because of a pause
    bool pausedAgain_ = false; // the read that ended a pause started another
};

} // namespace tolvanrix::serial
