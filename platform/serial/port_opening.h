// Opening a device under a port number: the checks against other holders,
// the line settings and their read-back, and the port's start. Shared by the
// program's connect and by the layer's own reopen after an unplug.
#pragma once

#include <QString>

#include "open_request.h"

namespace tolvanrix::serial {

class Port;

// Opens `path` for `request` and registers the port under its number.
// Returns the port, or null with the failure recorded as the last error.
Port *openRequestedDevice(const OpenRequest &request, const QString &path);

} // namespace tolvanrix::serial
