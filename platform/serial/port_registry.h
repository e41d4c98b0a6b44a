// The ports the layer has open, by number; the numbers whose device was lost
// and the program has not closed yet; and lookups that say why a number
// names no port.
#pragma once

#include <QString>

#include <map>

namespace tolvanrix::serial {

class Port;

const std::map<int, Port *> &openPorts();
void addOpenPort(Port *port);
// Forgets `port` under its number, if it is the one registered there.
void forgetOpenPort(Port *port);

// Until the program closes or reopens a number whose device was lost, an
// operation on it fails as not open and says why. (The program's loss
// callback typically asks for the queue length before it shows the message;
// the message must survive that.)
void rememberLoss(int portNumber, const QString &message);
void forgetLoss(int portNumber);
bool isLost(int portNumber);

// A lost port whose last queued bytes are being handed to its callback; reads
// and counts on its number reach it meanwhile. Null otherwise.
void setDrainingPort(Port *port);

// The open port `portNumber` for an operation described by `verb` ("write
// to"), or null with the reason recorded as the last error.
Port *openPort(int portNumber, const char *verb);
// Like openPort, but also finds a lost port while its last bytes are handed over.
Port *readablePort(int portNumber, const char *verb);

// Ports still open when the application object goes are closed then, while
// Qt can still release their lock files.
void closeAllPortsAtExit();

} // namespace tolvanrix::serial
