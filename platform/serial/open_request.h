// What a connect asked for: kept with the open port, so that the layer can
// open the same device again with the same settings when it comes back.
#pragma once

#include <QByteArray>

#include "line_settings.h"
#include "serial_devices.h"

namespace tolvanrix::serial {

struct OpenRequest {
    int number = 0;
    QByteArray name; // as the program gave it: "COM1" or a path
    LineSettings settings{};
    int inputQueueSize = 0;
    int outputQueueSize = 0;
    DeviceIdentity identity; // what finds the device again after an unplug
};

} // namespace tolvanrix::serial
