// Following a device that was lost while its port was open: the layer looks
// for the same device (its /dev/serial/by-id name or serial number, else its
// path) and, once it is back, opens it again under the same number with the
// settings of the connect and the callback in place at the loss, then
// announces it. The program closing the number ends the wait.
#pragma once

#include "open_request.h"
#include "serial_library.h"

namespace tolvanrix::serial {

// Starts waiting for the device of `request`.
void waitForReturn(const OpenRequest &request, ComCallbackPtr callback, int mask, void *data);
// Ends the wait under `portNumber`; true when there was one.
bool stopWaiting(int portNumber);
void stopAllWaiting();

// How often a waiting port looks for its device: each look is a stat() or
// two, so a few a second cost nothing while they keep a return under 1 s.
inline constexpr int REATTACH_LOOK_INTERVAL_MS = 200;

} // namespace tolvanrix::serial
