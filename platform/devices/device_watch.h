// Watches a root's dev/ and dev/serial/by-id/ and reports when the list of
// serial devices changed.
#pragma once

#include "serial_devices.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace tolvanrix::devices {

class DeviceWatch : public QObject {
  public:
    // Owned by the application object.
    DeviceWatch(std::function<void()> changed, const QString &root);
    // Stops reporting and goes as soon as control is back in the event loop.
    void stop();

  private:
    void watchDirectories();
    void compareList();

    std::function<void()> changed_;
    QString root_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::vector<SerialDevice> devices_;
};

} // namespace tolvanrix::devices
