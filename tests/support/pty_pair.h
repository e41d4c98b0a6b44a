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

    // Writes all of `bytes` to the device side, waiting while the pty is full.
    bool write(const QByteArray &bytes);
    // Reads whatever the device side holds now, waiting up to `timeoutMs` for
    // at least `atLeast` bytes in all.
    QByteArray read(int atLeast, int timeoutMs);
    // The device hangs up: closes the master side.
    void hangUp();

  private:
    int master_ = -1;
    QString slavePath_;
};
