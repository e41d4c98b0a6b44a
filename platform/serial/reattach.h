// Following a device that was lost while its port was open: the layer looks
// for the same device (its /dev/serial/by-id name or serial number, else its
// path) and, once it is back, opens it again under the same number with the
// settings of the connect and the callback in place at the loss, then
// announces it. The program closing the number ends the wait.
#pragma once

#include "open_request.h"
#include "serial_library.h"

namespace tolvanrix::serial {

// Whether a lost device of `request` can be recognised when it comes back.
// A pseudo-terminal named by its own /dev/pts path cannot: its number goes
// to the next pty anyone opens, an unrelated one. (Behind a link of its own,
// as the simulated device has, the link is the name to follow.)
bool canFollow(const OpenRequest &request);

// Starts waiting for the device of `request`.
void waitForReturn(const OpenRequest &request, ComCallbackPtr callback, int mask, void *data);
// Ends the wait under `portNumber`; true when there was one.
bool stopWaiting(int portNumber);
void stopAllWaiting();

// How often a waiting port looks for its device: each look is a stat() or
// two, so a few a second cost nothing while they keep a return under 1 s.
inline constexpr int REATTACH_LOOK_INTERVAL_MS = 200;

} // namespace tolvanrix::serial
