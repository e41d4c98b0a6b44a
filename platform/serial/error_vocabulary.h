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

// The fixed text of a code ("no such device"); a text for unknown codes too.
const char *errorText(int code);

// Why QSerialPort::open failed: the code, and the cause for the message.
int classifyOpenFailure(const QSerialPort &device, QString *cause);

// The text QSerialPort gives an error that only means "the kernel could not
// take or give bytes right now"; it shows up when flush() meets a full tty.
const QString &wouldBlockText();

} // namespace tolvanrix::serial
