// A real pseudo-terminal for tests: the test plays the device on the master
// side while the code under test opens the slave path like any serial port.
#pragma once

#include <QByteArray>
#include <QString>

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes all of `bytes` to the device side, waiting while the pty is full;
    // fails when the pty takes nothing for 10 s. On the application's thread
    // it runs the event loop while it waits, so that the code under test can
    // read; from another thread it just waits.
    bool write(const QByteArray &bytes);
    // Reads whatever the device side holds now, waiting up to `timeoutMs` for
    // at least `atLeast` bytes in all.
    QByteArray read(int atLeast, int timeoutMs);
    // The device hangs up: closes the master side.
    void hangUp();

    // The line settings the slave side was given, as the device sees them: a
    // pty pair has one set of termios, read through the master. Speeds are in
    // bits per second, custom rates included.
    struct LineSettings {
        unsigned iflag = 0;
        unsigned oflag = 0;
        unsigned cflag = 0;
        unsigned lflag = 0;
        unsigned inputBaud = 0;
        unsigned outputBaud = 0;
    };
    bool lineSettings(LineSettings *settings) const;

  private:
    int master_ = -1;
    QString slavePath_;
};
