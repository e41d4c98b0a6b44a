// The serial layer's errors: the code and message of the most recent
// operation, the fixed text of each code, and how a failed open of the device
// maps onto the codes.
#pragma once

#include <QString>

class QSerialPort;

namespace tolvanrix::serial {

// Records success for the most recent operation; returns `result`.
int succeed(int result = 0);
// Records the failure `code` with its whole message; returns `code`.
int fail(int code, const QString &message);

int lastErrorCode();
const char *lastErrorMessage();

// Keeps the program's last error through work the layer does on its own
// (reopening a device that came back), which must not change what
// ReturnRS232Err and GetRS232ErrorDetail say about the program's last call.
class LastErrorKeeper {
  public:
    LastErrorKeeper();
    ~LastErrorKeeper();
    LastErrorKeeper(const LastErrorKeeper &) = delete;
    LastErrorKeeper &operator=(const LastErrorKeeper &) = delete;

  private:
    int code_;
    QString message_;
};

// The fixed text of a code ("no such device"); a text for unknown codes too.
const char *errorText(int code);

// Why QSerialPort::open failed: the code, and the cause for the message.
int classifyOpenFailure(const QSerialPort &device, QString *cause);

// The text QSerialPort gives an error that only means "the kernel could not
// take or give bytes right now"; it shows up when flush() meets a full tty.
const QString &wouldBlockText();

} // namespace tolvanrix::serial
