/*
 * Keeps the layer's shared state in file-scope statics: the open ports by number, the loss message
 * of each number whose device was lost, the lost port now draining, and whether exit cleanup is
 * registered. openPort and readablePort turn a number into a port, or record why there is none.
 * addOpenPort and the loss functions keep a number from being both open and lost.
 */
#include "port_registry.h"

#include <QCoreApplication>

#include "device_names.h"
#include "error_vocabulary.h"
#include "port.h"
#include "reattach.h"

namespace tolvanrix::serial {

namespace {

std::map<int, Port *> ports;
std::map<int, QString> lostPorts;
// Not kept in `ports`; readablePort looks here first, so reads still reach a lost port while its
// last bytes are handed over.
Port *drainingPort = nullptr;
bool closeAtExitRegistered = false;

void closeAllPorts() {
    // Cleared first, so a later closeAllPortsAtExit registers the routine again.
    closeAtExitRegistered = false;
    // Waiters go before the ports close, so none is left to reopen a device.
    stopAllWaiting();
    while (!ports.empty()) {
        Port *port = ports.begin()->second;
        port->closeDevice();
        delete port;
    }
}

} // namespace

const std::map<int, Port *> &openPorts() {
    return ports;
}

void addOpenPort(Port *port) {
    ports.emplace(port->number(), port);
    // A number open again no longer answers with its old loss message.
    lostPorts.erase(port->number());
}

void forgetOpenPort(Port *port) {
    auto it = ports.find(port->number());
    // The pointer must match, so an older port forgetting itself cannot remove a newer one
    // registered under the same number.
    if (it != ports.end() && it->second == port)
        ports.erase(it);
}

void rememberLoss(int portNumber, const QString &message) {
    lostPorts[portNumber] = message;
}

void forgetLoss(int portNumber) {
    lostPorts.erase(portNumber);
}

bool isLost(int portNumber) {
    return lostPorts.count(portNumber) != 0;
}

void setDrainingPort(Port *port) {
    drainingPort = port;
}

Port *openPort(int portNumber, const char *verb) {
    if (portNumber <= 0) {
        fail(COM_ERR_INVALID_PORT, QStringLiteral("cannot %1 port %2: port numbers start at 1")
                                       .arg(QLatin1String(verb))
                                       .arg(portNumber));
        return nullptr;
    }
    if (auto it = ports.find(portNumber); it != ports.end())
        return it->second;
    // A lost number fails with the message stored at the loss, not the plain "not open".
    if (auto lost = lostPorts.find(portNumber); lost != lostPorts.end())
        fail(COM_ERR_PORT_NOT_OPEN, lost->second);
    else
        fail(COM_ERR_PORT_NOT_OPEN, QStringLiteral("cannot %1 %2: it is not open")
                                        .arg(QLatin1String(verb), portWord(portNumber)));
    return nullptr;
}

Port *readablePort(int portNumber, const char *verb) {
    if (drainingPort != nullptr && drainingPort->number() == portNumber)
        return drainingPort;
    return openPort(portNumber, verb);
}

void closeAllPortsAtExit() {
    // Registers the post routine at most once until it has run.
    if (closeAtExitRegistered)
        return;
    qAddPostRoutine(closeAllPorts);
    closeAtExitRegistered = true;
}

} // namespace tolvanrix::serial
